// Splits compiled resource images into per-type seeds for the template
// targets: fuzz_res_seeds <out folder> <image.res>...
// writes <out>/dialog/, <out>/menu/, <out>/string_block/, <out>/version/.
#include <filesystem>
#include <fstream>
#include <iostream>
#include <iterator>
#include <string>
#include <vector>

#include "plat/resource.h"

// Reads each image whole, parses it and writes the raw bytes of its dialog, menu, string and
// version resources to a subfolder chosen by type. An image that does not parse ends the run with
// 1, keeping the seeds already written.
int main(int argc, char** argv) {
  if (argc < 3) {
    std::cerr << "usage: " << argv[0] << " <out folder> <image.res>...\n";
    return 2;
  }
  namespace fs = std::filesystem;
  const fs::path out = argv[1];
  for (const char* sub : {"dialog", "menu", "string_block", "version"}) fs::create_directories(out / sub);
  for (int i = 2; i < argc; ++i) {
    std::ifstream in(argv[i], std::ios::binary);
    // The extra parentheses keep this from being parsed as a function declaration. The buffer must
    // outlive the resources, whose data points into it.
    const std::vector<std::uint8_t> image((std::istreambuf_iterator<char>(in)),
                                          std::istreambuf_iterator<char>());
    std::vector<plat::res::Resource> resources;
    std::string error;
    if (!plat::res::ParseImage(image.data(), image.size(), resources, &error)) {
      std::cerr << argv[i] << ": " << error << "\n";
      return 1;
    }
    // One counter serves all four types within an image: a dialog, a menu and a dialog from a.res
    // become dialog/a-0, menu/a-1 and dialog/a-2. Skipped types use no number.
    int n = 0;
    for (const plat::res::Resource& r : resources) {
      const char* sub = nullptr;
      if (r.type == plat::res::Id(plat::res::kDialog)) sub = "dialog";
      if (r.type == plat::res::Id(plat::res::kMenu)) sub = "menu";
      if (r.type == plat::res::Id(plat::res::kString)) sub = "string_block";
      if (r.type == plat::res::Id(plat::res::kVersion)) sub = "version";
      if (!sub) continue;
      const fs::path file = out / sub / (fs::path(argv[i]).stem().string() + "-" + std::to_string(n++));
      std::ofstream(file, std::ios::binary).write(reinterpret_cast<const char*>(r.data),
                                                   static_cast<std::streamsize>(r.size));
    }
  }
  return 0;
}
