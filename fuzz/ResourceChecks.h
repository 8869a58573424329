// One resource's bytes through its parser, with the invariants the
// platform relies on.  Shared by the .res image target and the per-type targets.
#pragma once
#include <cstddef>
#include <cstdint>

namespace fuzz {
void CheckDialog(const std::uint8_t* data, std::size_t size);
void CheckMenu(const std::uint8_t* data, std::size_t size);
void CheckStringBlock(const std::uint8_t* data, std::size_t size);
void CheckVersion(const std::uint8_t* data, std::size_t size);
}  // namespace fuzz
