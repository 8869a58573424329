/*
 * Plays the device at the far end of a serial line, over a pseudo-terminal pair it creates or a
 * virtual port it attaches to. A worker thread in Run carries out queued commands, has Transmit
 * write the bytes that are due and hands what it reads to Receive, whose handler's replies go back
 * into out_. Other threads change settings, queue bytes and read the logs under m_, rouse the
 * worker through wakeFd_ and wait on changed_. While the worker runs, the line is closed and
 * reopened on that thread, so the descriptor does not vanish during a poll or read.
 */
#include "PtyPeer.h"

#include <errno.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>

#include "plat/clock.h"
#include "plat/serial.h"

namespace hubrix::sim {
namespace {

// While nobody has the terminal side open the kernel reports a hang-up at
// once; the peer then looks again after this long.
constexpr auto kNoPeerStep = std::chrono::milliseconds(5);

timespec ToTimespec(PtyPeer::Clock::duration d) {
  // A time already past becomes zero. ppoll refuses a negative timeout, and Run would take that
  // error as a reason to end.
  if (d < PtyPeer::Clock::duration::zero()) d = PtyPeer::Clock::duration::zero();
  auto ns = std::chrono::duration_cast<std::chrono::nanoseconds>(d).count();
  return timespec{static_cast<time_t>(ns / 1000000000), static_cast<long>(ns % 1000000000)};
}

}  // namespace

// Nonblocking, so that the loop in Run that empties it ends instead of waiting for the next
// wake-up.
PtyPeer::PtyPeer() : wakeFd_(eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC)) {}

PtyPeer::~PtyPeer() {
  // The thread has to be gone before the line and wakeFd_ are closed, since it polls both.
  Stop();
  pair_.reset();
  vsp_.reset();
  if (wakeFd_ >= 0) ::close(wakeFd_);
}

void PtyPeer::Stop() {
  thread_.RequestStop();
  // With nothing to send, the worker sleeps without a timeout; unless it is woken it would not see
  // the stop request and Join would hang.
  Wake();
  thread_.Join();
}

bool PtyPeer::Create(std::string_view portName) {
  if (thread_.Running()) return false;
  pair_ = plat::vserial::PtyPair::Create(portName);
  if (!pair_) return false;
  // Kept apart from the pair, because Reopen needs the name after CloseLine has dropped the pair.
  portName_ = pair_->PortName();
  return thread_.Start([this](const std::atomic<bool>& stop) { Run(stop); });
}

bool PtyPeer::Attach(std::string_view virtualPort) {
  if (thread_.Running()) return false;
  vsp_ = std::make_unique<plat::VspApi>();
  std::string name(virtualPort);
  if (vsp_->Open(name.c_str()) != plat::kVspOk) {
    vsp_.reset();
    return false;
  }
  portName_ = plat::serial::NormalizePortName(name);
  return thread_.Start([this](const std::atomic<bool>& stop) { Run(stop); });
}

std::string PtyPeer::TerminalPath() const {
  std::lock_guard lock(m_);
  return pair_ ? pair_->TerminalPath() : std::string();
}

void PtyPeer::SetHandler(Handler handler) {
  std::lock_guard lock(m_);
  handler_ = std::move(handler);
}

// Calls answer once for each complete line, without its terminator. With '\r' as terminator,
// "A\rB\rC" gives calls for "A" and "B", and "C" stays in pending until the rest arrives. An empty
// answer sends nothing.
PtyPeer::Handler PtyPeer::LineHandler(char terminator,
                                      std::function<std::string(const std::string& line)> answer) {
  return [terminator, answer = std::move(answer)](std::string& pending) {
    std::vector<Reply> replies;
    for (std::size_t pos; (pos = pending.find(terminator)) != std::string::npos;) {
      std::string reply = answer(pending.substr(0, pos));
      pending.erase(0, pos + 1);
      if (!reply.empty()) replies.push_back({std::move(reply), 0});
    }
    return replies;
  };
}

// Answers once for each chunk the worker reads, whatever is in it, and throws the input away.
PtyPeer::Handler PtyPeer::FixedReply(std::vector<Reply> reply) {
  return [reply = std::move(reply)](std::string& pending) {
    pending.clear();
    return reply;
  };
}

void PtyPeer::SetBaud(std::uint32_t baud) {
  std::lock_guard lock(m_);
  baud_ = baud;
}

void PtyPeer::SetSilent(bool silent) {
  std::lock_guard lock(m_);
  silent_ = silent;
}

void PtyPeer::SetEcho(bool echo) {
  std::lock_guard lock(m_);
  echo_ = echo;
}

void PtyPeer::SetGarbage(bool garbage) {
  std::lock_guard lock(m_);
  garbage_ = garbage;
}

// Returns as soon as the bytes are queued; WaitSentCount or WaitIdle tells when they have gone
// out.
void PtyPeer::Send(std::string bytes, std::uint32_t pauseMs) {
  {
    std::lock_guard lock(m_);
    QueueLocked(std::move(bytes), pauseMs);
  }
  Wake();
}

void PtyPeer::QueueLocked(std::string bytes, std::uint32_t pauseMs) {
  // An empty string with a pause is kept, as it delays whatever is queued after it.
  if (bytes.empty() && pauseMs == 0) return;
  out_.push_back(Piece{std::move(bytes), pauseMs});
}

void PtyPeer::HangUp() { OnThread([this] { CloseLine(); }); }

void PtyPeer::HangUpSoon() {
  {
    std::lock_guard lock(m_);
    commands_.push_back([this] { CloseLine(); });
    // Counted although nobody waits for it: OnThread's tickets match commandsDone_ only if every
    // queued command is counted.
    ++commandsQueued_;
  }
  Wake();
}

void PtyPeer::CloseLine() {
  std::lock_guard lock(m_);
  pair_.reset();
  if (vsp_) vsp_->Close();
  // What was not sent yet is lost with the line; the notification below lets WaitIdle see the
  // empty queue.
  out_.clear();
  changed_.notify_all();
}

bool PtyPeer::Reopen() {
  bool ok = false;
  OnThread([this, &ok] {
    if (vsp_) return;  // an attached port belongs to its library
    auto pair = plat::vserial::PtyPair::Create(portName_);
    std::lock_guard lock(m_);
    pair_ = std::move(pair);
    ok = pair_ != nullptr;
  });
  return ok;
}

std::vector<PtyPeer::Entry> PtyPeer::Log() const {
  std::lock_guard lock(m_);
  return log_;
}

std::string PtyPeer::Received() const {
  std::lock_guard lock(m_);
  return received_;
}

std::string PtyPeer::Sent() const {
  std::lock_guard lock(m_);
  return sent_;
}

void PtyPeer::ClearLog() {
  std::lock_guard lock(m_);
  log_.clear();
  received_.clear();
  sent_.clear();
}

bool PtyPeer::WaitReceived(const std::function<bool(const std::string&)>& condition, int timeoutMs) const {
  std::unique_lock lock(m_);
  return changed_.wait_for(lock, std::chrono::milliseconds(timeoutMs), [&] { return condition(received_); });
}

bool PtyPeer::WaitReceivedCount(std::size_t count, int timeoutMs) const {
  return WaitReceived([count](const std::string& r) { return r.size() >= count; }, timeoutMs);
}

bool PtyPeer::WaitSentCount(std::size_t count, int timeoutMs) const {
  std::unique_lock lock(m_);
  return changed_.wait_for(lock, std::chrono::milliseconds(timeoutMs), [&] { return sent_.size() >= count; });
}

bool PtyPeer::WaitIdle(int timeoutMs) const {
  std::unique_lock lock(m_);
  return changed_.wait_for(lock, std::chrono::milliseconds(timeoutMs), [&] { return out_.empty(); });
}

void PtyPeer::Wake() {
  std::uint64_t one = 1;
  [[maybe_unused]] ssize_t n = ::write(wakeFd_, &one, sizeof one);
}

// Runs fn on the worker and waits until it is done, or runs it right here when there is no worker.
// fn is called without m_ held and may lock it. Calling this from the worker itself, for instance
// in a handler, would wait for a command that only the worker can run.
void PtyPeer::OnThread(std::function<void()> fn) {
  if (!thread_.Running()) {
    fn();
    return;
  }
  std::unique_lock lock(m_);
  commands_.push_back(std::move(fn));
  const std::uint64_t ticket = ++commandsQueued_;
  lock.unlock();
  Wake();
  lock.lock();
  changed_.wait(lock, [&] { return commandsDone_ >= ticket || !thread_.Running(); });
}

int PtyPeer::LineFd() const {
  if (pair_) return pair_->MasterFd();
  if (vsp_) return vsp_->NativeHandle();
  return -1;
}

void PtyPeer::Receive(const std::uint8_t* data, std::size_t n) {
  Handler handler;
  {
    std::lock_guard lock(m_);
    const auto now = Clock::now();
    for (std::size_t i = 0; i < n; ++i) log_.push_back({true, data[i], now});
    received_.append(reinterpret_cast<const char*>(data), n);
    // Queued before the handler is asked, so the echo goes out ahead of the reply. Neither
    // SetSilent nor SetGarbage affects it.
    if (echo_) QueueLocked(std::string(reinterpret_cast<const char*>(data), n), 0);
    if (!silent_) handler = handler_;
    changed_.notify_all();
  }
  pending_.append(reinterpret_cast<const char*>(data), n);
  if (!handler) {
    // Without a handler, or while silent, input is dropped, so it is not answered later when a
    // handler is back.
    pending_.clear();
    return;
  }
  // Called without m_ held, so a handler may use Send or the setters. pending_ needs no lock, as
  // only the worker gets here.
  std::vector<Reply> replies = handler(pending_);
  std::lock_guard lock(m_);
  for (auto& r : replies) {
    if (garbage_) {
      for (char& c : r.bytes) {
        // A simple generator replaces each byte but keeps the reply's length and pause. The seed
        // carries on from one reply to the next, so a run can be repeated.
        garbageSeed_ = garbageSeed_ * 1103515245u + 12345u;
        c = static_cast<char>(garbageSeed_ >> 16);
      }
    }
    QueueLocked(std::move(r.bytes), r.pauseMs);
  }
}

// Writes what is due by now and returns when to come back, or nothing when the queue is empty.
std::optional<PtyPeer::Clock::time_point> PtyPeer::Transmit() {
  std::lock_guard lock(m_);
  const int fd = LineFd();
  // Ten bit times per byte, for start bit, eight data bits and stop bit: at 9600 baud about 1042
  // microseconds, before scaling. Baud 0 means no pacing.
  const double byteUs = baud_ == 0 ? 0.0 : 10.0 * 1e6 / baud_ * plat::TimeScale();
  auto byteTime = [&](std::size_t k) {
    return std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double, std::micro>(byteUs * k));
  };
  while (!out_.empty()) {
    Piece& p = out_.front();
    auto now = Clock::now();
    if (!p.started) {
      p.started = true;
      // The pause counts from the moment the line is free, not from when the piece was queued.
      p.start = std::max(now, lineFreeAt_) + std::chrono::milliseconds(plat::RealMs(p.pauseMs));
    }
    if (now < p.start) return p.start;
    std::size_t due = p.bytes.size();
    if (byteUs > 0) {
      auto elapsed = std::chrono::duration<double, std::micro>(now - p.start).count();
      // The first byte is due at once, hence the + 1. At 9600 baud, 2100 microseconds after the
      // start, 2 + 1 = 3 bytes are due.
      due = std::min(due, static_cast<std::size_t>(elapsed / byteUs) + 1);
    }
    if (due > p.offset) {
      std::size_t want = due - p.offset;
      ssize_t r = fd < 0 ? -1 : ::write(fd, p.bytes.data() + p.offset, want);
      if (r > 0) {
        for (ssize_t i = 0; i < r; ++i)
          log_.push_back({false, static_cast<std::uint8_t>(p.bytes[p.offset + i]), now});
        sent_.append(p.bytes, p.offset, static_cast<std::size_t>(r));
        p.offset += static_cast<std::size_t>(r);
        changed_.notify_all();
      } else if (r < 0 && errno == EAGAIN) {
        return now + std::chrono::milliseconds(1);  // the line is full: try again shortly
      } else {
        // These bytes enter neither log_ nor sent_, but they count as done, so the queue keeps
        // moving at line speed.
        p.offset += want;  // nobody listening: the bytes go nowhere
      }
      lineFreeAt_ = p.start + byteTime(p.offset);
    }
    if (p.offset < p.bytes.size()) return p.start + byteTime(p.offset);
    out_.pop_front();
    changed_.notify_all();
  }
  return std::nullopt;
}

void PtyPeer::Run(const std::atomic<bool>& stop) {
  std::uint8_t buf[4096];
  Clock::time_point noPeerUntil{};
  while (!stop.load()) {
    // Commands from other threads.
    for (;;) {
      std::function<void()> fn;
      {
        std::lock_guard lock(m_);
        if (commands_.empty()) break;
        fn = std::move(commands_.front());
        commands_.pop_front();
      }
      // Run without the lock, since commands such as CloseLine take m_ themselves.
      fn();
      std::lock_guard lock(m_);
      ++commandsDone_;
      changed_.notify_all();
    }
    std::optional<Clock::time_point> next = Transmit();
    int fd;
    {
      std::lock_guard lock(m_);
      // Fetched anew in each round, because a command may have closed or replaced the line.
      fd = LineFd();
    }
    const auto now = Clock::now();
    const bool watchLine = fd >= 0 && now >= noPeerUntil;
    // During the hold-off after a hang-up the line is left out of the poll, which would otherwise
    // return at once again and again. The timeout is cut so that the line is looked at again when
    // the hold-off ends.
    if (!watchLine && fd >= 0) next = next ? std::min(*next, noPeerUntil) : noPeerUntil;
    pollfd fds[2] = {{wakeFd_, POLLIN, 0}, {fd, POLLIN, 0}};
    timespec ts{};
    if (next) ts = ToTimespec(*next - now);
    int r = ppoll(fds, watchLine ? 2 : 1, next ? &ts : nullptr, nullptr);
    if (r < 0 && errno != EINTR) break;
    // A timeout means that bytes are due or the hold-off is over; the next round deals with
    // either.
    if (r <= 0) continue;
    if (fds[0].revents != 0) {
      std::uint64_t v;
      while (::read(wakeFd_, &v, sizeof v) > 0) {
      }
    }
    if (!watchLine || fds[1].revents == 0) continue;
    bool gotData = false;
    for (;;) {
      ssize_t n = ::read(fd, buf, sizeof buf);
      if (n <= 0) break;
      gotData = true;
      Receive(buf, static_cast<std::size_t>(n));
    }
    // Data that arrived together with a hang-up is taken first; only a hang-up without data starts
    // the hold-off.
    if (!gotData && (fds[1].revents & (POLLHUP | POLLERR)) != 0) noPeerUntil = Clock::now() + kNoPeerStep;
  }
  std::lock_guard lock(m_);
  // Lets waiting threads test their conditions once more, now that the worker will do nothing
  // further.
  changed_.notify_all();
}

}  // namespace hubrix::sim
