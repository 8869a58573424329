// GUID texts, status messages and BSTR texts.
#include <gtest/gtest.h>
#include <plat/com.h>
#include <plat/com_client.h>

#include <cstring>

using namespace plat;

namespace {

// Checks GUID parsing and formatting, status code texts and length-prefixed BSTR strings against
// exact expected values. kSample is parsed at compile time from text in mixed case and is the
// reference value for the GUID tests, so run-time parsing and both formatters are measured against
// the same fields. The BSTR tests free by hand what they allocate, except where the owning wrapper
// does it.
constexpr GUID kSample = MakeGuid("{0123ABCD-4567-89ef-0A1B-2C3D4E5F6071}");

TEST(Guid, CompileTimeParseMatchesFields) {
  static_assert(kSample.Data1 == 0x0123ABCDu);
  static_assert(kSample.Data2 == 0x4567 && kSample.Data3 == 0x89EF);
  // Data4 keeps the last two groups in text order: 0A1B then 2C3D4E5F6071, so byte 0 is 0A and
  // byte 7 is 71.
  static_assert(kSample.Data4[0] == 0x0A && kSample.Data4[7] == 0x71);
  EXPECT_EQ(GuidToString(kSample), "{0123ABCD-4567-89EF-0A1B-2C3D4E5F6071}");
}

TEST(Guid, TextRoundTripsInEitherCase) {
  GUID g{};
  ASSERT_TRUE(GuidFromString("{0123abcd-4567-89EF-0a1b-2c3d4e5f6071}", g));
  EXPECT_EQ(g, kSample);
  ASSERT_TRUE(GuidFromString(GuidToString(kSample), g));
  EXPECT_EQ(g, kSample);
  EXPECT_EQ(GuidToString16(kSample), u"{0123ABCD-4567-89EF-0A1B-2C3D4E5F6071}");
}

TEST(Guid, MalformedTextsAreRefusedAndLeaveTheOutputAlone) {
  const char* bad[] = {
      "",
      "0123ABCD-4567-89EF-0A1B-2C3D4E5F6071",      // no braces
      "{0123ABCD-4567-89EF-0A1B-2C3D4E5F607}",     // short
      "{0123ABCD-4567-89EF-0A1B-2C3D4E5F60712}",   // long
      "{0123ABCD_4567-89EF-0A1B-2C3D4E5F6071}",    // wrong separator
      "{0123ABCG-4567-89EF-0A1B-2C3D4E5F6071}",    // not hex
      "{0123ABCD-4567-89EF-0A1B-2C3D4E5F6071",     // no closing brace
      "{\xE9" "123ABCD-4567-89EF-0A1B-2C3D4E5F6071}",  // not ASCII
  };
  for (const char* text : bad) {
    // Starts from a valid value, so a parser that stored some fields before it met the bad
    // character would fail the second check.
    GUID g = kSample;
    EXPECT_FALSE(GuidFromString(text, g)) << text;
    EXPECT_EQ(g, kSample) << text;
  }
}

TEST(Guid, StringFromGuid2NeedsRoomForTheZero) {
  char16_t buf[39];
  // The text is 38 characters long and the zero makes 39. One place short gives 0, and the count
  // returned on success includes the zero.
  EXPECT_EQ(StringFromGUID2(kSample, buf, 38), 0);
  EXPECT_EQ(StringFromGUID2(kSample, buf, 39), 39);
  EXPECT_EQ(std::u16string(buf), GuidToString16(kSample));
}

TEST(Status, MessagesAndSuccessTests) {
  EXPECT_TRUE(SUCCEEDED(S_FALSE));
  EXPECT_TRUE(FAILED(E_FAIL));
  EXPECT_EQ(StatusMessage(E_FAIL), "Unspecified error");
  EXPECT_EQ(StatusMessage(REGDB_E_CLASSNOTREG), "Class not registered");
  // A code without a text of its own is shown as eight hex digits.
  EXPECT_EQ(StatusMessage(MakeHresult(0x80041234u)), "Unknown error 0x80041234");
  EXPECT_EQ(static_cast<std::uint32_t>(CO_E_CLASSSTRING), 0x800401F3u);
  EXPECT_EQ(static_cast<std::uint32_t>(DISP_E_EXCEPTION), 0x80020009u);
}

TEST(Bstr, LengthPrefixAndTerminator) {
  BSTR s = SysAllocString(u"abc");
  ASSERT_NE(s, nullptr);
  EXPECT_EQ(SysStringLen(s), 3u);
  EXPECT_EQ(SysStringByteLen(s), 6u);
  std::uint32_t prefix;
  // The byte count sits in the four bytes before the first character: 3 characters of 2 bytes give
  // 6, without the terminator.
  std::memcpy(&prefix, reinterpret_cast<char*>(s) - 4, 4);
  EXPECT_EQ(prefix, 6u);
  EXPECT_EQ(s[3], 0);
  SysFreeString(s);
}

TEST(Bstr, EmbeddedZeroAndNullText) {
  const char16_t text[] = {u'a', 0, u'b'};
  BSTR s = SysAllocStringLen(text, 3);
  EXPECT_EQ(SysStringLen(s), 3u);
  // The explicit length matters: built from the pointer alone, the expected text would stop after
  // the first letter.
  EXPECT_EQ(BstrToUtf16(s), std::u16string(text, 3));
  SysFreeString(s);

  BSTR zeros = SysAllocStringLen(nullptr, 4);
  EXPECT_EQ(SysStringLen(zeros), 4u);
  EXPECT_EQ(zeros[0], 0);
  SysFreeString(zeros);

  // The null BSTR is the empty text.
  EXPECT_EQ(SysStringLen(nullptr), 0u);
  EXPECT_EQ(BstrToAnsi(nullptr), "");
  EXPECT_EQ(SysAllocString(nullptr), nullptr);
  SysFreeString(nullptr);
}

TEST(Bstr, AnsiConversionsUseTheCodePage) {
  BSTR s = BstrFromAnsi("caf\xE9 \x80");  // e-acute and the euro sign
  ASSERT_NE(s, nullptr);
  EXPECT_EQ(BstrToUtf16(s), u"caf\u00E9 \u20AC");
  EXPECT_EQ(BstrToAnsi(s), "caf\xE9 \x80");
  SysFreeString(s);
  BSTR empty = BstrFromAnsi("");
  ASSERT_NE(empty, nullptr);  // an allocated empty text, not the null BSTR
  EXPECT_EQ(SysStringLen(empty), 0u);
  SysFreeString(empty);
}

TEST(Bstr, ReAllocReplacesTheText) {
  BSTR s = SysAllocString(u"one");
  // Takes the address because the new text may need another block. The old one is released by the
  // call, so one free remains.
  ASSERT_TRUE(SysReAllocString(&s, u"three"));
  EXPECT_EQ(BstrToAnsi(s), "three");
  SysFreeString(s);
}

TEST(Bstr, OwningWrapperFreesAndCopies) {
  Bstr a("text");
  Bstr b = a;
  // Different pointers show a deep copy, so each wrapper can free its own text.
  EXPECT_NE(a.Get(), b.Get());
  EXPECT_EQ(b.Ansi(), "text");
  *b.Put() = BstrFromAnsi("other");  // the old text is freed first
  EXPECT_EQ(b.Ansi(), "other");
  // Ownership passes to the caller here, hence the free by hand below.
  BSTR raw = a.Detach();
  EXPECT_EQ(a.Get(), nullptr);
  SysFreeString(raw);
}

}  // namespace
