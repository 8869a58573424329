// Every export of a first-generation driver library by its plain name, for
// the tests that check a built library carries the whole set.
#pragma once

namespace hubrix::test {

// Lists the export names as plain strings for a test to look up one by one in a loaded library.
// The compiler does not check them against any declaration, so a misspelt entry shows up as a
// failed lookup at run time. The array takes its length from its entries, while the Kelrodd test
// expects 132 of them, all different: adding or removing a name means changing that number too.
// The order carries no meaning there. Signatures are not recorded, so a caller has to supply the
// matching function type itself when it fetches an export.
inline constexpr const char* kDriverExportNames[] = {
    "StoreDriverInstance", "GetDriverInstance", "IncrementReferenceCount", "DecrementReferenceCount",
    "GetReferenceCount", "SetLanguage", "GetLanguage", "GetPort", "SetPort", "GetBaudRate", "SetBaudRate",
    "GetDefaultBaudRate", "GetParity", "SetParity", "GetStopBits", "SetStopBits", "GetByteSize", "SetByteSize",
    "GetEmulationMode", "SetEmulationMode", "GetEmulationName", "GetInstrumentName", "GetDriverRevision",
    "GetAngleCount", "GetGeometry", "GetStartingWavelength", "GetEndingWavelength", "GetWavelengthInterval",
    "GetWavelengthCount", "GetVisibleCount", "GetStartingVisible", "GetStatusLength", "GetOJReference",
    "GetCommPortType", "IsRS232Supported", "IsUSBSupported", "IsParallelSupported", "IsEtherNetSupported",
    "SCESupported", "SCISupported", "APHASupported", "HazeSupported", "OJSupported", "TransmissionSupported",
    "ReflectanceSupported", "ReflectanceTransmissionSupported", "WorklistSupported",
    "OverLightOverDarkSupported", "AssessmentsSupported", "CalibrationFailureModeSupported",
    "GetSpecularComponentRequired", "IsLightLevelTestSupported", "IsTranslucencyCorrectionRequired",
    "Calibrated", "GetCommunications", "SetCommunications", "GetInitialization", "SetInitialization",
    "GetReady", "SetReady", "GetCalibrationRequestState", "SetCalibrationRequestState",
    "GetAsymmetricalTolerancesState", "SetAsymmetricalTolerancesState", "GetSpare3", "SetSpare3", "GetSpare4",
    "SetSpare4", "GetMeasurementMode", "SetMeasurementMode", "GetVSAVMode", "SetVSAVMode", "GetTriggerMode",
    "SetTriggerMode", "GetDownloadMode", "SetDownloadMode", "GetUploadMode", "SetUploadMode", "GetOverride",
    "SetOverride", "GetHalt", "SetHalt", "GetMode", "GetLensSize", "GetApertureSize", "GetUVPosition",
    "GetReferenceFlashInterval", "SetReferenceFlashInterval", "EnableCalvento", "DisableCalvento",
    "TranslationDialog", "InitializeDriver", "GetSerialNumber", "IsValidInstrument", "GetFirmwareVersion",
    "GetDriverVersion", "GetCalibrationStatus", "GetMeasurementStatus", "GetInstrumentStatus",
    "GetCurrentStatus", "SetMode", "SetSpecularComponent", "GetSpecularComponent", "IsLens", "IsAperture",
    "SetLensSize", "SetApertureSize", "SetUVPosition", "SetUVIncluded", "SetUVExcluded", "IsUVIncluded",
    "IsUVExcluded", "IsUVPartial", "GetAngleLabel", "SetWavelengthInterval", "PerformMeasurement",
    "PerformRemoteMeasurement", "PerformMeasurement_1", "PerformCalibration", "PerformWhiteCalibration",
    "PerformBlackCalibration", "GetGanzGriesserParameters", "GetErrorMessage", "PerformLightLevelTest",
    "GetLightLevelTestResults", "GetLightLevelTestErrors", "ControlPanel", "ReadHead",
    "InstrumentInitTranslation", "InstrumentExitTranslation", "InstrumentEditTranslation",
    "InstrumentTranslationTarget",
};

}  // namespace hubrix::test
