// The .res image reader, then each resource it finds through the parser of
// its type, as the module loader and the dialog builder do.
#include <string>
#include <vector>

#include "FuzzTarget.h"
#include "ResourceChecks.h"
#include "plat/resource.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::vector<plat::res::Resource> resources;
  std::string error;
  const bool ok = plat::res::ParseImage(data, size, resources, &error);
  FUZZ_CHECK(ok || !error.empty());
  for (const plat::res::Resource& r : resources) {
    FUZZ_CHECK(r.size == 0 || (r.data >= data && r.data + r.size <= data + size));
    if (!r.type.IsNumber()) continue;
    switch (r.type.num) {
      case plat::res::kDialog: fuzz::CheckDialog(r.data, r.size); break;
      case plat::res::kMenu: fuzz::CheckMenu(r.data, r.size); break;
      case plat::res::kString: fuzz::CheckStringBlock(r.data, r.size); break;
      case plat::res::kVersion: fuzz::CheckVersion(r.data, r.size); break;
      default: break;
    }
  }
  return 0;
}
