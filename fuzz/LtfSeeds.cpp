// Writes seed translation files with the library's own writer:
//   fuzz_ltf_seeds <folder>
#include <filesystem>
#include <iostream>

#include "translation/TranslationFile.h"

// Builds small menu, dialog and string tables in memory and has CTranslationFile write them in
// four combinations, one file each, into a folder created if needed. A wrong argument count
// returns 2; the first failed write returns 1 and leaves the files already written.
int main(int argc, char** argv) {
  if (argc != 2) {
    std::cerr << "usage: " << argv[0] << " <folder>\n";
    return 2;
  }
  const std::filesystem::path dir = argv[1];
  std::filesystem::create_directories(dir);

  const std::vector<TranslationMenu> menus = {
      {100, {{u"&File", u"&Datei"}, {u"E&xit", u"&Beenden"}, {u"&Help", std::nullopt}}},
      {7, {{u"&Calibrate", u"&Kalibrieren"}}},
  };
  const std::vector<TranslationDialog> dialogs = {
      {200, u"Settings", {{u"Port:", u"Anschluss:"}, {u"OK", u"OK"}, {u"Cancel", u"Abbrechen"}}},
      {201, u"Calibration \u00b0", {{u"Place the white tile", u"Weisse Kachel auflegen"}}},
  };
  // The keys include a prefix of another ("Inst") and a near match in other case ("instance").
  // Accented letters are single bytes here, unlike the UTF-16 menus and dialogs. The literal is
  // split after \xfc because a hex escape would also swallow the following "be".
  const std::vector<TranslationString> strings = {
      {"Instrument not found", "Instrument nicht gefunden"},
      {"Inst", "Ger\xe4t"},
      {"instance", "Instanz"},
      {"Timeout\tafter %d s", "Zeit\xfc" "berschreitung nach %d s"},
      {"no translation", std::nullopt},
  };
  struct Seed {
    const char* name;
    bool withMenus, withDialogs, withStrings;
  };
  // The flags select menus, dialogs and strings in that order; empty.ltf passes three empty
  // tables.
  const Seed seeds[] = {{"all.ltf", true, true, true},
                        {"strings.ltf", false, false, true},
                        {"dialogs.ltf", false, true, false},
                        {"empty.ltf", false, false, false}};
  for (const Seed& s : seeds) {
    CTranslationFile file;
    file.SetPath((dir / s.name).string());
    if (!file.Write(s.withMenus ? menus : std::vector<TranslationMenu>{},
                    s.withDialogs ? dialogs : std::vector<TranslationDialog>{},
                    s.withStrings ? strings : std::vector<TranslationString>{})) {
      std::cerr << "cannot write " << file.Path() << "\n";
      return 1;
    }
  }
  return 0;
}
