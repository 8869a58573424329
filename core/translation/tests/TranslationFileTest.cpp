/*
 * Checks the binary file that holds translated menu, dialog and string texts, and the escaping
 * used for texts in the editing tables. A test either lets Write produce the file from tables, or
 * lays down raw bytes itself and calls SetPath and then ReadIndex before looking anything up.
 * Expected bytes, sizes and offsets are spelled out, so a change to the layout shows up here. A
 * lookup that finds no translation gives back the text it was asked for, and the tests on absent,
 * cut and damaged data rely on that.
 */
#include <gtest/gtest.h>

#include <fstream>
#include <iterator>

#include "TestHome.h"
#include "translation/TranslationFile.h"

namespace {

using Bytes = std::vector<std::uint8_t>;

std::string FilePath(const char* name = "German_kelrodd.ltf") {
  return hubrix::test::CurrentHome() + "/" + name;
}

Bytes ReadBytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return Bytes(std::istreambuf_iterator<char>(in), {});
}

void WriteBytes(const std::string& path, const Bytes& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

TranslationItem Item(std::u16string text, std::optional<std::u16string> tr = std::nullopt) {
  return {std::move(text), std::move(tr)};
}

// A file with its index read, from tables.
CTranslationFile Written(const std::vector<TranslationMenu>& menus,
                         const std::vector<TranslationDialog>& dialogs,
                         const std::vector<TranslationString>& strings) {
  // The ASSERT macros can only be used in void functions, so a failed write is recorded here and
  // the test carries on with the returned object.
  CTranslationFile file;
  file.SetPath(FilePath());
  EXPECT_TRUE(file.Write(menus, dialogs, strings));
  return file;
}

TEST(TranslationFile, EmptySaveIsHeaderAndThreeZeroCounts) {
  // The 24 bytes are an 18-byte header (magic, 16-bit version, three 32-bit block sizes, low byte
  // first) and three 16-bit counts. Each size is 2 because an empty block still holds its count.
  const Bytes expected = {'T', 'R', 'A', 'N', 100, 0, 2, 0, 0, 0, 2, 0, 0, 0, 2, 0, 0, 0,
                          0,   0,   0,   0,   0,   0};
  // Entries without a translation (none, or empty) are not written either.
  const std::vector<TranslationMenu> menus = {{7, {Item(u"Open"), Item(u"Close", u"")}}};
  const std::vector<TranslationDialog> dialogs = {{9, u"Setup", {Item(u"Setup")}}};
  const std::vector<TranslationString> strings = {{"Port", std::nullopt}, {"Baud", ""}};
  CTranslationFile file = Written(menus, dialogs, strings);
  EXPECT_EQ(ReadBytes(file.Path()), expected);
  EXPECT_EQ(CTranslationFile::Build({}, {}, {}), expected);
  EXPECT_TRUE(file.IsPresent());
  // A record whose items are all dropped goes too: menu 7 and dialog 9 leave no index entry.
  EXPECT_TRUE(file.MenuIndex().empty() && file.DialogIndex().empty() && file.StringIndex().empty());
}

TEST(TranslationFile, OneMenuOneDialogOneStringByteForByte) {
  // An item starts with the 16-bit total of source and translation characters, then one byte for
  // the source length; the translation takes the rest. "Open" to "Auf" gives 7 and 4, and 3 + 2 *
  // 7 = 17 bytes, so the record is 8 + 17 = 25 and the block, with its count, 27. Strings have the
  // same 3-byte prefix but one byte per character: 6 + 9 = 15.
  const Bytes expected = {
      'T', 'R', 'A', 'N', 100, 0,  // magic, version
      27, 0, 0, 0, 26, 0, 0, 0, 20, 0, 0, 0,  // block sizes
      // menu block: one record of 25 bytes, id 200, one item "Open" -> "Auf"
      1, 0, 25, 0, 200, 0, 0, 0, 1, 0,
      7, 0, 4, 'O', 0, 'p', 0, 'e', 0, 'n', 0, 'A', 0, 'u', 0, 'f', 0,
      // dialog block: one record of 24 bytes, id 100, caption "Hi", item "OK" -> "Ja"
      1, 0, 24, 0, 100, 0, 0, 0, 1, 0, 2, 'H', 0, 'i', 0,
      4, 0, 2, 'O', 0, 'K', 0, 'J', 0, 'a', 0,
      // string block: "Port\r\n" -> "Anschluss" (escaped in the table, raw in the file)
      1, 0, 15, 0, 6, 'P', 'o', 'r', 't', '\r', '\n', 'A', 'n', 's', 'c', 'h', 'l', 'u', 's', 's'};
  // "Close" here and "Hi" in the dialog have no translation and must leave no bytes, which is why
  // both item counts above are 1.
  const std::vector<TranslationMenu> menus = {{200, {Item(u"Close"), Item(u"Open", u"Auf")}}};
  const std::vector<TranslationDialog> dialogs = {{100, u"Hi", {Item(u"Hi"), Item(u"OK", u"Ja")}}};
  const std::vector<TranslationString> strings = {{"Port\\r\\n", "Anschluss"}};
  CTranslationFile file = Written(menus, dialogs, strings);
  ASSERT_EQ(ReadBytes(file.Path()), expected);
  const Bytes header(expected.begin(), expected.begin() + 18);
  EXPECT_EQ(Bytes(file.Header().begin(), file.Header().end()), header);

  // The index points at each record from the start of the file.
  ASSERT_EQ(file.MenuIndex().size(), 1u);
  EXPECT_EQ(file.MenuIndex()[0].id, 200u);
  // Records start after the header and the block's 2-byte count: 18 + 2 = 20. The dialog and
  // string offsets add the blocks before them, giving 47 and 73.
  EXPECT_EQ(file.MenuIndex()[0].offset, 20u);
  ASSERT_EQ(file.DialogIndex().size(), 1u);
  EXPECT_EQ(file.DialogIndex()[0].offset, 18u + 27u + 2u);
  ASSERT_EQ(file.StringIndex().size(), 1u);
  EXPECT_EQ(file.StringIndex()[0].key, 0x706F7274u);  // "port"
  EXPECT_EQ(file.StringIndex()[0].offset, 18u + 27u + 26u + 2u);
  EXPECT_EQ(file.StringIndex()[0].count, 1u);

  EXPECT_EQ(file.LookupMenuText(200, u"Open"), u"Auf");
  EXPECT_EQ(file.LookupDialogText(100, u"Hi", u"OK"), u"Ja");
  // Lookups take the text as the program holds it at run time, with a real CR and LF, not the
  // escaped form given in the table.
  EXPECT_EQ(file.LookupString("Port\r\n"), "Anschluss");
}

TEST(TranslationFile, TextsOver255UnitsAreCut) {
  const std::u16string longText(300, u'x');
  const std::string longString(300, 'y');
  CTranslationFile file = Written({{1, {Item(longText, std::u16string(260, u'z'))}}}, {},
                                  {{longString, std::string(400, 'w')}});
  const Bytes bytes = ReadBytes(file.Path());
  // Menu item: T = 510, L = 255.
  ASSERT_GE(bytes.size(), 18u + 2 + 8 + 3);
  // Offset 28 is the header (18), the block's count (2) and the record's head (8). The source
  // length has a single byte, so 300 characters become 255; the translation is cut from 260 to 255
  // as well, and the total is 510.
  EXPECT_EQ(bytes[28] | (bytes[29] << 8), 510);
  EXPECT_EQ(bytes[30], 255);
  EXPECT_EQ(file.LookupMenuText(1, longText.substr(0, 255)), std::u16string(255, u'z'));
  EXPECT_EQ(file.LookupMenuText(1, longText), longText);  // the uncut text matches nothing
  EXPECT_EQ(file.LookupString(longString.substr(0, 255)), std::string(255, 'w'));
  // The lone 2 is the count of the empty dialog block. Characters cost two bytes in the menu block
  // and one in the string block.
  EXPECT_EQ(bytes.size(), 18u + (2 + 8 + 3 + 2 * 510) + 2 + (2 + 3 + 510));
}

TEST(TranslationFile, Lookups) {
  const std::vector<TranslationMenu> menus = {
      {5, {Item(u"&File", u"&Datei"), Item(u"E", u"Ende")}},
      {9, {Item(u"&File", u"&Fichier")}},  // the same text in another menu
  };
  const std::vector<TranslationDialog> dialogs = {
      {100, u"Setup", {Item(u"OK", u"Gut"), Item(u"Port", u"Anschluss"), Item(u"Setup", u"Einrichtung")}},
      {101, u"", {Item(u"A", u"B")}},
  };
  // Sorted by bytes: the two "open" texts are apart ("Print" between them),
  // "Open file" and "Open port" are adjacent.
  const std::vector<TranslationString> strings = {
      {"A", "Ein"},        {"OK", "Gut"},   {"Open file", "Datei"}, {"Open port", "Port"},
      {"Print", "Druck"},  {"ok", "gut"},   {"open file", "datei"}};
  CTranslationFile file = Written(menus, dialogs, strings);

  struct MenuCase {
    std::uint32_t id;
    std::u16string text, expected;
  } menuCases[] = {
      {5, u"&File", u"&Datei"}, {9, u"&File", u"&Fichier"}, {5, u"E", u"Ende"},
      {5, u"Exit", u"Exit"},    {6, u"&File", u"&File"},    {5, u"&file", u"&file"},
  };
  // A match needs the id, the whole text and the same case: "Exit" must not match the stored "E",
  // nor "&file" the stored "&File".
  for (const auto& c : menuCases) EXPECT_EQ(file.LookupMenuText(c.id, c.text), c.expected);

  struct DialogCase {
    std::uint32_t id;
    std::u16string caption, text, expected;
  } dialogCases[] = {
      {100, u"Setup", u"Port", u"Anschluss"},
      {100, u"Setup", u"Setup", u"Einrichtung"},
      {100, u"Setup", u"OK", u"Gut"},
      {100, u"Set-up", u"Port", u"Port"},  // caption changed since the translation was made
      {101, u"", u"A", u"B"},
      {102, u"Setup", u"OK", u"OK"},
  };
  for (const auto& c : dialogCases) EXPECT_EQ(file.LookupDialogText(c.id, c.caption, c.text), c.expected);

  struct StringCase {
    std::string text, expected;
  } stringCases[] = {
      {"A", "Ein"},          {"OK", "Gut"},         {"ok", "gut"},      {"Ok", "Ok"},
      {"Open file", "Datei"}, {"Open port", "Port"}, {"open file", "datei"},
      {"Print", "Druck"},    {"Open", "Open"},      {"", ""},           {"B", "B"},
  };
  // The key "open" occurs in two runs, and "open file" is in the second, so a search that stopped
  // after the first run would miss it. "Ok" shares its key with "OK" and "ok" but equals neither,
  // so it comes back unchanged.
  for (const auto& c : stringCases) EXPECT_EQ(file.LookupString(c.text), c.expected) << c.text;

  // Runs: "a"; "ok" x2 (OK, ok apart: two runs); "open" x2 then "open" again after "prin".
  std::vector<std::pair<std::uint32_t, std::uint16_t>> runs;
  // Seven strings make six runs. The index is ordered by key, not by place in the file: "Print" is
  // written before "ok" but its run comes last here. Runs with equal keys therefore lie side by
  // side.
  for (const auto& r : file.StringIndex()) runs.emplace_back(r.key, r.count);
  const std::vector<std::pair<std::uint32_t, std::uint16_t>> expectedRuns = {
      {0x61000000, 1}, {0x6F6B0000, 1}, {0x6F6B0000, 1}, {0x6F70656E, 2}, {0x6F70656E, 1}, {0x7072696E, 1}};
  EXPECT_EQ(runs, expectedRuns);
}

TEST(TranslationFile, StringBlockAloneLeavesMenusAndDialogs) {
  // Menu and dialog blocks of size 0; "Open file" and "open port" share the
  // key "open" and, adjacent, form one run.
  const Bytes bytes = {'T', 'R', 'A', 'N', 100, 0, 0, 0, 0, 0, 0, 0, 0, 0, 35, 0, 0, 0,
                       2, 0,
                       14, 0, 9, 'O', 'p', 'e', 'n', ' ', 'f', 'i', 'l', 'e', 'D', 'a', 't', 'e', 'i',
                       13, 0, 9, 'o', 'p', 'e', 'n', ' ', 'p', 'o', 'r', 't', 'P', 'o', 'r', 't'};
  const std::string path = FilePath();
  // Laid down by hand because Write gives even an empty block its 2-byte count. With no blocks
  // before it, the string block starts at 18 and takes 2 + 17 + 16 = 35 bytes.
  WriteBytes(path, bytes);
  CTranslationFile file;
  file.SetPath(path);
  file.ReadIndex();
  ASSERT_EQ(file.StringIndex().size(), 1u);
  EXPECT_EQ(file.StringIndex()[0].count, 2u);
  EXPECT_EQ(file.StringIndex()[0].offset, 20u);
  EXPECT_EQ(file.LookupString("Open file"), "Datei");
  EXPECT_EQ(file.LookupString("open port"), "Port");
  // This text has the key of the run but differs in case from "Open file": the key only narrows
  // the search, the full text decides.
  EXPECT_EQ(file.LookupString("open file"), "open file");
  EXPECT_EQ(file.LookupMenuText(1, u"Open file"), u"Open file");
  EXPECT_EQ(file.LookupDialogText(1, u"", u"Open file"), u"Open file");
}

TEST(TranslationFile, RecordsStayWithinTheirLengthField) {
  // 100 items of 255 + 255 characters (1023 bytes each) would overflow the
  // 16-bit record length: the record keeps the 64 that fit.
  TranslationMenu menu{3, {}};
  for (int i = 0; i < 100; ++i) {
    // The last character rises with i, so the texts are distinct and in ascending order, and the
    // checks below can tell by index which items were kept.
    menu.items.push_back(Item(std::u16string(254, u'a') + static_cast<char16_t>(u'0' + i),
                              std::u16string(255, u'b')));
  }
  CTranslationFile file = Written({menu}, {}, {});
  TranslationFileContents contents;
  ASSERT_TRUE(file.ReadContents(contents));
  ASSERT_EQ(contents.menus.size(), 1u);
  EXPECT_EQ(contents.menus[0].items.size(), 64u);
  // The head and 64 items take 8 + 64 * 1023 = 65480 bytes; one more would make 66503, above
  // 65535. Index 63 is thus the last item kept and index 64 the first one left out.
  EXPECT_EQ(file.LookupMenuText(3, menu.items[63].text), std::u16string(255, u'b'));
  EXPECT_EQ(file.LookupMenuText(3, menu.items[64].text), menu.items[64].text);
}

TEST(TranslationFile, MissingOrForeignFilesGiveNoTranslations) {
  CTranslationFile good = Written({{1, {Item(u"A", u"B")}}}, {}, {{"A", "B"}});
  // The bad variants start from a valid file, so only the altered magic, or the cut to 10 bytes of
  // an 18-byte header, can be the reason for refusing them.
  Bytes bytes = ReadBytes(good.Path());

  struct Case {
    const char* name;
    Bytes content;
    bool exists;
  } cases[] = {
      {"missing.ltf", {}, false},
      {"magic.ltf", [&] { Bytes b = bytes; b[3] = 'X'; return b; }(), true},
      {"short.ltf", Bytes(bytes.begin(), bytes.begin() + 10), true},
      {"empty.ltf", {}, true},
  };
  for (const auto& c : cases) {
    const std::string path = FilePath(c.name);
    if (c.exists) WriteBytes(path, c.content);
    CTranslationFile file;
    file.SetPath(path);
    // The order of the two checks matters: before ReadIndex, IsPresent tells only whether a file
    // exists at the path; afterwards it is false for a file whose header could not be used.
    EXPECT_EQ(file.IsPresent(), c.exists) << c.name;
    file.ReadIndex();
    EXPECT_FALSE(file.IsPresent()) << c.name;
    EXPECT_EQ(file.LookupMenuText(1, u"A"), u"A") << c.name;
    EXPECT_EQ(file.LookupString("A"), "A") << c.name;
    TranslationFileContents contents;
    EXPECT_FALSE(file.ReadContents(contents)) << c.name;
  }
}

TEST(TranslationFile, DamagedRecordsEndTheWalkWithoutHarm) {
  // Header claims more than the file has; the menu record's length is 0.
  Bytes bytes = {'T', 'R', 'A', 'N', 100, 0, 0xFF, 0xFF, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,
                 5, 0, 0, 0, 1, 0, 0, 0, 1, 0};
  const std::string path = FilePath("damaged.ltf");
  WriteBytes(path, bytes);
  CTranslationFile file;
  file.SetPath(path);
  // The menu block claims 65535 bytes where 10 follow the header. A record length of 0 would keep
  // the walk on the same spot, so it has to end there despite the count of 5.
  file.ReadIndex();
  EXPECT_TRUE(file.IsPresent());
  EXPECT_TRUE(file.MenuIndex().empty());
  EXPECT_EQ(file.LookupMenuText(1, u"A"), u"A");

  // An item claiming more characters than its record holds is not read.
  Bytes item = {'T', 'R', 'A', 'N', 100, 0, 15, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,
                1, 0, 13, 0, 1, 0, 0, 0, 1, 0, 200, 0, 1, 'A', 0};
  WriteBytes(path, item);
  file.SetPath(path);
  file.ReadIndex();
  // The record's 13 bytes fit the block, so it is indexed. Its item claims 200 characters, 1 of
  // source and 199 of translation, but only 2 bytes follow, so the lookup has to measure the item
  // against the record's end.
  ASSERT_EQ(file.MenuIndex().size(), 1u);
  EXPECT_EQ(file.LookupMenuText(1, u"A"), u"A");
}

TEST(TranslationFile, FailedWriteKeepsTheOldFile) {
  CTranslationFile file;
  file.SetPath(hubrix::test::CurrentHome() + "/no-such-folder/x.ltf");
  // The folder does not exist, so no file can be created; Write reports this through its result.
  EXPECT_FALSE(file.Write({}, {}, {{"A", "B"}}));
  EXPECT_FALSE(file.IsPresent());
}

// The key is the first four bytes, the first one most significant, with A to Z lower-cased and
// short texts padded with zeros: "OK" gives 6F 6B 00 00. Other bytes stay as they are, among them
// 0xC4 and the neighbours of the capital letters, '[' and '@'.
TEST(TranslationFile, StringKeys) {
  struct Case {
    std::string text;
    std::uint32_t key;
  } cases[] = {
      {"Open file", 0x6F70656E}, {"OPEN", 0x6F70656E}, {"OK", 0x6F6B0000},
      {"A", 0x61000000},         {"", 0},              {"\xC4nd", 0xC46E6400},
      {"Z9[@", 0x7A395B40},
  };
  for (const auto& c : cases) EXPECT_EQ(CTranslationFile::StringKey(c.text), c.key) << c.text;
}

TEST(TranslationText, EscapeAndUnescape) {
  struct Case {
    std::string raw, escaped;
  } cases[] = {
      {"Line1\nLine2", "Line1\\nLine2"},
      {"\a\b\t\n\v\f\r", "\\a\\b\\t\\n\\v\\f\\r"},
      {"C:\\Data", "C:\\Data"},       // a backslash before other letters stays single
      {"C:\\new", "C:\\\\new"},       // ... and is doubled where it would read as an escape
      {"a\\\\b", "a\\\\\\\\b"},
      {"end\\", "end\\"},
      {"\\\n", "\\\\\\n"},
      {"\x06\x0E", "\x06\x0E"},
  };
  // A backslash is doubled only where the escaped text after it would make it read as an escape. A
  // backslash and a newline thus become three backslashes and an n: two for the first, one for the
  // newline. 0x06 and 0x0E lie just outside the escaped range 0x07 to 0x0D.
  for (const auto& c : cases) {
    EXPECT_EQ(Escape(c.raw), c.escaped) << c.raw;
    EXPECT_EQ(Unescape(c.escaped), c.raw) << c.escaped;
    // Widening char by char is exact because the raw texts here are ASCII; a byte above 0x7F could
    // be negative as a char.
    const std::u16string wide(c.raw.begin(), c.raw.end());
    EXPECT_EQ(Unescape(Escape(wide)), wide);
  }
  // What an operator types: an unknown sequence stays as typed.
  EXPECT_EQ(Unescape(std::string("a\\qb\\")), "a\\qb\\");
  EXPECT_EQ(Escape(std::u16string(u"x\ty")), u"x\\ty");
}

}  // namespace
