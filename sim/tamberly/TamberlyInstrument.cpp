/*
 * Plays the instrument's end of the serial line. The constructor hands line_ two callbacks: Take
 * cuts one frame or one piece of noise from the received bytes and gives it a key, and Answer
 * turns that key into reply bytes. Answer and the public setters share the mode slots, plate,
 * motors and refusal flags under m_, while Take uses no member state and needs no lock. Methods
 * ending in Locked expect the caller to hold m_.
 */
#include "TamberlyInstrument.h"

#include <cctype>
#include <cstdio>
#include <cstring>

namespace hubrix::sim {

namespace {

// An empty text is not hexadecimal. Frame lengths are checked with lowerOnly, so "01A" fails
// there, while slot numbers may use either case.
bool IsHex(std::string_view text, bool lowerOnly) {
  for (char c : text) {
    if (std::isdigit(static_cast<unsigned char>(c))) continue;
    if (c >= 'a' && c <= 'f') continue;
    if (!lowerOnly && c >= 'A' && c <= 'F') continue;
    return false;
  }
  return !text.empty();
}

// Compares exact text, so a lower-case "03e8" gets the fallback letter. Callers choose that
// fallback: the digit '0' for a lens, the letter 'O' for a plate.
char SizeLetter(const std::string& code, char other) {
  if (code == "06D6") return 'X';
  if (code == "03E8") return 'L';
  if (code == "01F4") return 'M';
  if (code == "00FA") return 'S';
  if (code == "007D") return 'V';
  return other;
}

// The largest length that three hexadecimal digits can express, 4095 bytes.
constexpr std::size_t kMaxPayload = 0xFFF;

}  // namespace

// The callbacks capture this. line_ is declared last in the class, so the state they use is built
// before it and destroyed after it.
TamberlyInstrument::TamberlyInstrument()
    : values_(DefaultValues()),
      line_([this](std::string& pending) { return Take(pending); },
            [this](const ModelCommand& c) { return Answer(c); }, 9600) {
  // Slot 0 is the current mode, standardized: calibrated UV, large lens
  // and plate.  Slot 1 holds an unstandardized small-area mode.
  modes_[0] = Mode{"0002", "06D6", "06D6", "111", "5F000001", "5F000002"};
  modes_[1] = Mode{"0001", "03E8", "03E8", "100", "00000000", "00000000"};
}

// The cast makes bytes above 0x7F count as 128 to 255 even where char is signed. The sum wraps at
// 16 bits to fit four digits.
unsigned TamberlyInstrument::Checksum(std::string_view bytes) {
  unsigned sum = 0;
  for (char c : bytes) sum += static_cast<unsigned char>(c);
  return sum & 0xFFFFu;
}

// Adds nine bytes around the payload. For "H" the length is "001" and the bytes 1+48+48+49+49+72
// add up to 267, giving "010B". The length digits are lower case but the checksum is upper case,
// and a payload must not exceed 4095 bytes.
std::string TamberlyInstrument::Frame(std::string_view payload) {
  char head[8];
  std::snprintf(head, sizeof head, "%3.3x", static_cast<unsigned>(payload.size() & 0xFFF));
  std::string frame = "\x01";
  frame += head;
  frame += '1';
  frame += payload;
  char sum[8];
  std::snprintf(sum, sizeof sum, "%4.4X", Checksum(frame));
  return frame + sum;
}

// Copies the bit pattern instead of converting the number, so 12.5 becomes "41480000", highest
// digit first on any host.
std::string TamberlyInstrument::HexSingle(float value) {
  std::uint32_t bits;
  std::memcpy(&bits, &value, sizeof bits);
  char text[16];
  std::snprintf(text, sizeof text, "%08X", bits);
  return text;
}

// Slots outside 0 to 19 are ignored here and in SetCurrentSlot; ModeAt returns an empty mode for
// them.
void TamberlyInstrument::SetMode(int slot, const Mode& mode) {
  std::lock_guard lock(m_);
  if (slot >= 0 && slot < kSlots) modes_[static_cast<std::size_t>(slot)] = mode;
}

TamberlyInstrument::Mode TamberlyInstrument::ModeAt(int slot) const {
  std::lock_guard lock(m_);
  return slot >= 0 && slot < kSlots ? modes_[static_cast<std::size_t>(slot)] : Mode{};
}

void TamberlyInstrument::SetCurrentSlot(int slot) {
  std::lock_guard lock(m_);
  if (slot >= 0 && slot < kSlots) current_ = slot;
}

int TamberlyInstrument::CurrentSlot() const {
  std::lock_guard lock(m_);
  return current_;
}

void TamberlyInstrument::SetPlate(std::string code) {
  std::lock_guard lock(m_);
  plate_ = std::move(code);
}

// Items index the six-element array directly, so element 0 stays unused. Any item outside 1 to 5
// gives an empty string.
std::string TamberlyInstrument::MotorPosition(int item) const {
  std::lock_guard lock(m_);
  return item >= 1 && item <= 5 ? motors_[static_cast<std::size_t>(item)] : std::string();
}

void TamberlyInstrument::SetMotorPosition(int item, std::string position) {
  std::lock_guard lock(m_);
  if (item >= 1 && item <= 5) motors_[static_cast<std::size_t>(item)] = std::move(position);
}

void TamberlyInstrument::SetRefuse(std::string_view step, bool refuse) {
  std::lock_guard lock(m_);
  if (step == "I0") refuseBlack_ = refuse;
  if (step == "I1") refuseWhite_ = refuse;
}

void TamberlyInstrument::SetMotorRefuses(int item, bool refuse) {
  std::lock_guard lock(m_);
  if (item >= 1 && item <= 5) motorRefuses_[static_cast<std::size_t>(item)] = refuse;
}

// Works once: the next read of slot "FFFF" clears it, while a read by slot number leaves it
// pending.
void TamberlyInstrument::SetModeError(bool error) {
  std::lock_guard lock(m_);
  modeError_ = error;
}

void TamberlyInstrument::SetMeasurement(const Values& percent) {
  std::lock_guard lock(m_);
  values_ = percent;
}

// Rises from 12.5 to 80.0 in quarter multiples, which convert to single precision without
// rounding.
TamberlyInstrument::Values TamberlyInstrument::DefaultValues() {
  Values v{};
  for (int i = 0; i < kSteps; ++i) v[static_cast<std::size_t>(i)] = 12.5 + 2.25 * i;
  return v;
}

int TamberlyInstrument::Measurements() const {
  std::lock_guard lock(m_);
  return measurements_;
}

// Returns nothing and leaves pending untouched while a frame is incomplete. Otherwise it removes
// at least one byte and returns a command holding the payload, or the raw bytes for noise and bad
// frames.
std::optional<ModelCommand> TamberlyInstrument::Take(std::string& pending) {
  // Noise before a frame start is dropped as one piece.
  if (!pending.empty() && pending[0] != '\x01') {
    const auto start = pending.find('\x01');
    ModelCommand noise{"", pending.substr(0, start)};
    pending.erase(0, start == std::string::npos ? pending.size() : start);
    return noise;
  }
  if (pending.size() < 5) return std::nullopt;
  const std::string lengthDigits = pending.substr(1, 3);
  if (!IsHex(lengthDigits, true) || pending[4] != '1') {
    // Only the 0x01 is dropped, so a real frame start among the following bytes can still be
    // found.
    ModelCommand bad{"bad-frame", pending.substr(0, 1)};
    pending.erase(0, 1);
    return bad;
  }
  const std::size_t length = std::stoul(lengthDigits, nullptr, 16);
  if (length > kMaxPayload) return std::nullopt;
  // Five header bytes, the payload and four checksum digits: ten bytes for "H".
  const std::size_t total = 5 + length + 4;
  if (pending.size() < total) return std::nullopt;
  std::string frame = pending.substr(0, total);
  pending.erase(0, total);
  char sum[8];
  std::snprintf(sum, sizeof sum, "%4.4X", Checksum(std::string_view(frame).substr(0, 5 + length)));
  // The frame has already left pending, so a wrong checksum costs all of it. The comparison is
  // textual, so lower-case checksum digits fail.
  if (frame.compare(5 + length, 4, sum) != 0) return ModelCommand{"bad-frame", frame};
  const std::string payload = frame.substr(5, length);
  std::string key;
  if (payload.empty()) {
    key = "status";
  } else if (payload == "D0005") {
    key = "D";
  } else if (payload == "Z" || payload == "H" || payload == "I0" || payload == "I1") {
    key = payload;
  } else if (payload.size() == 7 && payload.compare(0, 2, "M1") == 0) {
    // "M120000" becomes the move "M2" and "M12FFFF" the query "M2?"; Answer tells them apart by
    // the key's length.
    key = std::string("M") + payload[2] + (payload.compare(3, 4, "FFFF") == 0 ? "?" : "");
  } else if (payload.size() == 18 && payload[0] == 'F') {
    // Deletion must be tested first, because a delete request may also carry twelve F's and would
    // otherwise pass for a read.
    if (payload[5] == '1')
      key = "F-delete";
    else if (payload.compare(6, 12, "FFFFFFFFFFFF") == 0)
      key = "F-read";
    else
      key = "F-write";
  } else {
    key = "unknown";
  }
  return ModelCommand{key, payload};
}

// Only letters 0, 3, 4 and 5 vary. The starting state gives "DREIXX", and excluding the UV filter
// turns the 'I' into 'O'.
std::string TamberlyInstrument::StatusLocked() const {
  const Mode& mode = modes_[static_cast<std::size_t>(current_)];
  std::string status = "XREILL";
  status[0] = mode.flags == "111" ? 'D' : 'X';
  status[3] = motors_[2] == "0000" ? 'O' : 'I';
  status[4] = SizeLetter(mode.lens, '0');
  status[5] = SizeLetter(plate_, 'O');
  return status;
}

// Indexes without a range check, so callers pass only 0 to 19.
std::string TamberlyInstrument::ModeRecordLocked(int slot) const {
  const Mode& mode = modes_[static_cast<std::size_t>(slot)];
  char head[8];
  std::snprintf(head, sizeof head, "%4.4X", static_cast<unsigned>(slot));
  return "F" + std::string(head) + mode.uv + mode.lens + mode.plate + mode.flags + mode.primary + mode.secondary;
}

// The 0x01 is a separate literal because a hexadecimal escape would swallow the digits of "009".
// That length covers "M1", the item, four position digits, the result and the code; items 2 and 4
// always get code '0'.
std::string TamberlyInstrument::MotorReplyLocked(char item, const std::string& position, bool done) const {
  char code = '0';
  if (item == '1' || item == '3') code = position == "0001" ? '1' : '2';
  if (item == '5') code = position == "0000" ? '1' : '2';
  return std::string("\x01") + "009" + "1" + "M1" + item + position + (done ? '1' : '0') + code;
}

// Holds the lock for the whole reply, so a setter cannot change the state halfway. Noise, bad
// frames and unknown payloads match no branch and get an empty reply.
std::string TamberlyInstrument::Answer(const ModelCommand& command) {
  std::lock_guard lock(m_);
  const std::string& key = command.key;
  const std::string& payload = command.received;
  if (key == "status") return Frame(StatusLocked());
  if (key == "D") {
    std::string record = "3" + std::string(1, motors_[2] == "0000" ? '0' : '4') + "2011" + plate_;
    return Frame(record);
  }
  if (key == "Z") return Frame("Z" + std::string(32, '0'));
  if (key == "H") {
    // Padded to 263 bytes, the size of a framed measurement (9 + 6 + 31 * 8), so a host waiting
    // for a fixed length is satisfied. It does not count as a measurement.
    if (modes_[static_cast<std::size_t>(current_)].flags != "111") return "X" + std::string(262, ' ');
    ++measurements_;
    std::string reply = "H00000";
    for (double v : values_) reply += HexSingle(static_cast<float>(v));
    return Frame(reply);
  }
  if (key == "I0" || key == "I1") {
    const bool refused = key == "I0" ? refuseBlack_ : refuseWhite_;
    Mode& mode = modes_[static_cast<std::size_t>(current_)];
    // A new mode's "100" becomes "110" after the black step and "111" after the white one. A
    // refused step leaves the flags as they were.
    if (!refused && mode.flags[0] == '1') {
      mode.flags[key == "I0" ? 1 : 2] = '1';
      if (key == "I1") {
        char stamp[16];
        std::snprintf(stamp, sizeof stamp, "%08X", ++stamp_);
        mode.primary = stamp;
      }
    }
    return Frame(std::string("I") + (refused ? '0' : '1') + plate_);
  }
  if (key.size() >= 2 && key[0] == 'M') {
    const char item = key[1];
    // Keeps the array index below in range.
    if (item < '1' || item > '5') return "";
    auto& position = motors_[static_cast<std::size_t>(item - '0')];
    if (key.size() == 3) return MotorReplyLocked(item, position, true);
    const bool refused = motorRefuses_[static_cast<std::size_t>(item - '0')];
    // A refused move keeps the old position, and the reply carries that old position with '0'.
    if (!refused) position = payload.substr(3, 4);
    return MotorReplyLocked(item, position, !refused);
  }
  if (key == "F-read" || key == "F-write" || key == "F-delete") {
    const std::string slotText = payload.substr(1, 4);
    int slot = current_;
    if (slotText != "FFFF") {
      // Checked before std::stoi, which throws on text without digits. Slots from 20 up get no
      // reply.
      if (!IsHex(slotText, false)) return "";
      slot = std::stoi(slotText, nullptr, 16);
      if (slot >= kSlots) return "";
    }
    if (key == "F-read" && slotText == "FFFF" && modeError_) {
      modeError_ = false;
      std::string record = Frame(ModeRecordLocked(slot));
      // Changed after framing, so the checksum still belongs to a frame starting with 0x01.
      record[0] = '\x05';
      return record;
    }
    Mode& mode = modes_[static_cast<std::size_t>(slot)];
    if (key == "F-delete") {
      // The current slot does not move. If it is the one deleted, measurements are refused until a
      // mode is standardized again.
      mode = Mode{};
    } else if (key == "F-write") {
      const std::string uv = payload.substr(6, 4), lens = payload.substr(10, 4), plate = payload.substr(14, 4);
      // The flag test matters for an empty slot: its codes are all "0000", so writing zeros would
      // match and leave it marked as missing.
      if (mode.uv != uv || mode.lens != lens || mode.plate != plate || mode.flags[0] != '1') {
        mode = Mode{uv, lens, plate, "100", "00000000", "00000000"};
      }
      current_ = slot;
    }
    return Frame(ModeRecordLocked(slot));
  }
  return "";
}

}  // namespace hubrix::sim
