// The status record decoded into the six-letter status string.
#include <cctype>
#include <cstring>

#include "Protocol.h"

namespace gen2 {
namespace {

struct SizeLetter {
  char record;  // letter in the status or plate record
  char status;  // letter in the status string
  int size;     // size code
};
constexpr SizeLetter kSizes[] = {
    {'A', 'A', 4}, {'M', 'M', 1}, {'N', 'L', 0}, {'S', 'S', 2}, {'U', 'V', 3}, {'X', 'X', -1},
};

const SizeLetter* FindSize(char letter) {
  for (const auto& s : kSizes)
    if (s.record == letter) return &s;
  return nullptr;
}

// Both white-tile tables can correct a measurement: the factory one is
// valid and the instrument's own holds no missing, zero or negative value.
bool TablesUsable() {
  const Hooks& h = CurrentHooks();
  if (h.factoryTableValid == nullptr || !h.factoryTableValid()) return false;
  double values[kWhiteValueCount];
  return h.instrumentTable == nullptr || h.instrumentTable(values);
}

}  // namespace

bool HasOptionalRecords(char letter) {
  return std::islower(static_cast<unsigned char>(letter)) && letter != 'x';
}

int HighestRecordIndex() {
  const char digit = HeadRecord[31];
  if (!std::isdigit(static_cast<unsigned char>(digit))) return 0;
  return std::min(digit - '0', static_cast<int>(kCalibrationRecordCount) - 1);
}

const char* ModelNameForLetter(char letter, char firmwareFirst) {
  switch (letter) {
    case 'a': return "Norvale";
    case 'd': return "Quillon 80";
    case 'e': return "Ambrey 3000";
    case 'f': return "Norlund";
    case 'm': return "Tressan";
    case 'r': return firmwareFirst > '3' ? "Quillon 100" : "Ostrand";
    case 'u': return "Ostrand";
    case 's': return "Norbury";
    case 'x': return "Norwick";
    case 'z': return "Quillon 250";
    default: return nullptr;
  }
}

void DecodeStatus(const char* record, char* out) {
  // A short record reads as undetermined where it has no character.
  char r[kStatusRecordLength + 1];
  std::memset(r, ' ', kStatusRecordLength);
  r[kStatusRecordLength] = '\0';
  if (record != nullptr) std::memcpy(r, record, strnlen(record, kStatusRecordLength));

  InstrumentDescriptorEx& s = stComm;
  char status[7] = "000000";

  // UV filter.
  if (r[14] == 'T') {
    status[3] = 'X';
    s.nUVPosition = 9;
  } else {
    int uv = 4;
    if (std::isdigit(static_cast<unsigned char>(r[3])) && std::isdigit(static_cast<unsigned char>(r[4])) &&
        std::isdigit(static_cast<unsigned char>(r[5])))
      uv = std::min((r[3] - '0') * 100 + (r[4] - '0') * 10 + (r[5] - '0'), 4);
    status[3] = uv == 0 ? 'I' : uv == 1 ? 'E' : 'P';
    s.nUVPosition = uv;
  }
  // Lens.
  if (const SizeLetter* lens = FindSize(r[1])) {
    status[4] = lens->status;
    s.nLensSize = lens->size;
  } else {
    status[4] = 'O';
  }
  // Aperture: from the plate where the instrument detects it.
  if (HeadRecord[33] == 'Y') {
    if (const SizeLetter* plate = FindSize(AperturePlateRecord[0])) {
      status[5] = plate->status;
      s.nApertureSize = plate->size;
      s.nVSAVMode = plate->record == 'A' || plate->record == 'U' ? 1 : 0;
    } else {
      status[5] = 'O';
      s.nVSAVMode = 0;
    }
  } else {
    status[5] = status[4];
    s.nApertureSize = s.nLensSize;
  }
  // Specular component.
  if (r[0] == 'I' || r[0] == 'E') {
    status[2] = r[0];
    s.nSpecularComponent = r[0] == 'I' ? 0 : 1;
  } else {
    status[2] = 'X';
  }
  // Calibration.
  const bool tablesUsable = TablesUsable();
  if (r[2] == 'B' || r[2] == 'W' || r[2] == 'x' || r[8] == 'E' || !tablesUsable) {
    status[0] = 'X';
  } else if (r[2] == 'R') {
    status[0] = status[2] == 'I' ? 'C' : 'D';
  } else if (r[2] == 'T') {
    status[0] = 'B';
  }
  // Mode.
  if (r[2] == 'R') {
    status[1] = 'R';
    s.nMode = 0;
  } else if (r[2] == 'T') {
    status[1] = 'T';
    s.nMode = 1;
  } else if (r[2] == 'x') {
    status[1] = s.nMode == 1 ? 'T' : 'R';
  }
  // A calibration record for these optics.
  bool found = false;
  for (int i = 0; i <= HighestRecordIndex() && !found; ++i) {
    const char* c = CalibrationRecord[i];
    found = c[0] == status[1] && c[3] == status[1] && c[1] == r[0] && c[2] == r[1];
  }
  // The status string and the flag agree: "X" is never calibrated.
  if (found && tablesUsable && status[0] != 'X') {
    s.bCalibrated = 1;
  } else {
    s.bCalibrated = 0;
    status[0] = 'X';
  }
  if (out != nullptr) std::memcpy(out, status, sizeof status);
}

}  // namespace gen2
