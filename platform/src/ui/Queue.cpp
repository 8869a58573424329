// Per-thread message queues, timers, closures posted across threads, the
// message loops and the user-interface thread.
#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <map>
#include <mutex>
#include <thread>

#include "ui/UiInternal.h"

namespace plat::ui {
namespace {

using SteadyClock = std::chrono::steady_clock;

struct TimerEntry {
  WindowHandle window;
  std::uintptr_t id;
  std::uint32_t period;
  SteadyClock::time_point due;
};

// m guards everything but id, which is set before the queue is published. Whoever adds work that
// WaitWork looks for must notify cv, or the owner may sleep on.
struct ThreadQueue {
  QueueId id = 0;
  std::mutex m;
  std::condition_variable cv;
  std::deque<Msg> msgs;
  std::vector<TimerEntry> timers;
  // A counter, not a flag: a loop reads it before it looks for work and hands the value to
  // WaitWork, so a wake that lands in between is still noticed.
  std::uint64_t wake = 0;
  bool quit = false;
  int quitCode = 0;
};

std::mutex g_queuesMutex;
std::map<QueueId, std::shared_ptr<ThreadQueue>> g_queues;
// Starts at 1 so that 0 can mean no queue. Ids count upwards and are not handed out again, so a
// stale one finds nothing instead of another thread's queue.
std::atomic<QueueId> g_nextQueue{1};

struct QueueHolder {
  std::shared_ptr<ThreadQueue> q;
  ~QueueHolder() {
    if (!q) return;
    {
      std::lock_guard<std::mutex> g(g_queuesMutex);
      g_queues.erase(q->id);
    }
    // Closures never run are dropped here; calls waiting for them learn so.
    std::deque<Msg> left;
    {
      std::lock_guard<std::mutex> g(q->m);
      // Swapped out so that the closures are destroyed after q->m is released; their destructors
      // can run other code, such as CallGuard ending a wait.
      left.swap(q->msgs);
      q->timers.clear();
    }
  }
};
thread_local QueueHolder t_queue;

ThreadQueue& Current() {
  if (!t_queue.q) {
    auto q = std::make_shared<ThreadQueue>();
    q->id = g_nextQueue++;
    {
      std::lock_guard<std::mutex> g(g_queuesMutex);
      g_queues[q->id] = q;
    }
    t_queue.q = q;
  }
  return *t_queue.q;
}

// Returns shared ownership, so the queue stays valid for the caller even if its thread ends
// meanwhile. Null means that thread is gone or never made a queue.
std::shared_ptr<ThreadQueue> Find(QueueId id) {
  std::lock_guard<std::mutex> g(g_queuesMutex);
  auto it = g_queues.find(id);
  return it == g_queues.end() ? nullptr : it->second;
}

std::vector<std::shared_ptr<ThreadQueue>> AllQueues() {
  std::lock_guard<std::mutex> g(g_queuesMutex);
  std::vector<std::shared_ptr<ThreadQueue>> all;
  for (auto& [id, q] : g_queues) all.push_back(q);
  return all;
}

bool Post(QueueId id, Msg m) {
  auto q = Find(id);
  if (!q) return false;
  {
    std::lock_guard<std::mutex> g(q->m);
    q->msgs.push_back(std::move(m));
  }
  q->cv.notify_all();
  return true;
}

SteadyClock::time_point DueAfter(std::uint32_t scaledMs) {
  return SteadyClock::now() + std::chrono::milliseconds(RealMs(std::max<std::uint32_t>(scaledMs, 1)));
}

// The next posted message.
bool TakePosted(ThreadQueue& q, Msg& out) {
  std::lock_guard<std::mutex> g(q.m);
  if (q.msgs.empty()) return false;
  out = std::move(q.msgs.front());
  q.msgs.pop_front();
  return true;
}

// A due timer's message.  Made only when nothing else waits: the loops ask
// for posted messages and the operator's next action first, so a window
// whose refresh outlasts its timer's period still answers the operator.
bool TakeTimer(ThreadQueue& q, Msg& out) {
  std::lock_guard<std::mutex> g(q.m);
  auto now = SteadyClock::now();
  TimerEntry* first = nullptr;
  for (auto& t : q.timers)
    if (t.due <= now && (first == nullptr || t.due < first->due)) first = &t;
  if (first == nullptr) return false;
  out = Msg{first->window, kWmTimer, first->id, 0, {}};
  // Counted from now, not from the old due time, so missed periods collapse into one message. With
  // a real period of 100 ms, a timer due at 1000 and served at 1350 is next due at 1450.
  first->due = DueAfter(first->period);
  return true;
}

void Dispatch(Msg& m) {
  if (m.call) {
    m.call();
    return;
  }
  if (m.window == 0) return;  // thread messages have no handler here
  Window* w;
  {
    detail::ModelGuard g(detail::ModelLock());
    // Messages carry a handle, not a pointer, so one for a window destroyed since it was posted
    // finds nothing and is dropped. WindowProc runs after the lock is released.
    w = detail::LookupLocked(m.window);
  }
  if (w != nullptr) w->WindowProc(m.message, m.wParam, m.lParam);
}

// Waits until something is queued, a timer is due, the wake count moved,
// or `until` passes.
void WaitWork(ThreadQueue& q, std::uint64_t wakeSeen, SteadyClock::time_point until) {
  std::unique_lock<std::mutex> lk(q.m);
  for (;;) {
    if (!q.msgs.empty() || q.quit || q.wake != wakeSeen) return;
    // Worked out anew on each turn, because SetTimer can notify with an earlier timer, and a
    // condition variable can wake for no reason.
    auto deadline = until;
    for (auto& t : q.timers) deadline = std::min(deadline, t.due);
    if (SteadyClock::now() >= deadline) return;
    if (deadline == SteadyClock::time_point::max())
      q.cv.wait(lk);
    else
      q.cv.wait_until(lk, deadline);
  }
}

std::uint64_t WakeCount(ThreadQueue& q) {
  std::lock_guard<std::mutex> g(q.m);
  return q.wake;
}

struct CallState {
  std::mutex m;
  std::condition_variable cv;
  bool done = false;
  bool ran = false;
  void Finish(bool r) {
    {
      std::lock_guard<std::mutex> g(m);
      // The first result stands. After a normal run Finish(true) comes first and the guard's
      // Finish(false) then changes nothing; if the closure is dropped without running, false is
      // the answer.
      if (done) return;
      done = true;
      ran = r;
    }
    cv.notify_all();
  }
};
struct CallGuard {
  std::shared_ptr<CallState> st;
  explicit CallGuard(std::shared_ptr<CallState> s) : st(std::move(s)) {}
  // A copy's destructor would report false while the call is still pending, so the guard is held
  // through a shared_ptr instead; std::function needs a closure that can be copied.
  CallGuard(const CallGuard&) = delete;
  CallGuard& operator=(const CallGuard&) = delete;
  ~CallGuard() { st->Finish(false); }
};

}  // namespace

QueueId CurrentQueue() { return Current().id; }

bool PostMessage(Window* window, std::uint32_t message, std::uintptr_t wParam, std::intptr_t lParam) {
  if (window == nullptr) return false;
  WindowHandle h;
  QueueId q;
  {
    detail::ModelGuard g(detail::ModelLock());
    h = window->Handle();
    q = window->OwnerQueue();
    if (h == 0 || detail::LookupLocked(h) != window) return false;
  }
  return Post(q, Msg{h, message, wParam, lParam, {}});
}

bool PostThreadMessage(QueueId queue, std::uint32_t message, std::uintptr_t wParam, std::intptr_t lParam) {
  return Post(queue, Msg{0, message, wParam, lParam, {}});
}

bool PostToThread(QueueId queue, std::function<void()> call) {
  if (!call) return false;
  return Post(queue, Msg{0, kWmNull, 0, 0, std::move(call)});
}

// Returns true only if the call has finished in time. After a timeout the closure stays queued and
// may still run later, so whatever it refers to must outlive this function.
bool CallOnThread(QueueId queue, std::function<void()> call, std::uint32_t ms) {
  if (!call) return false;
  if (queue == CurrentQueue()) {
    call();
    return true;
  }
  auto st = std::make_shared<CallState>();
  {
    // This scope ends before the wait, leaving the queued closure as the last holder of the guard.
    // Were the guard still held here, a closure dropped at thread exit would not signal, and an
    // infinite wait would never end.
    auto guard = std::make_shared<CallGuard>(st);
    auto wrapped = [guard, fn = std::move(call)]() {
      fn();
      guard->st->Finish(true);
    };
    if (!Post(queue, Msg{0, kWmNull, 0, 0, std::move(wrapped)})) return false;
  }
  std::unique_lock<std::mutex> lk(st->m);
  if (ms == kInfinite) {
    st->cv.wait(lk, [&] { return st->done; });
  } else if (!st->cv.wait_for(lk, std::chrono::milliseconds(RealMs(ms)), [&] { return st->done; })) {
    return false;
  }
  return st->ran;
}

namespace {
// Posted messages, then the operator's next action, then a due timer: the
// first there is runs.  False when there was nothing.
bool ServeOne(ThreadQueue& q) {
  Msg m;
  if (TakePosted(q, m)) {
    if (m.message != kWmLButtonDblClk) Dispatch(m);
    return true;
  }
  if (detail::PollAction()) return true;
  if (TakeTimer(q, m)) {
    Dispatch(m);
    return true;
  }
  return false;
}
}  // namespace

bool PumpOneMessage() { return ServeOne(Current()); }

int PumpMessages() {
  int n = 0;
  while (PumpOneMessage()) ++n;
  return n;
}

bool WaitMessage(std::uint32_t ms) {
  ThreadQueue& q = Current();
  auto until = ms == kInfinite ? SteadyClock::time_point::max()
                               : SteadyClock::now() + std::chrono::milliseconds(RealMs(ms));
  for (;;) {
    std::uint64_t seen = WakeCount(q);
    {
      std::lock_guard<std::mutex> g(q.m);
      if (!q.msgs.empty() || q.quit) return true;
      auto now = SteadyClock::now();
      for (auto& t : q.timers)
        if (t.due <= now) return true;
    }
    if (SteadyClock::now() >= until) return false;
    WaitWork(q, seen, until);
    std::lock_guard<std::mutex> g(q.m);
    if (q.wake != seen) return true;  // an operator action may be waiting
  }
}

int RunMessageLoop() {
  ThreadQueue& q = Current();
  for (;;) {
    std::uint64_t seen = WakeCount(q);
    {
      std::lock_guard<std::mutex> g(q.m);
      if (q.quit) {
        // Cleared so the thread can run another loop later. Messages still queued are left there.
        q.quit = false;
        return q.quitCode;
      }
    }
    if (ServeOne(q)) continue;
    WaitWork(q, seen, SteadyClock::time_point::max());
  }
}

bool PostQuitMessage(QueueId queue, int code) {
  auto q = Find(queue);
  if (!q) return false;
  {
    std::lock_guard<std::mutex> g(q->m);
    // Quit is a flag, not a queued message: it overtakes messages already posted, and of two
    // requests made before the loop looks, the later code wins.
    q->quit = true;
    q->quitCode = code;
  }
  q->cv.notify_all();
  return true;
}

void PostQuitMessage(int code) { PostQuitMessage(CurrentQueue(), code); }

void WakeUiThreads() {
  for (auto& q : AllQueues()) {
    {
      std::lock_guard<std::mutex> g(q->m);
      ++q->wake;
    }
    q->cv.notify_all();
  }
}

// Works from any thread, since the timer goes into the queue of the window's own thread. An id
// already in use gets the new period and starts afresh. Returns 0 for id 0, a window without a
// handle or an owner queue that is gone.
std::uintptr_t Window::SetTimer(std::uintptr_t id, std::uint32_t ms) {
  WindowHandle h;
  QueueId qid;
  {
    detail::ModelGuard g(detail::ModelLock());
    h = handle_;
    qid = queue_;
  }
  if (h == 0 || id == 0) return 0;
  auto q = Find(qid);
  if (!q) return 0;
  {
    std::lock_guard<std::mutex> g(q->m);
    auto due = DueAfter(ms);
    auto it = std::find_if(q->timers.begin(), q->timers.end(),
                           [&](const TimerEntry& t) { return t.window == h && t.id == id; });
    if (it != q->timers.end()) {
      it->period = ms;
      it->due = due;
    } else {
      q->timers.push_back(TimerEntry{h, id, ms, due});
    }
  }
  q->cv.notify_all();
  return id;
}

bool Window::KillTimer(std::uintptr_t id) {
  WindowHandle h;
  QueueId qid;
  {
    detail::ModelGuard g(detail::ModelLock());
    h = handle_;
    qid = queue_;
  }
  auto q = Find(qid);
  if (h == 0 || !q) return false;
  std::lock_guard<std::mutex> g(q->m);
  auto before = q->timers.size();
  std::erase_if(q->timers, [&](const TimerEntry& t) { return t.window == h && t.id == id; });
  // A WM_TIMER already queued for it is dropped as well.
  std::erase_if(q->msgs, [&](const Msg& m) { return m.window == h && m.message == kWmTimer && m.wParam == id; });
  return q->timers.size() != before;
}

namespace {
// Whether the last modal loop of this thread ended because no operator acted.
thread_local bool t_lastModalUnattended = false;
}  // namespace

bool LastModalEndedUnattended() { return t_lastModalUnattended; }

namespace detail {

void KillTimersOf(WindowHandle h) {
  for (auto& q : AllQueues()) {
    std::lock_guard<std::mutex> g(q->m);
    std::erase_if(q->timers, [&](const TimerEntry& t) { return t.window == h; });
  }
}

void PurgeMessagesOf(WindowHandle h) {
  for (auto& q : AllQueues()) {
    std::lock_guard<std::mutex> g(q->m);
    std::erase_if(q->msgs, [&](const Msg& m) { return m.window == h && !m.call; });
  }
}

// Runs one step per turn so that ended() is tested after each. Patience counts from the last
// operator action or wake; posted messages and timers do not renew it. With a patience of 5000 ms,
// a window whose timer ticks every 1000 ms is still cancelled after about 5000 ms without an
// operator.
void RunModal(Window& top, const std::function<bool()>& ended, const std::function<void()>& cancel,
              const std::function<void()>& forceEnd) {
  ThreadQueue& q = Current();
  auto backend = CurrentBackend();
  TopLevelInfo info = DescribeTopLevel(&top);
  auto patience = std::chrono::milliseconds(backend->PatienceMs(info));
  auto lastProgress = SteadyClock::now();
  t_lastModalUnattended = false;
  while (!ended()) {
    std::uint64_t seen = WakeCount(q);
    {
      // A quit request ends the modal loop and stays for the thread's own loop.
      std::lock_guard<std::mutex> g(q.m);
      if (q.quit) {
        // Runs with the queue's mutex held, so forceEnd must not post to this thread or set timers
        // on its windows: the mutex is not recursive and would deadlock.
        forceEnd();
        break;
      }
    }
    Msg m;
    if (TakePosted(q, m)) {
      if (m.message != kWmLButtonDblClk) Dispatch(m);
      continue;
    }
    if (PollAction()) {
      lastProgress = SteadyClock::now();
      continue;
    }
    if (TakeTimer(q, m)) {
      Dispatch(m);
      continue;
    }
    if (SteadyClock::now() - lastProgress >= patience) {
      backend->OperatorAbsent(DescribeTopLevel(&top));
      t_lastModalUnattended = true;
      cancel();
      if (!ended()) forceEnd();
      break;
    }
    WaitWork(q, seen, lastProgress + patience);
    if (WakeCount(q) != seen) lastProgress = SteadyClock::now();
  }
}

}  // namespace detail

// ---- UiThread ---------------------------------------------------------------

struct UiThread::State {
  std::thread thread;
  std::mutex m;
  std::condition_variable cv;
  bool started = false;
  bool done = false;
  bool initOk = false;
  QueueId queue = 0;
};

UiThread::UiThread() = default;

// Waits without limit for the thread's loop to return, so it must not run on that thread itself,
// where done could never be set.
UiThread::~UiThread() {
  Quit();
  Join(kInfinite);
}

// init runs on the new thread, and Start returns its result only when it has finished. If it
// fails, the thread ends without a loop and Start may be called again.
bool UiThread::Start(std::function<bool()> init) {
  if (state_ && !state_->done) return false;
  // Destroying a std::thread that is still joinable ends the program, so the finished one is
  // joined before its state is replaced.
  if (state_ && state_->thread.joinable()) state_->thread.join();
  auto st = std::make_shared<State>();
  state_ = st;
  st->thread = std::thread([st, init = std::move(init)] {
    QueueId q = CurrentQueue();
    bool ok = init ? init() : true;
    {
      std::lock_guard<std::mutex> g(st->m);
      st->queue = q;
      st->initOk = ok;
      st->started = true;
    }
    st->cv.notify_all();
    if (ok) RunMessageLoop();
    std::lock_guard<std::mutex> g(st->m);
    st->done = true;
    st->cv.notify_all();
  });
  std::unique_lock<std::mutex> lk(st->m);
  st->cv.wait(lk, [&] { return st->started; });
  queue_ = st->queue;
  return st->initOk;
}

void UiThread::Quit() {
  if (state_ && queue_ != 0) PostQuitMessage(queue_, 0);
}

// done is awaited first because std::thread::join has no time limit. False means time ran out; the
// thread is untouched and Join can be called again.
bool UiThread::Join(std::uint32_t ms) {
  if (!state_) return true;
  {
    std::unique_lock<std::mutex> lk(state_->m);
    if (ms == kInfinite)
      state_->cv.wait(lk, [&] { return state_->done; });
    else if (!state_->cv.wait_for(lk, std::chrono::milliseconds(RealMs(ms)), [&] { return state_->done; }))
      return false;
  }
  if (state_->thread.joinable()) state_->thread.join();
  return true;
}

bool UiThread::Running() const {
  if (!state_) return false;
  std::lock_guard<std::mutex> g(state_->m);
  return state_->started && !state_->done;
}

}  // namespace plat::ui
