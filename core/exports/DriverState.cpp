// The state block and the module globals; one copy per driver module.
#include <cstring>

#include "exports/InstrumentDescriptor.h"

// Storage for the driver's shared state; whatever has no initializer here starts zeroed, before
// any driver code runs.
InstrumentDescriptor stComm;

char g_szReply[kReplyBufferCapacity];
int g_nReplySize = kReplyBufferCapacity;
char g_chLastSummary;
int g_nAttempts;
char g_szLastCommand[8];
char g_szAngleLabels[4][4];
char g_szMeasurementStatus[8] = "DREILL";
char g_szStatusSummary[8] = "DREILL";
char g_szRawStatus[20] = "DREILL";
int g_nSelectedAngle;
int g_bPromptForSample;
int g_nEmulatedSample;
int g_nOperationMode;
CControlPanel* g_pControlPanel;
CMsgDlg* g_pConnectDlg;
plat::HMODULE g_hDriverInstance;
int g_nReferenceCount;
char g_szLanguage[32];
char g_szStatusLine[80];

std::size_t ReplyBufferSize() {
  // A size of 0, below 0 or above 2048 counts as the full capacity, so clearing stays inside
  // g_szReply; 512 clears 512 bytes and leaves the rest as it was.
  if (g_nReplySize <= 0 || g_nReplySize > kReplyBufferCapacity) return kReplyBufferCapacity;
  return static_cast<std::size_t>(g_nReplySize);
}

void ClearReply() { std::memset(g_szReply, 0, ReplyBufferSize()); }
