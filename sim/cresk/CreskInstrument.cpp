/*
 * Answers the instrument's CR-ended commands through a ModelLine, which is given two callbacks:
 * Take cuts one command off the received bytes and names it with a key, and Answer turns the key
 * into the reply. An "MM" reply is computed from the percent values of the object in the viewport
 * and each channel's reference count. The setters change that state under m_, which Answer also
 * holds; Take uses no shared state and does not lock.
 */
#include "CreskInstrument.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>

#include "plat/number.h"

namespace hubrix::sim {

namespace {

constexpr std::size_t kMaxLine = 64;  // a longer run without CR is noise

std::string Group(long value) {
  char text[16];
  // The remainder holds the group at seven characters whatever the count: 380000 gives "+380000",
  // 1234567 gives "+234567".
  std::snprintf(text, sizeof text, "%c%06ld", value < 0 ? '-' : '+', std::labs(value) % 1000000);
  return text;
}

}  // namespace

CreskInstrument::CreskInstrument()
    : white_(Uniform(95.0)),
      black_(Uniform(0.4)),
      line_([this](std::string& pending) { return Take(pending); },
            [this](const ModelCommand& c) { return Answer(c); }, 9600) {
  // Rises from 20 % in channel 0 to 65 % in channel 15, so that a mix-up of channels shows.
  for (int k = 0; k < kChannels; ++k) sample_[static_cast<std::size_t>(k)] = 20.0 + 3.0 * k;
  reference_.fill(kReference);
}

CreskInstrument::Percent CreskInstrument::Uniform(double percent) {
  Percent p;
  p.fill(percent);
  return p;
}

void CreskInstrument::SetIdentity(double serial, double version) {
  std::lock_guard lock(m_);
  serial_ = serial;
  version_ = version;
}

void CreskInstrument::SetViewport(Viewport what) {
  std::lock_guard lock(m_);
  viewport_ = what;
}

void CreskInstrument::QueueViewports(std::vector<Viewport> sequence) {
  std::lock_guard lock(m_);
  queued_ = std::move(sequence);
}

void CreskInstrument::SetPercent(Viewport what, const Percent& percent) {
  std::lock_guard lock(m_);
  (what == Viewport::kWhiteTile ? white_ : what == Viewport::kBlackTrap ? black_ : sample_) = percent;
}

void CreskInstrument::SetReferenceCount(int channel, int count) {
  std::lock_guard lock(m_);
  // A channel outside 0 to 15 is ignored.
  if (channel >= 0 && channel < kChannels) reference_[static_cast<std::size_t>(channel)] = count;
}

int CreskInstrument::Measurements() const {
  std::lock_guard lock(m_);
  return measurements_;
}

std::string CreskInstrument::MeasurementText() const {
  std::lock_guard lock(m_);
  return MeasurementLocked();
}

std::string CreskInstrument::MeasurementLocked() const {
  const Percent& percent =
      viewport_ == Viewport::kWhiteTile ? white_ : viewport_ == Viewport::kBlackTrap ? black_ : sample_;
  std::string text;
  for (int k = 0; k < kChannels; ++k) {
    const int reference = reference_[static_cast<std::size_t>(k)];
    // White tile: 400000 x 95 / 100 = 380000. With a reference of 1 the default 29 % of channel 3
    // rounds to 0.
    const long sample = std::lround(reference * percent[static_cast<std::size_t>(k)] / 100.0);
    text += Group(sample) + Group(reference);
  }
  return text;
}

std::optional<ModelCommand> CreskInstrument::Take(std::string& pending) {
  const auto end = pending.find('\r');
  if (end == std::string::npos) {
    // Up to 64 bytes without a CR wait for more; from 65 on they are all taken out as one command
    // with an empty key, which Answer leaves without a reply.
    if (pending.size() <= kMaxLine) return std::nullopt;
    ModelCommand noise{"", pending};
    pending.clear();
    return noise;
  }
  std::string line = pending.substr(0, end);
  pending.erase(0, end + 1);
  // A LF left from a CR LF ending belongs to no command.
  while (!line.empty() && line.front() == '\n') line.erase(0, 1);
  // The whole line must match: "MM " with a blank is "unknown".
  if (line == "RS" || line == "y" || line == "T32" || line == "i,20" || line == "MM") return ModelCommand{line, line};
  return ModelCommand{line.empty() ? "" : "unknown", line};
}

std::string CreskInstrument::Answer(const ModelCommand& command) {
  std::lock_guard lock(m_);
  if (command.key == "RS") return "Z\rZ\r";
  if (command.key == "y") {
    const double fields[8] = {serial_, version_, 0.0, 0.0, 11.0, 16.2, 0.0, 1039.0};
    std::string text;
    for (double f : fields) {
      char field[32];
      // Seven characters and the comma make 8 per field, 64 in all: 9.81 becomes "0009.81,". A
      // value of 10000 or more would lengthen the reply.
      plat::FormatDecimal(field, sizeof field, "%07.2f,", f);
      text += field;
    }
    return text;
  }
  if (command.key == "MM") {
    // The queued object is put in place before the counts are computed, and it stays there once
    // the queue is empty.
    if (!queued_.empty()) {
      viewport_ = queued_.front();
      queued_.erase(queued_.begin());
    }
    ++measurements_;
    return MeasurementLocked();
  }
  return "";
}

}  // namespace hubrix::sim
