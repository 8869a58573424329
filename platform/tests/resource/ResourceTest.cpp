// Reads back the resources of ResourceTest.rc, compiled by windres and
// embedded in this program.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <random>

#include "plat/rc.h"
#include "plat/resource.h"
#include "plat/text.h"

namespace {

using namespace plat;
using namespace plat::res;

// Runs the resource readers on this program's own module and compares what they return with values
// written out from the script. The same parsers then get truncated, forged and randomly damaged
// copies, which they must refuse or read within bounds. Cut copies sit in heap blocks of exactly
// their length, so a read past the end lands outside the allocation. For dialogs and menus,
// Templates picks the resources and ParseTemplate parses them and can build them again, which lets
// the byte-level tests treat both kinds alike.
HMODULE Self() { return &ThisModule(); }

// Returns a reference, so the failure path needs an object that outlives the call, hence the
// static. It uses ADD_FAILURE because the ASSERT macros return without a value and do not compile
// in a function that returns one.
const Resource& MustFind(const Id& type, const Id& name) {
  const Resource* r = Find(Self(), type, name);
  if (r == nullptr) {
    ADD_FAILURE() << "resource missing";
    static Resource none;
    return none;
  }
  return *r;
}

// The braces pick vector's iterator-range constructor, so this copies the bytes from data up to
// data + size.
std::vector<std::uint8_t> BytesOf(const Resource& r) { return {r.data, r.data + r.size}; }

// ---- The image ----------------------------------------------------------

TEST(ResourceImage, EnumeratesEveryResourceOfTheScript) {
  auto all = Enumerate(Self());
  int strings = 0, dialogs = 0, menus = 0, rcdata = 0, versions = 0;
  for (const Resource& r : all) {
    // The switch below reads type.num, which means something only for a numeric type, so a named
    // type ends the test here.
    ASSERT_TRUE(r.type.IsNumber());
    EXPECT_EQ(r.language, 0x0409);
    switch (r.type.num) {
      case kString: ++strings; break;
      case kDialog: ++dialogs; break;
      case kMenu: ++menus; break;
      case kRcData: ++rcdata; break;
      case kVersion: ++versions; break;
      default: ADD_FAILURE() << "unexpected type " << r.type.num;
    }
  }
  EXPECT_EQ(strings, 4);  // blocks 1, 2, 7 and 4096
  EXPECT_EQ(dialogs, 2);
  EXPECT_EQ(menus, 1);
  // One is numbered 300 and the other is named "template"; the next test looks up both.
  EXPECT_EQ(rcdata, 2);
  EXPECT_EQ(versions, 1);
}

TEST(ResourceImage, FindsByNumberNameAndLanguage) {
  const Resource* data = Find(Self(), kRcData, 300);
  ASSERT_NE(data, nullptr);
  // "abc" (no terminator in RCDATA), a WORD, a DWORD.
  const std::vector<std::uint8_t> want = {'a', 'b', 'c', 0x34, 0x12, 7, 0, 0, 0};
  // The WORD 0x1234 is stored low byte first and starts at odd offset 3, straight after the text.
  // Nothing is padded, so the size is 3 + 2 + 4 = 9 bytes.
  EXPECT_EQ(BytesOf(*data), want);

  const Resource* named = Find(Self(), kRcData, Id(u"template"));
  ASSERT_NE(named, nullptr);
  // The data has no terminator, so the length must be passed along with the pointer.
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(named->data), named->size), "named");

  EXPECT_NE(Find(Self(), kRcData, 300, 0x0409), nullptr);
  // From here each lookup changes one argument of the successful one: language, name, type, then
  // module. Each must give null rather than a near match.
  EXPECT_EQ(Find(Self(), kRcData, 300, 0x0407), nullptr);
  EXPECT_EQ(Find(Self(), kRcData, 301), nullptr);
  EXPECT_EQ(Find(Self(), kBitmap, 300), nullptr);
  EXPECT_EQ(Find(nullptr, kRcData, 300), nullptr);
  // This compares pointers, not contents: repeated lookups must return the same object. Templates
  // relies on that when it keeps the pointers.
  EXPECT_EQ(Find(Self(), kRcData, 300), Find(Self(), kRcData, 300));  // stable
}

TEST(ResourceImage, EveryPrefixOfTheImageParsesWithoutOverrun) {
  std::vector<Resource> full;
  // The full parse sets the upper limit for the number of resources that a prefix may yield.
  ASSERT_TRUE(ParseImage(Self()->res, Self()->resSize, full));
  for (std::size_t n = 0; n < Self()->resSize; ++n) {
    auto copy = std::make_unique<std::uint8_t[]>(n);  // exactly n bytes: ASan sees any overrun
    std::memcpy(copy.get(), Self()->res, n);
    std::vector<Resource> part;
    std::string error;
    // Success is allowed here, because a cut that falls between two records leaves a shorter but
    // valid image. Only a refusal has to come with a message.
    bool ok = ParseImage(copy.get(), n, part, &error);
    EXPECT_LE(part.size(), full.size());
    if (!ok) {
      EXPECT_FALSE(error.empty());
    }
    // Resources point into the buffer they were parsed from, so each one's data must end inside
    // the n bytes, even when the parse failed later on.
    for (const Resource& r : part) EXPECT_LE(r.data + r.size, copy.get() + n);
  }
}

TEST(ResourceImage, RefusesRecordsThatClaimMoreThanThereIs) {
  struct Case {
    const char* what;
    std::uint32_t dataSize, headerSize;
  };
  // Each image is 32 bytes long. A header of 8 would cover only the two size fields. In the last
  // case 0xFFFFFFF0 + 0x20 wraps to 0x10 in 32 bits, which would seem to fit, so the sizes must
  // not be added in 32 bits unchecked.
  const Case cases[] = {
      {"header past the end", 0, 0x1000},
      {"header too small", 0, 8},
      {"data past the end", 0x7FFFFFFF, 32},
      {"sizes that wrap", 0xFFFFFFF0, 0x20},
  };
  for (const Case& c : cases) {
    std::vector<std::uint8_t> image(32, 0);
    std::memcpy(image.data(), &c.dataSize, 4);
    std::memcpy(image.data() + 4, &c.headerSize, 4);
    // 0xFFFF marks a numeric type and, four bytes on, a numeric name. With those fields well
    // formed, the sizes are what the parser has to object to.
    image[8] = image[9] = 0xFF;
    image[12] = image[13] = 0xFF;
    std::vector<Resource> out;
    std::string error;
    EXPECT_FALSE(ParseImage(image.data(), image.size(), out, &error)) << c.what;
    EXPECT_FALSE(error.empty()) << c.what;
  }
}

// ---- String tables -------------------------------------------------------

TEST(ResourceStrings, LoadsEveryBlockAndConvertsToAnsi) {
  struct Case {
    unsigned id;
    std::string text;  // Windows-1252
  };
  // A string lives in block id / 16 + 1, slot id % 16: 15 falls in block 1, 16 in block 2, 100 in
  // block 7 and 999 in the absent block 63. The literal for 100 is split because "\xB15" would be
  // read as one longer hex escape. Characters without a Windows-1252 equivalent come back as a
  // question mark.
  const Case cases[] = {
      {1, "one"},
      {2, "Hello, world"},
      {15, "last of the first block"},
      {16, "first of the second block"},
      {100, "Caf\xE9 \xB1" "5\xB0"},
      {101, "Euro \x80 and \x93quotes\x94"},
      {102, "Kanji ?"},
      {103, "Wide 15\xB0 escape"},
      {65535, "the very last id"},
      {0, ""},      // block 1, empty slot
      {3, ""},      // block 1, empty slot
      {17, ""},     // block 2, empty slot
      {999, ""},    // no such block
      {70000, ""},  // beyond any block
  };
  for (const Case& c : cases) {
    EXPECT_EQ(LoadString(Self(), c.id), c.text) << c.id;
    std::u16string wide;
    // The wide form returns false for an empty slot just as for a missing block, so callers cannot
    // tell the two apart.
    EXPECT_EQ(LoadStringW(Self(), c.id, wide), !c.text.empty()) << c.id;
  }
  std::u16string wide;
  ASSERT_TRUE(LoadStringW(Self(), 100, wide));
  EXPECT_EQ(wide, u"Café ±5°");
}

TEST(ResourceStrings, CutsToTheBufferAndNeverWritesBeyondIt) {
  struct Case {
    unsigned id;
    int size;
    int result;
    std::string text;
  };
  // The size counts the terminator and the result does not: size 4 holds all of "one" and returns
  // 3, size 3 returns 2 with "on", and size 1 leaves room for the terminator alone.
  const Case cases[] = {
      {1, 1, 0, ""},   {1, 2, 1, "o"},         {1, 3, 2, "on"},     {1, 4, 3, "one"},
      {1, 10, 3, "one"}, {100, 4, 3, "Caf"},   {100, 5, 4, "Caf\xE9"},
      {999, 10, 0, ""}, {999, 1, 0, ""},       {2, 6, 5, "Hello"},
  };
  for (const Case& c : cases) {
    char buf[32];
    std::memset(buf, 'X', sizeof buf);
    EXPECT_EQ(LoadString(Self(), c.id, buf, c.size), c.result) << c.id << "/" << c.size;
    // Building the string from buf stops at the first zero, so this also shows that the text was
    // terminated, even for the missing id 999.
    EXPECT_EQ(std::string(buf), c.text) << c.id << "/" << c.size;
    for (int k = c.size; k < static_cast<int>(sizeof buf); ++k) {
      ASSERT_EQ(buf[k], 'X') << "wrote byte " << k << " for size " << c.size;
    }
  }
  char one = 'X';
  // With size 0 not even a terminator may be written, so the single byte has to keep its value.
  EXPECT_EQ(LoadString(Self(), 1, &one, 0), 0);
  EXPECT_EQ(one, 'X');
  EXPECT_EQ(LoadString(Self(), 1, nullptr, 10), 0);
}

TEST(ResourceStrings, TruncatedBlocksAreRefused) {
  const Resource& block = MustFind(kString, 1);
  std::vector<std::u16string> strings;
  ASSERT_TRUE(ParseStringBlock(block.data, block.size, strings));
  // A block has 16 slots, and even an empty one takes a length word. Any cut therefore leaves some
  // slot incomplete, and no prefix may be accepted.
  for (std::size_t n = 0; n < block.size; ++n) {
    auto copy = std::make_unique<std::uint8_t[]>(n);
    std::memcpy(copy.get(), block.data, n);
    EXPECT_FALSE(ParseStringBlock(copy.get(), n, strings)) << n;
  }
}

// ---- Version information -------------------------------------------------

TEST(ResourceVersion, ReadsTextValuesByPath) {
  struct Case {
    const char* path;
    bool found;
    std::string value;
  };
  // Both the table key and the value name match without regard to case. A path that fails must
  // leave the output empty, whether it is missing, names a block or leads to binary data.
  const Case cases[] = {
      {"\\StringFileInfo\\040904b0\\ProductVersion", true, "2.5.1"},
      {"\\StringFileInfo\\040904B0\\productversion", true, "2.5.1"},
      {"\\StringFileInfo\\040904b0\\CompanyName", true, "Hubrix test"},
      {"\\StringFileInfo\\040904b0\\FileDescription", true, "Resource reader test"},
      {"\\StringFileInfo\\040904b0\\FileVersion", false, ""},
      {"\\StringFileInfo\\040704b0\\ProductVersion", false, ""},
      {"\\StringFileInfo\\040904b0", false, ""},       // a block, not a value
      {"\\VarFileInfo\\Translation", false, ""},       // binary
      {"\\", false, ""},
  };
  for (const Case& c : cases) {
    std::string out;
    EXPECT_EQ(VersionValue(Self(), c.path, out), c.found) << c.path;
    EXPECT_EQ(out, c.value) << c.path;
  }
}

TEST(ResourceVersion, TruncatedVersionBlocksAreReadWithoutOverrun) {
  const Resource& version = MustFind(kVersion, 1);
  for (std::size_t n = 0; n < version.size; ++n) {
    auto copy = std::make_unique<std::uint8_t[]>(n);
    std::memcpy(copy.get(), version.data, n);
    std::string out;
    if (VersionValue(copy.get(), n, "\\StringFileInfo\\040904b0\\ProductVersion", out)) {
      // A cut may fall after the value or inside it, so success is allowed, but only with a
      // leading part of the real text. For example, "2.5" is compared with the first three
      // characters, while anything longer than "2.5.1" fails.
      EXPECT_EQ(std::string("2.5.1").substr(0, out.size()), out) << n;
    }
  }
}

// ---- Dialog templates ------------------------------------------------------

struct ExpectedItem {
  // Wide enough for extended templates, whose ids have 32 bits, such as 70000 below. Standard
  // templates store 16 bits, so an id of -1 reads back as 0xFFFF.
  std::uint32_t id;
  std::uint16_t predefined;  // 0 when the class is named otherwise
  // Compared only when predefined is 0; rows with a predefined class leave it empty.
  Id cls;
  Id title;
  std::uint32_t style;       // as written; the compiler adds WS_CHILD | WS_VISIBLE
  std::int16_t x, y, cx, cy;
  std::uint32_t exStyle = 0;
  std::uint32_t helpId = 0;
};

void ExpectItems(const DialogTemplate& t, const std::vector<ExpectedItem>& want) {
  // Stops before the loop when the counts differ, since want's index is also used on t.items.
  ASSERT_EQ(t.items.size(), want.size());
  for (std::size_t k = 0; k < want.size(); ++k) {
    const DialogItem& got = t.items[k];
    const ExpectedItem& w = want[k];
    SCOPED_TRACE("item " + std::to_string(k));
    EXPECT_EQ(got.id, w.id);
    EXPECT_EQ(PredefinedClass(got.windowClass), w.predefined);
    if (w.predefined == 0) {
      EXPECT_TRUE(EqualNoCase(Utf16ToAnsi(got.windowClass.name), Utf16ToAnsi(w.cls.name)));
    }
    EXPECT_EQ(got.title, w.title);
    EXPECT_EQ(got.style, w.style | WS_CHILD | WS_VISIBLE);
    EXPECT_EQ(got.x, w.x);
    EXPECT_EQ(got.y, w.y);
    EXPECT_EQ(got.cx, w.cx);
    EXPECT_EQ(got.cy, w.cy);
    EXPECT_EQ(got.exStyle, w.exStyle);
    EXPECT_EQ(got.helpId, w.helpId);
  }
}

TEST(ResourceDialog, StandardTemplateParsesToTheControlsWritten) {
  DialogTemplate t;
  std::string error;
  ASSERT_TRUE(LoadDialog(Self(), 100, t, &error)) << error;
  EXPECT_FALSE(t.extended);
  EXPECT_EQ(t.style, static_cast<std::uint32_t>(DS_MODALFRAME | WS_POPUP | WS_CAPTION |
                                                WS_SYSMENU | DS_SETFONT));
  EXPECT_EQ(t.caption, u"Port Settings");
  EXPECT_EQ(t.x, 10);
  EXPECT_EQ(t.y, 20);
  EXPECT_EQ(t.cx, 200);
  EXPECT_EQ(t.cy, 120);
  EXPECT_TRUE(t.hasFont);
  EXPECT_EQ(t.pointSize, 8);
  EXPECT_EQ(t.typeface, u"MS Sans Serif");
  // A template without a menu or class of its own must parse to the default Id.
  EXPECT_EQ(t.menu, Id());
  EXPECT_EQ(t.windowClass, Id());
  ExpectItems(t, {
      {IDOK, CLASS_BUTTON, {}, Id(u"OK"), BS_DEFPUSHBUTTON | WS_TABSTOP, 140, 5, 50, 14},
      {IDCANCEL, CLASS_BUTTON, {}, Id(u"Cancel"), BS_PUSHBUTTON | WS_TABSTOP, 140, 22, 50, 14},
      {0xFFFF, CLASS_STATIC, {}, Id(u"Port:"), SS_LEFT, 5, 7, 30, 8},
      {1001, CLASS_EDIT, {}, Id(u"COM1"), ES_AUTOHSCROLL | WS_BORDER | WS_TABSTOP, 40, 5, 60, 12},
      {1002, CLASS_COMBOBOX, {}, Id(), CBS_DROPDOWNLIST | WS_VSCROLL | WS_TABSTOP, 40, 22, 60, 80},
      {1003, CLASS_LISTBOX, {}, Id(), LBS_NOTIFY | WS_BORDER | WS_VSCROLL, 5, 40, 95, 40},
      {1004, CLASS_BUTTON, {}, Id(u"&Echo"), BS_AUTOCHECKBOX | WS_TABSTOP, 5, 85, 60, 10},
      {1005, CLASS_BUTTON, {}, Id(u"Line"), BS_GROUPBOX, 105, 40, 90, 50},
      {1006, 0, Id(u"msctls_progress32"), Id(), PBS_SMOOTH, 5, 100, 190, 8},
  });
}

TEST(ResourceDialog, ExtendedTemplateParsesToTheControlsWritten) {
  DialogTemplate t;
  std::string error;
  ASSERT_TRUE(LoadDialog(Self(), 101, t, &error)) << error;
  EXPECT_TRUE(t.extended);
  EXPECT_EQ(t.helpId, 77u);
  EXPECT_EQ(t.exStyle, static_cast<std::uint32_t>(WS_EX_CONTROLPARENT));
  EXPECT_EQ(t.style & (DS_SHELLFONT | WS_CHILD | WS_CAPTION),
            static_cast<std::uint32_t>(DS_SHELLFONT | WS_CHILD | WS_CAPTION));
  // Coordinates are signed 16-bit values: -5 is stored as 0xFFFB and would come out as 65531 if
  // read unsigned.
  EXPECT_EQ(t.x, -5);
  EXPECT_EQ(t.caption, u"Calibration Ü");
  EXPECT_EQ(t.menu, Id(200));
  // windres writes class names in capitals; they compare without case.
  EXPECT_TRUE(EqualNoCase(Utf16ToAnsi(t.windowClass.name), "HubrixDlg"));
  EXPECT_TRUE(t.hasFont);
  EXPECT_EQ(t.pointSize, 9);
  EXPECT_EQ(t.weight, 700);
  EXPECT_EQ(t.italic, 1);
  EXPECT_EQ(t.charset, 0);
  EXPECT_EQ(t.typeface, u"MS Shell Dlg");
  ExpectItems(t, {
      {1010, CLASS_BUTTON, {}, Id(u"White"), BS_AUTORADIOBUTTON | WS_GROUP, 5, 5, 60, 10,
       WS_EX_STATICEDGE, 55},
      {1011, CLASS_BUTTON, {}, Id(u"Black"), BS_AUTORADIOBUTTON, 5, 17, 60, 10},
      {1012, CLASS_STATIC, {}, Id(107), SS_ICON, 180, 5, 20, 20},
      {1013, 0, Id(u"SysListView32"), Id(), LVS_REPORT | LVS_SINGLESEL | WS_BORDER, 5, 30, 210,
       80, WS_EX_CLIENTEDGE},
      {1014, CLASS_EDIT, {}, Id(u"Spec"), ES_MULTILINE | ES_READONLY, -3, 115, 100, 20},
      {70000, CLASS_STATIC, {}, Id(u"Status"), SS_CENTER | SS_SUNKEN, 110, 115, 100, 12},
  });
  // Creation data: a WORD, a DWORD and two bytes of text.
  const std::vector<std::uint8_t> data = {1, 0, 2, 0, 0, 0, 'a', 'b'};
  // Item 4 is the edit control 1014. WORD 1 gives two bytes, DWORD 2 gives four and the text two,
  // eight in all. The item after it parses correctly only if the reader steps over exactly this
  // data and its alignment.
  EXPECT_EQ(t.items[4].creationData, data);
}

// Every dialog and menu of the module, for the byte-level tests.
std::vector<const Resource*> Templates() {
  std::vector<const Resource*> out;
  for (const Resource& r : Enumerate(Self())) {
    // Stores the pointer from Find, not the address of r, so the result does not depend on how
    // long the enumerated list lives.
    if (r.type == Id(kDialog) || r.type == Id(kMenu)) out.push_back(Find(Self(), r.type, r.name));
  }
  return out;
}

bool ParseTemplate(const Resource& r, const std::uint8_t* data, std::size_t size,
                   std::vector<std::uint8_t>* rebuilt, std::string* error) {
  // r supplies only the type; the bytes come from data and size, so callers can pass altered
  // copies. Anything that is not a dialog is parsed as a menu, which fits the two types Templates
  // returns. On failure rebuilt is left untouched.
  if (r.type == Id(kDialog)) {
    DialogTemplate t;
    if (!ParseDialog(data, size, t, error)) return false;
    if (rebuilt != nullptr) *rebuilt = BuildDialog(t);
  } else {
    MenuTemplate t;
    if (!ParseMenu(data, size, t, error)) return false;
    if (rebuilt != nullptr) *rebuilt = BuildMenu(t);
  }
  return true;
}

TEST(ResourceTemplates, BuildGivesTheCompilersBytesBack) {
  auto templates = Templates();
  // Two dialogs and one menu. Without this check, an empty list would let the loop pass with
  // nothing tested.
  ASSERT_EQ(templates.size(), 3u);
  for (const Resource* r : templates) {
    std::vector<std::uint8_t> rebuilt;
    std::string error;
    ASSERT_TRUE(ParseTemplate(*r, r->data, r->size, &rebuilt, &error)) << error;
    EXPECT_EQ(rebuilt, BytesOf(*r)) << "type " << r->type.num << " name " << r->name.num;
  }
}

TEST(ResourceTemplates, EveryTruncationIsRefusedWithoutOverrun) {
  for (const Resource* r : Templates()) {
    // A dialog states its item count and a menu flags its last entry, so a shortened copy can be
    // recognised as incomplete, unlike a prefix of the whole image.
    for (std::size_t n = 0; n < r->size; ++n) {
      if (r->type == Id(kMenu) && n == 4) continue;  // the header alone is an empty menu
      auto copy = std::make_unique<std::uint8_t[]>(n);  // exactly n bytes: ASan sees any overrun
      std::memcpy(copy.get(), r->data, n);
      std::string error;
      EXPECT_FALSE(ParseTemplate(*r, copy.get(), n, nullptr, &error))
          << "type " << r->type.num << " cut at " << n;
      EXPECT_FALSE(error.empty());
    }
  }
}

// Damaged templates: random bytes changed in copies of exactly the template's
// size.  Whatever parses must build to bytes that parse to the same again.
TEST(ResourceTemplates, DamagedTemplatesNeverOverrunAndStayConsistent) {
  // The seed is fixed and the standard defines this generator's output, so a failing round can be
  // repeated.
  std::mt19937 rng(20261217);
  for (const Resource* r : Templates()) {
    for (int round = 0; round < 3000; ++round) {
      auto copy = std::make_unique<std::uint8_t[]>(r->size);
      std::memcpy(copy.get(), r->data, r->size);
      int changes = 1 + static_cast<int>(rng() % 4);
      for (int k = 0; k < changes; ++k) {
        // About a third of the changes write 0xFF, which favours huge counts and lengths and the
        // 0xFFFF marker over ordinary values.
        copy[rng() % r->size] = static_cast<std::uint8_t>(rng() % 3 == 0 ? 0xFF : rng());
      }
      std::vector<std::uint8_t> rebuilt, again;
      if (!ParseTemplate(*r, copy.get(), r->size, &rebuilt, nullptr)) continue;
      ASSERT_TRUE(ParseTemplate(*r, rebuilt.data(), rebuilt.size(), &again, nullptr));
      // Compares the two builds, not the damaged input: bytes the parser skips, such as padding,
      // need not survive the first round.
      ASSERT_EQ(again, rebuilt);
    }
  }
}

TEST(ResourceMenu, NestedMenuParsesToTheItemsWritten) {
  const Resource& r = MustFind(kMenu, 200);
  MenuTemplate m;
  std::string error;
  ASSERT_TRUE(ParseMenu(r.data, r.size, m, &error)) << error;
  ASSERT_EQ(m.items.size(), 2u);
  const MenuItem& file = m.items[0];
  EXPECT_EQ(file.flags, MF_POPUP);
  EXPECT_EQ(file.text, u"&File");
  ASSERT_EQ(file.children.size(), 4u);
  EXPECT_EQ(file.children[0].id, 300);
  EXPECT_EQ(file.children[0].text, u"&Open...");
  // A separator is stored as an entry with id 0 and no text.
  EXPECT_EQ(file.children[1].id, 0);  // separator
  EXPECT_TRUE(file.children[1].text.empty());
  const MenuItem& recent = file.children[2];
  EXPECT_EQ(recent.flags, MF_POPUP);
  ASSERT_EQ(recent.children.size(), 2u);
  EXPECT_EQ(recent.children[0].flags, MF_GRAYED);
  EXPECT_EQ(recent.children[0].id, 301);
  // This is the last entry of its pop-up, so its stored flags also carry MF_END. Exact equality
  // requires the parser to strip that bit after using it to end the level.
  EXPECT_EQ(recent.children[1].flags, MF_CHECKED);
  EXPECT_EQ(recent.children[1].text, u"Two");
  EXPECT_EQ(file.children[3].id, 303);
  ASSERT_EQ(m.items[1].children.size(), 1u);
  EXPECT_EQ(m.items[1].children[0].text, u"&About Hubrix");
  EXPECT_EQ(m.items[1].children[0].id, 310);
}

TEST(ResourceMenu, RefusesExtendedFormsAndEndlessNesting) {
  // The extended form (version 1).
  const std::uint8_t extended[] = {1, 0, 4, 0, 0, 0, 0, 0, 0x80, 0, 0, 0, 0, 0};
  MenuTemplate m;
  std::string error;
  EXPECT_FALSE(ParseMenu(extended, sizeof extended, m, &error));
  EXPECT_NE(error.find("version"), std::string::npos) << error;

  // Pop-ups nested deeper than any real menu.
  std::vector<std::uint8_t> deep = {0, 0, 0, 0};
  // Each six-byte entry is a flags word, the letter x and a terminator; pop-ups have no id. Every
  // one opens another level, so a parser that recursed without a limit would go 10000 deep.
  for (int k = 0; k < 10000; ++k) deep.insert(deep.end(), {MF_POPUP, 0, 'x', 0, 0, 0});
  EXPECT_FALSE(ParseMenu(deep.data(), deep.size(), m, &error));
  EXPECT_FALSE(error.empty());
}

TEST(ResourceDialog, RefusesAnItemCountTheBytesCannotHold) {
  DialogTemplate t;
  ASSERT_TRUE(LoadDialog(Self(), 100, t));
  auto bytes = BuildDialog(t);
  // The count follows the two 32-bit style fields at offset 8. This holds for the standard form
  // only, which is why dialog 100 is used.
  bytes[8] = 0xFF;  // item count 0xFFFF
  bytes[9] = 0xFF;
  std::string error;
  EXPECT_FALSE(ParseDialog(bytes.data(), bytes.size(), t, &error));
  EXPECT_NE(error.find("truncated"), std::string::npos) << error;
  // t still held the nine controls from the successful load, so a failed parse has to clear old
  // items as well as add none.
  EXPECT_TRUE(t.items.empty());
}

}  // namespace
