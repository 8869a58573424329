// The serial channel of the 6.8 drivers (Kelwyn, KelbrookUV, Lumbrel,
// Kelsing): the later generations' port transport (CCommPort) with its own
// rule for a complete reply.  Each 6.8 driver module has one channel,
// TheCommChannel(), made at its first use and closed and destroyed when the
// module unloads.
//
// Use:
//
//     CCommChannel& channel = TheCommChannel();
//     channel.SetPortName(stComm.szPort);          // at most 19 characters
//     channel.SetBaudRate(stComm.nBaudRate);
//     plat::serial::DCB dcb{};
//     channel.GetDefaultDcb(&dcb);                 // 9600 8N1, binary, NUL stripping
//     dcb.BaudRate = ...; channel.SetDcb(dcb);     // Open applies the DCB
//     channel.SetTerminator("\r\n");               // one reply rule, see below
//     channel.SetTimeout(10000);                   // ms, on the platform clock
//     std::string reply;
//     int result = channel.Transact("S", reply);   // 0, or 2
//
// Reply rules (IsReplyComplete), looked at in this order:
//   - none set (terminator empty, expected length 0, separator count 0):
//     any read pass completes the reply, with whatever had arrived;
//   - a terminator: complete when the text ends with it; the other rules
//     are not looked at;
//   - an expected length: complete at exactly that many characters;
//   - a separator count: complete when the text holds exactly that many
//     non-overlapping separators (more never complete).
//
// Transact: with the channel enabled (the default), opens the port with the
// stored name unless it is open, makes up to 3 attempts (write the command
// unless it is empty, read the reply), and closes the port unless hold-open
// is set.  Results: 0; 2 when the port cannot be opened, the write or the
// line fails, no complete reply came within the time-out, or the reply
// reached 4095 characters without completing (the read ends at once).  A
// disabled channel returns 0 with an empty reply and sends nothing.  The
// read blocks in the kernel while it waits; nothing spins.
//
// Open (0 when open already; 111 when the name is empty or the device
// cannot be opened exclusively), Close (0), GetDefaultDcb (1 when no name
// is set or the port cannot be opened; a closed port is opened for the call
// and closed again), SetDcb and the busy flag are those of CCommPort.  The
// channel's critical section serialises transactions within the process;
// callers take the cross-process guard VarneoMutex (CCommMutexLock) first.
#pragma once
#include <string>

#include "serial/CommPort.h"

class CCommChannel : public CCommPort {
 public:
  CCommChannel();
  ~CCommChannel() override;

  // 1 (the default): transactions reach the line; anything else: they
  // return 0 without traffic.
  void SetEnabled(int enabled);
  int GetEnabled() const;
  // Keep the port open between transactions (and after a failed one); the
  // port still closes with Close and when the module unloads.
  void SetHoldPortOpen(int holdOpen);
  int GetHoldPortOpen() const;

  // The 6.8 rule above.
  bool IsReplyComplete(const char* reply, int length) const override;

 private:
  int m_enabled = 1;
};

// The module's channel.
CCommChannel& TheCommChannel();
