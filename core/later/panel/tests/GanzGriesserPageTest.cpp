// The Ganz/Griesser page every later driver carries: dialog 3000 in the
// module, the nine [MAIN] parameters of a sphere instrument shown and written
// with four decimals, a text that is not a number refused.
#include <gtest/gtest.h>
#include <plat/module.h>
#include <plat/profile.h>
#include <plat/rc.h>
#include <plat/ui.h>
#include <plat/ui_script.h>

#include <cstdlib>
#include <string>

#include "CommaLocale.h"
#include "exports/InstrumentDescriptorEx.h"
#include "panel/GanzGriesserPage.h"
#include "panel/GanzGriesserPageIds.h"

// The C library's newlocale keeps the search path of a LOCPATH it was given
// (as the comma locale of these tests is found) and never frees it.
extern "C" __attribute__((visibility("default"), used)) const char* __lsan_default_suppressions() {
  return "leak:__argz_add_sep\n";
}

namespace {

using hubrix::later::CGanzGriesserPage;
namespace prof = plat::profile;

class GanzGriesserPage : public ::testing::Test {
 protected:
  void SetUp() override { stComm.nGeometry = 1; }
  void TearDown() override { stComm.nGeometry = 0; }

  static std::string File() { return prof::ModuleProfileFile(&plat::ThisModule()); }
  static std::string Get(const char* key) { return prof::GetString("MAIN", key, "<missing>", File()); }

  // Runs a sheet holding the page alone.
  static std::intptr_t RunSheet(CGanzGriesserPage& page) {
    plat::ui::PropertySheet sheet("Ganz/Griesser");
    sheet.AddPage(&page);
    return sheet.DoModal();
  }

  plat::ui::ScriptedSession ui{[](const std::string& m) { ADD_FAILURE() << m; }};
};

TEST_F(GanzGriesserPage, ShowsMainAndWritesItAtOk) {
  prof::WriteString("MAIN", "PHI", "12.5", File());
  CGanzGriesserPage page;
  EXPECT_DOUBLE_EQ(page.m_dPhi, 12.5);
  EXPECT_DOUBLE_EQ(page.m_dD, 0.0008);
  EXPECT_DOUBLE_EQ(page.m_dk, 68.261);
  ui->SetText(IDD_GANZ_GRIESSER, IDC_GG_P, "-1900.5");
  ui->Ok(IDD_GANZ_GRIESSER);
  EXPECT_EQ(RunSheet(page), IDOK);
  EXPECT_TRUE(ui->LogContains("12.5000")) << ui->LogText();
  const std::pair<const char*, const char*> keys[] = {
      {"PHI", "12.5000"},  {"D", "0.0008"},      {"Bandwidth", "1.0000"},
      {"P", "-1900.5000"}, {"Q", "-3695.6900"}, {"C", "1809.4410"},
      {"m", "-1001.2230"}, {"n", "748.3660"},   {"k", "68.2610"},
  };
  for (const auto& [key, value] : keys) EXPECT_EQ(Get(key), value) << key;
}

// The operator reads and types the numbers in the user's locale (the
// environment's); [MAIN] keeps them with a point whatever the locale.
TEST_F(GanzGriesserPage, ShowsAndTakesNumbersInTheUsersLocale) {
  std::string why;
  const bool comma = hubrix::test::PrepareCommaLocale(&why);
  struct Case {
    bool comma;  // the user's locale writes a decimal comma, else a point
    const char* text;
    bool taken;  // as 0.25
  } cases[] = {
      {false, "0.25", true},  {false, " +0.25\t", true}, {false, "2.5e-1", true}, {false, "0,25", false},
      {false, "", false},     {false, "abc", false},     {false, "1e400", false}, {false, "0.25x", false},
      {true, "0,25", true},   {true, " 0,25 ", true},    {true, "0.25", false},   {true, "0,25x", false},
      {true, "1.000,5", false},
  };
  const char* saved = std::getenv("LC_ALL");
  const std::string before = saved != nullptr ? saved : "";
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.comma ? "comma: " : "point: ") + c.text);
    if (c.comma && !comma) {
      ADD_FAILURE() << "no comma locale: " << why;
      continue;
    }
    setenv("LC_ALL", c.comma ? hubrix::test::kCommaLocale : "C", 1);
    prof::WriteString("MAIN", "D", "0.5", File());
    CGanzGriesserPage page;
    ui->ClearLog();
    ui->SetText(IDD_GANZ_GRIESSER, IDC_GG_D, c.text);
    if (!c.taken) {
      // The page stays open; the operator then enters a number.
      ui->AnswerMessageBox("Please enter a number.", IDOK);
      ui->Ok(IDD_GANZ_GRIESSER);
      ui->SetText(IDD_GANZ_GRIESSER, IDC_GG_D, c.comma ? "0,75" : "0.75");
    }
    ui->Ok(IDD_GANZ_GRIESSER);
    EXPECT_EQ(RunSheet(page), IDOK);
    EXPECT_TRUE(ui->LogContains(c.comma ? "\"0,5000\"" : "\"0.5000\"")) << ui->LogText();
    EXPECT_EQ(Get("D"), c.taken ? "0.2500" : "0.7500");
  }
  if (saved != nullptr) setenv("LC_ALL", before.c_str(), 1);
  else unsetenv("LC_ALL");
}

TEST_F(GanzGriesserPage, OtherGeometriesNeitherReadNorWriteMain) {
  stComm.nGeometry = 2;
  prof::WriteString("MAIN", "PHI", "12.5", File());
  CGanzGriesserPage page;
  EXPECT_DOUBLE_EQ(page.m_dPhi, 15.0);
  ui->Ok(IDD_GANZ_GRIESSER);
  EXPECT_EQ(RunSheet(page), IDOK);
  EXPECT_EQ(Get("PHI"), "12.5");
  EXPECT_EQ(Get("k"), "<missing>");
}

TEST_F(GanzGriesserPage, CancelWritesNothing) {
  prof::WriteString("MAIN", "PHI", "12.5", File());
  CGanzGriesserPage page;
  const std::string before = Get("PHI");
  ui->SetText(IDD_GANZ_GRIESSER, IDC_GG_PHI, "20");
  ui->Cancel(IDD_GANZ_GRIESSER);
  EXPECT_EQ(RunSheet(page), IDCANCEL);
  EXPECT_EQ(Get("PHI"), before);
  EXPECT_DOUBLE_EQ(page.m_dPhi, 12.5);
}

}  // namespace
