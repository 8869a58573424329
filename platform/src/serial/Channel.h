// The byte channel under a serial port and a virtual port's library side:
// a non-blocking descriptor read and written under the five time-outs, with
// a bounded receive buffer (NUL discarding happens on the way in, so queue
// counts are exact), and a wake descriptor so that closing ends every wait.
//
// Every wait blocks in ppoll() with its deadline.  Results are errno values
// (0 = success).
#pragma once
#include <chrono>
#include <cstdint>
#include <mutex>
#include <optional>
#include <shared_mutex>
#include <vector>

#include "plat/serial.h"

namespace plat::serial::detail {

using Clock = std::chrono::steady_clock;
using Deadline = std::optional<Clock::time_point>;

// A deadline `ms` of scaled time from `from` (none for kInfinite).
Deadline DeadlineAfter(Clock::time_point from, std::uint64_t scaledMs);

// An eventfd used to cancel one transfer.
class CancelFd {
 public:
  CancelFd();
  ~CancelFd();
  CancelFd(const CancelFd&) = delete;
  CancelFd& operator=(const CancelFd&) = delete;
  int fd() const { return fd_; }
  void Signal();
  void Clear();

 private:
  int fd_ = -1;
};

class Channel {
 public:
  // Takes ownership of `fd` (made non-blocking).  A `reconnectable` channel
  // is the master side of a pseudo-terminal whose terminal side may be
  // closed and reopened: while nobody has it open, reads wait (in bounded
  // kernel waits) and time out with 0 bytes, and writes are dropped.
  Channel(int fd, bool reconnectable);
  ~Channel();
  Channel(const Channel&) = delete;
  Channel& operator=(const Channel&) = delete;

  // Wakes every wait (ECANCELED), waits for running calls to leave and
  // closes the descriptor.  Idempotent.
  void Close();

  void SetTimeouts(const Timeouts& t);
  Timeouts GetTimeouts() const;
  void SetDiscardNul(bool on);
  void SetRxCapacity(std::size_t bytes);

  int Read(std::uint8_t* buffer, std::uint32_t size, std::uint32_t* got, int cancelFd);
  int Write(const std::uint8_t* buffer, std::uint32_t size, std::uint32_t* done, int cancelFd);
  // Bytes received and not read.  With `waitForChange`, when nothing came
  // since the last count (an empty queue included) the call first waits in
  // the kernel for a byte: 1 ms, then 2, 4 and at most 8 ms of scaled time
  // (never under 1 ms) while the count stays the same, so a loop that asks
  // until enough bytes are queued costs no CPU; a byte ends the wait at once.
  int InQueue(std::uint32_t* count, bool waitForChange);
  int OutQueue(std::uint32_t* count);
  int PurgeRx();
  int PurgeTx();
  // Waits until the output queue is empty (ETIMEDOUT at the deadline).
  int WaitTransmitted(std::uint32_t scaledMs, std::uint32_t baud);

  // The descriptor while open, else -1.
  int NativeFd() const {
    std::lock_guard s(stateMutex_);
    return closed_ ? -1 : fd_;
  }

  // Runs `fn(fd)` while the channel is open; EBADF when closed.
  template <class Fn>
  int WithFd(Fn&& fn) {
    std::shared_lock lock(fdMutex_);
    if (closed_) return EBADF;
    return fn(fd_);
  }

 private:
  enum class Wait { Ready, Timeout, Cancelled };
  // Waits for `events` on the descriptor (none: only for the deadline).
  Wait WaitFor(short events, const Deadline& deadline, int cancelFd);
  // Moves what the kernel holds into the receive buffer, unless the buffer
  // already holds `enough` bytes (0: always read); EIO on a hang-up, kNoPeer
  // when a reconnectable channel's other side is closed.
  int Fill(bool* arrived, std::uint32_t enough);
  // Bytes in the output queue; no device request once the queue is known
  // to be empty.
  int OutPending(int fd);
  std::uint32_t Take(std::uint8_t* out, std::uint32_t max);
  std::uint32_t Buffered() const { return static_cast<std::uint32_t>(rx_.size() - head_); }
  bool HungUpNow();

  static constexpr int kNoPeer = -1;
  static constexpr std::uint32_t kUnknownCount = 0xFFFFFFFFu;

  int fd_;
  int wakeFd_;
  const bool reconnectable_;
  std::shared_mutex fdMutex_;  // shared by calls, exclusive to close
  std::mutex readMutex_, writeMutex_;
  mutable std::mutex stateMutex_;  // guards everything below
  bool closed_ = false;
  bool hungUp_ = false;
  bool discardNul_ = false;
  Timeouts timeouts_{};
  std::vector<std::uint8_t> rx_;
  std::size_t head_ = 0;
  std::size_t rxCapacity_ = 8192;
  bool txEmpty_ = false;  // the output queue was seen empty and nothing was written since
  std::uint32_t lastCount_ = kUnknownCount;  // the count the last InQueue reported
  int unchangedAsks_ = 0;
};

}  // namespace plat::serial::detail
