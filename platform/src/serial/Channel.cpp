#include "serial/Channel.h"

#include <errno.h>
#include <fcntl.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <iterator>

#include "plat/clock.h"

namespace plat::serial::detail {
namespace {

// While a reconnectable channel has nobody on its other side the kernel
// reports a hang-up at once, so those waits sleep in steps of this size.
constexpr auto kNoPeerStep = std::chrono::milliseconds(10);

timespec ToTimespec(Clock::duration d) {
  if (d < Clock::duration::zero()) d = Clock::duration::zero();
  auto ns = std::chrono::duration_cast<std::chrono::nanoseconds>(d).count();
  return timespec{static_cast<time_t>(ns / 1000000000), static_cast<long>(ns % 1000000000)};
}

void DrainEventFd(int fd) {
  std::uint64_t v;
  while (::read(fd, &v, sizeof v) > 0) {
  }
}

Deadline Earliest(const Deadline& a, const Deadline& b) {
  if (!a) return b;
  if (!b) return a;
  return std::min(*a, *b);
}

}  // namespace

Deadline DeadlineAfter(Clock::time_point from, std::uint64_t scaledMs) {
  if (scaledMs >= kInfinite) return std::nullopt;
  return from + std::chrono::milliseconds(RealMs(static_cast<std::uint32_t>(scaledMs)));
}

CancelFd::CancelFd() : fd_(eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC)) {}
CancelFd::~CancelFd() {
  if (fd_ >= 0) ::close(fd_);
}
void CancelFd::Signal() {
  std::uint64_t one = 1;
  [[maybe_unused]] ssize_t n = ::write(fd_, &one, sizeof one);
}
void CancelFd::Clear() { DrainEventFd(fd_); }

Channel::Channel(int fd, bool reconnectable)
    : fd_(fd), wakeFd_(eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC)), reconnectable_(reconnectable) {
  int fl = fcntl(fd_, F_GETFL);
  if (fl >= 0) fcntl(fd_, F_SETFL, fl | O_NONBLOCK);
}

Channel::~Channel() {
  Close();
  if (wakeFd_ >= 0) ::close(wakeFd_);
}

void Channel::Close() {
  {
    std::lock_guard lock(stateMutex_);
    if (closed_) return;
    closed_ = true;
  }
  std::uint64_t one = 1;
  [[maybe_unused]] ssize_t n = ::write(wakeFd_, &one, sizeof one);
  std::unique_lock lock(fdMutex_);  // every running call has left
  if (fd_ >= 0) ::close(fd_);
  fd_ = -1;
}

void Channel::SetTimeouts(const Timeouts& t) {
  std::lock_guard lock(stateMutex_);
  timeouts_ = t;
}

Timeouts Channel::GetTimeouts() const {
  std::lock_guard lock(stateMutex_);
  return timeouts_;
}

void Channel::SetDiscardNul(bool on) {
  std::lock_guard lock(stateMutex_);
  discardNul_ = on;
}

void Channel::SetRxCapacity(std::size_t bytes) {
  std::lock_guard lock(stateMutex_);
  rxCapacity_ = std::clamp<std::size_t>(bytes, 16, std::size_t{1} << 20);
}

Channel::Wait Channel::WaitFor(short events, const Deadline& deadline, int cancelFd) {
  pollfd fds[3];
  nfds_t n = 0;
  fds[n++] = {wakeFd_, POLLIN, 0};
  if (cancelFd >= 0) fds[n++] = {cancelFd, POLLIN, 0};
  const nfds_t dev = n;
  if (events != 0) fds[n++] = {fd_, events, 0};
  for (;;) {
    timespec ts{};
    timespec* tp = nullptr;
    if (deadline) {
      ts = ToTimespec(*deadline - Clock::now());
      tp = &ts;
    }
    int r = ppoll(fds, n, tp, nullptr);
    if (r < 0) {
      if (errno == EINTR) continue;
      return Wait::Cancelled;
    }
    if (fds[0].revents != 0 || (cancelFd >= 0 && fds[1].revents != 0)) return Wait::Cancelled;
    if (r == 0) return Wait::Timeout;
    if (events != 0 && fds[dev].revents != 0) return Wait::Ready;
  }
}

bool Channel::HungUpNow() {
  pollfd p{fd_, POLLIN, 0};
  return ::poll(&p, 1, 0) > 0 && (p.revents & (POLLHUP | POLLERR | POLLNVAL)) != 0;
}

int Channel::Fill(bool* arrived, std::uint32_t enough) {
  std::lock_guard lock(stateMutex_);
  if (closed_) return ECANCELED;
  if (hungUp_) return EIO;
  if (enough > 0 && Buffered() >= enough) return 0;  // the caller is served from the buffer
  if (head_ > 0 && head_ == rx_.size()) {
    rx_.clear();
    head_ = 0;
  } else if (head_ > 4096 && head_ * 2 > rx_.size()) {
    rx_.erase(rx_.begin(), rx_.begin() + static_cast<std::ptrdiff_t>(head_));
    head_ = 0;
  }
  std::uint8_t tmp[4096];
  for (;;) {
    std::size_t room = rxCapacity_ > Buffered() ? rxCapacity_ - Buffered() : 0;
    if (room == 0) return 0;
    const std::size_t want = std::min(room, sizeof tmp);
    ssize_t r = ::read(fd_, tmp, want);
    if (r > 0) {
      *arrived = true;
      if (discardNul_) {
        std::copy_if(tmp, tmp + r, std::back_inserter(rx_), [](std::uint8_t b) { return b != 0; });
      } else {
        rx_.insert(rx_.end(), tmp, tmp + r);
      }
      // A terminal read returns all it holds up to the size asked: a short
      // read leaves the kernel's queue empty, so asking again would only fail.
      if (static_cast<std::size_t>(r) < want) return 0;
      continue;
    }
    int err = r == 0 ? 0 : errno;
    if (err == EINTR) continue;
    if (err == EAGAIN) return 0;
    // 0 bytes from a terminal in non-canonical mode is either "nothing yet"
    // (a minimum of 0 bytes) or the end of a hung-up line.
    if (r == 0 && !HungUpNow()) return 0;
    if (r == 0 || err == EIO) {
      if (reconnectable_) return kNoPeer;
      hungUp_ = true;
      return EIO;
    }
    return err;
  }
}

std::uint32_t Channel::Take(std::uint8_t* out, std::uint32_t max) {
  std::lock_guard lock(stateMutex_);
  std::uint32_t n = std::min(max, Buffered());
  if (n > 0) std::memcpy(out, rx_.data() + head_, n);
  head_ += n;
  if (n > 0) lastCount_ = kUnknownCount;
  return n;
}

int Channel::Read(std::uint8_t* buffer, std::uint32_t size, std::uint32_t* got, int cancelFd) {
  *got = 0;
  std::lock_guard serial(readMutex_);
  std::shared_lock lock(fdMutex_);
  Timeouts t;
  {
    std::lock_guard s(stateMutex_);
    if (closed_) return ECANCELED;
    t = timeouts_;
  }
  if (size == 0) return 0;
  const auto start = Clock::now();
  const bool immediate = t.ReadIntervalTimeout == kMaxDword && t.ReadTotalTimeoutMultiplier == 0 &&
                         t.ReadTotalTimeoutConstant == 0;
  const bool firstByte = t.ReadIntervalTimeout == kMaxDword &&
                         t.ReadTotalTimeoutMultiplier == kMaxDword &&
                         t.ReadTotalTimeoutConstant != 0 && t.ReadTotalTimeoutConstant != kMaxDword;
  Deadline total;
  if (firstByte) {
    total = DeadlineAfter(start, t.ReadTotalTimeoutConstant);
  } else if (!immediate) {
    std::uint64_t ms = std::uint64_t{t.ReadTotalTimeoutMultiplier} * size + t.ReadTotalTimeoutConstant;
    if (ms != 0) total = DeadlineAfter(start, std::min<std::uint64_t>(ms, kInfinite - 1));
  }
  std::optional<Clock::duration> interval;
  if (t.ReadIntervalTimeout != 0 && t.ReadIntervalTimeout != kMaxDword)
    interval = std::chrono::milliseconds(RealMs(t.ReadIntervalTimeout));
  Clock::time_point lastByte = start;
  // The descriptor is read only when the buffer cannot serve the rest and
  // the kernel may hold something: at the start and after a wait that saw
  // bytes (or, with nobody on the other side, after each pause).
  bool tryRead = true;
  for (;;) {
    bool arrived = false;
    int err = tryRead ? Fill(&arrived, size - *got) : 0;
    std::uint32_t took = Take(buffer + *got, size - *got);
    *got += took;
    auto now = Clock::now();
    if (took > 0 || arrived) lastByte = now;
    if (*got == size) return 0;
    if (err != 0 && err != kNoPeer) return err;
    if (immediate || (firstByte && *got > 0)) return 0;
    Deadline deadline = total;
    if (interval && *got > 0) deadline = Earliest(deadline, lastByte + *interval);
    if (deadline && now >= *deadline) return 0;
    Wait w = err == kNoPeer ? WaitFor(0, Earliest(deadline, now + kNoPeerStep), cancelFd)
                            : WaitFor(POLLIN, deadline, cancelFd);
    if (w == Wait::Cancelled) return ECANCELED;
    tryRead = w == Wait::Ready || err == kNoPeer;
  }
}

int Channel::Write(const std::uint8_t* buffer, std::uint32_t size, std::uint32_t* done,
                   int cancelFd) {
  *done = 0;
  std::lock_guard serial(writeMutex_);
  std::shared_lock lock(fdMutex_);
  Timeouts t;
  {
    std::lock_guard s(stateMutex_);
    if (closed_) return ECANCELED;
    if (hungUp_) return EIO;
    t = timeouts_;
    if (size > 0) txEmpty_ = false;
  }
  Deadline deadline;
  std::uint64_t ms =
      std::uint64_t{t.WriteTotalTimeoutMultiplier} * size + t.WriteTotalTimeoutConstant;
  if (ms != 0) deadline = DeadlineAfter(Clock::now(), std::min<std::uint64_t>(ms, kInfinite - 1));
  while (*done < size) {
    ssize_t r = ::write(fd_, buffer + *done, size - *done);
    if (r > 0) {
      *done += static_cast<std::uint32_t>(r);
      continue;
    }
    int err = r == 0 ? EAGAIN : errno;
    if (err == EINTR) continue;
    if (err == EAGAIN) {
      if (deadline && Clock::now() >= *deadline) return 0;
      Wait w = WaitFor(POLLOUT, deadline, cancelFd);
      if (w == Wait::Cancelled) return ECANCELED;
      continue;
    }
    if (err == EIO && reconnectable_) {
      // Nobody has the terminal side open: the bytes go nowhere, as on a
      // line with nothing attached.
      *done = size;
      return 0;
    }
    if (err == EIO) {
      std::lock_guard s(stateMutex_);
      hungUp_ = true;
    }
    return err;
  }
  return 0;
}

int Channel::InQueue(std::uint32_t* count, bool waitForChange) {
  *count = 0;
  std::shared_lock lock(fdMutex_);
  std::uint32_t n;
  bool full, hungUp;
  std::chrono::milliseconds wait{0};
  {
    std::lock_guard s(stateMutex_);
    if (closed_) return ECANCELED;
    n = Buffered();
    full = Buffered() >= rxCapacity_;
    hungUp = hungUp_;
    if (waitForChange && (n == 0 || n == lastCount_)) {
      // Nothing new since the last ask: wait in the kernel for a byte, 1 ms
      // at first and longer while the queue stays as it is (a byte ends the
      // wait at once).
      // The longer steps are scaled time, so a shortened clock keeps the
      // callers' own deadline checks as frequent as the 1 ms step allows.
      wait = std::chrono::milliseconds(
          std::max<std::int64_t>(1, RealMs(1u << std::min(unchangedAsks_, 3))));
      ++unchangedAsks_;
    } else {
      unchangedAsks_ = 0;
    }
  }
  if (wait.count() > 0) {
    // A hang-up ends the wait too, and the read below reports it.
    Wait w = WaitFor(full ? 0 : POLLIN, Clock::now() + wait, -1);
    if (w == Wait::Cancelled) return ECANCELED;
    if (w == Wait::Timeout && !full) {  // nothing came: the count stands
      std::lock_guard s(stateMutex_);
      lastCount_ = n;
      *count = n;
      return 0;
    }
  } else if (waitForChange && n > 0 && !full && !hungUp) {
    // Bytes are buffered and the caller has not seen this count yet: read
    // only when the kernel holds more (asking it is cheaper than a read that
    // fails).
    int pending = 0;
    if (ioctl(fd_, TIOCINQ, &pending) == 0 && pending == 0) {
      std::lock_guard s(stateMutex_);
      n = Buffered();  // a purge may have emptied the buffer meanwhile
      lastCount_ = n;
      *count = n;
      return 0;
    }
  }
  bool arrived = false;
  int err = Fill(&arrived, 0);
  if (err == kNoPeer && wait.count() > 0) {
    // The other side is away and the kernel says so at once: still wait.
    if (WaitFor(0, Clock::now() + wait, -1) == Wait::Cancelled) return ECANCELED;
  } else if (err != 0 && err != kNoPeer) {
    return err;
  }
  std::lock_guard s(stateMutex_);
  n = Buffered();
  // The fill left the kernel's queue empty unless the buffer ran full.
  int pending = 0;
  if (n >= rxCapacity_ && ioctl(fd_, TIOCINQ, &pending) == 0 && pending > 0)
    n += static_cast<std::uint32_t>(pending);
  if (n != lastCount_) unchangedAsks_ = 0;
  lastCount_ = n;
  *count = n;
  return 0;
}

int Channel::OutPending(int fd) {
  {
    std::lock_guard s(stateMutex_);
    if (txEmpty_) return 0;
  }
  // Only this port's writes fill the output queue: once it is seen empty
  // while no write runs, it stays empty until the next write.
  std::unique_lock writing(writeMutex_, std::try_to_lock);
  int pending = 0;
  if (ioctl(fd, TIOCOUTQ, &pending) != 0 || pending < 0) pending = 0;
  if (pending == 0 && writing.owns_lock()) {
    std::lock_guard s(stateMutex_);
    txEmpty_ = true;
  }
  return pending;
}

int Channel::OutQueue(std::uint32_t* count) {
  *count = 0;
  return WithFd([&](int fd) {
    *count = static_cast<std::uint32_t>(OutPending(fd));
    return 0;
  });
}

int Channel::PurgeRx() {
  return WithFd([&](int fd) {
    tcflush(fd, TCIFLUSH);
    std::lock_guard s(stateMutex_);
    rx_.clear();
    head_ = 0;
    lastCount_ = kUnknownCount;
    return 0;
  });
}

int Channel::PurgeTx() {
  return WithFd([&](int fd) {
    // Only what the line has not taken yet is dropped.  A pseudo-terminal
    // hands every write on at once (its output queue reads 0), and a flush
    // there would drop what the other side has not read yet: bytes a real
    // line would already have sent.
    if (OutPending(fd) > 0) tcflush(fd, TCOFLUSH);
    return 0;
  });
}

int Channel::WaitTransmitted(std::uint32_t scaledMs, std::uint32_t baud) {
  std::shared_lock lock(fdMutex_);
  {
    std::lock_guard s(stateMutex_);
    if (closed_) return ECANCELED;
  }
  const Deadline deadline = DeadlineAfter(Clock::now(), scaledMs);
  for (;;) {
    const int pending = OutPending(fd_);
    if (pending == 0) return 0;
    auto now = Clock::now();
    if (deadline && now >= *deadline) return ETIMEDOUT;
    // Sleep about as long as the queued bytes take on the line (10 bits each).
    auto need = std::chrono::microseconds(std::uint64_t(pending) * 10'000'000 / std::max(baud, 1u));
    Clock::duration step = std::clamp<Clock::duration>(need, std::chrono::milliseconds(1),
                                                       std::chrono::milliseconds(100));
    if (WaitFor(0, Earliest(deadline, now + step), -1) == Wait::Cancelled) return ECANCELED;
  }
}

}  // namespace plat::serial::detail
