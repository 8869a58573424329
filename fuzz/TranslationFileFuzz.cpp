// The translation file reader: a .ltf file of any content, read as the
// translation manager does (index, contents, look-ups of what it holds).
#include <unistd.h>

#include <cstdlib>
#include <string>

#include "FuzzTarget.h"
#include "translation/TranslationFile.h"

namespace {

// One file per process in the temporary folder, removed at exit.
const std::string& ScratchPath() {
  static const std::string path = [] {
    const char* dir = std::getenv("TMPDIR");
    std::string p = std::string(dir && *dir ? dir : "/tmp") + "/hubrix-fuzz-" +
                    std::to_string(::getpid()) + ".ltf";
    std::atexit([] { ::unlink(ScratchPath().c_str()); });
    return p;
  }();
  return path;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string& path = ScratchPath();
  std::FILE* f = std::fopen(path.c_str(), "wb");
  FUZZ_CHECK(f != nullptr);
  FUZZ_CHECK(size == 0 || std::fwrite(data, 1, size, f) == size);
  FUZZ_CHECK(std::fclose(f) == 0);

  CTranslationFile file;
  file.SetPath(path);
  file.ReadIndex();
  TranslationFileContents contents;
  if (!file.ReadContents(contents)) {
    FUZZ_CHECK(file.MenuIndex().empty() && file.DialogIndex().empty() && file.StringIndex().empty());
    return 0;
  }
  for (const TranslationFileRecord& r : contents.menus) {
    for (const TranslationFileItem& item : r.items) (void)file.LookupMenuText(r.id, item.text);
    (void)file.LookupMenuText(r.id, u"absent");
  }
  for (const TranslationFileRecord& r : contents.dialogs) {
    for (const TranslationFileItem& item : r.items) (void)file.LookupDialogText(r.id, r.caption, item.text);
  }
  for (const TranslationFileString& s : contents.strings) {
    const std::string found = file.LookupString(s.text);
    FUZZ_CHECK(found.size() <= 0xFFFF);
  }
  (void)file.LookupString("absent");
  return 0;
}
