// Resource bytes of one type straight to their parser.
#include "FuzzTarget.h"
#include "ResourceChecks.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  fuzz::CheckStringBlock(data, size);
  return 0;
}
