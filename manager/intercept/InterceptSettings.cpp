#include "InterceptSettings.h"

#include <algorithm>
#include <charconv>
#include <cstdint>
#include <system_error>

#include <plat/registry.h>

namespace hubrix::intercept {
namespace {

constexpr char kInterceptKey[] = "Software\\Tavrell\\Spectrophotometers\\";
// Registry texts are read with a buffer of this size (one byte for the NUL).
constexpr std::uint32_t kRegistryTextSize = 128;

}  // namespace

std::string ReadInterceptSetting(const char* name) {
  plat::reg::Key key;
  if (key.Open(plat::reg::Root::LocalMachine, kInterceptKey, plat::reg::kRead) != plat::reg::kOk) return {};
  char value[kRegistryTextSize];
  std::uint32_t type = 0, size = sizeof value;
  if (key.Query(name, &type, value, &size) != plat::reg::kOk || type != plat::reg::kSz) return {};
  std::string text(value, size);
  // Up to the first NUL; a text that fills the buffer without one is
  // refused.
  const std::size_t end = text.find('\0');
  if (end == std::string::npos && size >= sizeof value) return {};
  return end == std::string::npos ? text : text.substr(0, end);
}

std::optional<int> ReadInterceptNumber(const char* name) { return RegistryNumber(ReadInterceptSetting(name)); }

std::optional<int> RegistryNumber(std::string_view text) {
  const auto blank = [](char c) { return c == ' ' || (c >= '\t' && c <= '\r'); };
  while (!text.empty() && blank(text.front())) text.remove_prefix(1);
  while (!text.empty() && blank(text.back())) text.remove_suffix(1);
  // A minus sign and digits, nothing else: no point, exponent or base.
  const std::size_t first = !text.empty() && text.front() == '-' ? 1 : 0;
  if (text.size() == first ||
      !std::all_of(text.begin() + first, text.end(), [](char c) { return c >= '0' && c <= '9'; }))
    return std::nullopt;
  int number = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), number);
  if (error != std::errc() || end != text.data() + text.size()) return std::nullopt;  // beyond an int
  return number;
}

int ReadInterceptNumberInRange(const char* name, int low, int high, int fallback) {
  const std::optional<int> number = ReadInterceptNumber(name);
  const int value = number && *number >= low && *number <= high ? *number : fallback;
  plat::reg::Key key;
  if (key.Open(plat::reg::Root::LocalMachine, kInterceptKey, plat::reg::kWrite) == plat::reg::kOk) {
    const std::string text = std::to_string(value);
    key.Set(name, plat::reg::kSz, text.data(), text.size());
  }
  return value;
}

}  // namespace hubrix::intercept
