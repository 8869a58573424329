// Numbers as text, with a decimal point whatever the process locale.
//
// The instruments' protocols, the INI and data files and the texts callers
// hand over all write decimals with a point.  A host program or the toolkit
// may set the user's locale (LC_NUMERIC with a comma), which changes what the
// C library's strtod, atof, sscanf("%f") and printf("%f") read and write.
// Every number in the system goes through this pair instead; nothing else in
// the code base converts a floating-point number to or from text.
#pragma once
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

#include "plat/export.h"

namespace plat {

// The decimal number `text` starts with: blanks (space, tab, CR, LF, VT, FF),
// an optional sign ('+' or '-'), digits with an optional point (at least one
// digit in all), an optional exponent ('e' or 'E', an optional sign, digits).
// Whatever follows the number is left alone ("12.5abc" is 12.5).  Nothing when
// the text does not start that way, and nothing for a number beyond the range
// of a double ("1e999"); hexadecimal, "inf" and "nan" are not numbers.  A
// number too small for a double reads as 0 (or the nearest subnormal).
// `used` (when given) receives the count of characters taken, leading blanks
// included, 0 when there is no number.
PLAT_API std::optional<double> ReadDecimal(std::string_view text, std::size_t* used = nullptr);

// ReadDecimal of a whole text: blanks may stand before and after the number,
// nothing else.
PLAT_API std::optional<double> ReadWholeDecimal(std::string_view text);

// snprintf with the "C" locale's conventions ('.' as the decimal point, no
// grouping), whatever the process or thread locale: the same bytes as
// std::snprintf writes under the "C" locale, the same result.
PLAT_API int FormatDecimal(char* out, std::size_t size, const char* format, ...)
    __attribute__((format(printf, 3, 4)));
// The same into a string of whatever length it takes.
PLAT_API std::string DecimalText(const char* format, ...) __attribute__((format(printf, 1, 2)));

}  // namespace plat
