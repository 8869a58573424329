// The resource hooks end to end: a driver module registered through the
// translation manager loads its strings, dialogs and menus through its
// import table.
#include <gtest/gtest.h>

#include <plat/home.h>
#include <plat/imports.h>
#include <plat/module.h>
#include <plat/profile.h>
#include <plat/ui_script.h>

#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <thread>

#include "TestHome.h"
#include "translation/ApiHooks.h"
#include "translation/TranslationFile.h"
#include "translation/TranslationManager.h"

namespace {

namespace fs = std::filesystem;

struct Driver {
  plat::HMODULE module = nullptr;
  int (*init)(CTranslationManager*) = nullptr;
  int (*exit)(CTranslationManager*) = nullptr;
  int (*target)(plat::HMODULE*, void**) = nullptr;
  void (*setDisabled)(int) = nullptr;
  int (*enableHooks)(int) = nullptr;
  int (*hookMode)() = nullptr;
  int (*loadString)(unsigned, char*, int) = nullptr;
  int (*dialogTexts)(unsigned, char*, int) = nullptr;
  int (*menuTexts)(unsigned, char*, int) = nullptr;
  int (*sheetTexts)(unsigned, char*, int) = nullptr;

  std::string String(unsigned id, int size = 256) const {
    std::string buf(static_cast<std::size_t>(size), '\0');
    const int n = loadString(id, buf.data(), size);
    return buf.substr(0, static_cast<std::size_t>(n));
  }
  std::string Texts(int (*fn)(unsigned, char*, int), unsigned id) const {
    char buf[512];
    const int n = fn(id, buf, sizeof buf);
    return n < 0 ? "(failed)" : std::string(buf, static_cast<std::size_t>(n));
  }
  std::string Dialog() const { return Texts(dialogTexts, 100); }
  std::string Menu() const { return Texts(menuTexts, 200); }
  // A sheet with dialog 100 as its page; the scripted operator closes it.
  std::string Sheet() const {
    plat::ui::ScriptedSession ui([](const std::string& m) { ADD_FAILURE() << m; });
    ui->Close(100);  // the page's own Cancel button is no sheet button
    return Texts(sheetTexts, 100);
  }
  // The four functions as the module calls them.
  std::vector<void*> Targets() const {
    std::vector<void*> f(4, reinterpret_cast<void*>(1));
    target(nullptr, f.data());
    return f;
  }
};

const std::vector<void*>& SystemFunctions() {
  static const std::vector<void*> f = {
      plat::imports::SystemFunction("user32.dll", "LoadMenuA"),
      plat::imports::SystemFunction("user32.dll", "CreateDialogIndirectParamA"),
      plat::imports::SystemFunction("Comctl32.dll", "PropertySheetA"),
      plat::imports::SystemFunction("user32.dll", "LoadStringA")};
  return f;
}

constexpr char kOriginalDialog[] = "Port Settings|Port||OK|Cancel";
constexpr char kGermanDialog[] = "Anschlusseinstellungen|Schnittstelle||OK|Abbrechen";
constexpr char kOriginalMenu[] = "&File|&Open|E&xit";
constexpr char kGermanMenu[] = "&Datei|&Open|&Beenden";

class ResourceHooks : public ::testing::Test {
 protected:
  void SetUp() override {
    flavour_ = plat::CurrentOsFlavour();  // HUBRIX_OS_FLAVOUR chooses it at first use
    // The driver is loaded from the test's home, so its Language folder is there.
    const std::string dir = hubrix::test::CurrentHome() + "/Drivers";
    fs::create_directories(dir + "/Language");
    const std::string path = dir + "/TestDriver.so";
    fs::copy_file(TEST_DRIVER_PATH, path);
    d_.module = plat::LoadModule(path);
    ASSERT_NE(d_.module, nullptr) << plat::LastModuleError();
    Bind(d_.init, "InstrumentInitTranslation");
    Bind(d_.exit, "InstrumentExitTranslation");
    Bind(d_.target, "InstrumentTranslationTarget");
    Bind(d_.setDisabled, "TestSetTranslationDisabled");
    Bind(d_.enableHooks, "TestEnableTranslationHooks");
    Bind(d_.hookMode, "TestHookMode");
    Bind(d_.loadString, "TestLoadString");
    Bind(d_.dialogTexts, "TestDialogTexts");
    Bind(d_.menuTexts, "TestMenuTexts");
    Bind(d_.sheetTexts, "TestSheetTexts");

    // The driver's settings profile, as its application object sets it up.
    plat::profile::SetModuleProfileName(d_.module, dir + "/TestDriver.INI");
    ASSERT_TRUE(plat::profile::WriteString("Translation", "Language", "German",
                                           plat::profile::ModuleProfileFile(d_.module)))
        << plat::profile::LastProfileError();
    CTranslationFile file;
    file.SetPath(dir + "/Language/German_testdriver.ltf");
    ASSERT_TRUE(file.Write({{200, {{u"&File", u"&Datei"}, {u"E&xit", u"&Beenden"}}}},
                           {{100,
                             u"Port Settings",
                             {{u"Port Settings", u"Anschlusseinstellungen"},
                              {u"Port", u"Schnittstelle"},
                              {u"Cancel", u"Abbrechen"}}}},
                           {{"Port", "Schnittstelle"}, {"Baud rate", "Baudrate"}}));
  }
  void TearDown() override {
    if (d_.module != nullptr) plat::FreeModule(d_.module);
    plat::SetOsFlavour(flavour_);
  }
  // The 9x flavour: import patching.  Under HUBRIX_OS_FLAVOUR=9x it must
  // already be the one in force.
  static void Use9x() {
    const char* env = std::getenv("HUBRIX_OS_FLAVOUR");
    if (env == nullptr || std::string(env) != "9x") plat::SetOsFlavour(plat::OsFlavour::Win9x);
    ASSERT_EQ(plat::CurrentOsFlavour(), plat::OsFlavour::Win9x);
  }
  template <class Fn>
  void Bind(Fn& fn, const char* name) {
    fn = plat::FindExportAs<Fn>(d_.module, name);
    ASSERT_NE(fn, nullptr) << name;
  }
  void ExpectOriginal() {
    EXPECT_EQ(d_.String(1), "Port");
    EXPECT_EQ(d_.Dialog(), kOriginalDialog);
    EXPECT_EQ(d_.Menu(), kOriginalMenu);
    EXPECT_EQ(d_.Sheet(), kOriginalDialog);
  }

  Driver d_;
  plat::OsFlavour flavour_ = plat::OsFlavour::Nt;
};

TEST_F(ResourceHooks, ImportPatchingOnlyWhereTheFlavourCallsForIt) {
  struct Case {
    plat::OsFlavour flavour;
    int mode;
    bool translated;
  } cases[] = {
      {plat::OsFlavour::Win9x, kHookImportPatch, true},
      // On NT the host redirects the services itself: nothing is installed.
      {plat::OsFlavour::Nt, kHookCodePatch, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.mode);
    plat::SetOsFlavour(c.flavour);
    CTranslationManager manager;
    EXPECT_EQ(d_.init(&manager), 0);
    ASSERT_NE(manager.m_pContexts, nullptr);
    EXPECT_EQ(manager.m_pContexts->size(), 1u);
    EXPECT_EQ(d_.hookMode(), c.mode);
    if (c.translated) {
      EXPECT_EQ(d_.String(1), "Schnittstelle");
      EXPECT_EQ(d_.String(2), "Baudrate");
      EXPECT_EQ(d_.String(3), "COM Port settings");  // no translation
      EXPECT_EQ(d_.Dialog(), kGermanDialog);
      EXPECT_EQ(d_.Menu(), kGermanMenu);
      EXPECT_EQ(d_.Sheet(), kGermanDialog);
      const std::vector<void*> targets = d_.Targets();
      for (int i = 0; i < 4; ++i) EXPECT_NE(targets[i], SystemFunctions()[i]) << i;
    } else {
      ExpectOriginal();
      EXPECT_EQ(d_.Targets(), SystemFunctions());
    }
    // Uninstalling restores the table: the module reaches the system again.
    EXPECT_EQ(d_.exit(&manager), 0);
    EXPECT_TRUE(manager.m_pContexts->empty());
    EXPECT_EQ(d_.Targets(), SystemFunctions());
    ExpectOriginal();
  }
}

TEST_F(ResourceHooks, SwitchedOffTheReplacementsPassTheOriginalsOn) {
  plat::SetOsFlavour(plat::OsFlavour::Win9x);
  CTranslationManager manager;
  d_.init(&manager);
  EXPECT_TRUE(d_.enableHooks(0));
  ExpectOriginal();
  EXPECT_FALSE(d_.enableHooks(1));
  EXPECT_EQ(d_.Dialog(), kGermanDialog);
  d_.exit(&manager);
}

TEST_F(ResourceHooks, TranslatedStringIsCutToTheCallersBuffer) {
  plat::SetOsFlavour(plat::OsFlavour::Win9x);
  CTranslationManager manager;
  d_.init(&manager);
  EXPECT_EQ(d_.String(1, 10), "Schnittst");
  EXPECT_EQ(d_.String(1, 1), "");
  d_.exit(&manager);
}

TEST_F(ResourceHooks, DisabledTranslationRegistersNothingAndZeroesTheTargets) {
  plat::SetOsFlavour(plat::OsFlavour::Win9x);
  d_.setDisabled(1);
  CTranslationManager manager;
  EXPECT_EQ(d_.init(&manager), 0);
  EXPECT_EQ(manager.m_pContexts, nullptr);
  plat::HMODULE out = nullptr;
  std::vector<void*> f(4, reinterpret_cast<void*>(1));
  EXPECT_EQ(d_.target(&out, f.data()), 0);
  EXPECT_EQ(out, nullptr);
  EXPECT_EQ(f, std::vector<void*>(4, nullptr));
  ExpectOriginal();
  d_.setDisabled(0);
  EXPECT_EQ(d_.target(&out, nullptr), 0);
  EXPECT_EQ(out, d_.module);
}

TEST_F(ResourceHooks, HostManagerGoneWhileTheDriversContextRemains) {
  Use9x();
  auto manager = std::make_unique<CTranslationManager>();
  EXPECT_EQ(d_.init(manager.get()), 0);
  EXPECT_EQ(d_.String(1), "Schnittstelle");
  // The host ends without ending the driver's translation: the context
  // stays with the driver and its texts keep their translation.
  manager.reset();
  EXPECT_EQ(d_.String(1), "Schnittstelle");
  EXPECT_EQ(d_.Dialog(), kGermanDialog);
  EXPECT_EQ(d_.Menu(), kGermanMenu);

  // A new manager starts a list of its own; the driver unloads with both
  // contexts still registered and takes them along.
  CTranslationManager next;
  EXPECT_EQ(d_.init(&next), 0);
  EXPECT_EQ(d_.String(2), "Baudrate");
  plat::FreeModule(d_.module);
  d_.module = nullptr;
  EXPECT_TRUE(next.m_pContexts->empty());
}

TEST_F(ResourceHooks, LookupsRunWhileOtherModulesComeAndGo) {
  Use9x();
  CTranslationManager manager;
  ASSERT_EQ(d_.init(&manager), 0);
  std::atomic<bool> done{false};
  std::atomic<int> loads{0}, wrong{0};
  std::thread reader([&] {
    while (!done.load() || loads.load() == 0) {
      if (d_.String(1) != "Schnittstelle") ++wrong;
      ++loads;
    }
  });
  // Enough contexts of this test's own module to make the list grow and
  // shrink under the reader.
  const std::string path = hubrix::test::CurrentHome() + "/Other/Other.so";
  for (int round = 0; round < 8; ++round) {
    for (int i = 0; i < 12; ++i) manager.AddModule(&plat::ThisModule(), nullptr, path.c_str());
    for (int i = 0; i < 12; ++i) manager.RemoveModule(&plat::ThisModule());
  }
  done = true;
  reader.join();
  EXPECT_EQ(wrong.load(), 0) << loads.load() << " loads";
  ASSERT_EQ(manager.m_pContexts->size(), 1u);
  EXPECT_EQ(d_.exit(&manager), 0);
  EXPECT_TRUE(manager.m_pContexts->empty());
}

}  // namespace
