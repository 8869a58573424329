// The commands that change the instrument's optics: specular component,
// aperture, lens, UV filter and calibrator, and the cold reset.
#include <cctype>
#include <cstdio>
#include <cstring>
#include <string>

#include <plat/rc.h>

#include "Gen2.h"
#include "panel/MessageBox.h"
#include "res/Gen2TextIds.h"

namespace gen2 {
namespace {

// The letter is what the instrument reports for the size, in the plate record at 0 and the status
// record at 1.
struct SizeName {
  int size;
  unsigned textId;
  char letter;
};
constexpr SizeName kSizeNames[] = {
    {0, IDS_SIZE_LARGE, 'N'},       {1, IDS_SIZE_MEDIUM, 'M'},
    {2, IDS_SIZE_SMALL, 'S'},       {3, IDS_SIZE_ULTRA_SMALL, 'U'},
    {4, IDS_SIZE_EXTRA_ULTRA_SMALL, 'A'}, {-1, IDS_SIZE_EXTRA_LARGE, 'X'},
};

// Size -1 is a real entry, extra large, so an unknown size is told by null and not by a negative
// code.
const SizeName* FindSizeName(int size) {
  for (const auto& s : kSizeNames)
    if (s.size == size) return &s;
  return nullptr;
}

// A command whose reply carries "T" at `flag` when the instrument lacks the
// feature; otherwise the optics are checked for a calibration.
int OpticsCommand(const char* command, std::size_t flag) {
  std::string reply;
  const int result = Transact(command, reply, kOpticsTimeoutMs);
  if (result != 0) return result;
  if (reply.size() > flag && reply[flag] == 'T') return 9;
  // This may open prompts and run a full calibration, so changing the optics can block on the
  // operator and return 111 or 100.
  return EnsureCalibrated(nullptr);
}

void SetUVLetter(int index) {
  g_szInstrumentStatus[3] = index == 0 ? 'I' : index == 1 ? 'E' : 'P';
}

}  // namespace

// The decode runs even after a failed read; only the result tells the caller whether the status is
// fresh.
int RefreshStatus() {
  const int result = ReadStatus(StatusRecord);
  DecodeStatus(StatusRecord, g_szInstrumentStatus);
  return result;
}

int SetSpecularIncluded() { return OpticsCommand("GI", 12); }
int SetSpecularExcluded() { return OpticsCommand("GE", 12); }

// The index is the table position, not the size code: 0 is "AX" and 1 is "AN".
int SendApertureCommand(int index) {
  if (index < 0 || index > 5) return -1;
  return OpticsCommand(kApertureCommands[index], 1);
}

int SelectUVFilter(int index) {
  if (index < 0 || index > 4) return -1;
  std::string reply;
  const int result = Transact(kUVCommands[index], reply, UVTimeoutMs(index, stComm.nUVPosition));
  if (result != 0) return result;
  // Must follow Transact, which rewrites the whole status string from the reply.
  SetUVLetter(index);
  return 0;
}

int HighestUVPosition() { return HighestUVPositionIn(HeadRecord); }

// Reads three digits as a count: "012" gives 11, while "000" or a non-digit gives 4.
int HighestUVPositionIn(const char* head) {
  int count = 0;
  for (int i = 2; i <= 4; ++i) {
    if (!std::isdigit(static_cast<unsigned char>(head[i]))) return 4;
    count = count * 10 + (head[i] - '0');
  }
  // Positions are counted from 0; the calibrator starts at 4.
  return count - 1 > 4 ? count - 1 : 4;
}

// Position 7 is sent as "F007". Positions below 4 are refused here; SelectUVFilter handles those.
int SetUVCalibratorPosition(int position) {
  if (position < 4 || position > HighestUVPosition()) return -1;
  char command[16];
  std::snprintf(command, sizeof command, "F%3.3d", position);
  std::string reply;
  const int result = Transact(command, reply, kOpticsTimeoutMs);
  if (result != 0) return result;
  g_szInstrumentStatus[3] = 'P';
  return 0;
}

int SelectAperture(int size) {
  const SizeName* named = FindSizeName(size);
  const std::string name = named != nullptr ? Text(named->textId) : std::string();
  const std::string model = stComm.szInstrumentName;
  bool error = named == nullptr;
  ReadAperturePlate(AperturePlateRecord);
  // Reports on the read just above, so that read has to come first.
  if (PlateDetectionActive()) {
    if (named == nullptr) {
      MessageBoxText(("The " + model + " does not support the " + name + " Aperture Plate.").c_str(),
                     MB_OK | MB_ICONEXCLAMATION);
      return -1;
    }
    ReadAperturePlate(AperturePlateRecord);
    // The letter is compared only when the capability record holds Y at 33; otherwise, as with the
    // default record, whatever plate is fitted is accepted.
    if (AperturePlateRecord[0] == named->letter || HeadRecord[33] != 'Y') {
      stComm.nApertureSize = size;
    } else {
      MessageBoxText("The incorrect Aperture Plate is installed!", MB_OK | MB_ICONEXCLAMATION);
      error = true;
    }
  } else {
    MessageBoxText(("Place the " + name +
                    " Aperture Plate onto the spectrophotometer. Press OK when the Aperture Plate is in position")
                       .c_str(),
                   MB_OK | MB_ICONINFORMATION);
  }
  return error ? -1 : 0;
}

// The command's own result is dropped; success is judged by the letter in a freshly read status.
// Size 0 sends "AN" and expects N.
int SelectLens(int size) {
  const SizeName* named = FindSizeName(size);
  if (named == nullptr) return -1;  // nothing sent
  std::string reply;
  Transact(kApertureCommands[ApertureIndexFromSize(size)], reply, kOpticsTimeoutMs);
  const int result = RefreshStatus();
  if (StatusRecord[1] != named->letter) {
    MessageBoxText(("The spectrophotometer failed to place the Aperture (Lens) in the  " + Text(named->textId) +
                    " position.")
                       .c_str(),
                   MB_OK | MB_ICONEXCLAMATION);
    // A wrong letter is a failure even if the status read succeeded, hence the 1.
    return result != 0 ? result : 1;
  }
  return result;
}

int ColdReset() {
  std::string reply;
  // Transact does not take a status record from a reply to "R", so the decoded status stays as it
  // was until the next read.
  return Transact("R", reply, kOpticsTimeoutMs);
}

}  // namespace gen2
