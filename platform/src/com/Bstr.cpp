// BSTR texts: UTF-16 preceded by their byte length and followed by a zero.
#include <cstdlib>
#include <cstring>
#include <limits>

#include "plat/com.h"
#include "plat/text.h"

namespace plat {
namespace {

constexpr std::size_t kPrefix = sizeof(std::uint32_t);

std::uint32_t* Header(BSTR s) {
  return reinterpret_cast<std::uint32_t*>(reinterpret_cast<char*>(s) - kPrefix);
}

}  // namespace

BSTR SysAllocStringLen(LPCOLESTR text, UINT length) {
  // The byte length must fit the 32-bit prefix.
  if (length > (std::numeric_limits<std::uint32_t>::max() - kPrefix) / sizeof(OLECHAR) - 1)
    return nullptr;
  const std::size_t bytes = std::size_t{length} * sizeof(OLECHAR);
  auto* block = static_cast<char*>(std::malloc(kPrefix + bytes + sizeof(OLECHAR)));
  if (!block) return nullptr;
  const auto prefix = static_cast<std::uint32_t>(bytes);
  std::memcpy(block, &prefix, kPrefix);
  auto* s = reinterpret_cast<BSTR>(block + kPrefix);
  if (text)
    std::memcpy(s, text, bytes);
  else
    std::memset(s, 0, bytes);
  s[length] = 0;
  return s;
}

BSTR SysAllocString(LPCOLESTR text) {
  if (!text) return nullptr;
  return SysAllocStringLen(text, static_cast<UINT>(std::char_traits<OLECHAR>::length(text)));
}

int SysReAllocString(BSTR* target, LPCOLESTR text) {
  if (!target) return 0;
  BSTR s = SysAllocString(text);
  if (text && !s) return 0;
  SysFreeString(*target);
  *target = s;
  return 1;
}

void SysFreeString(BSTR text) {
  if (text) std::free(Header(text));
}

UINT SysStringByteLen(BSTR text) {
  if (!text) return 0;
  std::uint32_t n;
  std::memcpy(&n, Header(text), kPrefix);
  return n;
}

UINT SysStringLen(BSTR text) { return SysStringByteLen(text) / sizeof(OLECHAR); }

BSTR BstrFromUtf16(std::u16string_view text) {
  return SysAllocStringLen(text.data(), static_cast<UINT>(text.size()));
}

BSTR BstrFromAnsi(std::string_view ansi) { return BstrFromUtf16(AnsiToUtf16(ansi)); }

std::u16string BstrToUtf16(BSTR text) {
  if (!text) return {};
  return std::u16string(text, SysStringLen(text));
}

std::string BstrToAnsi(BSTR text) { return Utf16ToAnsi(BstrToUtf16(text)); }

}  // namespace plat
