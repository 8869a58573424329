// Every export of a first-generation driver, by its plain name, in the
// groups of the export set.
#pragma once

namespace hubrix::test {

// Gives the export names of the drivers as plain data, from which the set for each generation is
// worked out: the base names, less the removed ones, plus the added and, where defined, the
// optional ones. Names must be compared whole, since "PerformMeasurement_1" leaves the later set
// while "PerformMeasurement" stays in it. A removed name has to be spelled as in the base array,
// or taking it away has no effect, and the compiler cannot notice a misspelt string. No signatures
// are kept here: ReadHead takes four arguments where Calibrated takes none. The arrays have no
// null at the end, so loops must go by their bounds.
inline constexpr const char* kDriverExportNames[] = {
    // bookkeeping
    "StoreDriverInstance", "GetDriverInstance", "IncrementReferenceCount", "DecrementReferenceCount",
    "GetReferenceCount", "SetLanguage", "GetLanguage",
    // port settings
    "GetPort", "SetPort", "GetBaudRate", "SetBaudRate", "GetDefaultBaudRate", "GetParity", "SetParity",
    "GetStopBits", "SetStopBits", "GetByteSize", "SetByteSize", "GetEmulationMode", "SetEmulationMode",
    // identity and geometry
    "GetEmulationName", "GetInstrumentName", "GetDriverRevision", "GetAngleCount", "GetGeometry",
    "GetStartingWavelength", "GetEndingWavelength", "GetWavelengthInterval", "GetWavelengthCount",
    "GetVisibleCount", "GetStartingVisible", "GetStatusLength", "GetOJReference", "GetCommPortType",
    "IsRS232Supported", "IsUSBSupported", "IsParallelSupported", "IsEtherNetSupported",
    // capability flags
    "SCESupported", "SCISupported", "APHASupported", "HazeSupported", "OJSupported",
    "TransmissionSupported", "ReflectanceSupported", "ReflectanceTransmissionSupported",
    "WorklistSupported", "OverLightOverDarkSupported", "AssessmentsSupported",
    "CalibrationFailureModeSupported", "GetSpecularComponentRequired", "IsLightLevelTestSupported",
    "IsTranslucencyCorrectionRequired", "Calibrated",
    // stored state
    "GetCommunications", "SetCommunications", "GetInitialization", "SetInitialization", "GetReady",
    "SetReady", "GetCalibrationRequestState", "SetCalibrationRequestState",
    "GetAsymmetricalTolerancesState", "SetAsymmetricalTolerancesState", "GetSpare3", "SetSpare3",
    "GetSpare4", "SetSpare4", "GetMeasurementMode", "SetMeasurementMode", "GetVSAVMode", "SetVSAVMode",
    "GetTriggerMode", "SetTriggerMode", "GetDownloadMode", "SetDownloadMode", "GetUploadMode",
    "SetUploadMode", "GetOverride", "SetOverride", "GetHalt", "SetHalt", "GetMode", "GetLensSize",
    "GetApertureSize", "GetUVPosition", "GetReferenceFlashInterval", "SetReferenceFlashInterval",
    "EnableCalvento", "DisableCalvento", "TranslationDialog",
    // connection and identity
    "InitializeDriver", "GetSerialNumber", "IsValidInstrument", "GetFirmwareVersion", "GetDriverVersion",
    // status texts
    "GetCalibrationStatus", "GetMeasurementStatus", "GetInstrumentStatus", "GetCurrentStatus",
    // modes and optics
    "SetMode", "SetSpecularComponent", "GetSpecularComponent", "IsLens", "IsAperture", "SetLensSize",
    "SetApertureSize", "SetUVPosition", "SetUVIncluded", "SetUVExcluded", "IsUVIncluded",
    "IsUVExcluded", "IsUVPartial", "GetAngleLabel", "SetWavelengthInterval",
    // measurement and calibration
    "PerformMeasurement", "PerformRemoteMeasurement", "PerformMeasurement_1", "PerformCalibration",
    "PerformWhiteCalibration", "PerformBlackCalibration",
    // other operations
    "GetGanzGriesserParameters", "GetErrorMessage", "PerformLightLevelTest", "GetLightLevelTestResults",
    "GetLightLevelTestErrors", "ControlPanel", "ReadHead",
    // translation
    "InstrumentInitTranslation", "InstrumentExitTranslation", "InstrumentEditTranslation",
    "InstrumentTranslationTarget",
};

// The later generations' set: the list above without these four ...
inline constexpr const char* kLaterRemovedExportNames[] = {"PerformMeasurement_1", "InstrumentInitTranslation",
                                                           "InstrumentEditTranslation", "InstrumentExitTranslation"};
// ... with these twenty ...
inline constexpr const char* kLaterAddedExportNames[] = {
    "GetDigitalSignature", "GlossSupported", "IsProfiled", "IsConfiguredToProfile", "PerformGlossMeasurement",
    "PerformRemoteGlossMeasurement", "PerformMeasurement_SCI_SCE", "PerformTriggerMeasurement",
    "PerformTriggerMeasurement_SCI_SCE", "SCISCESupported", "UnsolicitedCallback", "DisableEmbeddedCalvento",
    "EnableEmbeddedCalvento", "GetEmbeddedProfile", "IsEmbeddedCalventoEnabled", "IsEmbeddedCalventoSupported",
    "IsEmbeddedProfileExpired", "ResetEmbeddedCalventoExpiration", "SendEmbeddedProfile",
    "SetEmbeddedProfileDaysToExpiration"};
// ... and these three where the module defines them (the second generation).
inline constexpr const char* kLaterOptionalExportNames[] = {"AdjustUVChannels", "DecipherErrorMessage",
                                                            "EnterSerialNumber"};

}  // namespace hubrix::test
