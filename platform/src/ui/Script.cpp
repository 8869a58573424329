// The scripted backend: queued operator actions, answers to message boxes,
// a log of everything shown, and the report of prompts nobody expected.
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <deque>
#include <map>
#include <mutex>

#include "plat/text.h"
#include "plat/ui_script.h"
#include "ui/UiInternal.h"

namespace plat::ui {

namespace {

// Stands in for a human operator: a test thread queues actions and answers, and the UI threads
// consume them through the backend calls. Window actions leave the queue strictly from its head,
// while message box answers are picked by their text and folder answers in order. Event logs what
// the windows do and keeps the map of shown windows that WaitForDialog reads. The queues, the log
// and that map share one non-recursive mutex, and one condition variable signals changes to them.
// Prompts with no answer wait for the patience time, then go through Fail and get a default
// result. ScriptedSession installs the script as the backend for its own lifetime.
constexpr std::size_t kMaxLog = 20000;

struct PendingAction {
  DialogRef ref;
  OperatorAction action;
};

struct Answer {
  std::string contains;
  int button;
};

// A caption in the reference wins: it is matched as a substring and the template id is then
// ignored. Otherwise the ids must be equal, except that sheet-wide actions also accept the id of
// one of the sheet's pages. So Ok on page template 120 reaches a sheet holding that page, but
// Click needs the reported templateId itself to be 120.
bool Matches(const DialogRef& ref, const TopLevelInfo& t, OperatorAction::Kind kind) {
  if (!ref.caption.empty()) return t.caption.find(ref.caption) != std::string::npos;
  if (t.templateId == ref.templateId) return true;
  // A sheet's own buttons and tabs answer to any of its pages.
  bool sheetWide = kind == OperatorAction::SelectPage || kind == OperatorAction::Ok ||
                   kind == OperatorAction::Cancel || kind == OperatorAction::Close ||
                   kind == OperatorAction::SysCommand;
  if (t.kind == WindowKind::Sheet && sheetWide)
    for (unsigned id : t.pageTemplates)
      if (id == ref.templateId) return true;
  return false;
}

std::string WindowName(const TopLevelInfo& t) {
  std::string s = detail::KindWord(t.kind);
  if (t.templateId != 0) s += " " + std::to_string(t.templateId);
  s += " \"" + detail::Escape(t.caption) + "\"";
  return s;
}

}  // namespace

std::string DialogRef::Describe() const {
  if (!caption.empty()) return "dialog \"" + caption + "\"";
  return "dialog " + std::to_string(templateId);
}

struct Script::Impl {
  mutable std::mutex m;
  std::condition_variable cv;
  std::deque<PendingAction> actions;
  std::deque<Answer> answers;
  std::deque<std::string> folders;
  std::deque<std::string> log;
  std::size_t dropped = 0;
  std::vector<std::string> errors;
  std::map<WindowHandle, TopLevelInfo> shown;
  std::uint32_t patience = 5000;
  Reporter reporter;

  // The caller must hold m. At 20000 lines the oldest one goes for each new one, and dropped
  // counts the losses since the last ClearLog.
  void AddLocked(std::string line) {
    if (log.size() >= kMaxLog) {
      log.pop_front();
      ++dropped;
    }
    log.push_back(std::move(line));
  }
};

Script::Script(Reporter onFailure) : impl_(std::make_unique<Impl>()) { impl_->reporter = std::move(onFailure); }

Script::~Script() = default;

// Must be called without m held, since it takes the lock itself and the mutex is not recursive.
// The reporter is copied and run after the lock is released, so it may call back into the script.
void Script::Fail(const std::string& message) {
  Reporter r;
  {
    std::lock_guard<std::mutex> g(impl_->m);
    impl_->errors.push_back(message);
    impl_->AddLocked("ERROR: " + message);
    r = impl_->reporter;
  }
  if (r) r(message);
  else std::fprintf(stderr, "hubrix ui: %s\n", message.c_str());
}

// The condition variable wakes threads waiting in this class; WakeUiThreads prompts the UI
// threads, which take the action through NextAction. Both run after the lock is released, so a
// woken thread does not block on it at once.
void Script::Queue(DialogRef dlg, OperatorAction action) {
  {
    std::lock_guard<std::mutex> g(impl_->m);
    impl_->actions.push_back(PendingAction{std::move(dlg), std::move(action)});
  }
  impl_->cv.notify_all();
  WakeUiThreads();
}

void Script::AnswerMessageBox(std::string textContains, int button) {
  {
    std::lock_guard<std::mutex> g(impl_->m);
    impl_->answers.push_back(Answer{std::move(textContains), button});
  }
  impl_->cv.notify_all();
}

void Script::AnswerFolder(std::string folder) {
  {
    std::lock_guard<std::mutex> g(impl_->m);
    impl_->folders.push_back(std::move(folder));
  }
  impl_->cv.notify_all();
}

namespace {
OperatorAction Make(OperatorAction::Kind k, int control = 0, int index = -1, std::string text = {}) {
  OperatorAction a;
  a.kind = k;
  a.control = control;
  a.index = index;
  a.text = std::move(text);
  return a;
}
}  // namespace

void Script::SetText(DialogRef dlg, int control, std::string text) {
  Queue(std::move(dlg), Make(OperatorAction::SetText, control, -1, std::move(text)));
}
void Script::Check(DialogRef dlg, int control, bool checked) {
  // The wanted state travels in the index field, 1 for checked and 0 for unchecked.
  Queue(std::move(dlg), Make(OperatorAction::Check, control, checked ? 1 : 0));
}
void Script::Select(DialogRef dlg, int control, int index) {
  Queue(std::move(dlg), Make(OperatorAction::Select, control, index));
}
void Script::SelectText(DialogRef dlg, int control, std::string text) {
  Queue(std::move(dlg), Make(OperatorAction::SelectText, control, -1, std::move(text)));
}
void Script::Click(DialogRef dlg, int control) { Queue(std::move(dlg), Make(OperatorAction::Click, control)); }
void Script::DoubleClick(DialogRef dlg, int control, int index) {
  Queue(std::move(dlg), Make(OperatorAction::DoubleClick, control, index));
}
void Script::SetCell(DialogRef dlg, int control, int col, int row, std::string text) {
  OperatorAction a = Make(OperatorAction::SetCell, control, -1, std::move(text));
  a.col = col;
  a.row = row;
  Queue(std::move(dlg), std::move(a));
}
void Script::SelectPage(DialogRef dlg, int index) { Queue(std::move(dlg), Make(OperatorAction::SelectPage, 0, index)); }
void Script::Ok(DialogRef dlg) { Queue(std::move(dlg), Make(OperatorAction::Ok)); }
void Script::Cancel(DialogRef dlg) { Queue(std::move(dlg), Make(OperatorAction::Cancel)); }
void Script::Close(DialogRef dlg) { Queue(std::move(dlg), Make(OperatorAction::Close)); }
// The command id travels in the control field, as it does for SystemCommand; Key puts its key in
// index.
void Script::Command(DialogRef dlg, int id) { Queue(std::move(dlg), Make(OperatorAction::Command, id)); }
void Script::SystemCommand(DialogRef dlg, int id) { Queue(std::move(dlg), Make(OperatorAction::SysCommand, id)); }
void Script::Key(DialogRef dlg, int control, int key) { Queue(std::move(dlg), Make(OperatorAction::Key, control, key)); }

// Matching uses the Ok kind so that a sheet is also found by the template id of one of its pages.
// The result is false when the time runs out first.
bool Script::WaitForDialog(DialogRef dlg, int timeoutMs) {
  std::unique_lock<std::mutex> lk(impl_->m);
  return impl_->cv.wait_for(lk, std::chrono::milliseconds(timeoutMs), [&] {
    for (auto& [h, t] : impl_->shown)
      if (Matches(dlg, t, OperatorAction::Ok)) return true;
    return false;
  });
}

// Idle means that the three queues are empty. An action leaves its queue when NextAction hands it
// out, so its effects may still be under way when this returns true.
bool Script::WaitIdle(int timeoutMs) {
  std::unique_lock<std::mutex> lk(impl_->m);
  return impl_->cv.wait_for(lk, std::chrono::milliseconds(timeoutMs), [&] {
    return impl_->actions.empty() && impl_->answers.empty() && impl_->folders.empty();
  });
}

void Script::SetPatience(std::uint32_t realMs) {
  {
    std::lock_guard<std::mutex> g(impl_->m);
    impl_->patience = realMs;
  }
  WakeUiThreads();
}

std::size_t Script::Pending() const {
  std::lock_guard<std::mutex> g(impl_->m);
  return impl_->actions.size() + impl_->answers.size() + impl_->folders.size();
}

// The entries are grouped by queue: actions, then message box answers, then folders. The order in
// which different kinds were queued relative to each other is not kept.
std::vector<std::string> Script::PendingDescriptions() const {
  std::lock_guard<std::mutex> g(impl_->m);
  std::vector<std::string> out;
  for (auto& p : impl_->actions) out.push_back(p.ref.Describe() + ": " + DescribeAction(p.action));
  for (auto& a : impl_->answers)
    out.push_back(std::string("answer ") + ButtonName(a.button) + " to a message box with \"" + a.contains + "\"");
  for (auto& f : impl_->folders) out.push_back("answer the folder browser with \"" + f + "\"");
  return out;
}

std::vector<std::string> Script::Log() const {
  std::lock_guard<std::mutex> g(impl_->m);
  return {impl_->log.begin(), impl_->log.end()};
}

std::string Script::LogText() const {
  std::string out;
  for (auto& l : Log()) out += l + "\n";
  return out;
}

// Searches the joined lines, so the text may span a line break.
bool Script::LogContains(std::string_view text) const { return LogText().find(text) != std::string::npos; }

std::vector<std::string> Script::Errors() const {
  std::lock_guard<std::mutex> g(impl_->m);
  return impl_->errors;
}

void Script::ClearLog() {
  std::lock_guard<std::mutex> g(impl_->m);
  impl_->log.clear();
  impl_->dropped = 0;
}

void Script::Event(const UiEvent& e) {
  // The lines are built before m is taken, so the windows are not described while the script's
  // lock is held.
  std::vector<std::string> lines;
  switch (e.kind) {
    case UiEvent::Shown:
      lines.push_back("show " + WindowName(e.top));
      if (e.top.window != nullptr)
        for (auto& c : DescribeControls(e.top.window)) lines.push_back("  " + c);
      break;
    case UiEvent::Hidden: lines.push_back("hide " + WindowName(e.top)); break;
    case UiEvent::Destroyed: break;
    case UiEvent::TextChanged:
      if (e.control == 0) lines.push_back(WindowName(e.top) + " caption \"" + detail::Escape(e.text) + "\"");
      else lines.push_back(WindowName(e.top) + " control " + std::to_string(e.control) + " text \"" + detail::Escape(e.text) + "\"");
      break;
    case UiEvent::PageActivated:
      lines.push_back(WindowName(e.top) + " page " + detail::Escape(e.text));
      if (e.top.window != nullptr)
        for (auto& c : DescribeControls(e.top.window)) lines.push_back("  " + c);
      break;
    case UiEvent::ActionApplied:
      lines.push_back("operator: " + e.text + (e.top.handle ? " in " + WindowName(e.top) : std::string()));
      break;
    case UiEvent::ActionFailed: break;
  }
  {
    std::lock_guard<std::mutex> g(impl_->m);
    for (auto& l : lines) impl_->AddLocked(std::move(l));
    // A page change counts only for a visible sheet and a caption change only for a window already
    // in the map. Without these tests a window still hidden would satisfy WaitForDialog.
    if (e.kind == UiEvent::Shown || (e.kind == UiEvent::PageActivated && e.top.visible) ||
        (e.kind == UiEvent::TextChanged && e.control == 0 && impl_->shown.count(e.top.handle)))
      impl_->shown[e.top.handle] = e.top;
    if (e.kind == UiEvent::Hidden || e.kind == UiEvent::Destroyed) impl_->shown.erase(e.top.handle);
  }
  impl_->cv.notify_all();
  // Fail locks m itself, so it has to come after the block above.
  if (e.kind == UiEvent::ActionFailed)
    Fail("operator action on " + WindowName(e.top) + " could not be done: " + e.text);
}

// Looks at the head of the queue and nothing behind it: an action whose window is not among these
// holds back the later ones, which keeps the scripted order. With no match the queue stays as it
// was.
std::optional<OperatorAction> Script::NextAction(const std::vector<TopLevelInfo>& windows) {
  std::optional<OperatorAction> out;
  {
    std::lock_guard<std::mutex> g(impl_->m);
    if (impl_->actions.empty()) return std::nullopt;
    const PendingAction& head = impl_->actions.front();
    // The newest matching window first (a dialog opened from another one).
    for (auto it = windows.rbegin(); it != windows.rend(); ++it) {
      if (Matches(head.ref, *it, head.action.kind)) {
        out = head.action;
        out->window = it->handle;
        impl_->actions.pop_front();
        break;
      }
    }
  }
  if (out) {
    // Removing the head may make the script idle, and the new head may belong to a window of
    // another thread, so both kinds of waiter are woken.
    impl_->cv.notify_all();
    WakeUiThreads();
  }
  return out;
}

std::uint32_t Script::PatienceMs(const TopLevelInfo&) {
  std::lock_guard<std::mutex> g(impl_->m);
  return impl_->patience;
}

// Takes no lock here because PendingDescriptions and Fail lock for themselves.
void Script::OperatorAbsent(const TopLevelInfo& modal) {
  std::string text;
  if (modal.window != nullptr)
    for (auto& c : DescribeControls(modal.window)) text += "; " + c;
  std::string pending;
  for (auto& p : PendingDescriptions()) pending += "; " + p;
  Fail("unexpected " + WindowName(modal) + " (no operator action for it)" + text +
       (pending.empty() ? std::string() : " -- script still holds" + pending));
}

int Script::MessageBox(const MessageBoxRequest& r) {
  std::string names;
  for (int b : r.buttons) names += std::string(names.empty() ? "" : ", ") + ButtonName(b);
  std::string shown = "message box \"" + detail::Escape(r.caption) + "\": \"" + detail::Escape(r.text, 2000) + "\" [" + names + "]";
  std::unique_lock<std::mutex> lk(impl_->m);
  impl_->AddLocked(shown);
  // Patience is read once, so a later SetPatience does not move this deadline. Unrelated answers
  // do not extend it either: one arriving after 1000 of 5000 ms leaves 4000 ms.
  auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(impl_->patience);
  for (;;) {
    // The first queued answer whose text occurs in the message is taken; answers for other boxes
    // are skipped and stay queued. An answer naming a button the box lacks is used up too,
    // reported, and replaced by the default button.
    for (auto it = impl_->answers.begin(); it != impl_->answers.end(); ++it) {
      if (r.text.find(it->contains) == std::string::npos) continue;
      int button = it->button;
      impl_->answers.erase(it);
      bool offered = false;
      for (int b : r.buttons) offered = offered || b == button;
      if (!offered) {
        lk.unlock();
        impl_->cv.notify_all();
        Fail(std::string("the answer ") + ButtonName(button) + " (" + std::to_string(button) + ") is not a button of " + shown);
        return r.defaultButton;
      }
      impl_->AddLocked(std::string("  -> ") + ButtonName(button));
      lk.unlock();
      impl_->cv.notify_all();
      return button;
    }
    if (impl_->cv.wait_until(lk, deadline) == std::cv_status::timeout) {
      // An answer may have been queued just as the time ran out. If one matches now, the loop goes
      // round again to take it instead of reporting the box.
      bool again = false;
      for (auto& a : impl_->answers) again = again || r.text.find(a.contains) != std::string::npos;
      if (!again) break;
    }
  }
  impl_->AddLocked(std::string("  -> ") + ButtonName(r.defaultButton) + " (unexpected)");
  lk.unlock();
  Fail("unexpected " + shown);
  return r.defaultButton;
}

bool Script::BrowseForFolder(const std::string& title, std::string& folder) {
  std::string shown = "folder browser \"" + detail::Escape(title) + "\"";
  std::unique_lock<std::mutex> lk(impl_->m);
  impl_->AddLocked(shown);
  // Folders are handed out in queue order whatever the title says. An empty string stands for the
  // operator cancelling; it is used up like the others, but no failure is reported.
  bool have = impl_->cv.wait_for(lk, std::chrono::milliseconds(impl_->patience), [&] { return !impl_->folders.empty(); });
  if (!have) {
    impl_->AddLocked("  -> cancelled (unexpected)");
    lk.unlock();
    Fail("unexpected " + shown);
    return false;
  }
  std::string f = impl_->folders.front();
  impl_->folders.pop_front();
  impl_->AddLocked(f.empty() ? "  -> cancelled" : "  -> \"" + AnsiToUtf8(f) + "\"");
  lk.unlock();
  impl_->cv.notify_all();
  if (f.empty()) return false;
  // The caller's folder is written on success alone; after a cancel or a timeout it keeps its old
  // value.
  folder = f;
  return true;
}

// ---- ScriptedSession -------------------------------------------------------------

ScriptedSession::ScriptedSession(Script::Reporter onFailure)
    : script_(std::make_shared<Script>(std::move(onFailure))) {
  previous_ = SetBackend(script_);
}

// Leftover actions and answers are reported as failures, so a script that expected more prompts
// than came does not pass unnoticed. The previous backend is put back after that.
ScriptedSession::~ScriptedSession() {
  for (auto& p : script_->PendingDescriptions()) script_->Fail("the script's action was never used: " + p);
  SetBackend(previous_);
}

}  // namespace plat::ui
