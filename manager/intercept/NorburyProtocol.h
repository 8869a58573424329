// What the intercept reads and writes of the Norbury line's framed protocol:
// command framing, reply unframing, recognising the application's measurement
// and white-calibration commands, the 366-byte measurement frame taken apart
// and built again, calibration replies and the white-tile correction.
//
// Every function works within the length it is given: a short or garbled
// reply yields empty texts and 0.0, never a read past its end.
#pragma once
#include <array>
#include <cstddef>
#include <string>
#include <string_view>

namespace hubrix::intercept {

constexpr int kNorburySteps = 40;  // 360 nm to 750 nm in 10 nm steps
using NorburyValues = std::array<double, kNorburySteps>;

// "*..." gets ":\r\n"; anything else is padded with blanks to 4 characters
// and gets "****:\r\n".
std::string FormatNorburyCommand(std::string_view command);
// 1 for an empty reply or one that starts "?\r\n"; otherwise `out` is the
// reply without its leading '*' and trailing ':', CR and LF, and 0.
int UnframeNorburyReply(std::string_view reply, std::string& out);

// 'M', a decimal digit and '@' at positions 0-2 or 1-3 of the chunk.
bool IsNorburyMeasurementCommand(const char* command, int length);
// 'W' at position 0 or 1 of the chunk.
bool IsNorburyWhiteCommand(const char* command, int length);

// A measurement frame taken apart (tokens split at blank, CR and LF).
struct NorburyFrame {
  std::string status;     // the first token, up to 21 characters ('*' and the record)
  NorburyValues values{};  // percent; missing ones 0.0
  int valueCount = 0;     // values the frame carried (at most 40)
};
NorburyFrame ParseNorburyFrame(std::string_view reply);
// The record's specular letter: the first character of the status after
// its leading '*'; 'E' is specular excluded (table 1), anything else included
// (table 0).
int NorburySpecularTable(std::string_view status);
// The status, CR LF, the 40 values "%07.3f," (held to what seven characters
// carry) with CR LF after every fifth, the checksum, ":\r\n".
std::string BuildNorburyFrame(std::string_view status, const NorburyValues& values);
// "%4.4X" of the low 16 bits of the sum of the characters other than '*',
// each a signed 8-bit value.
std::string NorburyChecksum(std::string_view text);

// A calibration reply (unframed) read: the status record (the first 20
// characters; white: of the first token) and, for white, the 40 values.
// Result 0 when the record is whole and reports no failure ('x' or 'E' at 2,
// white also 'B'; 'E' at 8), else 1.
int ReadNorburyBlackReply(std::string_view unframed, std::string& status);
int ReadNorburyWhiteReply(std::string_view unframed, std::string& status, NorburyValues& values, int& valueCount);

// Every value within [low, high].
bool IsNorburyTableValid(const NorburyValues& values, double low, double high);
// value / instrument * factory, and back; a wavelength where either table
// holds a value not above 0 stays as it is.
void ApplyNorburyWhiteTile(NorburyValues& values, const NorburyValues& instrument, const NorburyValues& factory);
void UndoNorburyWhiteTile(NorburyValues& values, const NorburyValues& instrument, const NorburyValues& factory);

}  // namespace hubrix::intercept
