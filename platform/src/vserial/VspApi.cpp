/*
 * Offers virtual serial ports made of pseudo-terminal pairs. AddSerialPort creates the pair, a
 * link named after the port and a registry value, and enters the port in a table for the whole
 * process. Open then gives a Channel a duplicate of the master side, and Read and Write go through
 * that Channel. g_mutex guards the table, and each object's own mutex guards its channel. A port
 * must be closed before it can be deleted.
 */
#include <errno.h>
#include <fcntl.h>
#include <stdlib.h>
#include <termios.h>
#include <unistd.h>

#include <cstdio>
#include <map>
#include <mutex>

#include "plat/home.h"
#include "plat/registry.h"
#include "plat/serial.h"
#include "plat/vserial.h"
#include "serial/Channel.h"

namespace plat {
namespace {

constexpr const char* kSerialCommKey = "HARDWARE\\DEVICEMAP\\SERIALCOMM";
constexpr VSP_TIMEOUTS kDefaultTimeouts{50, 0, 100, 0, 0};

void MakeRaw(int fd) {
  termios tio{};
  if (tcgetattr(fd, &tio) != 0) return;
  cfmakeraw(&tio);
  tio.c_cflag |= CLOCAL | CREAD;
  tio.c_cc[VMIN] = 1;
  tio.c_cc[VTIME] = 0;
  tcsetattr(fd, TCSANOW, &tio);
}

// Points `link` at `target`, replacing what was there in one step.
bool Relink(const std::string& link, const std::string& target) {
  // symlink fails on an existing name, so a leftover temporary is removed first; the process id
  // keeps two processes from using the same one.
  std::string tmp = link + ".new" + std::to_string(getpid());
  unlink(tmp.c_str());
  if (symlink(target.c_str(), tmp.c_str()) != 0) return false;
  if (rename(tmp.c_str(), link.c_str()) != 0) {
    unlink(tmp.c_str());
    return false;
  }
  return true;
}

// The virtual ports of this process.
struct VirtualPort {
  std::unique_ptr<vserial::PtyPair> pair;
  bool open = false;  // by a library object
};
std::mutex g_mutex;
std::map<std::string, VirtualPort>& Ports() {
  static auto* ports = new std::map<std::string, VirtualPort>;
  return *ports;
}

}  // namespace

namespace vserial {

// An empty name makes a pair without a link; a name that cannot be normalized fails with EINVAL.
std::unique_ptr<PtyPair> PtyPair::Create(std::string_view portName) {
  std::string port;
  if (!portName.empty()) {
    port = serial::NormalizePortName(portName);
    if (port.empty()) {
      errno = EINVAL;
      return nullptr;
    }
  }
  int master = posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
  if (master < 0) return nullptr;
  char name[128];
  if (grantpt(master) != 0 || unlockpt(master) != 0 || ptsname_r(master, name, sizeof name) != 0) {
    // close may overwrite errno, and the caller needs the first cause.
    int err = errno;
    ::close(master);
    errno = err;
    return nullptr;
  }
  // Raw mode on both sides; the terminal side keeps its settings while the
  // pair lives, whoever opens and closes it.
  int slave = ::open(name, O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
  if (slave < 0) {
    int err = errno;
    ::close(master);
    errno = err;
    return nullptr;
  }
  MakeRaw(slave);
  ::close(slave);
  MakeRaw(master);
  fcntl(master, F_SETFL, fcntl(master, F_GETFL) | O_NONBLOCK);
  std::unique_ptr<PtyPair> pair(new PtyPair);
  pair->master_ = master;
  pair->terminal_ = name;
  pair->port_ = port;
  if (!port.empty()) {
    std::string link = HomeSubdir("ports") + "/" + port;
    // link_ is set only after the link exists, so on failure the destructor closes the master and
    // leaves the link path alone.
    if (!Relink(link, pair->terminal_)) return nullptr;
    pair->link_ = link;
  }
  return pair;
}

PtyPair::~PtyPair() {
  if (!link_.empty()) {
    char buf[256];
    ssize_t n = readlink(link_.c_str(), buf, sizeof buf - 1);
    // Another process may have pointed the same link at its own terminal since, so it is removed
    // only while it still names this one. readlink adds no terminating zero, hence the length.
    if (n > 0 && std::string(buf, static_cast<std::size_t>(n)) == terminal_) unlink(link_.c_str());
  }
  if (master_ >= 0) ::close(master_);
}

}  // namespace vserial

// ---------------------------------------------------------------------------

struct VspApi::Impl {
  std::mutex m;
  std::shared_ptr<serial::detail::Channel> channel;
  std::string port;

  // Callers work on a copy without holding m, so Close can run during a blocking Read, and the
  // channel object lives until that Read returns.
  std::shared_ptr<serial::detail::Channel> Get() {
    std::lock_guard lock(m);
    return channel;
  }
};

VspApi::VspApi() : impl_(std::make_unique<Impl>()) {}

VspApi::~VspApi() { Close(); }

int VspApi::Open(const char* port) {
  if (port == nullptr) return kVspErrInvalidParam;
  std::string name = serial::NormalizePortName(port);
  if (name.empty()) return kVspErrBadName;
  if (impl_->Get()) return kVspErrBusy;
  std::lock_guard g(g_mutex);
  auto it = Ports().find(name);
  if (it == Ports().end()) return kVspErrNotFound;
  if (it->second.open) return kVspErrBusy;
  // The pair keeps its own descriptor, so the port outlives this open and can be opened again. A
  // duplicate shares the file status flags, so the O_NONBLOCK set in Create applies here too;
  // close-on-exec is not shared and is asked for again.
  int fd = fcntl(it->second.pair->MasterFd(), F_DUPFD_CLOEXEC, 0);
  if (fd < 0) return kVspErrSystem;
  auto channel = std::make_shared<serial::detail::Channel>(fd, true);
  channel->SetRxCapacity(65536);
  channel->SetTimeouts({kDefaultTimeouts.ReadIntervalTimeout, kDefaultTimeouts.ReadTotalTimeoutMultiplier,
                        kDefaultTimeouts.ReadTotalTimeoutConstant, kDefaultTimeouts.WriteTotalTimeoutMultiplier,
                        kDefaultTimeouts.WriteTotalTimeoutConstant});
  // Set after the last failing return, so a failed Open leaves the port free.
  it->second.open = true;
  // The lock order is g_mutex, then m, so nothing may take g_mutex while it holds m. Close takes
  // them one after the other.
  std::lock_guard lock(impl_->m);
  impl_->channel = std::move(channel);
  impl_->port = name;
  return kVspOk;
}

int VspApi::Close() {
  std::shared_ptr<serial::detail::Channel> channel;
  std::string port;
  {
    // Taking channel and port out under the lock lets just one of two concurrent Close calls go
    // on; the other gets kVspErrNotOpen.
    std::lock_guard lock(impl_->m);
    channel = std::move(impl_->channel);
    impl_->channel.reset();
    port = std::move(impl_->port);
    impl_->port.clear();
  }
  if (!channel) return kVspErrNotOpen;
  channel->Close();
  std::lock_guard g(g_mutex);
  // Cleared after the channel is closed, so no other object gets the port before that.
  if (auto it = Ports().find(port); it != Ports().end()) it->second.open = false;
  return kVspOk;
}

int VspApi::SetTimeouts(const VSP_TIMEOUTS* t) {
  if (t == nullptr) return kVspErrInvalidParam;
  auto ch = impl_->Get();
  if (!ch) return kVspErrNotOpen;
  ch->SetTimeouts({t->ReadIntervalTimeout, t->ReadTotalTimeoutMultiplier, t->ReadTotalTimeoutConstant,
                   t->WriteTotalTimeoutMultiplier, t->WriteTotalTimeoutConstant});
  return kVspOk;
}

namespace {
int FromErrno(int err) {
  if (err == 0) return kVspOk;
  // A cancelled transfer looks to the caller like a port that is not open.
  if (err == ECANCELED) return kVspErrNotOpen;
  return kVspErrIo;
}
}  // namespace

int VspApi::Read(unsigned char* buffer, int size, unsigned long* count) {
  // Zeroed before the checks, so a rejected call also reports 0 bytes.
  if (count != nullptr) *count = 0;
  if (buffer == nullptr || count == nullptr || size < 0) return kVspErrInvalidParam;
  auto ch = impl_->Get();
  if (!ch) return kVspErrNotOpen;
  std::uint32_t got = 0;
  int err = ch->Read(buffer, static_cast<std::uint32_t>(size), &got, -1);
  *count = got;
  return FromErrno(err);
}

int VspApi::Write(const unsigned char* buffer, int size, unsigned long* count) {
  if (count != nullptr) *count = 0;
  if (buffer == nullptr || count == nullptr || size < 0) return kVspErrInvalidParam;
  auto ch = impl_->Get();
  if (!ch) return kVspErrNotOpen;
  std::uint32_t done = 0;
  int err = ch->Write(buffer, static_cast<std::uint32_t>(size), &done, -1);
  *count = done;
  return FromErrno(err);
}

// A malformed name is answered with 0 and kVspOk, not with kVspErrBadName.
int VspApi::IsVirtualPort(const char* port, int* isVirtual) {
  if (port == nullptr || isVirtual == nullptr) return kVspErrInvalidParam;
  std::string name = serial::NormalizePortName(port);
  std::lock_guard g(g_mutex);
  *isVirtual = !name.empty() && Ports().count(name) != 0 ? 1 : 0;
  return kVspOk;
}

int VspApi::AddSerialPort(const char* port) {
  if (port == nullptr) return kVspErrInvalidParam;
  std::string name = serial::NormalizePortName(port);
  if (name.empty()) return kVspErrBadName;
  std::lock_guard g(g_mutex);
  if (Ports().count(name) != 0) return kVspErrExists;
  auto pair = vserial::PtyPair::Create(name);
  if (!pair) return kVspErrSystem;
  reg::Key key;
  if (key.Create(reg::Root::LocalMachine, kSerialCommKey) != reg::kOk ||
      key.SetString(name, name) != reg::kOk)
    return kVspErrRegistry;  // the pair goes with its link
  // Entered last, so an earlier failure leaves the table as it was.
  Ports()[name].pair = std::move(pair);
  return kVspOk;
}

int VspApi::DeleteSerialPort(const char* port) {
  if (port == nullptr) return kVspErrInvalidParam;
  std::string name = serial::NormalizePortName(port);
  if (name.empty()) return kVspErrBadName;
  std::lock_guard g(g_mutex);
  auto it = Ports().find(name);
  if (it == Ports().end()) return kVspErrNotFound;
  if (it->second.open) return kVspErrBusy;
  Ports().erase(it);  // closes the pair and removes the link
  reg::Key key;
  if (key.Open(reg::Root::LocalMachine, kSerialCommKey, reg::kAllAccess) == reg::kOk) {
    // A missing key or value is no error. The port has already left the table here, so after
    // kVspErrRegistry a second call returns kVspErrNotFound.
    long r = key.DeleteValue(name);
    if (r != reg::kOk && r != reg::kErrNotFound) return kVspErrRegistry;
  }
  return kVspOk;
}

int VspApi::DllVersion(unsigned long* version) {
  if (version == nullptr) return kVspErrInvalidParam;
  *version = kVspDllVersion;
  return kVspOk;
}

int VspApi::DriverVersion(unsigned long* version) {
  if (version == nullptr) return kVspErrInvalidParam;
  *version = kVspDriverVersion;
  return kVspOk;
}

int VspApi::NativeHandle() const {
  std::lock_guard lock(impl_->m);
  if (!impl_->channel) return -1;
  return impl_->channel->NativeFd();
}

}  // namespace plat
