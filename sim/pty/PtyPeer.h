// The instrument side of a serial line, for driver tests and benchmarks.
//
// A PtyPeer owns a pseudo-terminal pair (its terminal side optionally
// linked as a port name, so a driver opens "COM3") or drives the library
// side of a virtual port.  It runs its own thread: every byte received is
// logged with its time and handed to the handler, which returns the reply
// pieces; replies go out paced at the baud rate (10 bits per byte, scaled
// time), each piece after its pause.  It can stay silent, echo every byte,
// turn replies into garbage, hang up and come back under the same name.
//
// Tests wait for conditions with deadlines (WaitReceived, WaitSent); the
// peer never needs a sleep to be observed.
#pragma once
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <optional>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "plat/sync.h"
#include "plat/vserial.h"

namespace hubrix::sim {

// One piece of a reply: sent after a pause (scaled ms) counted from the end
// of the previous piece (or from now).
struct Reply {
  std::string bytes;
  std::uint32_t pauseMs = 0;
};

class PtyPeer {
 public:
  using Clock = std::chrono::steady_clock;
  // Sees every byte received and not yet consumed; erases what it has
  // answered (or ignores) and returns the reply pieces (none: no reply yet).
  // Runs on the peer's thread; it may call Send.
  using Handler = std::function<std::vector<Reply>(std::string& pending)>;

  struct Entry {
    bool received;  // false: sent by the peer
    std::uint8_t byte;
    Clock::time_point at;
  };

  PtyPeer();
  ~PtyPeer();  // stops the thread and closes the line
  PtyPeer(const PtyPeer&) = delete;
  PtyPeer& operator=(const PtyPeer&) = delete;

  // Owns a new pair; with a port name its terminal side is linked as that
  // port.  Starts the thread.  False when no pair could be made.
  bool Create(std::string_view portName = {});
  // Drives the library side of an existing virtual port of this process.
  bool Attach(std::string_view virtualPort);

  // The device path of the terminal side ("" when attached or hung up).
  std::string TerminalPath() const;
  const std::string& PortName() const { return portName_; }

  void SetHandler(Handler handler);
  // A handler that answers each line ending with `terminator` (the line is
  // given without it); an empty answer sends nothing.
  static Handler LineHandler(char terminator, std::function<std::string(const std::string& line)> answer);
  // Replies every received chunk with `reply` (scripted single answer).
  static Handler FixedReply(std::vector<Reply> reply);

  // Pacing: 10 bits per byte at this rate in scaled time; 0 = no pacing.
  void SetBaud(std::uint32_t baud);
  // Receives and logs but never replies (the handler is not called).
  void SetSilent(bool silent);
  // Sends back every byte as it arrives (before any reply).
  void SetEcho(bool echo);
  // Every reply byte is replaced by garbage (same length, fixed sequence).
  void SetGarbage(bool garbage);

  // Sends bytes unsolicited after a pause.
  void Send(std::string bytes, std::uint32_t pauseMs = 0);

  // Closes the line: an open port on the terminal side sees a hang-up.
  // Replies not yet sent are dropped.
  void HangUp();
  // The same without waiting for it: for a handler that hangs up when a
  // command arrives (it runs on the peer's thread).  The line closes once
  // the handler has returned.
  void HangUpSoon();
  // After HangUp: a new pair under the same port name (owned peers only).
  bool Reopen();
  // Stops the thread and waits for it (the handler has returned and is not
  // called again); the line stays open until the peer goes.  For a model
  // whose handler reaches state that goes before its peer does (a derived
  // model's members): its destructor stops the line first.
  void Stop();

  // The log and its views.
  std::vector<Entry> Log() const;
  std::string Received() const;
  std::string Sent() const;
  void ClearLog();
  // Waits (real ms) until the bytes received so far satisfy `condition`.
  bool WaitReceived(const std::function<bool(const std::string&)>& condition, int timeoutMs = 5000) const;
  // Waits until `count` bytes have been received / sent.
  bool WaitReceivedCount(std::size_t count, int timeoutMs = 5000) const;
  bool WaitSentCount(std::size_t count, int timeoutMs = 5000) const;
  // Waits until every queued reply has gone out.
  bool WaitIdle(int timeoutMs = 5000) const;

 private:
  struct Piece {
    std::string bytes;
    std::uint32_t pauseMs;
    std::size_t offset = 0;
    bool started = false;
    Clock::time_point start{};
  };

  void Run(const std::atomic<bool>& stop);
  void CloseLine();
  void Wake();
  // Runs `fn` on the peer's thread and waits for it (at once when the
  // thread does not run).
  void OnThread(std::function<void()> fn);
  int LineFd() const;
  void Receive(const std::uint8_t* data, std::size_t n);
  void QueueLocked(std::string bytes, std::uint32_t pauseMs);
  // Sends what is due; returns the time the next byte is due (or none).
  std::optional<Clock::time_point> Transmit();

  std::string portName_;
  std::unique_ptr<plat::vserial::PtyPair> pair_;
  std::unique_ptr<plat::VspApi> vsp_;
  int wakeFd_ = -1;
  plat::Thread thread_;

  mutable std::mutex m_;
  mutable std::condition_variable changed_;
  Handler handler_;
  std::uint32_t baud_ = 9600;
  bool silent_ = false, echo_ = false, garbage_ = false;
  std::uint32_t garbageSeed_ = 0x2545F491u;
  std::deque<Piece> out_;
  Clock::time_point lineFreeAt_{};
  bool lineOpen_ = false;
  std::vector<Entry> log_;
  std::string received_, sent_;
  std::string pending_;  // received, not yet consumed by the handler (peer thread)
  std::deque<std::function<void()>> commands_;
  std::uint64_t commandsQueued_ = 0, commandsDone_ = 0;
};

}  // namespace hubrix::sim
