#include <errno.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <termios.h>
#include <time.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <thread>

#include "PtyPeer.h"
#include "TestHome.h"
#include "plat/clock.h"
#include "plat/serial.h"
#include "plat/sync.h"
#include "serial/LineSettings.h"

namespace {

using namespace plat::serial;
using plat::BYTE;
using plat::DWORD;
using hubrix::sim::PtyPeer;
using hubrix::sim::Reply;
using Clock = std::chrono::steady_clock;

constexpr double kScale = 0.1;  // scaled ms -> real ms: / 10

long RealMsSince(Clock::time_point t) {
  return static_cast<long>(std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - t).count());
}

double ThreadCpuMs() {
  timespec ts;
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
  return ts.tv_sec * 1e3 + ts.tv_nsec / 1e6;
}

// The DCB the first-generation drivers apply: flags cleared with 0x37FE,
// then 0x4801 set.
DCB DriverDcb(const Port& port) {
  DCB d{};
  EXPECT_TRUE(port.GetState(d));
  d.BaudRate = 9600;
  d.ByteSize = 8;
  d.Parity = kNoParity;
  d.StopBits = kOneStopBit;
  d.Flags = (d.Flags & ~0x37FEu) | 0x4801u;
  d.XonLim = 0;
  d.XoffLim = 2048;
  d.XonChar = d.XoffChar = d.ErrorChar = d.EofChar = d.EvtChar = 0;
  return d;
}

class SerialPort : public ::testing::Test {
 protected:
  void SetUp() override {
    plat::SetTimeScale(kScale);
    ASSERT_TRUE(peer.Create("COM5"));
    ASSERT_TRUE(port.Open("COM5")) << strerror(LastError());
  }
  void TearDown() override { plat::SetTimeScale(0); }

  // Waits until the port has `n` bytes queued.
  bool Queued(DWORD n) {
    return hubrix::test::WaitFor([&] {
      CommStatus st{};
      return port.ClearError(nullptr, &st) && st.InQueue >= n;
    });
  }
  std::string ReadAll(DWORD size) {
    std::string out(size, '\0');
    DWORD got = 0;
    EXPECT_TRUE(port.Read(out.data(), size, &got));
    out.resize(got);
    return out;
  }

  PtyPeer peer;
  Port port;
};

TEST(SerialDcb, FlagBitsSitAtTheirOriginalPositions) {
  struct Case {
    DWORD bit;
    int position;
  } cases[] = {
      {kDcbBinary, 0},        {kDcbParity, 1},           {kDcbOutxCtsFlow, 2}, {kDcbOutxDsrFlow, 3},
      {kDcbDsrSensitivity, 6}, {kDcbTxContinueOnXoff, 7}, {kDcbOutX, 8},        {kDcbInX, 9},
      {kDcbErrorChar, 10},    {kDcbNull, 11},            {kDcbAbortOnError, 14},
  };
  for (const auto& c : cases) EXPECT_EQ(c.bit, 1u << c.position);
  EXPECT_EQ(kDcbDtrControlMask, 0x30u);
  EXPECT_EQ(kDcbRtsControlMask, 0x3000u);

  // The drivers' masks: 0x37FE clears everything but binary mode and abort
  // on error; 0x4801 sets binary mode, NUL discarding and abort on error.
  DCB d{};
  d.Flags = 0xFFFFFFFFu;
  d.Flags = (d.Flags & ~0x37FEu) | 0x4801u;
  EXPECT_TRUE(d.Flag(kDcbBinary));
  EXPECT_TRUE(d.Flag(kDcbNull));
  EXPECT_TRUE(d.Flag(kDcbAbortOnError));
  for (DWORD off : {kDcbParity, kDcbOutxCtsFlow, kDcbOutxDsrFlow, kDcbDsrSensitivity, kDcbTxContinueOnXoff,
                    kDcbOutX, kDcbInX, kDcbErrorChar})
    EXPECT_FALSE(d.Flag(off)) << off;
  EXPECT_EQ(d.DtrControl(), kDtrControlDisable);
  EXPECT_EQ(d.RtsControl(), kRtsControlDisable);
  d.SetDtrControl(kDtrControlHandshake);
  d.SetRtsControl(kRtsControlToggle);
  EXPECT_EQ(d.Flags & 0x3030u, 0x3020u);
}

TEST(SerialNames, ResolveToLinkDeviceOrPath) {
  const std::string ports = hubrix::test::CurrentHome() + "/ports";
  std::filesystem::create_directories(ports);
  ASSERT_EQ(symlink("/dev/null", (ports + "/COM3").c_str()), 0);
  struct Case {
    const char* name;
    std::string path;
  } cases[] = {
      {"COM3", ports + "/COM3"}, {"com3:", ports + "/COM3"}, {"\\\\.\\COM3", ports + "/COM3"},
      {"COM4", "/dev/ttyS3"},    {"COM1:", "/dev/ttyS0"},    {"/dev/pts/7", "/dev/pts/7"},
      {"LPT1", ""},              {"COM", ""},                {"COM0", ""},
      {"COMX", ""},              {"", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(ResolvePortName(c.name), c.path) << c.name;
}

TEST(SerialNames, OpenRefusesWhatIsNoPort) {
  Port p;
  EXPECT_FALSE(p.Open("LPT1"));
  EXPECT_EQ(LastError(), EINVAL);
  EXPECT_FALSE(p.Open("/dev/null"));  // not a terminal
  EXPECT_EQ(LastError(), ENOTTY);
  EXPECT_FALSE(p.Open("/nonexistent/tty"));
  EXPECT_EQ(LastError(), ENOENT);
  EXPECT_FALSE(p.IsOpen());
}

// The time-out table, on a pty whose peer paces its replies.  Times are
// scaled ms.  A lower bound is either one of the port's own deadlines or a
// pause of the peer, which starts after the clock does, so no scheduler
// delay can break it; an upper bound only has to tell a read that ended
// from one that waited for a later deadline, with seconds to spare.  Bytes
// that must not be part of the read are sent after it has ended, so a
// reader that wakes late cannot see them either.
TEST_F(SerialPort, TimeoutTable) {
  constexpr long kSpare = 30000;  // 3 s of real time
  struct Case {
    const char* what;
    Timeouts t;
    DWORD request;
    std::vector<Reply> before;  // sent as the read starts
    std::string after;          // sent once it has ended
    std::string expect;
    long minMs, maxMs;  // scaled
  } cases[] = {
      {"zero: waits for every byte", {0, 0, 0, 0, 0}, 5, {{"ab", 300}, {"cde", 300}}, "", "abcde", 600,
       600 + kSpare},
      {"total constant", {0, 0, 1000, 0, 0}, 10, {{"xyz", 100}}, "", "xyz", 1000, 1000 + kSpare},
      {"total multiplier per byte", {0, 100, 0, 0, 0}, 4, {}, "", "", 400, 400 + kSpare},
      {"multiplier and constant", {0, 100, 300, 0, 0}, 4, {{"k", 0}}, "", "k", 700, 700 + kSpare},
      // Silence longer than the interval before the first byte does not end the read.
      {"interval starts at the first byte", {1000, 0, 0, 0, 0}, 10, {{"abc", 3000}}, "def", "abc", 4000,
       4000 + kSpare},
      {"interval with a silent peer ends at the total", {100, 0, 800, 0, 0}, 10, {}, "", "", 800, 800 + kSpare},
      // 20 bytes at 8.3 ms each, well inside a 3000 ms interval.
      {"interval keeps a paced reply whole", {3000, 0, 0, 0, 0}, 40, {{std::string(20, 'p'), 0}}, "",
       std::string(20, 'p'), 3150, 3150 + kSpare},
      // Returns with the first byte, long before its 20 s total.
      {"first byte mode", {kMaxDword, kMaxDword, 20000, 0, 0}, 10, {{"q", 300}}, "r", "q", 300, 15000},
      {"first byte mode, silence", {kMaxDword, kMaxDword, 400, 0, 0}, 10, {}, "", "", 400, 400 + kSpare},
  };
  peer.SetBaud(1200);  // 8.3 ms of scaled time per byte
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    ASSERT_TRUE(port.Purge(kPurgeRxClear));
    ASSERT_TRUE(port.SetTimeouts(c.t));
    auto start = Clock::now();
    for (const auto& r : c.before) peer.Send(r.bytes, r.pauseMs);
    std::string got = ReadAll(c.request);
    long ms = RealMsSince(start);
    EXPECT_EQ(got, c.expect);
    EXPECT_GE(ms, static_cast<long>(c.minMs * kScale) - 1);
    EXPECT_LE(ms, static_cast<long>(c.maxMs * kScale));
    // What the peer sends after the read ended arrives whole.
    peer.Send(c.after);
    std::string all;
    for (const auto& r : c.before) all += r.bytes;
    all += c.after;
    ASSERT_TRUE(port.SetTimeouts({0, 0, 30000, 0, 0}));
    EXPECT_EQ(got + ReadAll(static_cast<DWORD>(all.size() - got.size())), all);
  }
}

TEST_F(SerialPort, ImmediateModeReturnsWhatIsQueued) {
  // No limits but the interval's "return at once": neither read waits.
  ASSERT_TRUE(port.SetTimeouts({kMaxDword, 0, 0, 0, 0}));
  EXPECT_EQ(ReadAll(10), "");
  peer.Send("xy");
  ASSERT_TRUE(Queued(2));
  EXPECT_EQ(ReadAll(10), "xy");
}

TEST_F(SerialPort, ReadStopsAtTheBufferEnd) {
  ASSERT_TRUE(port.SetTimeouts({0, 0, 500, 0, 0}));
  peer.Send("0123456789");
  ASSERT_TRUE(Queued(10));
  char buf[5] = {'#', '#', '#', '#', '#'};
  DWORD got = 0;
  ASSERT_TRUE(port.Read(buf, 4, &got));
  EXPECT_EQ(got, 4u);
  EXPECT_EQ(std::string(buf, 5), "0123#");
  EXPECT_EQ(ReadAll(20), "456789");
  EXPECT_FALSE(port.Read(nullptr, 4, &got));
  EXPECT_EQ(LastError(), EINVAL);
  EXPECT_TRUE(port.Read(nullptr, 0, &got));
  EXPECT_EQ(got, 0u);
}

TEST_F(SerialPort, PurgeAndQueueCounts) {
  CommStatus st{};
  DWORD errors = 99;
  ASSERT_TRUE(port.ClearError(&errors, &st));
  EXPECT_EQ(errors, 0u);
  EXPECT_EQ(st.InQueue, 0u);
  EXPECT_EQ(st.OutQueue, 0u);
  peer.Send("abcdef");
  ASSERT_TRUE(Queued(6));
  ASSERT_TRUE(port.ClearError(nullptr, &st));
  EXPECT_EQ(st.InQueue, 6u);
  ASSERT_TRUE(port.Purge(kPurgeRxClear | kPurgeTxClear | kPurgeRxAbort | kPurgeTxAbort));
  ASSERT_TRUE(port.ClearError(nullptr, &st));
  EXPECT_EQ(st.InQueue, 0u);
  ASSERT_TRUE(port.SetTimeouts({kMaxDword, 0, 0, 0, 0}));
  EXPECT_EQ(ReadAll(10), "");
  EXPECT_FALSE(port.Purge(0x10));
  EXPECT_EQ(LastError(), EINVAL);
}

TEST_F(SerialPort, QueueCountAddsWhatTheKernelHoldsToWhatIsBuffered) {
  // Part of the bytes sit in the port's buffer (after a part read), more
  // arrive in the kernel: the count has both, and NUL bytes the port
  // discards are never counted.
  struct Case {
    bool discard;
    std::string more;
    DWORD expect;
    std::string rest;
  } cases[] = {
      {false, "de", 4, "bcde"},
      {true, std::string("\0d\0\0e", 5), 4, "bcde"},
      {false, std::string("\0d", 2), 4, std::string("bc\0d", 4)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.discard);
    ASSERT_TRUE(port.Purge(kPurgeRxClear));
    DCB d = DriverDcb(port);
    d.SetFlag(kDcbNull, c.discard);
    ASSERT_TRUE(port.SetState(d));
    ASSERT_TRUE(port.SetTimeouts({0, 0, 500, 0, 0}));
    peer.Send("abc");
    ASSERT_TRUE(Queued(3));
    EXPECT_EQ(ReadAll(1), "a");
    peer.Send(c.more);
    ASSERT_TRUE(Queued(c.expect));
    CommStatus st{};
    ASSERT_TRUE(port.ClearError(nullptr, &st));
    EXPECT_EQ(st.InQueue, c.expect);  // never more: no discarded NUL counted
    EXPECT_EQ(ReadAll(static_cast<DWORD>(c.rest.size())), c.rest);
  }
}

// Read system calls this thread made so far (-1 when the kernel does not say).
long ThreadReadCalls() {
  FILE* f = std::fopen("/proc/thread-self/io", "r");
  if (f == nullptr) return -1;
  char key[64];
  long value = 0, reads = -1;
  while (std::fscanf(f, "%63s %ld", key, &value) == 2)
    if (std::strcmp(key, "syscr:") == 0) reads = value;
  std::fclose(f);
  return reads;
}

TEST_F(SerialPort, ByteByByteReaderReadsTheDeviceOncePerArrival) {
  // The reply readers ask for the queue count and read one byte at a time;
  // each byte must cost at most one read of the device (the buffer serves
  // the byte, nothing is read that fails).
  if (ThreadReadCalls() < 0) GTEST_SKIP() << "no per-thread read counts";
  ASSERT_TRUE(port.SetTimeouts({5, 20, 1000, 0, 0}));
  peer.SetBaud(9600);
  const std::string sent(300, 'r');
  peer.Send(sent);
  const long before = ThreadReadCalls();
  std::string got;
  auto start = Clock::now();
  while (got.size() < sent.size() && RealMsSince(start) < 10000) {
    CommStatus st{};
    ASSERT_TRUE(port.ClearError(nullptr, &st));
    if (st.InQueue == 0) continue;
    char c;
    DWORD n = 0;
    ASSERT_TRUE(port.Read(&c, 1, &n));
    got.append(&c, n);
  }
  const long reads = ThreadReadCalls() - before;
  EXPECT_EQ(got, sent);
  EXPECT_LE(reads, static_cast<long>(sent.size()) + 5) << reads << " reads for " << sent.size() << " bytes";
}

TEST_F(SerialPort, QueueCountLoopWaitsInTheKernel) {
  // A loop asking for the count until enough bytes are queued costs no CPU,
  // whether the queue is empty or holds part of what the loop waits for:
  // each ask that finds nothing new blocks in the kernel (1 ms and more).
  for (const char* queued : {"", "abc"}) {
    SCOPED_TRACE(queued);
    ASSERT_TRUE(port.Purge(kPurgeRxClear));
    peer.Send(queued);
    ASSERT_TRUE(Queued(static_cast<DWORD>(strlen(queued))));
    const double cpu0 = ThreadCpuMs();
    auto start = Clock::now();
    int asks = 0;
    while (RealMsSince(start) < 200) {
      CommStatus st{};
      ASSERT_TRUE(port.ClearError(nullptr, &st));
      ASSERT_EQ(st.InQueue, strlen(queued));
      ++asks;
    }
    const double cpu = ThreadCpuMs() - cpu0;
    EXPECT_LE(asks, 210);  // each ask that finds nothing waits at least 1 ms
    EXPECT_LT(cpu, 0.25 * 200) << asks << " asks";
  }
  // A byte that comes later is counted.
  peer.Send("d", 500);
  ASSERT_TRUE(Queued(4));
  // The first ask on an empty queue waits too (up to 1 ms).
  ASSERT_TRUE(port.Purge(kPurgeRxClear));
  auto start = Clock::now();
  CommStatus st{};
  ASSERT_TRUE(port.ClearError(nullptr, &st));
  const double waited = std::chrono::duration<double, std::milli>(Clock::now() - start).count();
  EXPECT_GE(waited, 0.9);
}

TEST_F(SerialPort, NulBytesDiscardedOnlyWhenAsked) {
  const std::string sent("a\0b\0\0c", 6);
  ASSERT_TRUE(port.SetTimeouts({0, 0, 300, 0, 0}));
  for (bool discard : {false, true}) {
    SCOPED_TRACE(discard);
    DCB d = DriverDcb(port);
    d.SetFlag(kDcbNull, discard);
    ASSERT_TRUE(port.SetState(d));
    peer.Send(sent);
    ASSERT_TRUE(Queued(discard ? 3 : 6));
    CommStatus st{};
    ASSERT_TRUE(port.ClearError(nullptr, &st));
    EXPECT_EQ(st.InQueue, discard ? 3u : 6u);
    EXPECT_EQ(ReadAll(6), discard ? std::string("abc") : sent);
  }
}

TEST_F(SerialPort, ControlBytesPassThroughUnchanged) {
  const std::string bytes("\x00\x0D\x0A\x11\x13\xFF\x0D", 7);
  DCB d = DriverDcb(port);
  d.SetFlag(kDcbNull, false);
  d.XonChar = 0x11;
  d.XoffChar = 0x13;
  ASSERT_TRUE(port.SetState(d));
  ASSERT_TRUE(port.SetTimeouts({0, 0, 1000, 0, 1000}));
  // Peer to port.
  peer.Send(bytes);
  EXPECT_EQ(ReadAll(7), bytes);
  // Port to peer.
  DWORD written = 0;
  ASSERT_TRUE(port.Write(bytes.data(), 7, &written));
  EXPECT_EQ(written, 7u);
  ASSERT_TRUE(peer.WaitReceivedCount(7));
  EXPECT_EQ(peer.Received(), bytes);
}

struct LineCase {
  BYTE size, parity, stop;
  bool ok;
  tcflag_t cflag;  // expected bits of CSIZE | PARENB | PARODD | CMSPAR | CSTOPB
};
const LineCase kLineCases[] = {
    {8, kNoParity, kOneStopBit, true, CS8},
    {7, kEvenParity, kOneStopBit, true, CS7 | PARENB},
    {7, kOddParity, kTwoStopBits, true, CS7 | PARENB | PARODD | CSTOPB},
    {6, kMarkParity, kOneStopBit, true, CS6 | PARENB | PARODD | CMSPAR},
    {8, kSpaceParity, kOneStopBit, true, CS8 | PARENB | CMSPAR},
    {5, kNoParity, kOne5StopBits, true, CS5 | CSTOPB},
    {5, kNoParity, kTwoStopBits, false, 0},
    {8, kNoParity, kOne5StopBits, false, 0},
    {4, kNoParity, kOneStopBit, false, 0},
    {9, kNoParity, kOneStopBit, false, 0},
    {8, 5, kOneStopBit, false, 0},
};

TEST(SerialLine, SettingsMapToTermios) {
  for (const auto& c : kLineCases) {
    SCOPED_TRACE(testing::Message() << int(c.size) << "/" << int(c.parity) << "/" << int(c.stop));
    DCB d{};
    d.BaudRate = 9600;
    d.Flags = kDcbBinary;
    d.ByteSize = c.size;
    d.Parity = c.parity;
    d.StopBits = c.stop;
    EXPECT_EQ(detail::Validate(d) == 0, c.ok);
    if (!c.ok) continue;
    termios tio{};
    tio.c_iflag = ICRNL | IXON;
    tio.c_oflag = OPOST | ONLCR;
    tio.c_lflag = ICANON | ECHO;
    detail::BuildTermios(d, tio);
    EXPECT_EQ(tio.c_cflag & (CSIZE | PARENB | PARODD | CMSPAR | CSTOPB), c.cflag);
    EXPECT_EQ(tio.c_oflag & OPOST, 0u);
    EXPECT_EQ(tio.c_iflag & (ICRNL | INLCR | IGNCR | IXON | IXOFF | INPCK), 0u);
    EXPECT_EQ(tio.c_lflag & (ICANON | ECHO | ISIG), 0u);
    EXPECT_EQ(tio.c_cflag & (CLOCAL | CREAD), tcflag_t(CLOCAL | CREAD));
  }
  // Parity checking and flow control only when asked, with their characters.
  DCB d{};
  d.BaudRate = 9600;
  d.ByteSize = 8;
  d.Flags = kDcbBinary | kDcbParity | kDcbOutX | kDcbInX | kDcbOutxCtsFlow;
  EXPECT_EQ(detail::Validate(d), EINVAL);  // XON and XOFF characters both 0
  d.XonChar = 0x11;
  d.XoffChar = 0x13;
  EXPECT_EQ(detail::Validate(d), 0);
  termios tio{};
  detail::BuildTermios(d, tio);
  EXPECT_EQ(tio.c_iflag & (IXON | IXOFF | INPCK), tcflag_t(IXON | IXOFF | INPCK));
  EXPECT_EQ(tio.c_cflag & CRTSCTS, tcflag_t(CRTSCTS));
  EXPECT_EQ(tio.c_cc[VSTART], 0x11);
  EXPECT_EQ(tio.c_cc[VSTOP], 0x13);
}

// A pseudo-terminal keeps 8 bits without parity whatever it is told; the
// port accepts what a line could do, refuses the rest and stays raw.
TEST_F(SerialPort, LineSettingsOnAPty) {
  int fd = ::open(peer.TerminalPath().c_str(), O_RDWR | O_NOCTTY);
  ASSERT_GE(fd, 0);
  for (const auto& c : kLineCases) {
    SCOPED_TRACE(testing::Message() << int(c.size) << "/" << int(c.parity) << "/" << int(c.stop));
    DCB before{};
    ASSERT_TRUE(port.GetState(before));
    DCB d = before;
    d.ByteSize = c.size;
    d.Parity = c.parity;
    d.StopBits = c.stop;
    EXPECT_EQ(port.SetState(d), c.ok);
    const int err = LastError();
    DCB after{};
    ASSERT_TRUE(port.GetState(after));
    EXPECT_EQ(after.DCBlength, 28u);
    if (!c.ok) {
      EXPECT_EQ(err, EINVAL);
      EXPECT_EQ(after.ByteSize, before.ByteSize);  // nothing changed
      continue;
    }
    EXPECT_EQ(after.ByteSize, c.size);
    EXPECT_EQ(after.Parity, c.parity);
    termios tio{};
    ASSERT_EQ(tcgetattr(fd, &tio), 0);
    EXPECT_EQ(tio.c_oflag & OPOST, 0u);
    EXPECT_EQ(tio.c_iflag & (ICRNL | INLCR | IGNCR | IXON | IXOFF), 0u);
    EXPECT_EQ(tio.c_lflag & (ICANON | ECHO), 0u);
  }
  ::close(fd);
}

TEST_F(SerialPort, BaudRatesStandardAndOther) {
  for (DWORD baud : {300u, 9600u, 14400u, 19200u, 56000u, 115200u}) {
    DCB d = DriverDcb(port);
    d.BaudRate = baud;
    ASSERT_TRUE(port.SetState(d)) << baud << ": " << strerror(LastError());
    DCB back{};
    ASSERT_TRUE(port.GetState(back));
    EXPECT_EQ(back.BaudRate, baud);
  }
  DCB d = DriverDcb(port);
  d.BaudRate = 0;
  EXPECT_FALSE(port.SetState(d));
}

TEST_F(SerialPort, ModemLinesAcceptedOnAPty) {
  for (DWORD f : {kSetDtr, kClrDtr, kSetRts, kClrRts, kSetBreak, kClrBreak})
    EXPECT_TRUE(port.EscapeFunction(f)) << f << ": " << strerror(LastError());
  EXPECT_FALSE(port.EscapeFunction(77));
  DCB d = DriverDcb(port);
  for (DWORD dtr : {kDtrControlDisable, kDtrControlEnable, kDtrControlHandshake}) {
    d.SetDtrControl(dtr);
    d.SetRtsControl(dtr);
    EXPECT_TRUE(port.SetState(d));
  }
  DWORD mask = 0;
  ASSERT_TRUE(port.SetEventMask(kEvRxChar));
  ASSERT_TRUE(port.GetEventMask(mask));
  EXPECT_EQ(mask, DWORD{kEvRxChar});
  EXPECT_TRUE(port.SetupQueues(2048, 2048));
  EXPECT_TRUE(port.WaitTransmitted(1000));
}

TEST_F(SerialPort, WriteTimeoutWhileOutputIsHeld) {
  ASSERT_TRUE(port.EscapeFunction(kSetXoff));  // output held as after an XOFF
  ASSERT_TRUE(port.SetTimeouts({0, 0, 0, 10, 300}));
  auto start = Clock::now();
  DWORD written = 99;
  ASSERT_TRUE(port.Write("hello", 5, &written));
  EXPECT_LT(written, 5u);
  EXPECT_GE(RealMsSince(start), static_cast<long>(350 * kScale) - 1);
  ASSERT_TRUE(port.EscapeFunction(kSetXon));
  ASSERT_TRUE(port.Write("hello", 5, &written));
  EXPECT_EQ(written, 5u);
  EXPECT_TRUE(peer.WaitReceived([](const std::string& r) { return r.find("hello") != std::string::npos; }));
}

TEST_F(SerialPort, ExclusiveOpenAlsoForRoot) {
  Port second;
  EXPECT_FALSE(second.Open("COM5"));
  EXPECT_EQ(LastError(), EBUSY);
  EXPECT_FALSE(second.Open(peer.TerminalPath()));  // the same device by its path
  EXPECT_EQ(LastError(), EBUSY);
  EXPECT_FALSE(port.Open("COM5"));  // already open
  ASSERT_TRUE(port.Close());
  EXPECT_TRUE(port.Close());  // closing twice is harmless
  EXPECT_TRUE(second.Open("com5:"));
  EXPECT_EQ(second.DevicePath(), hubrix::test::CurrentHome() + "/ports/COM5");
}

TEST_F(SerialPort, SharedProbeLeavesTheOwnerAlone) {
  peer.Send("kept");
  ASSERT_TRUE(Queued(4));
  Port probe;
  ASSERT_TRUE(probe.Open("COM5", true));
  ASSERT_TRUE(probe.Close());
  Port missing;
  EXPECT_FALSE(missing.Open("/nonexistent/tty", true));
  ASSERT_TRUE(port.SetTimeouts({0, 0, 1000, 0, 0}));
  EXPECT_EQ(ReadAll(4), "kept");  // not flushed by the probe
  Port other;
  EXPECT_FALSE(other.Open("COM5"));  // still exclusive for everyone else
}

TEST_F(SerialPort, HungUpPeerIsAnErrorNotASpin) {
  ASSERT_TRUE(port.SetTimeouts({0, 0, 0, 0, 0}));  // no limit at all
  std::atomic<bool> done{false};
  bool ok = true;
  int err = 0;
  double cpu = 0;
  std::thread reader([&] {
    const double c0 = ThreadCpuMs();
    char buf[8];
    DWORD got = 0;
    ok = port.Read(buf, sizeof buf, &got);
    err = LastError();
    cpu = ThreadCpuMs() - c0;
    done = true;
  });
  EXPECT_FALSE(hubrix::test::WaitFor([&] { return done.load(); }, 30));  // blocked
  peer.HangUp();
  EXPECT_TRUE(hubrix::test::WaitFor([&] { return done.load(); }, 5000));
  reader.join();
  EXPECT_FALSE(ok);
  EXPECT_EQ(err, EIO);
  EXPECT_LT(cpu, 100.0);
  // Every later call reports the same at once.
  auto start = Clock::now();
  CommStatus st{};
  EXPECT_FALSE(port.ClearError(nullptr, &st));
  EXPECT_EQ(LastError(), EIO);
  DWORD n = 0;
  EXPECT_FALSE(port.Write("x", 1, &n));
  EXPECT_EQ(LastError(), EIO);
  char c;
  EXPECT_FALSE(port.Read(&c, 1, &n));
  EXPECT_LT(RealMsSince(start), 5000);  // not waiting: these have no time limit
  // The peer comes back under the same name; a new open talks to it.
  ASSERT_TRUE(peer.Reopen());
  ASSERT_TRUE(port.Close());
  ASSERT_TRUE(port.Open("COM5"));
  ASSERT_TRUE(port.SetTimeouts({0, 0, 1000, 0, 0}));
  peer.Send("back");
  EXPECT_EQ(ReadAll(4), "back");
}

TEST_F(SerialPort, AsyncReadCompletesWithItsEvent) {
  plat::Event done(true, false);
  AsyncIo io(&done);
  char buf[4] = {};
  ASSERT_TRUE(port.ReadAsync(buf, 4, io));
  EXPECT_TRUE(io.Pending());
  DWORD n = 0;
  EXPECT_FALSE(io.GetResult(&n, false));
  EXPECT_EQ(LastError(), EINPROGRESS);
  EXPECT_FALSE(port.ReadAsync(buf, 4, io));  // one at a time
  EXPECT_EQ(LastError(), EBUSY);
  peer.Send("wxyz");
  EXPECT_EQ(done.Wait(50000), plat::kWaitObject0);
  ASSERT_TRUE(io.GetResult(&n, true));
  EXPECT_EQ(n, 4u);
  EXPECT_EQ(std::string(buf, 4), "wxyz");

  // Asynchronous write.
  AsyncIo wio;
  ASSERT_TRUE(port.WriteAsync("pong", 4, wio));
  ASSERT_TRUE(wio.GetResult(&n, true));
  EXPECT_EQ(n, 4u);
  EXPECT_TRUE(peer.WaitReceived([](const std::string& r) { return r == "pong"; }));
}

TEST_F(SerialPort, AsyncReadCancelledByCancelPurgeAndClose) {
  plat::Event done(false, false);  // auto-reset
  char buf[4];
  enum How { kCancelIo, kOwnCancel, kPurge, kClose };
  for (How how : {kCancelIo, kOwnCancel, kPurge, kClose}) {
    SCOPED_TRACE(how);
    AsyncIo io(&done);
    ASSERT_TRUE(port.ReadAsync(buf, 4, io));
    switch (how) {
      case kCancelIo: ASSERT_TRUE(port.CancelIo()); break;
      case kOwnCancel: ASSERT_TRUE(io.Cancel()); break;
      case kPurge: ASSERT_TRUE(port.Purge(kPurgeRxAbort)); break;
      case kClose: ASSERT_TRUE(port.Close()); break;
    }
    EXPECT_EQ(done.Wait(50000), plat::kWaitObject0);
    DWORD n = 7;
    EXPECT_FALSE(io.GetResult(&n, true));
    EXPECT_EQ(LastError(), ECANCELED);
    EXPECT_EQ(n, 0u);
  }
  EXPECT_FALSE(port.IsOpen());
}

TEST_F(SerialPort, CloseEndsABlockedRead) {
  std::atomic<bool> done{false};
  bool ok = true;
  std::thread reader([&] {
    char buf[8];
    DWORD got = 0;
    ok = port.Read(buf, sizeof buf, &got);
    done = true;
  });
  EXPECT_FALSE(hubrix::test::WaitFor([&] { return done.load(); }, 30));
  ASSERT_TRUE(port.Close());
  EXPECT_TRUE(hubrix::test::WaitFor([&] { return done.load(); }));
  reader.join();
  EXPECT_FALSE(ok);
}

TEST_F(SerialPort, OpenDropsWhatArrivedBefore) {
  ASSERT_TRUE(port.Close());
  peer.Send("stale");
  ASSERT_TRUE(peer.WaitIdle());
  ASSERT_TRUE(port.Open("COM5"));
  ASSERT_TRUE(port.SetTimeouts({kMaxDword, 0, 0, 0, 0}));
  EXPECT_EQ(ReadAll(10), "");
}

}  // namespace
