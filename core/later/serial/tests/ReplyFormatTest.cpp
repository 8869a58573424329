// When a reply is complete, and what the rule texts accept.
#include <gtest/gtest.h>

#include <string>

#include "serial/ReplyFormat.h"

namespace {

TEST(ReplyFormat, IsReplyComplete) {
  struct Case {
    const char* name;
    // A length of 0, an empty terminator or a separator count of 0 switches that rule off.
    int expectedLength;
    const char* terminator;
    int separatorCount;
    const char* separator;
    std::string reply;
    bool complete;
  };
  // All rules that are set must hold together: "ab\r\n" has four bytes, so it is complete with
  // length 4 but not with length 6, although the terminator matches both times. The separator
  // count is exact: "1,2,3" has two commas, so counts of 1 and 3 both fail. In "aaaaa" the
  // separator "aa" is found at 0 and 2, giving 2, where an overlapping count would give 4.
  const Case cases[] = {
      {"no rule: anything", 0, "", 0, "", "", true},
      {"no rule: partial text", 0, "", 0, "", "abc", true},
      {"terminator at the end", 0, "\r\n", 0, "", "?\r\n", true},
      {"terminator not yet complete", 0, "\r\n", 0, "", "?\r", false},
      {"terminator inside, not at the end", 0, ":\r\n", 0, "", "*a:\r\nb", false},
      {"shorter than the terminator", 0, ":\r\n", 0, "", "\n", false},
      {"length reached", 4, "", 0, "", "abcd", true},
      {"length short", 4, "", 0, "", "abc", false},
      {"length passed", 4, "", 0, "", "abcde", false},
      {"terminator but wrong length", 6, "\r\n", 0, "", "ab\r\n", false},
      {"terminator and length", 4, "\r\n", 0, "", "ab\r\n", true},
      {"separators counted", 0, "", 2, ",", "1,2,3", true},
      {"too few separators", 0, "", 3, ",", "1,2,3", false},
      {"too many separators", 0, "", 1, ",", "1,2,3", false},
      {"separators do not overlap", 0, "", 2, "aa", "aaaaa", true},
      {"separators and terminator", 0, "\r\n", 2, ",", "1,2,3\r\n", true},
      {"separators but no terminator yet", 0, "\r\n", 2, ",", "1,2,3", false},
      {"count with an empty separator never holds", 0, "", 1, "", "abc", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A new object for each case keeps one case's rules out of the next.
    CReplyFormat format;
    format.SetExpectedLength(c.expectedLength);
    ASSERT_TRUE(format.SetTerminator(c.terminator));
    format.SetSeparatorCount(c.separatorCount);
    ASSERT_TRUE(format.SetSeparator(c.separator));
    EXPECT_EQ(format.IsReplyComplete(c.reply.data(), static_cast<int>(c.reply.size())), c.complete);
  }
}

TEST(ReplyFormat, RuleTextsOverNineteenCharactersAreRefused) {
  CReplyFormat format;
  ASSERT_TRUE(format.SetTerminator(":\r\n"));
  ASSERT_TRUE(format.SetSeparator(","));
  const std::string nineteen(19, 'x'), twenty(20, 'y');
  EXPECT_FALSE(format.SetTerminator(twenty.c_str()));
  EXPECT_FALSE(format.SetSeparator(twenty.c_str()));
  // A refused text leaves the earlier rule in force; it is neither cut to 19 characters nor
  // cleared.
  EXPECT_STREQ(format.Terminator(), ":\r\n");
  EXPECT_STREQ(format.Separator(), ",");
  EXPECT_TRUE(format.SetTerminator(nineteen.c_str()));
  EXPECT_EQ(format.Terminator(), nineteen);
  // Null is accepted and clears the text, unlike a text that is too long.
  EXPECT_TRUE(format.SetSeparator(nullptr));
  EXPECT_STREQ(format.Separator(), "");
}

TEST(ReplyFormat, NullOrNegativeReplyIsEmpty) {
  CReplyFormat format;
  format.SetTerminator("\r\n");
  // The null pointer wins over the length of 5, and below the negative length wins over a text
  // that would match the terminator.
  EXPECT_FALSE(format.IsReplyComplete(nullptr, 5));
  EXPECT_FALSE(format.IsReplyComplete("\r\n", -1));
  format.SetTerminator("");
  // With no rule left even an empty reply is complete, so null counts as empty here and not as an
  // error.
  EXPECT_TRUE(format.IsReplyComplete(nullptr, 0));
}

}  // namespace
