/*
 * Answers numbered text messages as an instrument would, with state that a test can set and
 * inspect. Bytes reach Handle on the peer's thread; it cuts them into lines, records each one,
 * parses its numbers and lets Answer change the state and build the reply, which then goes back to
 * the peer to be sent. Test threads use the setters and getters meanwhile, so the model's state is
 * shared under m_. Line faults such as echo, silence and pacing are passed on to the peer, while
 * delays and replaced answers are applied in Handle.
 */
#include "SorviModel.h"

#include <cmath>
#include <cstdio>

#include "plat/number.h"

namespace hubrix::sim {
namespace {

// Received bytes kept while no line end has come (a longer run is noise).
constexpr std::size_t kMaxPending = 4096;

double Round4(double v) { return std::round(v * 10000.0) / 10000.0; }

// "    .6966": nine characters, no zero before the point below 1.
std::string BenchValue(double v) {
  // 0.6966 prints as three spaces and 0.6966, and the zero becomes a fourth space. In 10.5000 the
  // text "0." follows a 1, so the check on the character before it leaves that zero alone.
  char buf[32];
  plat::FormatDecimal(buf, sizeof buf, "%9.4f", v);
  std::string s = buf;
  if (const auto at = s.find("0."); at != std::string::npos && (at == 0 || s[at - 1] == ' ')) s[at] = ' ';
  return s;
}

std::string HandHeldValue(double v) {
  char buf[32];
  plat::FormatDecimal(buf, sizeof buf, "%.4f", v);
  return buf;
}

// The numbers of a message text "; 22 0 1 0 0" (none when it is not one).
std::optional<std::vector<int>> MessageNumbers(std::string_view text) {
  // The result holds at least one number whenever it is set; Handle and Answer read element 0
  // without checking.
  if (text.size() < 3 || text.substr(0, 2) != "; ") return std::nullopt;
  std::vector<int> numbers;
  std::size_t i = 2;
  while (i < text.size()) {
    while (i < text.size() && text[i] == ' ') ++i;
    if (i >= text.size()) break;
    int n = 0;
    std::size_t digits = 0;
    while (i < text.size() && text[i] >= '0' && text[i] <= '9') {
      // Further digits are skipped once n has reached 1000000, so n stays below 10000000 and
      // cannot overflow: 12345678 gives 1234567.
      if (n < 1000000) n = n * 10 + (text[i] - '0');
      ++i;
      ++digits;
    }
    // A sign, a letter or a number with something stuck to it, such as 12a, rejects the whole
    // message rather than that one number.
    if (digits == 0 || (i < text.size() && text[i] != ' ')) return std::nullopt;
    numbers.push_back(n);
  }
  if (numbers.empty()) return std::nullopt;
  return numbers;
}

}  // namespace

SorviModel::SorviModel(Table table) : table_(table) {
  peer_.SetBaud(9600);
  // The handler is in place before Create starts the peer's thread, so the first byte already
  // finds it. It captures this, which the deleted copy operations keep valid.
  peer_.SetHandler([this](std::string& pending) { return Handle(pending); });
}

SorviModel::~SorviModel() = default;

bool SorviModel::Create(std::string_view portName) { return peer_.Create(portName); }
std::string SorviModel::TerminalPath() const { return peer_.TerminalPath(); }

void SorviModel::SetParameters(const Parameters& parameters) {
  std::lock_guard lock(m_);
  parameters_ = parameters;
}

SorviModel::Parameters SorviModel::GetParameters() const {
  std::lock_guard lock(m_);
  return parameters_;
}

void SorviModel::SetSerialNumber(int serial) {
  std::lock_guard lock(m_);
  serial_ = serial;
}

// Each "; 7" without parameters uses up one: a count of 2 gives two busy answers, then ready. Zero
// or less means ready at once.
void SorviModel::SetBusyPolls(int count) {
  std::lock_guard lock(m_);
  busy_ = count;
}

void SorviModel::SetSpectrum(const Spectrum& values) {
  std::lock_guard lock(m_);
  fixed_ = values;
}

void SorviModel::ClearSpectrum() {
  std::lock_guard lock(m_);
  fixed_.reset();
}

SorviModel::Spectrum SorviModel::DefaultSpectrum(int n) {
  Spectrum s{};
  // The shift by n repeats after seven measurements. For n from 0 up, values run from 0.05 (i = 0,
  // n = 0) to 0.8238 (i = 35, n = 6).
  for (int i = 0; i < kValues; ++i) s[i] = Round4(0.05 + 0.02 * i + 0.0123 * (n % 7));
  return s;
}

void SorviModel::SetDataTail(std::string tail) {
  std::lock_guard lock(m_);
  tail_ = std::move(tail);
}

void SorviModel::SetPreambleRequired(bool required) {
  std::lock_guard lock(m_);
  preambleRequired_ = required;
}

int SorviModel::Calibrations() const {
  std::lock_guard lock(m_);
  return calibrations_;
}

int SorviModel::Measurements() const {
  std::lock_guard lock(m_);
  return measurements_;
}

SorviModel::Spectrum SorviModel::LastSpectrum() const {
  std::lock_guard lock(m_);
  return last_;
}

void SorviModel::SetBaud(std::uint32_t baud) { peer_.SetBaud(baud); }

void SorviModel::SetDelay(int messageNumber, std::uint32_t ms) {
  std::lock_guard lock(m_);
  delays_[messageNumber] = ms;
}

void SorviModel::SetEcho(bool echo) { peer_.SetEcho(echo); }
// While silent the peer does not call Handle, so Messages does not grow and WaitMessages sees
// nothing new; the bytes are found in the peer's log.
void SorviModel::SetSilent(bool silent) { peer_.SetSilent(silent); }
void SorviModel::SetGarbage(bool garbage) { peer_.SetGarbage(garbage); }

// Looked up only after Answer has accepted the message, so it has no effect on a number the table
// lacks; SetExtraAnswer serves those.
void SorviModel::SetReply(int messageNumber, std::optional<std::string> bytes) {
  std::lock_guard lock(m_);
  if (bytes) overrides_[messageNumber] = *bytes;
  else overrides_.erase(messageNumber);
}

// Found by the first number alone and before Answer runs: a number the table does hold would lose
// its normal effect, and its delay, while an entry exists.
void SorviModel::SetExtraAnswer(int messageNumber, std::optional<std::string> bytes) {
  std::lock_guard lock(m_);
  if (bytes) extra_[messageNumber] = *bytes;
  else extra_.erase(messageNumber);
}

std::vector<SorviModel::Message> SorviModel::Messages() const {
  std::lock_guard lock(m_);
  return messages_;
}

bool SorviModel::WaitMessages(const std::function<bool(const std::vector<Message>&)>& condition,
                              int timeoutMs) const {
  std::unique_lock lock(m_);
  // The condition runs with m_ held, so it must judge by the vector it is given; calling a locking
  // member such as Measurements from it would deadlock.
  return changed_.wait_for(lock, std::chrono::milliseconds(timeoutMs), [&] { return condition(messages_); });
}

void SorviModel::ClearLog() {
  {
    std::lock_guard lock(m_);
    messages_.clear();
  }
  peer_.ClearLog();
}

// Values get no separator of their own; the padding to nine characters keeps them apart, which
// holds for values below 1000. With 36 values the line is 9 + 324 + 9 = 342 bytes.
std::string SorviModel::BenchSpectrumReply(const Spectrum& values) {
  std::string reply = ": 16  9 0";
  for (double v : values) reply += BenchValue(v);
  reply += "  1   0\r\n";
  return reply;
}

std::string SorviModel::HandHeldSpectrumReply(const Spectrum& values, const std::string& tail) {
  std::string reply = ": 185 9 0";
  for (double v : values) reply += " " + HandHeldValue(v);
  reply += " " + tail + "\r\n";
  return reply;
}

// The caller holds m_, which is not recursive, so the Locked helpers must not take it again.
std::string SorviModel::StatusReplyLocked() const {
  char buf[96];
  std::snprintf(buf, sizeof buf, ": 11 %d %d %d %d %d\r\n", parameters_.density, parameters_.white,
                parameters_.illuminant, parameters_.observer, parameters_.filter);
  return buf;
}

std::string SorviModel::DeviceInformationLocked() const {
  std::string reply = ": 182";
  const std::string name = "Vistrel";
  // Unused places are filled with 0, so the field keeps 18 tokens whatever the name's length.
  // Counting ":" as token 0, the name takes 2 to 19 and the serial number lands on 29.
  for (std::size_t i = 0; i < 18; ++i) reply += " " + std::to_string(i < name.size() ? name[i] : 0);
  reply += " 80";
  for (char c : std::string("36.64.00")) reply += " " + std::to_string(static_cast<int>(c));
  reply += " " + std::to_string(serial_);
  const std::string version = "1.32";
  for (std::size_t i = 0; i < 12; ++i) reply += " " + std::to_string(i < version.size() ? version[i] : 0);
  for (int i = 0; i < 16; ++i) reply += i == 0 ? " 22" : " 0";
  return reply + "\r\n";
}

std::string SorviModel::SpectrumReplyLocked() {
  // "; 32" has already raised the count, so the first measurement uses n = 0. Asking again without
  // measuring gives the same values, and asking before any measurement also gives n = 0.
  const Spectrum values = fixed_ ? *fixed_ : DefaultSpectrum(measurements_ > 0 ? measurements_ - 1 : 0);
  for (int i = 0; i < kValues; ++i) last_[i] = Round4(values[i]);
  return table_ == Table::kBench ? BenchSpectrumReply(values) : HandHeldSpectrumReply(values, tail_);
}

// Runs under m_.
std::optional<std::string> SorviModel::Answer(const std::vector<int>& n) {
  const bool bench = table_ == Table::kBench;
  auto count = [&](std::size_t c) { return n.size() == c; };
  switch (n[0]) {
    case 0:
      if (count(1)) return StatusReplyLocked();
      break;
    case 22:
      if (count(5)) {
        parameters_.density = n[1];
        parameters_.white = n[2];
        parameters_.illuminant = n[3];
        parameters_.observer = n[4];
        return bench ? std::string(": 31   0\r\n") : StatusReplyLocked();
      }
      break;
    case 178:
      if (!bench && count(2)) {
        parameters_.filter = n[1];
        return StatusReplyLocked();
      }
      break;
    case 32:
      if (count(1)) {
        ++measurements_;
        return std::string(": 37 0\r\n");
      }
      break;
    case 34:
      if (bench && count(3) && n[1] == 9 && n[2] == 1) {
        ++calibrations_;
        return std::string(": 37 0\r\n");
      }
      break;
    case 33:
      if (!bench && count(1)) {
        ++calibrations_;
        return std::string(": 37 0\r\n");
      }
      break;
    case 7:
      if (count(1)) {
        if (busy_ > 0) {
          --busy_;
          return std::string(": 18 1 8\r\n");
        }
        return std::string(": 18 1 9\r\n");
      }
      break;
    case 5:
      if (bench && count(3) && n[1] == 9 && n[2] == 0) return SpectrumReplyLocked();
      break;
    case 184:
      if (!bench && count(3) && n[1] == 9 && n[2] == 0) return SpectrumReplyLocked();
      break;
    case 181:
      if (!bench && count(1)) return DeviceInformationLocked();
      break;
    case 90:
      if (!bench && count(4)) return std::string(": 31 0 0\r\n");
      break;
    default:
      break;
  }
  return std::nullopt;
}

std::vector<Reply> SorviModel::Handle(std::string& pending) {
  std::vector<Reply> replies;
  for (;;) {
    const std::size_t lf = pending.find('\n');
    if (lf == std::string::npos) {
      // Drops the oldest bytes, since a message still arriving is at the end: 5000 pending bytes
      // lose the first 904.
      if (pending.size() > kMaxPending) pending.erase(0, pending.size() - kMaxPending);
      break;
    }
    std::string line = pending.substr(0, lf);
    pending.erase(0, lf + 1);
    if (!line.empty() && line.back() == '\r') line.pop_back();
    // The wake-up block: the 0xFF bytes right before the message's "; ".
    std::size_t start = line.find("; ");
    // Without "; " the text starts at the first byte that is not 0xFF; a line of nothing but 0xFF
    // becomes an empty text with all its bytes counted as preamble.
    if (start == std::string::npos) start = line.find_first_not_of('\xFF');
    if (start == std::string::npos) start = line.size();
    std::size_t ffs = 0;
    for (std::size_t i = start; i > 0 && line[i - 1] == '\xFF'; --i) ++ffs;
    Message message{line.substr(start), ffs};
    // Held until this line is dealt with. A waiter woken by the notify below gets m_ only then, so
    // once WaitMessages sees "; 32" the measurement is already counted.
    std::unique_lock lock(m_);
    messages_.push_back(message);
    changed_.notify_all();
    const auto numbers = MessageNumbers(message.text);
    const auto extra = numbers ? extra_.find((*numbers)[0]) : extra_.end();
    if (extra != extra_.end()) {
      replies.push_back({extra->second, 0});
      continue;
    }
    // The message is in the log by now, so a test can see one that was ignored, for example with
    // 150 bytes of preamble.
    if (preambleRequired_ && ffs < kPreambleBytes) continue;
    if (!numbers) continue;
    // Runs before the override is looked up, so a replaced or suppressed answer still counts the
    // measurement or sets the parameters.
    std::optional<std::string> answer = Answer(*numbers);
    if (!answer) continue;
    if (auto it = overrides_.find((*numbers)[0]); it != overrides_.end()) answer = it->second;
    if (answer->empty()) continue;
    const auto delay = delays_.find((*numbers)[0]);
    replies.push_back({*answer, delay != delays_.end() ? delay->second : 0});
  }
  return replies;
}

}  // namespace hubrix::sim
