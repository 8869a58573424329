// The rules that make an instrument's reply complete: an expected length, a
// terminator the reply ends with, a number of separators it holds, and the
// time-out a read waits for them.  Every rule that is set must hold at once;
// with no rule set any reply is complete.
//
// The seven operations are virtual in this order (instrument objects
// override the completeness check); the destructor follows them.
#pragma once
#include <cstddef>

class CReplyFormat {
 public:
  // Texts of the terminator and separator fields hold at most this many
  // characters.
  static constexpr std::size_t kRuleTextMax = 19;

  CReplyFormat() = default;
  CReplyFormat(const CReplyFormat&) = delete;
  CReplyFormat& operator=(const CReplyFormat&) = delete;

  virtual void SetTimeout(int ms);
  virtual int GetTimeout() const;
  // Reply length in bytes; 0: no length rule.
  virtual void SetExpectedLength(int length);
  // The text a complete reply ends with; "" (or null): no terminator rule.
  // A text over kRuleTextMax characters is refused (false): the rule keeps
  // its text.
  virtual bool SetTerminator(const char* terminator);
  // How many separators a complete reply holds; 0: no separator rule.
  virtual void SetSeparatorCount(int count);
  // The separator text, refused like the terminator.
  virtual bool SetSeparator(const char* separator);
  // True when `length` bytes of `reply` satisfy every rule that is set:
  // exactly the separator count of non-overlapping separators, exactly the
  // expected length, and the terminator as the last bytes.
  virtual bool IsReplyComplete(const char* reply, int length) const;

  virtual ~CReplyFormat() = default;

  const char* Terminator() const { return m_terminator; }
  const char* Separator() const { return m_separator; }
  int ExpectedLength() const { return m_expectedLength; }
  int SeparatorCount() const { return m_separatorCount; }

 protected:
  // How many non-overlapping `separator`s the first `length` bytes of
  // `reply` hold (0 for an empty separator).
  static int CountSeparators(const char* reply, std::size_t length, const char* separator);

  int m_timeoutMs = 0;
  int m_expectedLength = 0;
  char m_terminator[kRuleTextMax + 1] = {};
  int m_separatorCount = 0;
  char m_separator[kRuleTextMax + 1] = {};
};
