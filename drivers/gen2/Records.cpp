// The status, capability, aperture-plate and calibration records, and the
// restoring of the optics after the instrument lost them.
#include <cstring>

#include "Protocol.h"

namespace gen2 {
namespace {

bool g_plateDetection = false;
// Set while the settings are being restored: a status read inside a restore
// does not start another one, so an instrument that keeps reporting
// undetermined optics cannot make the two call each other without end.
bool g_restoring = false;

class RestoreScope {
 public:
  RestoreScope() : was_(g_restoring) { g_restoring = true; }
  ~RestoreScope() { g_restoring = was_; }
  RestoreScope(const RestoreScope&) = delete;
  RestoreScope& operator=(const RestoreScope&) = delete;

 private:
  bool was_;
};

void CopyRecord(char* out, const std::string& reply, std::size_t offset, std::size_t length) {
  std::memcpy(out, reply.data() + offset, length);
  out[length] = '\0';
}

bool Matches(const char* record, char mode, char specular, char lens) {
  return record[0] == mode && record[3] == mode && record[1] == specular && record[2] == lens;
}

}  // namespace

bool PlateDetectionActive() { return g_plateDetection; }

int ReadAperturePlate(char* out) {
  g_plateDetection = HasOptionalRecords(StatusRecord[15]) && HeadRecord[33] == 'Y';
  if (!g_plateDetection) return 0;
  std::string reply;
  const int result = Transact("SX", reply, kOpticsTimeoutMs);
  if (result == 0 && reply.size() >= kAperturePlateLength && out != nullptr)
    CopyRecord(out, reply, 0, kAperturePlateLength);
  return result;
}

int ReadStatus(char* record) {
  int result = ReadAperturePlate(AperturePlateRecord);
  if (result != 0) return result;
  std::string reply;
  result = Transact("S", reply, kStatusTimeoutMs);
  if (result != 0) return result;
  // A reply too short to hold a status record leaves the old one.
  if (reply.size() < kStatusRecordLength || record == nullptr) return result;
  CopyRecord(record, reply, 0, kStatusRecordLength);
  if ((record[0] == 'x' || record[1] == 'x') && !g_restoring) return RestoreInstrumentSettings();
  return result;
}

int ReadHeadCapabilities(char* out) {
  int result = ReadStatus(StatusRecord);
  if (result != 0) return result;
  if (!HasOptionalRecords(StatusRecord[15])) return 0;
  std::string reply;
  result = Transact("H", reply, kStatusTimeoutMs);
  // A short reply (emulation answers "H" with 6 characters) keeps the
  // record as it was.
  constexpr std::size_t kOffset = kStatusRecordLength + 2;
  if (result == 0 && out != nullptr && reply.size() >= kOffset + kHeadRecordLength)
    CopyRecord(out, reply, kOffset, kHeadRecordLength);
  return result;
}

int ReadCalibrationTable() {
  std::string reply;
  const int result = Transact("HC", reply, kStatusTimeoutMs);
  if (result != 0) return result;
  // Lines after the status line, the first 7 characters of each; records
  // the reply does not hold read as free.
  char table[kCalibrationRecordCount][kCalibrationRecordLength + 1];
  for (auto& r : table) {
    std::memset(r, 'x', kCalibrationRecordLength);
    r[kCalibrationRecordLength] = '\0';
  }
  std::size_t at = reply.find('\n');
  for (std::size_t i = 0; i < kCalibrationRecordCount && at != std::string::npos; ++i) {
    ++at;
    std::size_t end = reply.find_first_of("\r\n", at);
    std::size_t length = (end == std::string::npos ? reply.size() : end) - at;
    if (length < kCalibrationRecordLength) break;
    std::memcpy(table[i], reply.data() + at, kCalibrationRecordLength);
    at = reply.find('\n', at);
  }
  std::memcpy(CalibrationRecord, table, sizeof table);
  return 0;
}

int FindCalibrationRecord() {
  // A status read that fails leaves the record already held, and the search
  // uses it: an instrument gone silent is a failed measurement (the measure
  // command fails), not a missing calibration to prompt for.
  ReadStatus(StatusRecord);
  const char mode = g_bReflectanceCalibration == 1 ? 'R' : 'T';
  for (int i = 0; i <= HighestRecordIndex(); ++i)
    if (Matches(CalibrationRecord[i], mode, StatusRecord[0], StatusRecord[1])) return i;
  return -1;
}

int FindFreeCalibrationRecord() {
  const int found = FindCalibrationRecord();
  if (found >= 0) return found;
  for (int i = 0; i <= HighestRecordIndex(); ++i) {
    const char* r = CalibrationRecord[i];
    if (r[3] == 'x' || r[0] != r[3]) return i;
  }
  return -1;
}

int RestoreInstrumentSettings() {
  RestoreScope scope;
  // Every reply is decoded into the state block: take the settings to send
  // before the first one changes them.
  const int specular = stComm.nSpecularComponent;
  const int aperture = stComm.nApertureSize;
  const int uv = stComm.nUVPosition;
  std::string reply;
  int result = 0;
  if (HeadRecord[0] != 'F') {
    result = Transact(specular == 1 ? "GE" : "GI", reply, kOpticsTimeoutMs);
    if (result == 0 && reply.size() > 12 && reply[12] == 'T') result = 9;
  }
  if (result == 0 && HeadRecord[5] != 'F') {
    // nApertureSize holds the size code; the command table is indexed by
    // code + 1.  A size outside the table sends nothing.
    const int index = ApertureIndexFromSize(aperture);
    if (index < 0) return -1;
    result = Transact(kApertureCommands[index], reply, kOpticsTimeoutMs);
    if (result == 0 && reply.size() > 1 && reply[1] == 'T') result = 9;
  }
  if (result == 0 && HeadRecord[1] != 'F') {
    // Position 9 (the instrument reports no UV control) has nothing to restore.
    if (uv >= 0 && uv <= 4) result = Transact(kUVCommands[uv], reply, UVTimeoutMs(uv, uv));
  }
  return result;
}

}  // namespace gen2
