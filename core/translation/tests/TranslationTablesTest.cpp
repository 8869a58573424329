/*
 * Runs the translation context against the resources of the test's own module: tables of strings,
 * menus and dialogs are collected, edited by row, saved to a file and read back. The context joins
 * what the module holds with the translations found in the file, so saving keeps only texts that
 * still exist. Rows are addressed by sorted position, which ties the numbers in the edit tests to
 * the order checked in the collecting test. The previews at the end put texts still being edited
 * into copies of dialog and menu templates.
 */
#include <gtest/gtest.h>

#include <plat/resource.h>

#include "TestHome.h"
#include "translation/TranslatedTemplates.h"
#include "translation/TranslationContext.h"

namespace {

std::vector<std::u16string> Texts(const std::vector<TranslationItem>& items) {
  std::vector<std::u16string> out;
  for (const auto& i : items) out.push_back(i.text);
  return out;
}

class Tables : public ::testing::Test {
 protected:
  void SetUp() override { context_.Attach(&plat::ThisModule(), path_); }

  // A second context reading the file the first one saved.
  CTranslationContext Reopened() {
    // This context is given only the module and the path, so an edit seen through it must have
    // gone through the file.
    CTranslationContext c;
    c.Attach(&plat::ThisModule(), path_);
    return c;
  }

  std::string path_ = hubrix::test::CurrentHome() + "/German_test.ltf";
  CTranslationContext context_;
};

TEST_F(Tables, CollectFromTheModulesResources) {
  EXPECT_EQ(context_.OwnDialogIds(), (std::vector<std::uint32_t>{100, 101, 102}));
  EXPECT_FALSE(context_.File().IsPresent());

  // Strings: sorted by bytes, "Port" (ids 1 and 17) once, control characters escaped.
  std::vector<std::string> strings;
  for (const auto& s : context_.CollectStrings()) {
    strings.push_back(s.text);
    EXPECT_FALSE(s.translation.has_value());
  }
  // Byte order puts capitals before small letters, so "open port" follows "Port". The edit tests
  // depend on these positions: row 1 is the two-line text, row 3 is "Port".
  EXPECT_EQ(strings, (std::vector<std::string>{"Baud rate", "Line one\\nLine two", "Open file", "Port",
                                               "open port"}));

  // Menus: every non-empty text, pop-ups included, sorted, "&Open" once.
  const auto& menus = context_.CollectMenus();
  ASSERT_EQ(menus.size(), 2u);
  EXPECT_EQ(menus[0].id, 200u);
  EXPECT_EQ(Texts(menus[0].items), (std::vector<std::u16string>{u"&About", u"&Clear", u"&File", u"&Help",
                                                                u"&Open", u"&Recent", u"E&xit"}));
  EXPECT_EQ(Texts(menus[1].items), (std::vector<std::u16string>{u"&Open"}));

  // Dialogs: by caption, the one without caption last; button and static texts and the caption.
  const auto& dialogs = context_.CollectDialogs();
  ASSERT_EQ(dialogs.size(), 3u);
  EXPECT_EQ(dialogs[0].id, 101u);
  EXPECT_EQ(dialogs[0].caption, u"Measure");
  EXPECT_EQ(Texts(dialogs[0].items), (std::vector<std::u16string>{u"Measure", u"Sample", u"Start"}));
  EXPECT_EQ(dialogs[1].id, 100u);
  EXPECT_EQ(Texts(dialogs[1].items), (std::vector<std::u16string>{u"Cancel", u"Echo", u"OK", u"Options",
                                                                  u"Port", u"Port Settings"}));
  EXPECT_EQ(dialogs[2].id, 102u);
  EXPECT_EQ(dialogs[2].caption, u"");
  // A dialog with nothing to translate still has its row in the table.
  EXPECT_TRUE(dialogs[2].items.empty());
}

TEST_F(Tables, EditsAreSavedAndReadBack) {
  context_.CollectStrings();
  context_.CollectMenus();
  context_.CollectDialogs();
  context_.SetStringTranslation(1, "Zeile eins\\nZeile zwei");
  context_.SetStringTranslation(3, "Anschluss");
  // Positions out of range must be ignored without effect: there are 5 strings and 2 menus, so row
  // 99 and menu 5 do not exist.
  context_.SetStringTranslation(99, "ignored");
  context_.SetMenuTranslation(0, 2, u"&Datei");
  context_.SetMenuTranslation(0, 99, u"ignored");
  context_.SetMenuTranslation(5, 0, u"ignored");
  context_.SetDialogTranslation(1, 4, u"Anschluss");
  context_.SetDialogTranslation(1, 5, u"Einstellungen");
  // Set and then cleared, to show that the row returns to having no translation while rows 4 and 5
  // of the same dialog keep theirs.
  context_.SetDialogTranslation(1, 2, u"Gut");
  context_.ClearDialogTranslation(1, 2);  // only this one
  context_.ClearDialogTranslation(7, 0);
  ASSERT_TRUE(context_.SaveFile());

  // The line break is raw in the file and found at run time.
  EXPECT_EQ(context_.LookupString("Line one\nLine two"), "Zeile eins\nZeile zwei");
  EXPECT_EQ(context_.LookupString("Port"), "Anschluss");
  EXPECT_EQ(context_.LookupMenuText(200, u"&File"), u"&Datei");
  // The caption to pass is the untranslated one, even though row 5 now gives that caption a
  // translation of its own.
  EXPECT_EQ(context_.LookupDialogText(100, u"Port Settings", u"Port"), u"Anschluss");
  EXPECT_EQ(context_.LookupDialogText(100, u"Port Settings", u"OK"), u"OK");

  CTranslationContext again = Reopened();
  const auto& strings = again.CollectStrings();
  // Reading back turns the raw line break of the file into the escaped form again, so the table
  // shows what was typed.
  EXPECT_EQ(strings[1].translation, std::optional<std::string>("Zeile eins\\nZeile zwei"));
  EXPECT_EQ(strings[3].translation, std::optional<std::string>("Anschluss"));
  EXPECT_FALSE(strings[0].translation.has_value());
  const auto& dialogs = again.CollectDialogs();
  EXPECT_EQ(dialogs[1].items[4].translation, std::optional<std::u16string>(u"Anschluss"));
  EXPECT_EQ(dialogs[1].items[5].translation, std::optional<std::u16string>(u"Einstellungen"));
  EXPECT_FALSE(dialogs[1].items[2].translation.has_value());
  EXPECT_EQ(again.CollectMenus()[0].items[2].translation, std::optional<std::u16string>(u"&Datei"));

  // Clearing the last translation of the menu drops its record.
  again.ClearMenuTranslation(0, 2);
  ASSERT_TRUE(again.SaveFile());
  EXPECT_TRUE(again.File().MenuIndex().empty());
  // The dialog's record has to survive a save that followed an edit to a menu only.
  EXPECT_EQ(again.File().DialogIndex().size(), 1u);
  EXPECT_EQ(again.LookupMenuText(200, u"&File"), u"&File");
}

TEST_F(Tables, SavingCollectsTablesNotLoadedAndDropsStaleRecords) {
  // A file with a menu the module no longer has and a text it no longer holds.
  CTranslationFile file;
  file.SetPath(path_);
  ASSERT_TRUE(file.Write({{999, {{u"Gone", u"Weg"}}}, {200, {{u"&Help", u"&Hilfe"}, {u"Old", u"Alt"}}}},
                         {{100, u"Old caption", {{u"Port", u"Anschluss"}}}}, {{"Port", "Anschluss"}}));
  // The context was attached in SetUp, before this file was written, so it is attached again to
  // pick it up. No Collect call comes first: SaveFile has to load the tables itself, or the
  // translations in the file would be lost.
  context_.Attach(&plat::ThisModule(), path_);
  ASSERT_TRUE(context_.SaveFile());

  TranslationFileContents contents;
  ASSERT_TRUE(context_.File().ReadContents(contents));
  ASSERT_EQ(contents.menus.size(), 1u);
  EXPECT_EQ(contents.menus[0].id, 200u);
  // Menu 200 keeps its record, but only with "&Help": "Old" is not among the module's texts.
  ASSERT_EQ(contents.menus[0].items.size(), 1u);
  EXPECT_EQ(contents.menus[0].items[0].text, u"&Help");
  EXPECT_TRUE(contents.dialogs.empty());  // its caption no longer matches
  ASSERT_EQ(contents.strings.size(), 1u);
}

TEST_F(Tables, ReloadReplacesTranslationsWithThoseOfTheFile) {
  context_.CollectStrings();
  context_.SetStringTranslation(0, "Baudrate");
  ASSERT_TRUE(context_.SaveFile());
  context_.SetStringTranslation(0, "Unsaved");
  context_.SetStringTranslation(2, "Unsaved");
  // Row 0 has a saved translation and goes back to "Baudrate"; row 2 has none in the file, so its
  // edit must disappear altogether.
  context_.ReloadTranslations();
  EXPECT_EQ(context_.CollectStrings()[0].translation, std::optional<std::string>("Baudrate"));
  context_.SetStringTranslation(2, "Unsaved");
  context_.ReloadTranslations();
  EXPECT_FALSE(context_.CollectStrings()[2].translation.has_value());
  context_.FreeStrings();
  context_.ReloadTranslations();  // nothing loaded: nothing to do
}

TEST_F(Tables, PreviewsShowTheTextsBeingEdited) {
  const std::vector<TranslationItem> items = {
      {u"Measure", u"Messen\\tjetzt"}, {u"Sample", std::nullopt}, {u"Start", u"Los"}};
  struct Case {
    std::u16string text, expected;
  } cases[] = {{u"Measure", u"Messen\tjetzt"}, {u"Sample", u"Sample"}, {u"Start", u"Los"}, {u"X", u"X"}};
  // Table texts are in escaped form, so the preview unescapes them: the typed \t becomes a real
  // tab. A row without a translation, or a text not in the list, shows the source text.
  for (const Case& c : cases) EXPECT_EQ(PreviewLookup(c.text, items), c.expected);

  const auto copy = PreviewDialogTemplate(context_, 101, items);
  plat::res::DialogTemplate t;
  ASSERT_TRUE(plat::res::ParseDialog(copy.data(), copy.size(), t));
  EXPECT_EQ(t.caption, u"Messen\tjetzt");
  // Of 0x80C80040 the mask leaves 0x40, and the bits added to it give 0x80C808C0.
  EXPECT_EQ(t.style, (0x80C80040u & 0x0000F77Eu) | 0x80C80880u);
  EXPECT_EQ(t.items[2].title.name, u"Los");
  EXPECT_TRUE(PreviewDialogTemplate(context_, 555, items).empty());

  const auto menu = PreviewMenuTemplate(context_, 200, {{u"&File", u"&Datei"}});
  plat::res::MenuTemplate m;
  ASSERT_TRUE(plat::res::ParseMenu(menu.data(), menu.size(), m));
  EXPECT_EQ(m.items[0].text, u"&Datei");
  // Only the listed text changes; the child "&Open" has no entry and keeps its own.
  EXPECT_EQ(m.items[0].children[0].text, u"&Open");
}

}  // namespace
