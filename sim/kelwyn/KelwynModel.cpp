/*
 * Answers single-byte commands from a serial peer out of stored state that can be set beforehand
 * or changed between commands. Bytes arrive in Handle, which takes m_ once and asks Answer for
 * each reply, attaching the delay set for that command. The status text is the shared centre:
 * setters write it, calibrations alter it, and later commands report it. The log of received bytes
 * lives in the peer, so reading it here does not take m_.
 */
#include "KelwynModel.h"

#include <cmath>
#include <cstdio>

#include <plat/clock.h>
#include <plat/number.h>

namespace hubrix::sim {

KelwynModel::KelwynModel(Variant variant) : variant_(variant) {
  measurement_ = DefaultMeasurement();
  peer_.SetBaud(9600);
  // The handler captures this, which stays valid because the class cannot be copied and peer_ is
  // destroyed before the state the handler reads.
  peer_.SetHandler([this](std::string& pending) { return Handle(pending); });
}

KelwynModel::~KelwynModel() = default;

bool KelwynModel::Create(std::string_view portName) { return peer_.Create(portName); }

std::string KelwynModel::Status() const {
  std::lock_guard lock(m_);
  return status_;
}

void KelwynModel::SetStatus(std::string status) {
  std::lock_guard lock(m_);
  status_ = std::move(status);
}

void KelwynModel::SetStatusChar(std::size_t index, char c) {
  std::lock_guard lock(m_);
  // An index past the end is ignored, so SetLowFlash has no effect on a status of 12 characters or
  // fewer.
  if (index < status_.size()) status_[index] = c;
}

void KelwynModel::SetFirmware(std::string text) {
  std::lock_guard lock(m_);
  firmware_ = std::move(text);
}

void KelwynModel::SetSerialNumber(std::string text) {
  std::lock_guard lock(m_);
  serial_ = std::move(text);
}

void KelwynModel::SetIdentity(std::string text) {
  std::lock_guard lock(m_);
  identity_ = std::move(text);
}

void KelwynModel::SetBusyReads(int count) {
  std::lock_guard lock(m_);
  busyReads_ = count;
}

void KelwynModel::SetMeasurement(const Values& percent) {
  std::lock_guard lock(m_);
  measurement_ = percent;
}

KelwynModel::Values KelwynModel::DefaultMeasurement() {
  Values v{};
  // Rises from 12.5 at step 0 towards 82.5: step 9 gives about 56.75 and step 39 about 81.58.
  for (int i = 0; i < kSteps; ++i) v[i] = 12.5 + 70.0 * (1.0 - std::exp(-i / 9.0));
  return v;
}

void KelwynModel::SetWhiteFailure(bool fail) {
  std::lock_guard lock(m_);
  whiteFails_ = fail;
}

void KelwynModel::SetBlackFailure(bool fail) {
  std::lock_guard lock(m_);
  blackFails_ = fail;
}

void KelwynModel::SetLowFlash(bool low) { SetStatusChar(12, low ? '1' : '0'); }

void KelwynModel::SetNoFlash(bool on) {
  std::lock_guard lock(m_);
  noFlash_ = on;
}

void KelwynModel::SetEcho(bool echo) { peer_.SetEcho(echo); }
void KelwynModel::SetSilent(bool silent) { peer_.SetSilent(silent); }
void KelwynModel::SetGarbage(bool garbage) { peer_.SetGarbage(garbage); }
void KelwynModel::SetBaud(std::uint32_t baud) { peer_.SetBaud(baud); }

void KelwynModel::SetDelay(char command, std::uint32_t ms) {
  std::lock_guard lock(m_);
  delays_[command] = ms;
}

namespace {

std::string WithoutLineEnds(const std::string& received) {
  std::string commands;
  for (char c : received)
    if (c != '\r' && c != '\n') commands += c;
  return commands;
}

}  // namespace

std::string KelwynModel::Commands() const { return WithoutLineEnds(peer_.Received()); }

// The whole log since the last ClearLog must be equal: waiting for "v1" does not match once the
// log reads "v1R".
bool KelwynModel::WaitCommands(const std::string& expected, int timeoutMs) const {
  // The peer's log holds every byte the handler saw; CR and LF are no
  // commands.
  return peer_.WaitReceived([&](const std::string& received) { return WithoutLineEnds(received) == expected; },
                            timeoutMs);
}

void KelwynModel::ClearLog() { peer_.ClearLog(); }

std::string KelwynModel::MeasurementReply(const std::string& status, const Values& percent) {
  std::string out = status + "\r\n";
  char field[32];
  int check = 0;
  for (int i = 0; i < kSteps; ++i) {
    plat::FormatDecimal(field, sizeof field, "%6.2f", percent[i]);
    std::string text(field);
    if (text.size() > 6) text = text.substr(0, 6);  // the instrument's field width
    out += text;
    // The sum covers the value characters only, not the status, commas or line ends. Forty fields
    // of " 12.50" add 278 each, 11120 in all; 11120 % 26 is 18, so the check character is 'S'.
    for (char c : text) check += static_cast<unsigned char>(c);
    const bool lineEnd = (i % 6) == 5 || i == kSteps - 1;
    out += lineEnd ? "\r\n" : ",";
  }
  out += static_cast<char>('A' + check % 26);
  out += "\r\n";
  return out;
}

std::vector<Reply> KelwynModel::Handle(std::string& pending) {
  std::vector<Reply> replies;
  std::lock_guard lock(m_);
  for (char c : pending) {
    if (c == '\r' || c == '\n') continue;
    std::string answer = Answer(c);
    // An empty answer means silence: no reply is queued and the delay is not looked up.
    if (answer.empty()) continue;
    const auto delay = delays_.find(c);
    replies.push_back({std::move(answer), delay != delays_.end() ? delay->second : 0});
  }
  pending.clear();
  return replies;
}

// Called with m_ held.
std::string KelwynModel::Answer(char command) {
  const bool uv = variant_ == Variant::kUV;
  switch (command) {
    case 'v':
      return firmware_ + "\r\n";
    case '1':
      return "10\r\n";
    case 'R':
      if (uv && busyReads_ > 0) {
        --busyReads_;
        return "u\r\n";
      }
      return serial_ + "\r\n";
    case 'X':
      return identity_ + "\r\n";
    case 'S':
      return status_ + "\r\n";
    case 'C':
      // Positions 0, 1 and 4 are indexed below, so a shorter text is sent back unchanged.
      if (status_.size() < 16) return status_ + "\r\n";
      if (whiteFails_ || (uv && status_[4] == '1')) {
        status_[0] = '0';
      } else {
        status_[0] = '1';
        if (!uv) status_[1] = '1';
      }
      return status_ + "\r\n";
    case 'M': {
      // Works on a copy, so the 'N' shows in this reply but not in a later "S".
      std::string status = status_;
      if (uv && noFlash_ && status.size() > 12) status[12] = 'N';
      return MeasurementReply(status, measurement_);
    }
    case 'B':
      if (!uv) return {};
      if (status_.size() > 1) status_[1] = blackFails_ ? '8' : '1';
      return status_ + "\r\n";
    case 'J':
    case 'K':
      if (!uv) return {};
      if (status_.size() > 3) status_[3] = command == 'J' ? '0' : '1';
      return status_ + "\r\n";
    default:
      return {};
  }
}

}  // namespace hubrix::sim
