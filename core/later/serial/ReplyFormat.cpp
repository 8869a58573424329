/*
 * Stores the reply rules and tests a received reply against them. The setters record values
 * without checking them against each other; IsReplyComplete reads them afresh on each call, taking
 * zero or empty text as no rule, and leaves the scan for the separator rule to CountSeparators.
 */
#include "serial/ReplyFormat.h"

#include <cstring>

#include "text/TextHelpers.h"

void CReplyFormat::SetTimeout(int ms) { m_timeoutMs = ms; }

int CReplyFormat::GetTimeout() const { return m_timeoutMs; }

void CReplyFormat::SetExpectedLength(int length) { m_expectedLength = length; }

bool CReplyFormat::SetTerminator(const char* terminator) {
  return SetBoundedText(m_terminator, terminator != nullptr ? terminator : "");
}

void CReplyFormat::SetSeparatorCount(int count) { m_separatorCount = count; }

bool CReplyFormat::SetSeparator(const char* separator) {
  return SetBoundedText(m_separator, separator != nullptr ? separator : "");
}

bool CReplyFormat::IsReplyComplete(const char* reply, int length) const {
  const std::size_t terminatorLength = std::strlen(m_terminator);
  if (m_separatorCount == 0 && terminatorLength == 0 && m_expectedLength == 0) return true;
  // A null reply or a negative length counts as zero bytes, so the terminator rule fails before
  // its memcmp touches the pointer.
  const std::size_t n = reply != nullptr && length > 0 ? static_cast<std::size_t>(length) : 0;
  if (m_separatorCount != 0 && CountSeparators(reply, n, m_separator) != m_separatorCount) return false;
  if (m_expectedLength != 0 && length != m_expectedLength) return false;
  if (terminatorLength != 0) {
    if (n < terminatorLength) return false;
    if (std::memcmp(reply + n - terminatorLength, m_terminator, terminatorLength) != 0) return false;
  }
  return true;
}

int CReplyFormat::CountSeparators(const char* reply, std::size_t length, const char* separator) {
  const std::size_t sepLength = separator != nullptr ? std::strlen(separator) : 0;
  if (sepLength == 0 || reply == nullptr) return 0;
  int found = 0;
  for (std::size_t i = 0; i + sepLength <= length;) {
    if (std::memcmp(reply + i, separator, sepLength) == 0) {
      ++found;
      // Skipping the whole match prevents overlaps: for ",,," and separator ",," the match at 0
      // moves i to 2, where 2 + 2 exceeds 3, so the count is 1.
      i += sepLength;
    } else {
      ++i;
    }
  }
  return found;
}
