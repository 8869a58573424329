// The second generation above the protocol: measurement and calibration,
// the optics commands, the two [MAIN] keys, the emulated instrument and the
// dispatcher ReadHead that the driver modules export.
//
// Results: 0; 9 a feature the instrument lacks; 100 calibration cancelled
// or not calibrated (operation 23); 111 no record for the setting and the
// operator declined, a reply not of the instrument's shape, a failed line
// (also when the instrument fell silent after its calibration); 116 the
// status says not calibrated (text 9044); 119 "?" three times; -1 a size
// outside the table or a plate that is not there; 1 the lens did not move;
// 2000 an argument that is missing or outside its table.
#pragma once
#include <string>

#include "Gen2Interface.h"
#include "Protocol.h"

namespace gen2 {

// ---- measurement and calibration ----
// Before a measurement or a calibration step; 0.
int CheckReady();
int MeasureSpectrum(double* data, char* status);
int SendMeasureCommand(char* status, double* data);
// The 40 corrected values of a measurement reply into `data`, the reply's
// status decoded into the measurement status string.  111 and nothing
// written when the reply is not of its exact shape (ParseReplyValues) or
// the white-tile tables cannot correct it.
int ParseSpectrum(double* data, const std::string& reply);
int CalibrateBlackAndWhite(char* status);
// `record` -1: the rotation record.
int CalibrateBlack(int record, char* status);
int CalibrateWhite(int record, char* status);
int RunCalibrationStep(unsigned promptId, const char* command, int timeoutMs);
int EnsureCalibrated(int* calibratedNow);
// The record a calibration writes: the free one, else the next one in turn
// among 0..n (n the capability record's highest index; 0 when n is 0).
int CalibrationRecordToUse();
// The 400 nm cut-off makes the first four values (360-390 nm) 0.001; 0.
int AdjustUVChannels(double* data);
// Back to the state at load (rotation counter).
void ResetMeasurementState();
int RotationCounter();
void SetRotationCounter(int counter);

// ---- optics ----
int SetSpecularIncluded();
int SetSpecularExcluded();
int SendApertureCommand(int index);
int SelectUVFilter(int index);
int SetUVCalibratorPosition(int position);
// Highest UV calibrator position the instrument has (capability 2-4, at
// least 4).
int HighestUVPosition();
int SelectAperture(int size);
int SelectLens(int size);
int ColdReset();
// The status refresh: ReadStatus into the status record, decoded (also
// when the read failed) into the instrument status string.
int RefreshStatus();

// ---- [MAIN] <model>SETUP and <model>FLASHCOUNT ----
void LoadSetupSetting();
void SaveSetupSetting();
void LoadFlashCounts();
void SaveFlashCounts();
// Sets the three counts (measurement, white, black) from three characters;
// false and nothing changed unless each is a digit 1..9.
bool SetFlashCountsFromText(const char* text);

// ---- emulation ----
// The emulated instrument's reply to a framed command.
void EmulateReply(const std::string& framed, std::string& reply);
// Back to the first canned measurement.
void ResetEmulation();
// The emulated instrument's white tile (40 percent values, 360-750 nm): in
// emulation it stands in for a factory table the calibration file does not
// hold, so an emulated calibration is followed by a measurement.
void EmulatedWhiteTile(double* out);

// ---- dispatcher ----
// The per-call interface object of the second generation.
class CDriverInterface : public CGen2Interface {
 public:
  int ConfigurePort() override { return 0; }
};
int ReadHead(int operation, double* data, int* argument, char* text);

}  // namespace gen2
