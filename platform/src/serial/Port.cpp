/*
 * Opens a serial device by COM name or absolute path and runs each port call on a Channel shared
 * through Port::Impl. A call takes its own reference with Get(), so a concurrent Close can detach
 * the channel without freeing it under a running transfer. Asynchronous transfers run the same
 * Channel calls on a worker thread and leave their result in AsyncIo::State. Errors are errno
 * values: Fail and Result store them per thread for LastError and turn them into the bool that
 * callers see.
 */
#include <errno.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <condition_variable>
#include <mutex>
#include <thread>
#include <vector>

#include "plat/home.h"
#include "plat/serial.h"
#include "plat/sync.h"
#include "serial/Channel.h"
#include "serial/LineSettings.h"

namespace plat::serial {
namespace detail {
bool SetCustomBaud(int fd, std::uint32_t baud);
// Gives 0 when the kernel refuses the request, so callers need a fallback rate.
std::uint32_t GetBaud(int fd);
}  // namespace detail

using detail::Channel;
using detail::Validate;

namespace {

// Per thread, so an error in one thread never overwrites what another is about to read. A worker's
// error therefore travels through AsyncIo::State and reaches the caller's slot in GetResult.
thread_local int t_lastError = 0;

bool Fail(int err) {
  t_lastError = err;
  return false;
}

// Also stores 0 on success, so LastError never shows a failure older than the last call that ended
// here.
bool Result(int err) {
  t_lastError = err;
  return err == 0;
}

// Pairs a plain rate with the termios constant that cfsetispeed and cfsetospeed expect.
struct Speed {
  std::uint32_t baud;
  speed_t code;
};
constexpr Speed kSpeeds[] = {
    {50, B50},         {75, B75},         {110, B110},       {134, B134},
    {150, B150},       {200, B200},       {300, B300},       {600, B600},
    {1200, B1200},     {1800, B1800},     {2400, B2400},     {4800, B4800},
    {9600, B9600},     {19200, B19200},   {38400, B38400},   {57600, B57600},
    {115200, B115200}, {230400, B230400}, {460800, B460800}, {921600, B921600},
};

// A null result is not an error: it sends ApplyLine down the custom-rate path, as with 250000,
// which has no entry in the table.
const Speed* FindSpeed(std::uint32_t baud) {
  for (const auto& s : kSpeeds)
    if (s.baud == baud) return &s;
  return nullptr;
}

void ModemLine(int fd, int bit, bool on) {
  // A pseudo-terminal has no modem lines; its refusal is not an error.
  ioctl(fd, on ? TIOCMBIS : TIOCMBIC, &bit);
}

// Whether a refused device request is one the device simply cannot honour.
bool Unsupported(int err) { return err == ENOTTY || err == EINVAL || err == ENOSYS || err == EOPNOTSUPP; }

// Builds the DCB a freshly opened port starts with. Size, parity, stop bits and speed come from
// the device; flow-control limits and characters are fixed defaults.
DCB StateFromLine(int fd) {
  DCB d{};
  d.DCBlength = sizeof(DCB);
  termios tio{};
  tcgetattr(fd, &tio);
  d.BaudRate = detail::GetBaud(fd);
  // Validate rejects a rate of 0, so an unreadable or zero speed is replaced before the block is
  // used.
  if (d.BaudRate == 0) d.BaudRate = 9600;
  switch (tio.c_cflag & CSIZE) {
    case CS5: d.ByteSize = 5; break;
    case CS6: d.ByteSize = 6; break;
    case CS7: d.ByteSize = 7; break;
    default: d.ByteSize = 8; break;
  }
  if ((tio.c_cflag & PARENB) == 0) d.Parity = kNoParity;
  else if (tio.c_cflag & CMSPAR) d.Parity = (tio.c_cflag & PARODD) ? kMarkParity : kSpaceParity;
  else d.Parity = (tio.c_cflag & PARODD) ? kOddParity : kEvenParity;
  // CSTOPB means one and a half stop bits with 5 data bits and two otherwise, the same pairing
  // Validate insists on. ByteSize must therefore be known before this line.
  d.StopBits = (tio.c_cflag & CSTOPB) ? (d.ByteSize == 5 ? kOne5StopBits : kTwoStopBits) : kOneStopBit;
  d.Flags = kDcbBinary;
  d.SetDtrControl(kDtrControlEnable);
  d.SetRtsControl(kRtsControlEnable);
  d.XonLim = 2048;
  d.XoffLim = 512;
  d.XonChar = 0x11;
  d.XoffChar = 0x13;
  return d;
}

bool IsPseudoTerminal(int fd) {
  struct stat st;
  // Unix98 pseudo-terminal slaves have majors 136 to 143.
  return fstat(fd, &st) == 0 && S_ISCHR(st.st_mode) && major(st.st_rdev) >= 136 && major(st.st_rdev) <= 143;
}

// Expects a DCB that passed Validate, because BuildTermios indexes its size table with ByteSize -
// 5. Returns 0 or an errno value.
int ApplyLine(int fd, const DCB& d) {
  termios tio{};
  // Starts from the present settings, so whatever BuildTermios leaves alone, the speed included,
  // stays as the line had it.
  if (tcgetattr(fd, &tio) != 0) return errno;
  detail::BuildTermios(d, tio);
  const Speed* sp = FindSpeed(d.BaudRate);
  if (sp != nullptr) {
    cfsetispeed(&tio, sp->code);
    cfsetospeed(&tio, sp->code);
  }
  if (tcsetattr(fd, TCSANOW, &tio) != 0) {
    // A pseudo-terminal keeps 8 bits without parity whatever is asked; it
    // has no line to frame, so the request is accepted as it is.
    if (!IsPseudoTerminal(fd)) return errno;
    // Only the framing is given up for the second try; raw mode, flow control and speed stay as
    // requested.
    tio.c_cflag &= ~(CSIZE | PARENB | PARODD | CMSPAR);
    tio.c_cflag |= CS8;
    if (tcsetattr(fd, TCSANOW, &tio) != 0) return errno;
  }
  // Must come after tcsetattr: SetCustomBaud reads the settings back from the device and changes
  // only the speed, so the framing just applied survives.
  if (sp == nullptr && !detail::SetCustomBaud(fd, d.BaudRate)) return EINVAL;
  // DTR and RTS follow their control modes.
  ModemLine(fd, TIOCM_DTR, d.DtrControl() != kDtrControlDisable);
  ModemLine(fd, TIOCM_RTS, d.RtsControl() == kRtsControlEnable || d.RtsControl() == kRtsControlHandshake);
  return 0;
}

}  // namespace

int LastError() { return t_lastError; }

// Reduces the accepted spellings to "COM" plus one to three digits without a leading zero, or ""
// if the name does not fit. For example "\\.\com10:" loses its prefix and colon and becomes
// "COM10", while "COM0" and "COM1000" are refused.
std::string NormalizePortName(std::string_view name) {
  if (name.size() >= 4 && (name.substr(0, 4) == "\\\\.\\" || name.substr(0, 4) == "//./"))
    name.remove_prefix(4);
  if (!name.empty() && name.back() == ':') name.remove_suffix(1);
  // Guarantees at least one character after "COM", which the digits[0] test below relies on.
  if (name.size() < 4) return "";
  for (int i = 0; i < 3; ++i)
    if (std::toupper(static_cast<unsigned char>(name[i])) != "COM"[i]) return "";
  std::string_view digits = name.substr(3);
  if (digits.size() > 3 || digits[0] == '0') return "";
  for (char c : digits)
    if (!std::isdigit(static_cast<unsigned char>(c))) return "";
  return "COM" + std::string(digits);
}

// Sets the thread's error itself, so Open can return false on an empty path without calling Fail.
// An absolute path passes through unchecked.
std::string ResolvePortName(std::string_view name) {
  t_lastError = 0;
  if (!name.empty() && name[0] == '/') return std::string(name);
  std::string port = NormalizePortName(name);
  if (port.empty()) {
    t_lastError = EINVAL;
    return "";
  }
  std::string link = HomeDir() + "/ports/" + port;
  struct stat st;
  // lstat looks at the link itself, so a link whose target is gone is still chosen and the open
  // fails, instead of falling back to a different device.
  if (lstat(link.c_str(), &st) == 0) return link;
  // COM names count from 1 and ttyS devices from 0: COM3 becomes /dev/ttyS2.
  return "/dev/ttyS" + std::to_string(std::stoi(port.substr(3)) - 1);
}

// ---------------------------------------------------------------------------
// Asynchronous transfers

struct AsyncIo::State {
  // The owning AsyncIo joins the worker before the state can go.
  explicit State(Event* e) : event(e) {}
  // Runs on the worker as its last step. The result is stored before the event is set, so a thread
  // woken by the event finds pending false and the values final.
  void Complete(int err, std::uint32_t n) {
    {
      std::lock_guard lock(m);
      pending = false;
      error = err;
      transferred = n;
    }
    cv.notify_all();
    if (event != nullptr) event->Set();
  }

  Event* event;
  detail::CancelFd cancel;
  std::mutex m;
  std::condition_variable cv;
  bool pending = false;
  // Lets CancelOps tell reads from writes when only one direction is to be aborted.
  bool isRead = false;
  int error = 0;
  std::uint32_t transferred = 0;
  std::thread worker;
};

AsyncIo::AsyncIo(Event* completion) : st_(std::make_shared<State>(completion)) {}

// Waits for the worker, so the destructor returns only once the transfer no longer touches the
// caller's buffer.
AsyncIo::~AsyncIo() {
  Cancel();
  if (st_->worker.joinable()) st_->worker.join();
}

bool AsyncIo::Pending() const {
  std::lock_guard lock(st_->m);
  return st_->pending;
}

// Only asks the transfer to stop. It stays pending until the worker calls Complete, so the buffer
// must be kept until GetResult or the destructor has waited.
bool AsyncIo::Cancel() {
  std::lock_guard lock(st_->m);
  if (!st_->pending) return false;
  st_->cancel.Signal();
  return true;
}

// Without `wait`, a running transfer gives EINPROGRESS. The byte count is also filled in when the
// transfer failed, so a partial count is not lost.
bool AsyncIo::GetResult(DWORD* transferred, bool wait) {
  std::unique_lock lock(st_->m);
  if (st_->pending && !wait) return Fail(EINPROGRESS);
  st_->cv.wait(lock, [&] { return !st_->pending; });
  if (transferred != nullptr) *transferred = st_->transferred;
  return Result(st_->error);
}

// ---------------------------------------------------------------------------
// The port

struct Port::Impl {
  // Guards the members below. CancelOps takes a State's mutex while holding this one, so never
  // lock this one while holding a State's mutex.
  mutable std::mutex m;
  std::shared_ptr<Channel> channel;
  std::string path;
  DCB dcb{};
  DWORD eventMask = 0;
  // Weak references, so the list does not keep a State alive after its AsyncIo and worker have let
  // go of it.
  std::vector<std::weak_ptr<AsyncIo::State>> ops;

  // Returns a copy taken under the lock; null means the port is closed.
  std::shared_ptr<Channel> Get() const {
    std::lock_guard lock(m);
    return channel;
  }
  // Cancels pending transfers: reads, writes or both.
  void CancelOps(bool reads, bool writes) {
    std::lock_guard lock(m);
    for (auto& w : ops) {
      auto st = w.lock();
      if (!st) continue;
      std::lock_guard sl(st->m);
      if (st->pending && ((st->isRead && reads) || (!st->isRead && writes))) st->cancel.Signal();
    }
  }
};

Port::Port() : impl_(std::make_shared<Impl>()) {}

Port::~Port() { Close(); }

// With `shared`, the line is taken as it is: no lock, no change of settings and no flush, so
// another user of the device is not disturbed.
bool Port::Open(std::string_view name, bool shared) {
  if (IsOpen()) return Fail(EBUSY);
  std::string path = ResolvePortName(name);
  if (path.empty()) return false;
  // O_NOCTTY keeps the device from becoming the controlling terminal, O_NONBLOCK keeps the open
  // from waiting for carrier, and O_CLOEXEC keeps the descriptor, and the flock tied to it, out of
  // executed programs.
  int fd = ::open(path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return Fail(errno);
  // The error arrives by value, read from errno before close() can change it.
  auto refuse = [&](int err) {
    ::close(fd);
    return Fail(err);
  };
  if (!isatty(fd)) return refuse(ENOTTY);
  DCB dcb = StateFromLine(fd);
  if (!shared) {
    // Exclusive access: TIOCEXCL does not stop root, an flock does.
    if (flock(fd, LOCK_EX | LOCK_NB) != 0) return refuse(errno == EWOULDBLOCK ? EBUSY : errno);
    if (Validate(dcb) != 0) {
      dcb.ByteSize = 8;
      dcb.StopBits = kOneStopBit;
    }
    if (int err = ApplyLine(fd, dcb); err != 0) return refuse(err);
    // A closed port receives nothing: what came before the open is dropped.
    tcflush(fd, TCIOFLUSH);
  }
  // The Channel owns the descriptor from here on, so `refuse` must not be used below this point.
  auto channel = std::make_shared<Channel>(fd, false);
  std::lock_guard lock(impl_->m);
  impl_->channel = std::move(channel);
  impl_->path = std::move(path);
  impl_->dcb = dcb;
  impl_->eventMask = 0;
  return Result(0);
}

bool Port::IsOpen() const { return impl_->Get() != nullptr; }

std::string Port::DevicePath() const {
  std::lock_guard lock(impl_->m);
  return impl_->path;
}

// Closing a closed port succeeds. The channel is detached under the lock, so new calls fail with
// EBADF at once.
bool Port::Close() {
  std::shared_ptr<Channel> channel;
  {
    std::lock_guard lock(impl_->m);
    channel = std::move(impl_->channel);
    impl_->channel.reset();
    impl_->path.clear();
  }
  if (!channel) return Result(0);
  // Takes the port's mutex itself, so it must stay outside the block above. It signals
  // asynchronous transfers; the channel's own Close then ends the remaining waits, synchronous
  // ones included.
  impl_->CancelOps(true, true);
  channel->Close();
  return Result(0);
}

// Answers from the stored block, not the device, so a pseudo-terminal set to 7 data bits still
// reports 7 although it runs with 8.
bool Port::GetState(DCB& dcb) const {
  std::lock_guard lock(impl_->m);
  if (!impl_->channel) return Fail(EBADF);
  dcb = impl_->dcb;
  return Result(0);
}

// The block is stored only after the line took it, so a refused request leaves GetState's answer
// unchanged.
bool Port::SetState(const DCB& dcb) {
  auto ch = impl_->Get();
  if (!ch) return Fail(EBADF);
  if (int err = Validate(dcb); err != 0) return Fail(err);
  int err = ch->WithFd([&](int fd) { return ApplyLine(fd, dcb); });
  if (err != 0) return Fail(err);
  ch->SetDiscardNul(dcb.Flag(kDcbNull));
  std::lock_guard lock(impl_->m);
  impl_->dcb = dcb;
  impl_->dcb.DCBlength = sizeof(DCB);
  return Result(0);
}

bool Port::GetTimeouts(Timeouts& t) const {
  auto ch = impl_->Get();
  if (!ch) return Fail(EBADF);
  t = ch->GetTimeouts();
  return Result(0);
}

bool Port::SetTimeouts(const Timeouts& t) {
  auto ch = impl_->Get();
  if (!ch) return Fail(EBADF);
  ch->SetTimeouts(t);
  return Result(0);
}

// Only the receive size has an effect.
bool Port::SetupQueues(DWORD inQueue, DWORD /*outQueue*/) {
  auto ch = impl_->Get();
  if (!ch) return Fail(EBADF);
  ch->SetRxCapacity(inQueue);
  return Result(0);
}

// The count is zeroed before any check, so a failed call never leaves an old value. A null buffer
// is accepted only with size 0.
bool Port::Read(void* buffer, DWORD size, DWORD* read) {
  DWORD dummy;
  if (read == nullptr) read = &dummy;
  *read = 0;
  auto ch = impl_->Get();
  if (!ch) return Fail(EBADF);
  if (buffer == nullptr && size > 0) return Fail(EINVAL);
  // -1 means no cancel descriptor: CancelIo and the purge abort flags do not reach this read, but
  // Close does.
  return Result(ch->Read(static_cast<std::uint8_t*>(buffer), size, read, -1));
}

bool Port::Write(const void* buffer, DWORD size, DWORD* written) {
  DWORD dummy;
  if (written == nullptr) written = &dummy;
  *written = 0;
  auto ch = impl_->Get();
  if (!ch) return Fail(EBADF);
  if (buffer == nullptr && size > 0) return Fail(EINVAL);
  return Result(ch->Write(static_cast<const std::uint8_t*>(buffer), size, written, -1));
}

namespace {

// Shared start of both directions. `op` runs on the worker with the channel, the cancel descriptor
// and a place for the count; the return value tells only whether the transfer started.
template <class Op>
bool StartAsync(Port::Impl& impl, AsyncIo::State& st, std::shared_ptr<AsyncIo::State> keep,
                bool isRead, Op op) {
  auto ch = impl.Get();
  if (!ch) return Fail(EBADF);
  {
    std::lock_guard lock(st.m);
    if (st.pending) return Fail(EBUSY);
  }
  // A finished transfer leaves its thread joinable, and assigning to a joinable std::thread would
  // terminate the program.
  if (st.worker.joinable()) st.worker.join();
  // A cancel that came just as the last transfer ended may still be signalled and would stop the
  // new one at once.
  st.cancel.Clear();
  {
    std::lock_guard lock(st.m);
    st.pending = true;
    st.isRead = isRead;
    st.error = 0;
    st.transferred = 0;
  }
  // Has to precede the thread: a quick transfer could otherwise set the event first and have its
  // completion wiped out.
  if (st.event != nullptr) st.event->Reset();
  {
    // Registered before the worker starts, so CancelOps can already find the transfer when it
    // begins.
    std::lock_guard lock(impl.m);
    std::erase_if(impl.ops, [](const auto& w) { return w.expired(); });
    impl.ops.push_back(keep);
  }
  // The captured references keep channel and State alive while the worker runs, even if the Port
  // is closed or destroyed meanwhile.
  st.worker = std::thread([ch, keep, op] {
    std::uint32_t n = 0;
    int err = op(*ch, keep->cancel.fd(), &n);
    keep->Complete(err, n);
  });
  return Result(0);
}

}  // namespace

// The buffer is passed on as a bare pointer, so the caller must keep it valid until the transfer
// has completed.
bool Port::ReadAsync(void* buffer, DWORD size, AsyncIo& io) {
  if (buffer == nullptr && size > 0) return Fail(EINVAL);
  auto* p = static_cast<std::uint8_t*>(buffer);
  return StartAsync(*impl_, *io.st_, io.st_, true, [p, size](Channel& ch, int cancel, std::uint32_t* n) {
    return ch.Read(p, size, n, cancel);
  });
}

bool Port::WriteAsync(const void* buffer, DWORD size, AsyncIo& io) {
  if (buffer == nullptr && size > 0) return Fail(EINVAL);
  auto* p = static_cast<const std::uint8_t*>(buffer);
  return StartAsync(*impl_, *io.st_, io.st_, false, [p, size](Channel& ch, int cancel, std::uint32_t* n) {
    return ch.Write(p, size, n, cancel);
  });
}

bool Port::CancelIo() {
  if (!IsOpen()) return Fail(EBADF);
  impl_->CancelOps(true, true);
  return Result(0);
}

// Unknown bits are refused before anything is touched. Aborts are signalled ahead of the clearing
// but not waited for; kPurgeRxAbort alone cancels pending reads and leaves received bytes queued.
bool Port::Purge(DWORD flags) {
  auto ch = impl_->Get();
  if (!ch) return Fail(EBADF);
  if (flags & ~DWORD{kPurgeTxAbort | kPurgeRxAbort | kPurgeTxClear | kPurgeRxClear}) return Fail(EINVAL);
  impl_->CancelOps((flags & kPurgeRxAbort) != 0, (flags & kPurgeTxAbort) != 0);
  int err = 0;
  if (flags & kPurgeRxClear) err = ch->PurgeRx();
  if (err == 0 && (flags & kPurgeTxClear)) err = ch->PurgeTx();
  return Result(err);
}

bool Port::ClearError(DWORD* errors, CommStatus* status) {
  if (errors != nullptr) *errors = 0;
  auto ch = impl_->Get();
  if (!ch) return Fail(EBADF);
  if (status == nullptr) {
    // Only the error state: still notice a hang-up.
    std::uint32_t in;
    return Result(ch->InQueue(&in, false));
  }
  *status = CommStatus{};
  std::uint32_t in = 0, out = 0;
  // Asking with `true` lets a polling loop sleep briefly in the kernel while the count stays the
  // same, so this call may block for some milliseconds.
  if (int err = ch->InQueue(&in, true); err != 0) return Fail(err);
  ch->OutQueue(&out);
  status->InQueue = in;
  status->OutQueue = out;
  return Result(0);
}

bool Port::EscapeFunction(DWORD function) {
  auto ch = impl_->Get();
  if (!ch) return Fail(EBADF);
  // WithFd holds off closing while the request runs, so the descriptor number cannot be reused
  // under it.
  int err = ch->WithFd([&](int fd) {
    int r = 0, bit = 0;
    switch (function) {
      case kSetDtr: bit = TIOCM_DTR; r = ioctl(fd, TIOCMBIS, &bit); break;
      case kClrDtr: bit = TIOCM_DTR; r = ioctl(fd, TIOCMBIC, &bit); break;
      case kSetRts: bit = TIOCM_RTS; r = ioctl(fd, TIOCMBIS, &bit); break;
      case kClrRts: bit = TIOCM_RTS; r = ioctl(fd, TIOCMBIC, &bit); break;
      case kSetBreak: r = ioctl(fd, TIOCSBRK); break;
      case kClrBreak: r = ioctl(fd, TIOCCBRK); break;
      case kSetXoff: r = tcflow(fd, TCOOFF); break;
      case kSetXon: r = tcflow(fd, TCOON); break;
      // Returns directly, so an unknown function is reported as EINVAL; the same code from the
      // device would count as unsupported and pass as success.
      default: return EINVAL;
    }
    if (r != 0 && !Unsupported(errno)) return errno;
    return 0;
  });
  return Result(err);
}

bool Port::WaitTransmitted(DWORD timeoutMs) {
  auto ch = impl_->Get();
  if (!ch) return Fail(EBADF);
  DWORD baud;
  {
    // The rate is copied so that the lock is free during the wait; holding it would block Close
    // and nearly every other call.
    std::lock_guard lock(impl_->m);
    baud = impl_->dcb.BaudRate;
  }
  return Result(ch->WaitTransmitted(timeoutMs, baud));
}

// The mask belongs to one opening: it can be set only while the port is open, and Open puts it
// back to 0.
bool Port::SetEventMask(DWORD mask) {
  std::lock_guard lock(impl_->m);
  if (!impl_->channel) return Fail(EBADF);
  impl_->eventMask = mask;
  return Result(0);
}

bool Port::GetEventMask(DWORD& mask) const {
  std::lock_guard lock(impl_->m);
  if (!impl_->channel) return Fail(EBADF);
  mask = impl_->eventMask;
  return Result(0);
}

}  // namespace plat::serial
