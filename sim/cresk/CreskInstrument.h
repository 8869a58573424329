// A simulated 16-channel filter instrument of the Cresk line as its driver
// meets it: short ASCII commands ended by CR, fixed-length replies, and per
// channel a sample and a reference count whose ratio follows what is in the
// viewport (the white tile, the black trap or a sample).
//
//   command  reply                                           key
//   "RS"     reset: "Z\rZ\r" (4 bytes)                        "RS"
//   "y"      identity: 8 fields "%07.2f," (64 bytes): serial, "y"
//            version, ...
//   "T32"    measurement set-up, no reply                    "T32"
//   "i,20"   measurement set-up, no reply                    "i,20"
//   "MM"     16 groups of 14 characters (224 bytes):         "MM"
//            sample sign and six digits, reference sign and
//            six digits, channel k = 400 + 20k nm
// Other lines get no answer (key "unknown").  The counts: reference
// kReference (or what SetReferenceCount gave a channel), sample = reference
// x percent / 100 of the object in the viewport, rounded.
#pragma once
#include <array>
#include <cstdint>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include "ModelLine.h"

namespace hubrix::sim {

class CreskInstrument {
 public:
  static constexpr int kChannels = 16;
  static constexpr int kReference = 400000;
  static constexpr std::size_t kMeasurementLength = 224;
  using Percent = std::array<double, kChannels>;
  enum class Viewport { kWhiteTile, kBlackTrap, kSample };

  CreskInstrument();
  bool Create(std::string_view portName = {}) { return line_.Create(portName); }
  std::string TerminalPath() const { return line_.TerminalPath(); }
  ModelLine& Line() { return line_; }

  // The identity's first two fields (serial number, EPROM version).
  void SetIdentity(double serial, double version);
  void SetViewport(Viewport what);
  // What each object returns, in percent of the reference count.
  void SetPercent(Viewport what, const Percent& percent);
  // A channel's reference count (0 or 1: the channel cannot be measured).
  void SetReferenceCount(int channel, int count);
  static Percent Uniform(double percent);

  std::string MeasurementText() const;
  int Measurements() const;

 private:
  std::optional<ModelCommand> Take(std::string& pending);
  std::string Answer(const ModelCommand& command);
  std::string MeasurementLocked() const;

  mutable std::mutex m_;
  double serial_ = 2039.0, version_ = 9.81;
  Viewport viewport_ = Viewport::kSample;
  Percent white_, black_, sample_;
  std::array<int, kChannels> reference_{};
  int measurements_ = 0;
  ModelLine line_;  // last
};

}  // namespace hubrix::sim
