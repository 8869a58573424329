// Message boxes, the folder browser, the choice of backend and the console backend.
#include <dlfcn.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <mutex>
#include <set>

#include "plat/text.h"
#include "plat/ui_script.h"
#include "plat/imports.h"
#include "ui/UiInternal.h"

namespace plat::ui {

// Shows message boxes and folder prompts through one process-wide backend, and holds the console
// backend. CurrentBackend picks it at first use from the environment and keeps it in a slot that
// SetBackend can replace. MessageBox works out buttons and default from the flags, disables the
// owner, and hands the request to the backend, whose answer is a button id. The console backend
// asks on its streams when interactive, and otherwise reports the default or a cancel. One mutex
// guards the slot, and another keeps console conversations from mixing.
Backend::~Backend() = default;

namespace {

std::mutex g_backendMutex;
// An empty slot means that no backend is chosen yet. The pointer's storage is never freed, so the
// backend is not torn down during static destruction.
std::shared_ptr<Backend>& Slot() {
  static auto* b = new std::shared_ptr<Backend>;
  return *b;
}

// The graphical backend lives in a library of its own, beside this one, so
// that a program without a display never needs the toolkit.
std::shared_ptr<Backend> LoadGraphicalBackend(std::string& why) {
  Dl_info info{};
  // The address of a function in this library tells the loader which file it came from. A path
  // such as /opt/app/lib/libx.so gives the folder /opt/app/lib; a bare file name gives the current
  // folder.
  if (dladdr(reinterpret_cast<void*>(&MakeConsoleBackend), &info) == 0 || info.dli_fname == nullptr) {
    why = "cannot find the platform library's folder";
    return nullptr;
  }
  std::string dir = info.dli_fname;
  auto slash = dir.rfind('/');
  dir = slash == std::string::npos ? std::string(".") : dir.substr(0, slash);
  std::string path = dir + "/libhubrix-ui-qt" + ModuleSuffix();
  HMODULE m = LoadModule(path);
  if (m == nullptr) {
    why = LastModuleError();
    return nullptr;
  }
  using Make = Backend* (*)(char* why, std::size_t whySize);
  auto make = FindExportAs<Make>(m, "HubrixMakeQtBackend");
  if (make == nullptr) {
    why = path + " has no HubrixMakeQtBackend";
    return nullptr;
  }
  // Filled with zeros, so the reason reads as an empty string if the factory writes nothing.
  char reason[512] = {};
  Backend* b = make(reason, sizeof reason);
  if (b == nullptr) {
    why = reason;
    return nullptr;
  }
  // The library stays loaded for the rest of the process: the backend's
  // thread and objects live there.
  return std::shared_ptr<Backend>(b);
}

// Runs with g_backendMutex held by CurrentBackend, so nothing started from here may call
// CurrentBackend or SetBackend on this thread.
std::shared_ptr<Backend> FromEnvironment() {
  const char* v = std::getenv("HUBRIX_UI");
  std::string choice = v ? v : "";
  if (choice == "scripted") return std::make_shared<Script>();
  bool display = (std::getenv("DISPLAY") && *std::getenv("DISPLAY")) ||
                 (std::getenv("WAYLAND_DISPLAY") && *std::getenv("WAYLAND_DISPLAY"));
  // An explicit "qt" is tried even without a display; with no choice made, a display is needed. A
  // failed start falls through to the console below.
  if (choice == "qt" || (choice.empty() && display)) {
    std::string why;
    if (auto b = LoadGraphicalBackend(why)) return b;
    std::fprintf(stderr, "hubrix: the graphical backend cannot start (%s); using the console\n", why.c_str());
  } else if (!choice.empty() && choice != "console") {
    std::fprintf(stderr, "HUBRIX_UI=%s is not a backend (qt, scripted, console); using console\n", choice.c_str());
  }
  // Prompts go to stderr, which leaves stdout to the program's own output. Questions are asked
  // only when standard input is a terminal.
  return MakeConsoleBackend(stdin, stderr, isatty(0) != 0);
}

std::string Lower(std::string s) {
  // The cast matters: std::tolower is undefined for negative values, which a signed char holds for
  // bytes above 0x7F.
  for (auto& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return s;
}

class ConsoleBackend : public Backend {
 public:
  ConsoleBackend(std::FILE* in, std::FILE* out, bool interactive) : in_(in), out_(out), interactive_(interactive) {}
  const char* Name() const override { return "console"; }
  void Event(const UiEvent&) override {}
  // An operator at the terminal may choose a command of a waiting window's
  // menus (its menu bar, a pop-up menu, commands added to its system menu);
  // an empty answer leaves the window to its fate (Cancel).
  std::optional<OperatorAction> NextAction(const std::vector<TopLevelInfo>& windows) override {
    // Asks about at most one window per call: the first modal one that has commands and has not
    // been declined. nullopt means that no command was chosen.
    if (!interactive_ || in_ == nullptr) return std::nullopt;
    for (const TopLevelInfo& t : windows) {
      if (!t.modal || t.window == nullptr) continue;
      std::vector<std::pair<int, std::string>> menu, system;
      Commands(t.window->GetMenu().items, menu);
      if (const WindowMenu* sm = UiAccess::SystemMenu(*t.window)) {
        Commands(sm->Items(), system);
        // The system's own Close is the window's close box, not a choice here.
        std::erase_if(system, [](const auto& c) { return c.first == kScClose; });
      }
      if (menu.empty() && system.empty()) continue;
      // Modal loops of several threads ask here; the declined set is theirs together.
      std::lock_guard<std::mutex> g(m_);
      // A declined window stays declined for the life of this backend, so the operator is not
      // asked about it over and over.
      if (declined_.count(t.handle)) continue;
      std::string line = std::string(detail::KindWord(t.kind)) + " \"" + detail::Escape(t.caption) + "\"";
      auto list = [&](const char* what, const std::vector<std::pair<int, std::string>>& commands) {
        if (commands.empty()) return;
        line += std::string("; ") + what + ":";
        for (auto& [id, text] : commands) line += " " + std::to_string(id) + " " + text + ",";
        // Drops the last comma: items 101 Open and 102 Exit become "; commands: 101 Open, 102
        // Exit".
        line.pop_back();
      };
      list("commands", menu);
      list("system menu", system);
      std::fprintf(out_, "%s\nCommand (number; empty: none): ", AnsiToUtf8(line).c_str());
      std::fflush(out_);
      char answer[64];
      if (std::fgets(answer, sizeof answer, in_) == nullptr || answer[0] == '\n' || answer[0] == '\r') {
        declined_.insert(t.handle);
        return std::nullopt;
      }
      // Text that is not a number gives 0, which matches nothing because Commands leaves out items
      // with id 0. A wrong number does not decline the window, so a later call asks again.
      const int id = std::atoi(answer);
      OperatorAction a;
      a.window = t.handle;
      a.control = id;
      // The menu bar is searched first, so an id that appears in both lists is sent as an ordinary
      // command.
      for (auto& c : menu)
        if (c.first == id) {
          a.kind = OperatorAction::Command;
          return a;
        }
      for (auto& c : system)
        if (c.first == id) {
          a.kind = OperatorAction::SysCommand;
          return a;
        }
      std::fprintf(out_, "-> no command %d\n", id);
      std::fflush(out_);
      return std::nullopt;
    }
    return std::nullopt;
  }
  std::uint32_t PatienceMs(const TopLevelInfo&) override { return 0; }
  void OperatorAbsent(const TopLevelInfo& modal) override {
    std::lock_guard<std::mutex> g(m_);
    std::fprintf(out_, "%s \"%s\" needs an operator; it ends with Cancel.\n", detail::KindWord(modal.kind),
                 detail::Escape(modal.caption).c_str());
    std::fflush(out_);
  }

  int MessageBox(const MessageBoxRequest& r) override {
    // Held while waiting for the answer, so a box from another thread waits its turn instead of
    // mixing its text into this one.
    std::lock_guard<std::mutex> g(m_);
    std::string names;
    for (int b : r.buttons) names += std::string(names.empty() ? "" : "/") + ButtonName(b);
    std::fprintf(out_, "[%s] %s (%s)\n", AnsiToUtf8(r.caption).c_str(), AnsiToUtf8(r.text).c_str(), names.c_str());
    if (interactive_ && in_ != nullptr) {
      for (;;) {
        std::fprintf(out_, "Answer [%s]: ", ButtonName(r.defaultButton));
        std::fflush(out_);
        char line[256];
        // End of input leaves the loop and takes the default, as it would otherwise ask for ever.
        if (std::fgets(line, sizeof line, in_) == nullptr) break;
        std::string a = Lower(line);
        while (!a.empty() && (a.back() == '\n' || a.back() == '\r' || a.back() == ' ')) a.pop_back();
        if (a.empty()) return r.defaultButton;
        // Takes the start of a button's name in either case, or its number: with Yes/No/Cancel,
        // "n" and "7" both give No. The first match in button order wins, and anything else asks
        // again.
        for (int b : r.buttons)
          if (Lower(ButtonName(b)).rfind(a, 0) == 0 || a == std::to_string(b)) return b;
      }
    }
    std::fprintf(out_, "-> %s\n", ButtonName(r.defaultButton));
    std::fflush(out_);
    return r.defaultButton;
  }

  // `folder` is written only when true is returned. Only line ends are stripped, so blanks in a
  // path are kept.
  bool BrowseForFolder(const std::string& title, std::string& folder) override {
    std::lock_guard<std::mutex> g(m_);
    std::fprintf(out_, "[folder] %s\n", AnsiToUtf8(title).c_str());
    if (interactive_ && in_ != nullptr) {
      std::fprintf(out_, "Folder (empty to cancel): ");
      std::fflush(out_);
      char line[4096];
      if (std::fgets(line, sizeof line, in_) != nullptr) {
        std::string s = line;
        while (!s.empty() && (s.back() == '\n' || s.back() == '\r')) s.pop_back();
        if (!s.empty()) {
          folder = s;
          return true;
        }
      }
      return false;
    }
    std::fprintf(out_, "-> cancelled (no operator)\n");
    std::fflush(out_);
    return false;
  }

 private:
  // Flattens the menu tree: a popup adds its children but not itself. Separators and grayed items
  // are left out, since they cannot be chosen.
  static void Commands(const std::vector<res::MenuItem>& items, std::vector<std::pair<int, std::string>>& out) {
    for (const res::MenuItem& m : items) {
      if (m.flags & MF_POPUP) Commands(m.children, out);
      else if (m.id != 0 && !m.text.empty() && !(m.flags & MF_GRAYED)) out.emplace_back(m.id, Utf16ToAnsi(m.text));
    }
  }

  std::mutex m_;
  std::FILE* in_;
  std::FILE* out_;
  bool interactive_;
  std::set<WindowHandle> declined_;
};

}  // namespace

std::shared_ptr<Backend> MakeConsoleBackend(std::FILE* in, std::FILE* out, bool interactive) {
  return std::make_shared<ConsoleBackend>(in, out, interactive);
}

// Returns a shared pointer, so a backend in use stays alive even if SetBackend replaces it during
// the call.
std::shared_ptr<Backend> CurrentBackend() {
  std::lock_guard<std::mutex> g(g_backendMutex);
  if (!Slot()) Slot() = FromEnvironment();
  return Slot();
}

// A null backend empties the slot, and the next CurrentBackend chooses from the environment again.
std::shared_ptr<Backend> SetBackend(std::shared_ptr<Backend> backend) {
  std::shared_ptr<Backend> previous;
  {
    std::lock_guard<std::mutex> g(g_backendMutex);
    previous = Slot();
    Slot() = std::move(backend);
  }
  // Called after the lock is released, so a woken thread that asks for the current backend does
  // not block on this one.
  WakeUiThreads();
  return previous;
}

// The order is part of the result: MessageBoxDefault counts buttons by position. Types not listed
// get a single OK.
std::vector<int> MessageBoxButtons(unsigned flags) {
  switch (flags & MB_TYPEMASK) {
    case MB_OKCANCEL: return {IDOK, IDCANCEL};
    case MB_ABORTRETRYIGNORE: return {IDABORT, IDRETRY, IDIGNORE};
    case MB_YESNOCANCEL: return {IDYES, IDNO, IDCANCEL};
    case MB_YESNO: return {IDYES, IDNO};
    case MB_RETRYCANCEL: return {IDRETRY, IDCANCEL};
    default: return {IDOK};
  }
}

int MessageBoxDefault(unsigned flags) {
  auto buttons = MessageBoxButtons(flags);
  // The default-button bits count from 0 once shifted. MB_YESNO with MB_DEFBUTTON2 (0x100) gives
  // 1, so No; MB_DEFBUTTON3 gives 2, which is past the end and falls back to Yes.
  std::size_t which = (flags & MB_DEFMASK) >> 8;
  return which < buttons.size() ? buttons[which] : buttons[0];
}

const char* ButtonName(int id) {
  switch (id) {
    case IDOK: return "OK";
    case IDCANCEL: return "Cancel";
    case IDABORT: return "Abort";
    case IDRETRY: return "Retry";
    case IDIGNORE: return "Ignore";
    case IDYES: return "Yes";
    case IDNO: return "No";
    default: return "";
  }
}

int MessageBox(Window* owner, std::string_view text, std::string_view caption, unsigned flags) {
  MessageBoxRequest r;
  r.text = std::string(text);
  r.caption = caption.empty() ? std::string("Error") : std::string(caption);
  r.flags = flags;
  r.buttons = MessageBoxButtons(flags);
  r.defaultButton = MessageBoxDefault(flags);
  r.queue = CurrentQueue();
  // The owner is disabled while the box shows, as for any modal window.
  bool disabled = false;
  if (owner != nullptr) {
    Window* top = owner->TopLevel();
    // Only a window of the calling thread's own queue that is enabled now is disabled, so the call
    // below restores just what was changed here.
    if (top->IsWindow() && top->IsWindowEnabled() && top->OwnerQueue() == r.queue) {
      top->EnableWindow(false);
      disabled = true;
    }
    // The window disabled is the top-level one, so it is also the one that must be enabled after
    // the answer.
    owner = top;
  }
  int answer = CurrentBackend()->MessageBox(r);
  if (disabled) owner->EnableWindow(true);
  return answer;
}

int MessageBox(std::string_view text, unsigned flags, std::string_view caption) {
  return MessageBox(nullptr, text, caption, flags);
}

int MessageBoxById(unsigned textId, unsigned flags, HMODULE module) {
  // The text is loaded through the module's import table.
  std::vector<char> buf(4100);
  const int n = imports::ImportsOf(module).LoadStringA(module, textId, buf.data(), static_cast<int>(buf.size()));
  // A failed load gives a count of zero or less, which becomes an empty text instead of a huge
  // size. A module without a name leaves the caption empty, and MessageBox then uses "Error".
  std::string text(buf.data(), static_cast<std::size_t>(n > 0 ? n : 0));
  return MessageBox(nullptr, text, module != nullptr && module->name ? module->name : "", flags);
}

bool BrowseForFolder(Window* owner, std::string_view title, std::string& folder) {
  (void)owner;
  return CurrentBackend()->BrowseForFolder(std::string(title), folder);
}

}  // namespace plat::ui
