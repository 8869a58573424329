/*
 * Answers checksummed serial frames. peer_ passes the received bytes to Handle, which cuts out
 * complete frames, checks them and gives their data to Answer; each reply goes back with the delay
 * set for its command letter. Standardizing spans several commands: 'a' opens a session for a
 * mode, 'T', 'V' and 'U' record tiles, and 'c' selects a mode and reports whether it is
 * standardized. The state is shared with the setters and getters under m_.
 */
#include "WexleyModel.h"

#include <cstdio>

namespace hubrix::sim {
namespace {

constexpr char kSoh = 1;
constexpr char kEnq = 5;

// The value of a hexadecimal field, or -1 when a character is no digit.
int HexValue(std::string_view field) {
  // An empty field gives 0, not -1. Both cases are accepted, so "01a" and "01A" are 26.
  int value = 0;
  for (char c : field) {
    int digit;
    if (c >= '0' && c <= '9') digit = c - '0';
    else if (c >= 'A' && c <= 'F') digit = c - 'A' + 10;
    else if (c >= 'a' && c <= 'f') digit = c - 'a' + 10;
    else return -1;
    value = value * 16 + digit;
  }
  return value;
}

// Pads with zeros up to the given number of digits but never shortens a larger value, so callers
// keep the value in range.
std::string Hex(unsigned value, int digits, bool lower) {
  char buf[16];
  std::snprintf(buf, sizeof buf, lower ? "%0*x" : "%0*X", digits, value);
  return buf;
}

}  // namespace

WexleyModel::WexleyModel() : fields_(DefaultFields()) {
  peer_.SetHandler([this](std::string& pending) { return Handle(pending); });
}

WexleyModel::Fields WexleyModel::DefaultFields() {
  Fields f{};
  // Odd fields (hundredths of a percent) rise from 12.34 % to 86.34 %;
  // even fields hold 0xBEEF.
  for (int i = 0; i < kFields; ++i) f[i] = static_cast<std::uint16_t>(i % 2 ? 1234 + (i / 2) * 200 : 0xBEEF);
  return f;
}

// The sum is taken after the length is written, so it matches whichever case was used. Empty data
// with start 0x05 adds up to 5 + 4 * 48 = 197, giving "00C5" or "00c5".
std::string WexleyModel::Frame(std::string_view data, bool lowerCase, char start) {
  std::string frame(1, start);
  frame += Hex(static_cast<unsigned>(data.size()), 3, lowerCase);
  frame += '0';
  frame += data;
  unsigned sum = 0;
  for (unsigned char c : frame) sum += c;
  frame += Hex(sum & 0xFFFF, 4, lowerCase);
  return frame;
}

void WexleyModel::SetStatusBits(int bits) {
  std::lock_guard<std::mutex> lock(m_);
  // Four bits are kept so that the 'E' reply needs just one hexadecimal digit.
  statusBits_ = bits & 0xF;
}
void WexleyModel::SetSerialNumber(std::string serial) {
  std::lock_guard<std::mutex> lock(m_);
  serial_ = std::move(serial);
}
void WexleyModel::SetFields(const Fields& fields) {
  std::lock_guard<std::mutex> lock(m_);
  fields_ = fields;
}
// Any letter other than 'T' and 'V' sets the 'U' tile.
void WexleyModel::FailTile(char letter, bool fail) {
  std::lock_guard<std::mutex> lock(m_);
  (letter == 'T' ? failT_ : letter == 'V' ? failV_ : failU_) = fail;
}
void WexleyModel::SetLowerCaseChecksums(bool lower) {
  std::lock_guard<std::mutex> lock(m_);
  lower_ = lower;
}
void WexleyModel::SetStandardized(int mode, bool standardized) {
  std::lock_guard<std::mutex> lock(m_);
  if (mode >= 1 && mode <= 6) standardized_[mode] = standardized;
}
bool WexleyModel::Standardized(int mode) const {
  std::lock_guard<std::mutex> lock(m_);
  return mode >= 1 && mode <= 6 && standardized_[mode];
}
int WexleyModel::SelectedMode() const {
  std::lock_guard<std::mutex> lock(m_);
  return selected_;
}
std::vector<std::string> WexleyModel::Commands() const {
  std::lock_guard<std::mutex> lock(m_);
  return commands_;
}
int WexleyModel::BadFrames() const {
  std::lock_guard<std::mutex> lock(m_);
  return badFrames_;
}
void WexleyModel::SetDelay(char letter, std::uint32_t ms) {
  std::lock_guard<std::mutex> lock(m_);
  // Masked to seven bits exactly as in Handle, so both reach the same entry.
  delays_[static_cast<unsigned char>(letter) & 0x7F] = ms;
}
int WexleyModel::Measurements() const {
  std::lock_guard<std::mutex> lock(m_);
  return measurements_;
}

// Loops because several frames may arrive together. An incomplete frame stays in pending for the
// next call.
std::vector<Reply> WexleyModel::Handle(std::string& pending) {
  std::vector<Reply> replies;
  for (;;) {
    const std::size_t start = pending.find(kSoh);
    if (start == std::string::npos) {
      pending.clear();
      break;
    }
    pending.erase(0, start);
    // The start byte, three length digits and one more character, which is counted in the sum but
    // not compared with anything.
    if (pending.size() < 5) break;
    const int length = HexValue(std::string_view(pending).substr(1, 3));
    // Taken anew on each pass, so setters can get in between frames. It covers the counters, the
    // log and the call to Answer.
    std::lock_guard<std::mutex> lock(m_);
    if (length < 0) {
      ++badFrames_;
      // With an unreadable length the frame's end is unknown, so only the start byte goes and the
      // search resumes behind it.
      pending.erase(0, 1);
      continue;
    }
    const std::size_t total = 5 + static_cast<std::size_t>(length) + 4;
    if (pending.size() < total) break;
    unsigned sum = 0;
    for (std::size_t i = 0; i < total - 4; ++i) sum += static_cast<unsigned char>(pending[i]);
    const int written = HexValue(std::string_view(pending).substr(total - 4, 4));
    // Compared as numbers, so checksum digits of either case pass. A mismatch drops the whole
    // frame without a reply.
    if (written < 0 || static_cast<unsigned>(written) != (sum & 0xFFFF)) {
      ++badFrames_;
      pending.erase(0, total);
      continue;
    }
    const std::string data = pending.substr(5, static_cast<std::size_t>(length));
    pending.erase(0, total);
    commands_.push_back(data);
    const std::uint32_t delay = data.empty() ? 0u : delays_[static_cast<unsigned char>(data[0]) & 0x7F];
    replies.push_back({Answer(data), delay});
  }
  return replies;
}

// Runs with m_ held.
std::string WexleyModel::Answer(const std::string& data) {
  const std::string ack = Frame("", lower_, kEnq);
  if (data.empty()) return ack;
  const char letter = data[0];
  // May fall outside 1 to 6 for other characters, so 'a' and 'c' check it before using it as an
  // index.
  const int mode = data.size() > 1 ? data[1] - '0' : 0;
  // Records a successful tile while a session is open. Order and repeats do not matter: session 1
  // needs 'T', 'V' and 'U', while sessions 3 and 4 are complete with 'T' and 'V'. A failed tile is
  // not recorded and can be tried again.
  auto tile = [&](bool fail) {
    if (!fail && session_ != 0) {
      steps_ += letter;
      const bool gray = session_ != 3 && session_ != 4;
      if (steps_.find('T') != std::string::npos && steps_.find('V') != std::string::npos &&
          (!gray || steps_.find('U') != std::string::npos)) {
        standardized_[session_] = true;
      }
    }
    return Frame(std::string(1, letter) + (fail ? '0' : '1'), lower_);
  };
  switch (letter) {
    case 'A':
      return ack;
    case 'E':
      return Frame("E" + Hex(static_cast<unsigned>(statusBits_), 1, lower_), lower_);
    case 'z':
      return Frame("z" + serial_, lower_);
    case 'a':
      if (mode >= 1 && mode <= 6) {
        session_ = mode;
        steps_.clear();
        // Starting over withdraws the earlier standardization until the tiles have been read
        // again.
        standardized_[mode] = false;
      }
      return ack;
    case 'T':
      return tile(failT_);
    case 'V':
      return tile(failV_);
    case 'U':
      return tile(failU_);
    case 'c': {
      if (mode < 1 || mode > 6) return Frame("c0", lower_);
      selected_ = mode;
      return Frame(std::string("c") + (standardized_[mode] ? '1' : '0'), lower_);
    }
    case 'W': {
      ++measurements_;
      std::string reply = "W";
      // Four digits per field keep the reply length fixed; 1234 is sent as "04D2".
      for (std::uint16_t f : fields_) reply += Hex(f, 4, lower_);
      return Frame(reply, lower_);
    }
    default:
      return ack;
  }
}

}  // namespace hubrix::sim
