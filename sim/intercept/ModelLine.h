// The line side shared by the intercept's instrument models: a PtyPeer, the
// split of received bytes into commands (by the model), a log of the
// commands recognised, and the faults a test may ask for (silence, echo,
// garbled replies, a reply replaced, replies delayed or split into pieces).
//
// A model owns one ModelLine as its LAST member, so the peer's thread stops
// before the model's own state goes away.
//
//   ModelLine line_{[](std::string& pending) { ... }, [this](const auto& c) { ... }};
//
// Commands are named by a key the model chooses ("S", "M1@0", "wake"); the
// key selects delays and replaced replies and is what Commands() lists.
#pragma once
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "PtyPeer.h"

namespace hubrix::sim {

struct ModelCommand {
  std::string key;       // empty: bytes that are no command, dropped
  std::string received;  // the bytes as they came
};

class ModelLine {
 public:
  // Takes one command off the front of `pending` (erasing its bytes);
  // nullopt when the rest of a command is still on its way (or nothing is
  // left).  A command with an empty key is line noise.
  using Take = std::function<std::optional<ModelCommand>(std::string& pending)>;
  // The instrument's reply to a command ("" for none); applies its effect.
  using Answer = std::function<std::string(const ModelCommand& command)>;

  ModelLine(Take take, Answer answer, std::uint32_t baud);
  ModelLine(const ModelLine&) = delete;
  ModelLine& operator=(const ModelLine&) = delete;

  bool Create(std::string_view portName = {}) { return peer_.Create(portName); }
  bool Attach(std::string_view virtualPort) { return peer_.Attach(virtualPort); }
  std::string TerminalPath() const { return peer_.TerminalPath(); }

  void SetBaud(std::uint32_t baud) { peer_.SetBaud(baud); }  // 0: no pacing
  void SetEcho(bool echo) { peer_.SetEcho(echo); }
  void SetSilent(bool silent) { peer_.SetSilent(silent); }
  void SetGarbage(bool garbage) { peer_.SetGarbage(garbage); }
  // Replies go out in pieces of `pieceBytes` with `pauseMs` (scaled) before
  // every piece after the first; 0 bytes: whole replies.
  void SetSplit(std::size_t pieceBytes, std::uint32_t pauseMs);
  // The instrument's own time (scaled ms) before it answers `key`.
  void SetDelay(const std::string& key, std::uint32_t ms);
  // Replaces the reply to `key` by exactly these bytes ("" sends nothing);
  // nullopt restores the instrument's reply.  The command still takes effect.
  void SetReply(const std::string& key, std::optional<std::string> bytes);

  // Keys of the commands recognised, in order.
  std::vector<std::string> Commands() const;
  // The line's settings when each of them came, as "<baud> <data bits><parity
  // N, O, E, M or S><stop bits 1 or 2>" ("19200 8N2"); "?" when unreadable.
  std::vector<std::string> CommandLineSettings() const;
  // The line's settings now, in the same form.
  std::string LineSettings() const;
  bool WaitCommands(const std::function<bool(const std::vector<std::string>&)>& condition,
                    int timeoutMs = 5000) const;
  bool WaitIdle(int timeoutMs = 5000) const { return peer_.WaitIdle(timeoutMs); }
  void ClearLog();
  PtyPeer& Peer() { return peer_; }

 private:
  std::vector<Reply> Handle(std::string& pending);

  Take take_;
  Answer answer_;
  mutable std::mutex m_;
  mutable std::condition_variable changed_;
  std::size_t pieceBytes_ = 0;
  std::uint32_t piecePauseMs_ = 0;
  std::map<std::string, std::uint32_t> delays_;
  std::map<std::string, std::string> overrides_;
  std::vector<std::string> commands_;
  std::vector<std::string> settings_;
  PtyPeer peer_;  // last: its thread stops first
};

// Values formatted with a printf format, one at a time (models' texts).
std::string FormatNumber(const char* format, double value);

}  // namespace hubrix::sim
