// The registry file parser: registry.reg as any program or person may have
// left it.  A text that parses must format to a text that parses to the
// same tree, and formatting that tree again must give the same text.
#include <string_view>

#include "FuzzTarget.h"
#include "registry/RegistryStore.h"

using plat::reg::detail::FormatRegistryText;
using plat::reg::detail::Node;
using plat::reg::detail::ParseError;
using plat::reg::detail::ParseRegistryText;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  Node top;
  ParseError error;
  if (!ParseRegistryText(text, top, error)) {
    FUZZ_CHECK(error.line >= 1 && !error.reason.empty());
    return 0;
  }
  const std::string formatted = FormatRegistryText(top);
  Node again;
  ParseError againError;
  FUZZ_CHECK(ParseRegistryText(formatted, again, againError));
  FUZZ_CHECK(FormatRegistryText(again) == formatted);
  return 0;
}
