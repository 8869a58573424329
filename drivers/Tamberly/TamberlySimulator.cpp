// The emulation simulator: twenty canned standardization modes, the device
// record, standardization, four canned measurements and the motor replies.
#include <cstdio>
#include <cstring>

#include "TamberlyModule.h"
#include "exports/DriverCodes.h"

namespace tamberly {

namespace {

constexpr const char* kSizes[] = {"06D6", "03E8", "01F4", "00FA", "007D"};

std::string Single(float value) {
  std::uint32_t bits;
  // Copies the bit pattern instead of converting the number: 20.0 becomes "41A00000".
  std::memcpy(&bits, &value, sizeof bits);
  char text[16];
  std::snprintf(text, sizeof text, "%08X", bits);
  return text;
}

// Every value depends on the measurement and its index, so tests can tell them apart: measurement
// 2, index 3 gives 20 + 20 + 4.5 = 44.5.
std::string CannedMeasurement(int which) {
  std::string payload = "H00000";
  for (int i = 0; i < kMeasuredCount; ++i)
    payload += Single(static_cast<float>(20.0 + 10.0 * which + 1.5 * i));
  return FrameCommand(payload);
}

std::string RecordPayload(const ModeRecord& r) {
  return "F" + r.slot + r.uv + r.lens + r.plate + r.flags + r.primary + r.secondary;
}

}  // namespace

CInstrumentSimulator::CInstrumentSimulator() {
  for (int slot = 0; slot < kSlotCount; ++slot) {
    ModeRecord& r = m_modes[static_cast<std::size_t>(slot)];
    r.slot = SlotText(slot);
    // Slot 7 gets UV "0001" (7 % 3), lens "01F4" (7 % 5 = 2) and plate "03E8" (7 / 5 = 1). With
    // twenty slots no lens and plate pair occurs twice.
    r.uv = SlotText(slot % 3);
    r.lens = kSizes[slot % 5];
    r.plate = kSizes[(slot / 5) % 5];
    r.flags = "111";
    r.primary = "5F000000";
    r.secondary = "00000000";
  }
}

// Only the first letter of the command word picks the answer. The reply is cleared first, so it
// stays empty on failure.
int CInstrumentSimulator::Answer(std::string_view payload, std::string& reply) {
  reply.clear();
  const std::size_t end = payload.find_first_of(" \r\n");
  const std::string_view word = payload.substr(0, end);
  if (word.empty()) return RESULT_FAILED;
  switch (word[0]) {
    case 'F': {
      // Six characters are the letter, four slot digits and the flag read below.
      if (payload.size() < 6) return RESULT_FAILED;
      const std::string slotText(payload.substr(1, 4));
      unsigned slot = 0;
      if (slotText != "FFFF" && (std::sscanf(slotText.c_str(), "%4X", &slot) != 1 || slot >= kSlotCount))
        return RESULT_FAILED;
      // "FFFF" asks for the current mode, which the simulator represents by slot 0.
      ModeRecord& r = m_modes[static_cast<std::size_t>(slotText == "FFFF" ? 0 : slot)];
      // '1' clears the slot's flags and succeeds with an empty reply; any other character sets
      // them to "111" and returns the whole record.
      if (payload[5] == '1') {
        r.flags = "000";
        return 0;
      }
      r.flags = "111";
      reply = FrameCommand(RecordPayload(r));
      return 0;
    }
    case 'D': reply = FrameCommand("34201106D6"); return 0;
    case 'I': reply = FrameCommand("I106D6"); return 0;
    case 'Z': reply = FrameCommand("Z" + std::string(32, '0')); return 0;
    case 'H':
      reply = CannedMeasurement(m_nextMeasurement);
      // Runs through 0 to 3 and starts over, so a fifth measurement repeats the first.
      m_nextMeasurement = (m_nextMeasurement + 1) % 4;
      return 0;
    case 'M': {
      static constexpr const char* kMotors[] = {"M11FFFF13", "M12000114", "M13FFFF12", "M14000110", "M15FFFF11"};
      const char item = payload.size() > 2 ? payload[2] : '\0';
      // A payload that is too short yields '\0' and fails here too, which keeps the table index
      // within 0 to 4.
      if (item < '1' || item > '5') return RESULT_FAILED;
      // The literals are kept apart because a hex escape would otherwise take in the digits that
      // follow it.
      reply = std::string("\x01") + "0091" + kMotors[item - '1'];
      return 0;
    }
    default: return RESULT_FAILED;
  }
}

CInstrumentSimulator& Simulator() {
  // One instance, built on first use, so cleared flags and the measurement counter persist between
  // calls.
  static CInstrumentSimulator simulator;
  return simulator;
}

}  // namespace tamberly
