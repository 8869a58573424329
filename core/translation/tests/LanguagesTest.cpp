// Contexts and languages: the translation file beside the module, the
// language in the settings, listing and checking language names, the manager.
#include <gtest/gtest.h>

#include <plat/home.h>
#include <plat/module.h>
#include <plat/profile.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <set>

#include "TestHome.h"
#include "translation/TranslationContext.h"
#include "translation/TranslationManager.h"

namespace {

namespace fs = std::filesystem;

// Both paths are in Windows form. plat::MapPath gives the host path wherever the tests touch the
// disk through std::filesystem.
constexpr char kIni[] = "C:\\Drivers\\Kelrodd\\Kelrodd.INI";
constexpr char kModulePath[] = "C:\\Drivers\\Kelrodd\\Kelrodd.DLL";

// Sets an environment variable for one scope.
class ScopedEnv {
 public:
  // A null value removes the variable for the scope. Only the pointer to the name is kept, so the
  // name must outlive the object; the tests here pass literals.
  ScopedEnv(const char* name, const char* value) : name_(name) {
    // The old value is copied before the change, because the pointer from getenv may no longer be
    // valid after setenv or unsetenv.
    if (const char* old = std::getenv(name)) old_ = old;
    if (value != nullptr) setenv(name, value, 1);
    else unsetenv(name);
  }
  ~ScopedEnv() {
    if (old_) setenv(name_, old_->c_str(), 1);
    else unsetenv(name_);
  }

 private:
  const char* name_;
  // Empty when the variable was not set at all, so that the destructor can tell "unset" from "set
  // to an empty text".
  std::optional<std::string> old_;
};

class Languages : public ::testing::Test {
 protected:
  void SetUp() override {
    module_ = plat::LoadModule(TEST_DRIVER_PATH);
    ASSERT_NE(module_, nullptr) << plat::LastModuleError();
    // Only the module's own folder is made here. The Language folder below it is left out on
    // purpose, since one test expects starting a context to create it.
    fs::create_directories(plat::MapPath("C:\\Drivers\\Kelrodd"));
  }
  void TearDown() override {
    // The context was initialised with the module handle, so it goes before the module is freed.
    context_.reset();
    plat::FreeModule(module_);
  }
  // A context for C:\Drivers\Kelrodd\Kelrodd.DLL; a null language leaves the key out.
  CTranslationContext& Start(const char* language) {
    // The key has to be in the settings before Init, which takes the language from there. With
    // null, a key left by an earlier call stays in force.
    if (language != nullptr) plat::profile::WriteString("Translation", "Language", language, kIni);
    // This destroys the context of an earlier call, so a reference returned by that call must not
    // be used any more.
    context_ = std::make_unique<CTranslationContext>();
    context_->Init(module_, kIni, kModulePath, true);
    return *context_;
  }
  static std::string Folder() { return plat::MapPath("C:\\Drivers\\Kelrodd\\Language"); }
  // A translation file (or a file of other bytes) in the Language folder.
  static void PutFile(const std::string& name, bool translation) {
    fs::create_directories(Folder());
    std::ofstream out(Folder() + "/" + name, std::ios::binary);
    // The image holds no menus and no dialogs, just the one string pair, so "Port" is the text the
    // tests can look up in translation.
    const std::vector<std::uint8_t> image = CTranslationFile::Build({}, {}, {{"Port", "Anschluss"}});
    if (translation) out.write(reinterpret_cast<const char*>(image.data()), static_cast<std::streamsize>(image.size()));
    else out << "TRA";
  }
  // A set makes two listings comparable, as directory_iterator gives no fixed order. The folder
  // must exist, otherwise the iterator throws.
  static std::set<std::string> FilesInFolder() {
    std::set<std::string> names;
    for (const auto& e : fs::directory_iterator(Folder())) names.insert(e.path().filename().string());
    return names;
  }

  plat::HMODULE module_ = nullptr;
  std::unique_ptr<CTranslationContext> context_;
};

// The file name is built from the language and the lower-case module name without its extension:
// "German" and Kelrodd.DLL give German_kelrodd.ltf.
TEST_F(Languages, TranslationFileBesideTheModule) {
  CTranslationContext& c = Start("German");
  EXPECT_EQ(c.Language(), "German");
  EXPECT_EQ(c.ModuleName(), "kelrodd");
  EXPECT_EQ(c.FilePath(), "C:\\Drivers\\Kelrodd\\Language\\German_kelrodd.ltf");
  // FilePath() keeps the Windows form while the file object holds the mapped host path.
  EXPECT_EQ(c.File().Path(), Folder() + "/German_kelrodd.ltf");
  EXPECT_TRUE(fs::is_directory(Folder()));  // created
  EXPECT_FALSE(c.File().IsPresent());

  // The file appears only after the first context has started, so a second context is started to
  // find it.
  PutFile("German_kelrodd.ltf", true);
  CTranslationContext& again = Start("German");
  EXPECT_TRUE(again.File().IsPresent());
  EXPECT_EQ(again.LookupString("Port"), "Anschluss");
}

// When the folder of the module itself is missing, Init must not create it. Lookups then hand back
// the original text and saving reports failure.
TEST_F(Languages, WithoutALanguageFolderTheContextStillStarts) {
  plat::profile::WriteString("Translation", "Language", "German", kIni);
  CTranslationContext c;
  c.Init(module_, kIni, "C:\\Missing\\Kelrodd.DLL", true);
  EXPECT_FALSE(fs::exists(plat::MapPath("C:\\Missing")));
  EXPECT_FALSE(c.File().IsPresent());
  EXPECT_EQ(c.LookupString("Port"), "Port");
  EXPECT_FALSE(c.SaveFile());
}

// The stored key wins over the environment when anything is left after trimming. With de_DE.UTF-8
// and a key of three blanks, the key counts as empty, so the language becomes German and is
// written back.
TEST_F(Languages, EmptyKeyBecomesTheSystemLanguage) {
  struct Case {
    const char* lang;    // LANG
    const char* stored;  // the key before (null: missing)
    const char* language;
    const char* after;   // the key after
  } cases[] = {
      {nullptr, nullptr, "English", "English"},
      {"C", "", "English", "English"},
      {"de_DE.UTF-8", "   ", "German", "German"},
      {"fr_FR", "  Italian ", "Italian", "Italian"},  // trimmed; a set key is kept as it was
  };
  // LC_ALL takes precedence over LANG, so a value from the machine running the tests would hide
  // the LANG of each case.
  ScopedEnv all("LC_ALL", nullptr);
  for (const Case& k : cases) {
    SCOPED_TRACE(k.language);
    // Start(nullptr) does not remove a key, so the one from the previous case has to be deleted
    // first.
    plat::profile::DeleteKey("Translation", "Language", kIni);
    ScopedEnv lang("LANG", k.lang);
    const CTranslationContext& c = Start(k.stored);
    EXPECT_EQ(c.Language(), k.language);
    EXPECT_EQ(plat::profile::GetString("Translation", "Language", "?", kIni), k.after);
  }
}

// Module names match without regard to case, so french_KELRODD.ltf counts. The broken file and the
// one of another module do not. English is listed without a file because it is current, and the
// order ignores case: "french" comes before "German".
TEST_F(Languages, ListedLanguagesAreTheModulesValidFilesAndTheCurrentOne) {
  PutFile("German_kelrodd.ltf", true);
  PutFile("french_KELRODD.ltf", true);
  PutFile("Broken_kelrodd.ltf", false);
  PutFile("Dutch_other.ltf", true);
  CTranslationContext& c = Start("English");
  EXPECT_EQ(c.ListLanguages(), (std::vector<std::string>{"English", "french", "German"}));
  // After the change English has neither a file nor the current place and drops out. "german"
  // appears once, in the spelling of its file.
  c.ChangeLanguage("german");
  EXPECT_EQ(c.ListLanguages(), (std::vector<std::string>{"french", "German"}));
}

// The answers are 1 for a language that exists already, 0 for a name that is free, and -1 for a
// name that cannot be used, such as an empty one or one with a path separator.
TEST_F(Languages, NewLanguageNamesAreCheckedWithoutLeavingAFile) {
  PutFile("German_kelrodd.ltf", true);
  PutFile("Junk_kelrodd.ltf", false);
  CTranslationContext& c = Start("English");
  const std::set<std::string> before = FilesInFolder();
  const struct {
    const char* name;
    int answer;
  } cases[] = {
      {"german", 1},  {"ENGLISH", 1},  // the current language has no file yet
      {"Spanish", 0}, {"Junk", 0},     // a file that is no translation stays as it is
      {"Bad:Name", -1}, {"a/b", -1}, {"a\\b", -1}, {"", -1},
  };
  for (const auto& k : cases) {
    EXPECT_EQ(c.CheckNewLanguageName(k.name), k.answer) << k.name;
    // Compared after each name, so that a file left behind by a check is reported with the name
    // that caused it.
    EXPECT_EQ(FilesInFolder(), before) << k.name;
  }
  std::ifstream junk(Folder() + "/Junk_kelrodd.ltf");
  EXPECT_EQ(std::string(std::istreambuf_iterator<char>(junk), {}), "TRA");
}

// The file translates nothing but "Port", so entry 2 must be that string: untranslated in English,
// "Anschluss" in German, and untranslated again in French, which has no file.
TEST_F(Languages, ChangingTheLanguageReloadsTheTables) {
  PutFile("German_kelrodd.ltf", true);
  CTranslationContext& c = Start("English");
  const auto& strings = c.CollectStrings();
  ASSERT_EQ(strings.size(), 3u);
  EXPECT_FALSE(strings[2].translation);
  c.ChangeLanguage("German");
  EXPECT_EQ(c.FilePath(), "C:\\Drivers\\Kelrodd\\Language\\German_kelrodd.ltf");
  EXPECT_TRUE(c.File().IsPresent());
  // The table is fetched anew after each change instead of going through the reference taken
  // before it.
  EXPECT_EQ((*c.Strings())[2].translation, "Anschluss");
  c.ChangeLanguage("French");
  EXPECT_FALSE(c.File().IsPresent());
  EXPECT_FALSE((*c.Strings())[2].translation);
}

// A module added without a settings file takes over the one of the first context, here kIni.
// Contexts are found by module handle, so removing the first leaves the second at index 0.
TEST_F(Languages, ManagerSharesTheFirstSettingsFile) {
  CTranslationManager manager;
  manager.AddModule(module_, kIni, kModulePath);
  manager.AddModule(&plat::ThisModule(), nullptr, "C:\\Other\\Other.DLL");
  ASSERT_EQ(manager.m_pContexts->size(), 2u);
  EXPECT_EQ((*manager.m_pContexts)[1]->SettingsFile(), kIni);
  EXPECT_EQ(manager.EditModule(nullptr), -1);
  manager.RemoveModule(nullptr);  // no such context: nothing happens
  manager.RemoveModule(module_);
  ASSERT_EQ(manager.m_pContexts->size(), 1u);
  EXPECT_EQ((*manager.m_pContexts)[0]->Module(), &plat::ThisModule());
  manager.RemoveModule(&plat::ThisModule());

  // Without any settings file the driver's own profile holds the language.
  CTranslationManager other;
  // This manager has no earlier context to borrow a settings file from.
  other.AddModule(module_, nullptr, kModulePath);
  EXPECT_EQ(other.m_pContexts->front()->SettingsFile(),
            plat::profile::ModuleProfileName(&plat::ThisModule()));
  // No language was stored by the test, so a match shows that starting the context wrote the
  // language it chose into that profile.
  EXPECT_EQ(plat::profile::GetString("Translation", "Language", "",
                                     plat::profile::ModuleProfileName(&plat::ThisModule())),
            other.m_pContexts->front()->Language());
  other.RemoveModule(module_);
}

}  // namespace
