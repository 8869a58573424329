#include "CommChannel.h"

#include <cstring>

CCommChannel::CCommChannel() {
  SetMode(1);
  // Most replies on these lines are a few characters long: a read that ran
  // dry looks again after the line time of 4 bytes, not of a long reply's.
  m_coalescedBytes = 4;
}

CCommChannel::~CCommChannel() { Close(); }

void CCommChannel::SetEnabled(int enabled) {
  m_enabled = enabled;
  // The transport sends only in mode 1.
  SetMode(enabled == 1 ? 1 : 0);
}

int CCommChannel::GetEnabled() const { return m_enabled; }

void CCommChannel::SetHoldPortOpen(int holdOpen) { SetHoldOpen(holdOpen != 0); }

int CCommChannel::GetHoldPortOpen() const { return GetHoldOpen() ? 1 : 0; }

bool CCommChannel::IsReplyComplete(const char* reply, int length) const {
  const std::size_t terminatorLength = std::strlen(m_terminator);
  if (m_separatorCount == 0 && terminatorLength == 0 && m_expectedLength == 0) return true;
  const std::size_t n = reply != nullptr && length > 0 ? static_cast<std::size_t>(length) : 0;
  if (terminatorLength != 0) {
    return n >= terminatorLength && std::memcmp(reply + n - terminatorLength, m_terminator, terminatorLength) == 0;
  }
  if (m_expectedLength != 0) return length == m_expectedLength;
  return CountSeparators(reply, n, m_separator) == m_separatorCount;
}

CCommChannel& TheCommChannel() {
  static CCommChannel channel;
  return channel;
}
