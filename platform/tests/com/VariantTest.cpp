// VARIANT conversion, copying and clearing; arrays of doubles; dates.
#include <gtest/gtest.h>
#include <plat/com.h>
#include <plat/com_client.h>

#include <clocale>
#include <cmath>

#include "CommaLocale.h"

using namespace plat;

namespace {

// One conversion to try; text stays null in the rows that must fail, because it is read only when
// hr is S_OK.
struct ConvCase {
  const char* what;
  Variant from;
  VARTYPE to;
  HRESULT hr;
  const char* text;  // the converted value as text (when hr is S_OK)
};

TEST(Variant, ChangeTypeTable) {
  // The rows pin the rounding and range rules. Halves go to the even neighbour, so 2.5 gives 2,
  // 3.5 gives 4 and -1.5 gives -2. 40000 is above 32767, the largest I2, and overflows. A true
  // BOOL is stored as -1, which is why 5 to BOOL reads "-1". E_FAIL is 0x80004005, which as a
  // signed 32-bit number is -2147467259.
  const ConvCase cases[] = {
      {"I4 to I2", Variant(LONG{1234}), VT_I2, S_OK, "1234"},
      {"I4 to I2 overflow", Variant(LONG{40000}), VT_I2, DISP_E_OVERFLOW, nullptr},
      {"R8 half to even down", Variant(2.5), VT_I4, S_OK, "2"},
      {"R8 half to even up", Variant(3.5), VT_I4, S_OK, "4"},
      {"R8 negative", Variant(-1.5), VT_I4, S_OK, "-2"},
      {"R8 to I4 overflow", Variant(3e9), VT_I4, DISP_E_OVERFLOW, nullptr},
      {"NaN to I4", Variant(std::nan("")), VT_I4, DISP_E_OVERFLOW, nullptr},
      {"R8 to R4 overflow", Variant(1e300), VT_R4, DISP_E_OVERFLOW, nullptr},
      {"text to I4", Variant(" 42 "), VT_I4, S_OK, "42"},
      {"text to R8", Variant("0.25"), VT_R8, S_OK, "0.25"},
      {"bad text", Variant("4x2"), VT_I4, DISP_E_TYPEMISMATCH, nullptr},
      {"empty text", Variant(""), VT_I4, DISP_E_TYPEMISMATCH, nullptr},
      {"text True to BOOL", Variant("true"), VT_BOOL, S_OK, "-1"},
      {"I4 to BOOL", Variant(LONG{5}), VT_BOOL, S_OK, "-1"},
      {"BOOL to I2", Variant(true), VT_I2, S_OK, "-1"},
      {"BOOL to text", Variant(false), VT_BSTR, S_OK, "0"},
      {"R8 to text", Variant(0.1), VT_BSTR, S_OK, "0.1"},
      {"R4 to text", Variant(0.1f), VT_BSTR, S_OK, "0.1"},
      {"I2 to text", Variant(SHORT{-7}), VT_BSTR, S_OK, "-7"},
      {"EMPTY to I4", Variant(), VT_I4, S_OK, "0"},
      {"EMPTY to text", Variant(), VT_BSTR, S_OK, ""},
      {"NULL to I4", [] { Variant v; v.vt = VT_NULL; return v; }(), VT_I4, DISP_E_TYPEMISMATCH,
       nullptr},
      {"DATE to R8", Variant::Date(45000.5), VT_R8, S_OK, "45000.5"},
      {"text to DATE", Variant("1/1/2020"), VT_DATE, DISP_E_TYPEMISMATCH, nullptr},
      {"ERROR to I4", Variant::Error(E_FAIL), VT_I4, S_OK, "-2147467259"},
      {"I4 to DISPATCH", Variant(LONG{1}), VT_DISPATCH, DISP_E_TYPEMISMATCH, nullptr},
      {"array to I4", Variant::Array({1.0}), VT_I4, DISP_E_TYPEMISMATCH, nullptr},
  };
  for (const auto& c : cases) {
    // A new destination for each row, so a refused conversion can be seen to leave it VT_EMPTY and
    // not half written.
    Variant out;
    EXPECT_EQ(VariantChangeType(&out, &c.from, 0, c.to), c.hr) << c.what;
    if (c.hr == S_OK) {
      EXPECT_EQ(out.vt, c.to) << c.what;
      // Comparing as text lets one loop check results of different types without choosing a union
      // member for each.
      EXPECT_EQ(out.ToAnsi(), c.text) << c.what;
    } else {
      EXPECT_EQ(out.vt, VT_EMPTY) << c.what;
    }
  }
}

// An automation caller's numbers as text keep their decimal point when the
// process runs under a locale that writes a comma.
TEST(Variant, NumbersAsTextWhateverTheLocale) {
  std::string why;
  if (!hubrix::test::UseCommaLocale(&why)) GTEST_SKIP() << "no comma locale here: " << why;
  // One third needs 17 digits to read back as the same double, while 0.1 must stay "0.1" and not
  // grow digits. The text "1,5" is refused even though the C library would accept a comma in this
  // locale.
  const struct {
    const char* what;
    Variant from;
    VARTYPE to;
    HRESULT hr;
    const char* text;
  } cases[] = {
      {"text to R8", Variant("0.25"), VT_R8, S_OK, "0.25"},
      {"text with blanks and an exponent to R8", Variant(" -1.5e3 "), VT_R8, S_OK, "-1500"},
      {"text to R4", Variant("61.96"), VT_R4, S_OK, "61.96"},
      {"text to I4", Variant("2.5"), VT_I4, S_OK, "2"},
      {"a decimal comma is not a number", Variant("1,5"), VT_R8, DISP_E_TYPEMISMATCH, nullptr},
      {"nan is not a number", Variant("nan"), VT_R8, DISP_E_TYPEMISMATCH, nullptr},
      {"R8 to text", Variant(0.1), VT_BSTR, S_OK, "0.1"},
      {"R8 to text, 17 digits", Variant(1.0 / 3.0), VT_BSTR, S_OK, "0.33333333333333331"},
      {"R4 to text", Variant(69.66f), VT_BSTR, S_OK, "69.66"},
      {"DATE to text of R8", Variant::Date(45000.25), VT_R8, S_OK, "45000.25"},
  };
  for (const auto& c : cases) {
    Variant out;
    EXPECT_EQ(VariantChangeType(&out, &c.from, 0, c.to), c.hr) << c.what;
    if (c.hr == S_OK) {
      EXPECT_EQ(out.ToAnsi(), c.text) << c.what;
    }
  }
  // The locale belongs to the whole process, so it must be put back for the tests that run later.
  // The loop uses only EXPECT checks, which do not return early, so a failed row still reaches
  // this line.
  std::setlocale(LC_ALL, "C");
}

TEST(Variant, AlphaBoolAndInPlaceConversion) {
  Variant b(true);
  Variant text;
  // The flag asks for the word; without it a BOOL becomes a number as text, as the "0" for false
  // in the table above shows.
  ASSERT_EQ(VariantChangeType(&text, &b, VARIANT_ALPHABOOL, VT_BSTR), S_OK);
  EXPECT_EQ(BstrToAnsi(text.bstrVal), "True");
  // Source and destination may be the same variant; the old text is freed.
  Variant v("17");
  ASSERT_EQ(VariantChangeType(&v, &v, 0, VT_I4), S_OK);
  EXPECT_EQ(v.vt, VT_I4);
  EXPECT_EQ(v.lVal, 17);
}

TEST(Variant, ConversionFollowsReferences) {
  LONG n = 9;
  // The variant holds the address of n and not its value, so n has to outlive it.
  Variant ref = Variant::Ref(&n);
  Variant out;
  ASSERT_EQ(VariantChangeType(&out, &ref, 0, VT_R8), S_OK);
  EXPECT_EQ(out.dblVal, 9.0);
  Variant inner("5");
  // The cast passes the wrapper as a plain VARIANT pointer, making a reference to another variant.
  // The conversion then has two steps to take: through the reference to the text "5", and from the
  // text to the I2 value 5.
  Variant vref = Variant::Ref(static_cast<VARIANT*>(&inner));
  ASSERT_EQ(VariantChangeType(&out, &vref, 0, VT_I2), S_OK);
  EXPECT_EQ(out.iVal, 5);
  VARIANT nullRef;
  VariantInit(&nullRef);
  nullRef.vt = VT_I4 | VT_BYREF;
  EXPECT_EQ(VariantChangeType(&out, &nullRef, 0, VT_I4), E_INVALIDARG);
}

TEST(Variant, CopyIsDeepAndCopyIndDereferences) {
  Variant a("shared?");
  Variant b = a;
  // Each variant frees its own string on destruction, so equal pointers here would mean the same
  // string is freed twice.
  EXPECT_NE(a.bstrVal, b.bstrVal);
  EXPECT_EQ(b.ToAnsi(), "shared?");

  BSTR text = BstrFromAnsi("by ref");
  Variant ref = Variant::Ref(&text);
  Variant shallow = ref;  // a reference copies as a reference
  EXPECT_EQ(shallow.vt, VT_BSTR | VT_BYREF);
  EXPECT_EQ(shallow.pbstrVal, &text);
  Variant value;
  // Unlike plain copying, this follows the reference and stores a string of its own, so the type
  // loses VT_BYREF and the pointer differs from text.
  ASSERT_EQ(VariantCopyInd(&value, &ref), S_OK);
  EXPECT_EQ(value.vt, VT_BSTR);
  EXPECT_NE(value.bstrVal, text);
  EXPECT_EQ(value.ToAnsi(), "by ref");
  // The references never owned this string, so the test frees it. Their destructors run later, but
  // clearing a VT_BYREF variant frees nothing, and value has its own copy.
  SysFreeString(text);
}

TEST(Variant, ClearRefusesUnknownTypes) {
  // A plain VARIANT and not the wrapper, as the test sets types by hand that no destructor should
  // have to clear.
  VARIANT v;
  VariantInit(&v);
  v.vt = 0x77;
  EXPECT_EQ(VariantClear(&v), DISP_E_BADVARTYPE);
  // A refused clear leaves the type as it was, so the caller can still see what was in the
  // variant.
  EXPECT_EQ(v.vt, 0x77);
  v.vt = VT_I4 | VT_BYREF;  // nothing owned
  EXPECT_EQ(VariantClear(&v), S_OK);
  EXPECT_EQ(v.vt, VT_EMPTY);
}

TEST(SafeArray, BoundsElementsAndLocks) {
  // Lower bound 1 and three elements, so the upper bound is 1 + 3 - 1 = 3.
  SAFEARRAY* a = SafeArrayCreateVector(VT_R8, 1, 3);
  ASSERT_NE(a, nullptr);
  EXPECT_EQ(SafeArrayCreateVector(VT_I4, 0, 3), nullptr);  // doubles only
  LONG lb = 0, ub = 0;
  ASSERT_EQ(SafeArrayGetLBound(a, 1, &lb), S_OK);
  ASSERT_EQ(SafeArrayGetUBound(a, 1, &ub), S_OK);
  EXPECT_EQ(lb, 1);
  EXPECT_EQ(ub, 3);
  // Dimensions are counted from 1 and a vector has just one, so asking for the second is a bad
  // index.
  EXPECT_EQ(SafeArrayGetLBound(a, 2, &lb), DISP_E_BADINDEX);
  // Stores 0.5, 1.0 and 1.5 at indexes 1 to 3; the index is passed by address, as the array calls
  // expect.
  for (LONG i = 1; i <= 3; ++i) {
    const double d = i * 0.5;
    ASSERT_EQ(SafeArrayPutElement(a, &i, &d), S_OK);
  }
  // The nearest indexes outside the bounds, one on each side. Index 0 is refused because the array
  // starts at 1.
  for (LONG i : {0, 4}) {
    double d = 0;
    EXPECT_EQ(SafeArrayPutElement(a, &i, &d), DISP_E_BADINDEX) << i;
    EXPECT_EQ(SafeArrayGetElement(a, &i, &d), DISP_E_BADINDEX) << i;
  }
  LONG two = 2;
  double got = 0;
  ASSERT_EQ(SafeArrayGetElement(a, &two, &got), S_OK);
  EXPECT_EQ(got, 1.0);
  void* data = nullptr;
  ASSERT_EQ(SafeArrayAccessData(a, &data), S_OK);
  // The raw pointer counts from 0 whatever the lower bound is, so data[2] is the element at index
  // 3, which holds 3 * 0.5 = 1.5.
  EXPECT_EQ(static_cast<double*>(data)[2], 1.5);
  // Access takes a lock, and a locked array refuses to be destroyed, which keeps data valid. The
  // refusal leaves the array whole, so it can be unlocked and destroyed below. The second unlock
  // has no matching access and must fail without harming the count.
  EXPECT_EQ(SafeArrayDestroy(a), DISP_E_ARRAYISLOCKED);
  ASSERT_EQ(SafeArrayUnaccessData(a), S_OK);
  EXPECT_EQ(SafeArrayUnaccessData(a), E_UNEXPECTED);
  EXPECT_EQ(SafeArrayDestroy(a), S_OK);
}

TEST(SafeArray, VariantOwnsItsArray) {
  Variant v = Variant::Array({1.0, 2.0, 3.5});
  Variant copy = v;
  EXPECT_NE(copy.parray, v.parray);
  EXPECT_EQ(copy.ToDoubles(), (std::vector<double>{1.0, 2.0, 3.5}));
  // A null pointer is accepted when the count is 0 and gives an array without elements.
  Variant empty = Variant::Array(nullptr, 0);
  EXPECT_TRUE(empty.ToDoubles().empty());
}

TEST(Date, FieldsRoundTrip) {
  struct Case {
    DATE date;
    int year, mon, day, hour, min, sec, wday;
  };
  // The whole part counts days from 30 December 1899 and the fraction is the time of day. The
  // fraction runs forward even for negative dates: -1.25 is one day back, 29 December, plus 0.25
  // of a day, so 06:00 and not 18:00 of the day before.
  const Case cases[] = {
      {0.0, 1899, 12, 30, 0, 0, 0, 6},
      {2.0, 1900, 1, 1, 0, 0, 0, 1},
      {-1.25, 1899, 12, 29, 6, 0, 0, 5},
      {46008.5, 2025, 12, 17, 12, 0, 0, 3},
      {36526.75, 2000, 1, 1, 18, 0, 0, 6},
  };
  for (const auto& c : cases) {
    std::tm tm{};
    ASSERT_TRUE(DateToTm(c.date, tm)) << c.date;
    EXPECT_EQ(tm.tm_year + 1900, c.year) << c.date;
    EXPECT_EQ(tm.tm_mon + 1, c.mon) << c.date;
    EXPECT_EQ(tm.tm_mday, c.day) << c.date;
    EXPECT_EQ(tm.tm_hour, c.hour) << c.date;
    EXPECT_EQ(tm.tm_min, c.min) << c.date;
    EXPECT_EQ(tm.tm_sec, c.sec) << c.date;
    EXPECT_EQ(tm.tm_wday, c.wday) << c.date;
    // Converting back must give the starting number, also for -1.25, where the sign applies to the
    // day but not to the time.
    DATE back = 0;
    ASSERT_TRUE(DateFromTm(tm, back));
    EXPECT_DOUBLE_EQ(back, c.date);
  }
  std::tm tm{};
  EXPECT_FALSE(DateToTm(std::nan(""), tm));
  EXPECT_FALSE(DateToTm(1e9, tm));
  // Year 120 means 2020, but months count from 0, so 12 lies past December. It has to be refused,
  // not carried over into January 2021 as mktime would do.
  tm.tm_year = 120;
  tm.tm_mon = 12;
  tm.tm_mday = 1;
  DATE d;
  EXPECT_FALSE(DateFromTm(tm, d));
}

}  // namespace
