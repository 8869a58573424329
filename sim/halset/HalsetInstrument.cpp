/*
 * Turns the bytes arriving on a simulated serial line into commands and replies. The line object
 * passes its pending input to Take, which cuts one command off the front and names it with a key;
 * Answer then turns that key into the reply text. Register writes take effect while Take parses,
 * whereas calibration, counting and measuring happen in Answer. Both share their state with the
 * setters under m_, which is not recursive, so code already holding it calls MeasurementLocked
 * instead of MeasurementText.
 */
#include "HalsetInstrument.h"

#include "HalsetModel.h"

#include <cctype>
#include <cstdio>

#include "plat/number.h"

namespace hubrix::sim {

namespace {

std::string Lower(std::string_view text) {
  std::string s(text);
  for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return s;
}

// Empty text counts as not hexadecimal, so a passing two-digit slice can go to std::stoi without
// throwing.
bool AllHex(std::string_view text) {
  for (char c : text)
    if (!std::isxdigit(static_cast<unsigned char>(c))) return false;
  return !text.empty();
}

constexpr std::size_t kMaxLine = 256;  // a longer run without CR is noise

}  // namespace

HalsetInstrument::HalsetInstrument(Model model)
    : model_(model),
      version_(model == Model::kHalwin ? "Halwin Ver. 2.10.417" : "Halsey Ver. 2.10.417"),
      values_(DefaultValues()),
      trailing_{"AVG S  47.500", "MIN S  20.000", "MAX S  80.000"},
      line_([this](std::string& pending) { return Take(pending); },
            [this](const ModelCommand& c) { return Answer(c); }, 9600) {
  // A calibrated instrument with a medium aperture; two of the set-up
  // registers away from the values a driver's set-up gives them.
  registers_ = {{"004", 3}, {"19b", 1}, {"0fb", 3}, {"0fd", 0}, {"0db", 0}, {"0f8", 0},
                {"0f7", 1}, {"0f9", 0}, {"0f6", 0}, {"0fa", 0}, {"0f1", 0}};
}

// Lower-casing gives "0F8" and "0f8" one map entry. This setter bypasses the read-only marks,
// which apply to writes from the line.
void HalsetInstrument::SetRegister(std::string_view address, int value) {
  std::lock_guard lock(m_);
  registers_[Lower(address)] = value;
}

int HalsetInstrument::Register(std::string_view address) const {
  std::lock_guard lock(m_);
  auto it = registers_.find(Lower(address));
  return it == registers_.end() ? 0 : it->second;
}

void HalsetInstrument::SetReadOnly(std::string_view address, bool readOnly) {
  std::lock_guard lock(m_);
  readOnly_[Lower(address)] = readOnly;
}

void HalsetInstrument::SetSerialRegisters(int high, int low) {
  std::lock_guard lock(m_);
  high_ = high;
  low_ = low;
}

void HalsetInstrument::SetVersion(std::string text) {
  std::lock_guard lock(m_);
  version_ = std::move(text);
}

void HalsetInstrument::SetMeasurement(const Values& percent) {
  std::lock_guard lock(m_);
  values_ = percent;
}

void HalsetInstrument::SetTrailingLines(std::vector<std::string> lines) {
  std::lock_guard lock(m_);
  trailing_ = std::move(lines);
}

HalsetInstrument::Values HalsetInstrument::DefaultValues() {
  Values v{};
  // Runs from 20.0 at 400 nm to 20 + 2 * 30 = 80.0 at 700 nm.
  for (int i = 0; i < kSteps; ++i) v[static_cast<std::size_t>(i)] = 20.0 + 2.0 * i;
  return v;
}

std::string HalsetInstrument::MeasurementText() const {
  std::lock_guard lock(m_);
  return MeasurementLocked();
}

std::string HalsetInstrument::MeasurementLocked() const {
  std::string body;
  for (int i = 0; i < kSteps; ++i) {
    char line[64];
    // Each line has 17 characters, such as "400nm S  20.000" and CR LF, as long as the value fits
    // its eight columns.
    plat::FormatDecimal(line, sizeof line, "%3dnm S%8.3f\r\n", 400 + 10 * i, values_[static_cast<std::size_t>(i)]);
    body += line;
  }
  for (const std::string& t : trailing_) body += t + "\r\n";
  std::string header = model_ == Model::kHalwin ? "HALWIN SPECTRAL DATA" : "HALSEY SPECTRAL DATA";
  // The header takes up the room left (at least the line itself).
  const std::size_t room = kMeasurementLength > body.size() + 2 ? kMeasurementLength - body.size() - 2 : 0;
  if (header.size() < room) header.resize(room, ' ');
  return header + "\r\n" + body;
}

// The count of status reads is not reset here, so reads already made in a running calibration
// count towards the new limit.
void HalsetInstrument::SetOperator(Operator op, int readsUntilCalibrated) {
  std::lock_guard lock(m_);
  operator_ = op;
  readsUntilCalibrated_ = readsUntilCalibrated;
}

void HalsetInstrument::SetKeyPress(std::optional<std::uint32_t> afterMs, std::uint32_t measureMs,
                                   std::uint32_t splitMs) {
  std::lock_guard lock(m_);
  keyAfterMs_ = afterMs;
  measureMs_ = measureMs;
  splitMs_ = splitMs;
}

// Reads only the constant model_, so it needs no lock and Answer can call it while holding m_.
std::string HalsetInstrument::KeyNotice() const { return model_ == Model::kHalwin ? "k4\r\n" : "k"; }

int HalsetInstrument::Wakes() const {
  std::lock_guard lock(m_);
  return wakes_;
}

int HalsetInstrument::Measurements() const {
  std::lock_guard lock(m_);
  return measurements_;
}

bool HalsetInstrument::InCalibrationMode() const {
  std::lock_guard lock(m_);
  return calibrating_;
}

// Returns nullopt while the input is incomplete and leaves it in `pending` for the next call.
// Input that is consumed without meaning comes back with an empty key, for which Answer has no
// reply.
std::optional<ModelCommand> HalsetInstrument::Take(std::string& pending) {
  if (pending.empty()) return std::nullopt;
  if (pending[0] == '\x01') {  // a frame: header, payload, check byte
    if (pending.size() < 3) return std::nullopt;
    // Only the stray 0x01 is dropped, so the bytes behind it are parsed afresh.
    if (static_cast<unsigned char>(pending[1]) != 0xAA) {
      pending.erase(0, 1);
      return ModelCommand{};
    }
    // Four bytes surround the payload: 0x01, 0xAA, the length and the check byte. The wake-up
    // frame 01 AA 01 70 D8 has a total of 5.
    const std::size_t total = 4 + static_cast<unsigned char>(pending[2]);
    if (pending.size() < total) return std::nullopt;
    ModelCommand c{"", pending.substr(0, total)};
    pending.erase(0, total);
    // For 01 AA 01 70 the leading 01 is skipped, then the value goes AA, 54, D8, which matches the
    // last byte.
    const bool good = HalsetModel::CheckByte(std::string_view(c.received).substr(0, total - 1)) ==
                      static_cast<std::uint8_t>(c.received.back());
    c.key = !good ? "bad-frame" : c.received.substr(3, total - 4) == "\x70" ? "wake" : "frame";
    return c;
  }
  const std::size_t cr = pending.find('\r');
  if (cr == std::string::npos) {
    if (pending.size() > kMaxLine) pending.clear();
    return std::nullopt;
  }
  ModelCommand c{"", pending.substr(0, cr + 1)};
  pending.erase(0, cr + 1);
  std::string text = c.received.substr(0, cr);
  // A line feed left from a CR LF pair belongs to no command.
  while (!text.empty() && text[0] == '\n') text.erase(0, 1);

  // The lock starts here because the code above touches only the caller's buffer, while the
  // branches below use held_, writing_ and the registers.
  std::lock_guard lock(m_);
  if (text.empty()) {
    c.key = "cr";  // the wake-up line
  } else if (text == "g") {
    const std::string run = held_;
    // Running a held line uses it up, so a second "g" in a row gets the key "g".
    held_.clear();
    c.key = run == "m" || run == "1k" || run == "22y" || run == "p" ? run : "g";
  } else if (text == "174173i") {
    c.key = "serial";
  } else if (text.size() == 4 && text[3] == 'i' && AllHex(text.substr(0, 3))) {
    c.key = "r" + Lower(text.substr(0, 3));
  } else if (text == "v") {
    c.key = "v";
  } else if (text == "xhvizljd" || text == "lm") {
    writing_ = text == "xhvizljd";
  } else if (writing_ && text.size() == 7 && text.substr(5) == "l0" && AllHex(text.substr(0, 5))) {
    const std::string address = Lower(text.substr(2, 3));
    // A write to a read-only register keeps its empty key, so it changes nothing and is not
    // reported as taken.
    if (!readOnly_[address]) {
      // "1f0dbl0" splits into value 1f and address 0db, and stores 31.
      registers_[address] = std::stoi(text.substr(0, 2), nullptr, 16);
      c.key = "w" + address;
    }
  }
  // Lines that act at once replace the held line too: after "m", "v", "g" no measurement runs.
  if (text != "g") held_ = text;
  return c;
}

std::string HalsetInstrument::Answer(const ModelCommand& command) {
  std::lock_guard lock(m_);
  const std::string& key = command.key;
  char buf[32];
  if (key == "wake") {
    ++wakes_;
    return "\x06";
  }
  if (key == "serial") {
    std::snprintf(buf, sizeof buf, "%2.2X\r\n%2.2X\r\n", high_ & 0xFF, low_ & 0xFF);
    return buf;
  }
  if (key.size() == 4 && key[0] == 'r') {
    const std::string address = key.substr(1);
    // Reads count only in calibration mode. The state changes before the reply is formatted, so
    // with a limit of 3 the third read itself already answers "03".
    if (address == "004" && calibrating_) {
      ++statusReads_;
      if (operator_ == Operator::kCalibratesNow ||
          (operator_ == Operator::kCalibratesLater && statusReads_ >= readsUntilCalibrated_)) {
        registers_["004"] = 3;
        calibrating_ = false;
      }
    }
    // Indexing creates a missing register with 0, so an unset address answers "00".
    std::snprintf(buf, sizeof buf, "%02d\r\n", registers_[address]);
    return buf;
  }
  if (key == "v") return version_ + "\r\n";
  if (key == "m") {
    ++measurements_;
    return MeasurementLocked();
  }
  if (key == "22y") {
    // A repeated "22y" during calibration lets the count of reads go on.
    if (!calibrating_) statusReads_ = 0;
    calibrating_ = true;  // the state stays as it is until the operator is done
    return {};
  }
  // Without a key press the command falls through to the empty reply and counts no measurement.
  if (key == "1k" && keyAfterMs_) {
    ++measurements_;
    const std::string notice = KeyNotice();
    // Halsey's one-character notice cannot be split; Halwin's goes out as "k" and then "4\r\n".
    if (splitMs_ > 0 && notice.size() > 1) {
      line_.Peer().Send(notice.substr(0, 1), *keyAfterMs_);
      line_.Peer().Send(notice.substr(1), splitMs_);
    } else {
      line_.Peer().Send(notice, *keyAfterMs_);
    }
    // The text is built at the trigger, so values set while the key press is still pending do not
    // alter it.
    line_.Peer().Send(MeasurementLocked(), measureMs_);
  }
  return {};
}

}  // namespace hubrix::sim
