/*
 * Checks that translating dialog and menu templates changes their texts and nothing else, byte for
 * byte. The fixture writes a translation file from one German word table and attaches a context to
 * it; the tests then feed raw resources of this module to the translator and compare the result
 * with what the platform's own parser and builder make of the same resource. Open() has to run
 * before a test uses the context for lookups. Further tests cover damaged templates, recognising a
 * dialog from its bytes, and cutting translated strings to a buffer.
 */
#include <gtest/gtest.h>

#include <map>

#include <plat/resource.h>

#include "TestHome.h"
#include "translation/TranslatedTemplates.h"
#include "translation/TranslationContext.h"

namespace {

using Bytes = std::vector<std::uint8_t>;

// The span looks into the module's resource data without copying it. A missing resource fails the
// test and yields an empty span, because a fatal assertion cannot be used in a function that
// returns a value.
std::span<const std::uint8_t> Res(std::uint16_t type, std::uint16_t id) {
  const plat::res::Resource* r = plat::res::Find(&plat::ThisModule(), type, plat::res::Id(id));
  EXPECT_NE(r, nullptr) << type << " " << id;
  return r != nullptr ? std::span<const std::uint8_t>(r->data, r->size) : std::span<const std::uint8_t>();
}

// "Busy" and "Edit text" have entries although their controls must keep their texts. That way the
// dialog test shows that the control's class decides, not a missing translation.
const std::map<std::u16string, std::u16string> kGerman = {
    {u"Port Settings", u"Anschlusseinstellungen"}, {u"Options", u"Optionen"},
    {u"Port", u"Anschluss"},   {u"Echo", u"Echo an"},      {u"OK", u"Gut"},
    {u"Cancel", u"Abbrechen"}, {u"Busy", u"Beschäftigt"},  {u"Edit text", u"Bearbeiten"},
    {u"Measure", u"Messen"},   {u"Sample", u"Probe"},      {u"Start", u"Los"},
    {u"Ready", u"Bereit"},     {u"&File", u"&Datei"},      {u"&Open", u"Ö&ffnen"},
    {u"&Recent", u"&Zuletzt"}, {u"&Clear", u"&Leeren"},    {u"E&xit", u"&Beenden"},
    {u"&Help", u"&Hilfe"},
};

// The translation the file holds for a text of kGerman: the German one, or
// the text three times; other texts have none.
std::u16string Translation(const std::u16string& text, bool tripled) {
  const auto it = kGerman.find(text);
  // Returning the text itself lets callers apply this to any text without checking first.
  if (it == kGerman.end()) return text;
  // Tripling makes "Port" into "PortPortPort", 12 characters instead of 4, so the items behind it
  // have to move and be aligned again.
  return tripled ? text + text + text : it->second;
}

// The parameter says whether translations are tripled. Only the TEST_P tests may call GetParam();
// the TEST_F tests on this fixture have no parameter and pass false to Open() where they need it.
class Templates : public ::testing::TestWithParam<bool> {
 protected:
  // A context whose file translates every text of kGerman in menu 200 and
  // dialogs 100 and 101.
  void Open(bool tripled) {
    std::vector<TranslationItem> items;
    for (const auto& [text, german] : kGerman) items.push_back({text, Translation(text, tripled)});
    CTranslationFile file;
    file.SetPath(path_);
    // Dialog 102 and menu 201 get no record, which makes them the unchanged cases. The strings
    // serve the buffer test at the end. A failed assertion here leaves only Open(), not the
    // calling test.
    ASSERT_TRUE(file.Write({{200, items}}, {{100, u"Port Settings", items}, {101, u"Measure", items}},
                           {{"Port", "Anschluss"}, {"Long", "Anschlussdose"}}));
    context_.Attach(&plat::ThisModule(), path_);
  }

  // What the translated template must be: the resource with its caption and
  // button and static texts translated, built by the platform's own writer.
  Bytes Expected(std::uint16_t id, bool tripled, bool japanese) {
    plat::res::DialogTemplate t;
    EXPECT_TRUE(plat::res::LoadDialog(&plat::ThisModule(), plat::res::Id(id), t));
    // Dialog 102 has no record in the file, so neither its texts nor its font may change, even
    // when the Japanese font is asked for.
    if (id != 102) {
      if (!t.caption.empty()) t.caption = Translation(t.caption, tripled);
      for (plat::res::DialogItem& item : t.items) {
        const std::uint16_t cls = plat::res::PredefinedClass(item.windowClass);
        // 0x80 is the button class, which includes group boxes, and 0x82 the static class. A title
        // given as a number names a resource and holds no text to translate.
        if ((cls == 0x80 || cls == 0x82) && !item.title.IsNumber()) {
          item.title.name = Translation(item.title.name, tripled);
        }
      }
      // A template without a font has no typeface field to replace.
      if (japanese && t.hasFont) t.typeface = u"MS UI Gothic";
    }
    return plat::res::BuildDialog(t);
  }

  std::string path_ = hubrix::test::CurrentHome() + "/German_test.ltf";
  CTranslationContext context_;
};

// Each dialog is translated with and without the Japanese font. The measured size must equal the
// full resource size, and the copy must measure and parse correctly in turn.
TEST_P(Templates, DialogsOfBothFormsKeepAllButTheirTexts) {
  const bool tripled = GetParam();
  Open(tripled);
  struct Case {
    std::uint16_t id;
    bool japanese;
  } cases[] = {{100, false}, {101, false}, {102, false}, {100, true}, {101, true}, {102, true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << c.id << (c.japanese ? " japanese" : ""));
    const auto tmpl = Res(plat::res::kDialog, c.id);
    EXPECT_EQ(DialogTemplateSize(tmpl), tmpl.size());
    const Bytes copy = TranslateDialogTemplate(&context_, c.id, tmpl, c.japanese);
    EXPECT_EQ(copy, Expected(c.id, tripled, c.japanese));
    // If a moved item were misaligned or a length wrong, measuring the copy would not end exactly
    // at its last byte.
    EXPECT_EQ(DialogTemplateSize(copy), copy.size());
    plat::res::DialogTemplate parsed;
    std::string error;
    EXPECT_TRUE(plat::res::ParseDialog(copy.data(), copy.size(), parsed, &error)) << error;
  }
  // The progress bar and the edit control given by class name keep their texts.
  plat::res::DialogTemplate t;
  // This part compares with texts written out by hand, so a mistake shared by Expected() and the
  // translator would still show.
  const Bytes copy = TranslateDialogTemplate(&context_, 100, Res(plat::res::kDialog, 100), false);
  ASSERT_TRUE(plat::res::ParseDialog(copy.data(), copy.size(), t));
  std::vector<std::u16string> titles;
  for (const auto& item : t.items) titles.push_back(item.title.name);
  // The literal texts are the German ones, so the tripled run skips them.
  if (!tripled) {
    EXPECT_EQ(titles, (std::vector<std::u16string>{u"Optionen", u"Anschluss", u"", u"Echo an", u"",
                                                   u"Busy", u"Edit text", u"Gut", u"Abbrechen"}));
    EXPECT_EQ(t.caption, u"Anschlusseinstellungen");
  }
}

TEST_P(Templates, NestedMenusKeepAllButTheirTexts) {
  const bool tripled = GetParam();
  Open(tripled);
  for (std::uint16_t id : {200, 201}) {
    SCOPED_TRACE(id);
    const auto tmpl = Res(plat::res::kMenu, id);
    plat::res::MenuTemplate m;
    ASSERT_TRUE(plat::res::ParseMenu(tmpl.data(), tmpl.size(), m));
    // Menu 201 has no record in the file: unchanged.
    const std::function<void(std::vector<plat::res::MenuItem>&)> translate = [&](auto& items) {
      for (plat::res::MenuItem& item : items) {
        // Items with an empty text have nothing to look up and are left alone.
        if (id == 200 && !item.text.empty()) item.text = Translation(item.text, tripled);
        // Pop-ups hold their items as children. The lambda is a std::function captured by
        // reference so that it can call itself at any depth.
        translate(item.children);
      }
    };
    translate(m.items);
    const Bytes copy = TranslateMenuTemplate(&context_, id, tmpl);
    EXPECT_EQ(copy, plat::res::BuildMenu(m));
    // With no edits and no output buffer the call only measures, and the result must cover the
    // whole copy.
    EXPECT_EQ(RewriteMenuTemplate(copy, {}, nullptr), copy.size());
  }
}

// Runs each TEST_P test twice, and the generator puts a readable name in place of the index in the
// test name.
INSTANTIATE_TEST_SUITE_P(Translations, Templates, ::testing::Values(false, true),
                         [](const auto& info) { return info.param ? "ThreeTimesAsLong" : "German"; });

// Whatever cannot be translated comes back as an identical copy, not as an empty result. That
// holds for a null context, for dialog id 0 and for a template that is cut short.
TEST_F(Templates, UnchangedCopiesWithoutContextIdOrValidTemplate) {
  Open(false);
  const auto dialog = Res(plat::res::kDialog, 100);
  const auto menu = Res(plat::res::kMenu, 200);
  const Bytes dialogBytes(dialog.begin(), dialog.end());
  const Bytes menuBytes(menu.begin(), menu.end());
  // The Japanese font is requested here as well, yet without a context the font stays too.
  EXPECT_EQ(TranslateDialogTemplate(nullptr, 100, dialog, true), dialogBytes);
  EXPECT_EQ(TranslateDialogTemplate(&context_, 0, dialog, true), dialogBytes);
  EXPECT_EQ(TranslateMenuTemplate(nullptr, 200, menu), menuBytes);

  // The cuts fall at several depths, down to a single missing byte at the end. Each must measure
  // as 0, the answer for a template that is not valid.
  for (std::size_t cut : {std::size_t{3}, std::size_t{20}, std::size_t{60}, dialog.size() - 1}) {
    const auto part = dialog.first(cut);
    EXPECT_EQ(DialogTemplateSize(part), 0u) << cut;
    EXPECT_EQ(TranslateDialogTemplate(&context_, 100, part, false), Bytes(part.begin(), part.end()));
  }
  for (std::size_t cut : {std::size_t{2}, std::size_t{10}, menu.size() - 1}) {
    const auto part = menu.first(cut);
    EXPECT_EQ(TranslateMenuTemplate(&context_, 200, part), Bytes(part.begin(), part.end())) << cut;
  }
}

// A dialog is recognised by its content among the given ids, and 0 means no match. A different
// font does not matter, but a control in another place does.
TEST_F(Templates, IdentifiesTheModulesOwnDialogs) {
  const std::vector<std::uint32_t> own = {100, 101, 102};
  plat::HMODULE module = &plat::ThisModule();
  // Makes a copy of the template with another point size and typeface and all else kept, like a
  // dialog whose font was replaced before it is shown.
  const auto refont = [](std::span<const std::uint8_t> t, std::uint16_t points, std::u16string face) {
    DialogTemplateEdits edits;
    edits.font = DialogTemplateEdits::Font{points, std::move(face)};
    Bytes out;
    EXPECT_NE(RewriteDialogTemplate(t, edits, &out), 0u);
    return out;
  };
  plat::res::DialogTemplate moved;
  ASSERT_TRUE(plat::res::LoadDialog(module, plat::res::Id(100), moved));
  // One unit on one control is enough to make it a different dialog.
  moved.items[1].x += 1;
  const Bytes movedBytes = plat::res::BuildDialog(moved);

  struct Case {
    const char* name;
    Bytes tmpl;
    std::vector<std::uint32_t> ids;
    std::uint32_t expected;
  } cases[] = {
      {"standard", [] { auto r = Res(5, 100); return Bytes(r.begin(), r.end()); }(), own, 100},
      {"extended", [] { auto r = Res(5, 101); return Bytes(r.begin(), r.end()); }(), own, 101},
      {"no font", [] { auto r = Res(5, 102); return Bytes(r.begin(), r.end()); }(), own, 102},
      {"font changed by the framework", refont(Res(5, 100), 10, u"Tahoma"), own, 100},
      {"extended, font changed", refont(Res(5, 101), 9, u"MS UI Gothic"), own, 101},
      {"a control moved", movedBytes, own, 0},
      {"not among the ids", [] { auto r = Res(5, 101); return Bytes(r.begin(), r.end()); }(), {100, 102}, 0},
      {"truncated", [] { auto r = Res(5, 100); return Bytes(r.begin(), r.begin() + 30); }(), own, 0},
  };
  for (const Case& c : cases) EXPECT_EQ(IdentifyDialog(c.tmpl, module, c.ids), c.expected) << c.name;
}

// The size counts the terminating null. "Anschlussdose" has 13 characters, so a size of 10 leaves
// 9 of them, "Anschluss"; a size of 5 leaves "Ansc", and a size of 1 just the terminator. The
// return value is the number of characters without the null.
TEST_F(Templates, TranslatesStringsIntoTheCallersBuffer) {
  Open(false);
  struct Case {
    bool withContext;
    std::string text;
    int size;
    std::string expected;
  } cases[] = {
      {true, "Port", 10, "Anschluss"}, {true, "Long", 10, "Anschluss"},  // 9 characters at most
      {true, "Port", 5, "Ansc"},       {true, "Port", 1, ""},
      {true, "Baud", 10, "Baud"},      {false, "Port", 10, "Port"},
  };
  for (const Case& c : cases) {
    // The buffer is larger than any size passed, and its filler shows writes past the end.
    std::string buf(16, '#');
    const int n = TranslateString(c.withContext ? &context_ : nullptr, c.text, buf.data(), c.size);
    EXPECT_EQ(n, static_cast<int>(c.expected.size())) << c.text << " " << c.size;
    // One character more than the text is compared, to include the terminator.
    EXPECT_EQ(buf.substr(0, c.expected.size() + 1), c.expected + '\0');
    // Everything from the given size on must still be filler: with a size of 10 these are the last
    // 6 bytes.
    EXPECT_EQ(buf.substr(static_cast<std::size_t>(c.size)), std::string(16 - c.size, '#'));
  }
  std::string untouched = "#";
  // A size of 0 leaves no room even for the terminator, so nothing may be written.
  EXPECT_EQ(TranslateString(&context_, "Port", untouched.data(), 0), 0);
  EXPECT_EQ(untouched, "#");
}

}  // namespace
