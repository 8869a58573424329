// The later drivers' serial-number check: the bodies of their exports
// IsValidInstrument and GetSerialNumber.  `module` is the handle the driver
// was given; its own exports (EnterSerialNumber, ReadHead) are looked up
// through it by their plain names at every call.
#pragma once
#include <cstddef>

#include <plat/module.h>

// When a serial number is required and none is stored, asks the operator
// through the module's EnterSerialNumber (model name, szSerialPrefix) and
// stores a valid entry.  Then 1 when prefix and serial number are both set
// and the serial number begins with the prefix (compared without case), else
// 0.  Changes no stored text but by the entry.
int CheckInstrumentSerialNumber(plat::HMODULE module);

// Into `out` (`size` bytes, cut to fit): with serial entry required, the
// stored serial number after CheckInstrumentSerialNumber, result 0;
// otherwise the module's ReadHead operation 1 (the serial number read into
// the state block, no traffic in the second generation) and its result
// (-1 when the module has no ReadHead).
int ReadInstrumentSerialNumber(plat::HMODULE module, char* out, std::size_t size);
