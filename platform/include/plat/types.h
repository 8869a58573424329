// Fixed-width names used by records whose layout the system fixes.
#pragma once
#include <cstdint>

namespace plat {
using BYTE = std::uint8_t;
using WORD = std::uint16_t;
using DWORD = std::uint32_t;
using BOOL = std::int32_t;
using LONG = std::int32_t;
using UINT = std::uint32_t;
}  // namespace plat
