// The graphical backend: every shown top-level window of the model is drawn
// with Qt widgets on the toolkit's own thread, and what the operator does to
// them becomes OperatorActions that the window's owner thread takes from its
// queue, exactly as scripted actions are taken.
#include "ui/qt/QtBackend.h"

#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <QAbstractButton>
#include <QApplication>
#include <QCheckBox>
#include <QCloseEvent>
#include <QComboBox>
#include <QContextMenuEvent>
#include <QDialog>
#include <QFileDialog>
#include <QFontDatabase>
#include <QGroupBox>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMenuBar>
#include <QMessageBox>
#include <QPixmapCache>
#include <QPainter>
#include <QPlainTextEdit>
#include <QIcon>
#include <QPointer>
#include <QResizeEvent>
#include <QProgressBar>
#include <QPushButton>
#include <QRadioButton>
#include <QScrollBar>
#include <QSignalBlocker>
#include <QStyle>
#include <QStyleOptionButton>
#include <QShortcut>
#include <QTabBar>
#include <QTableWidget>
#include <QTextCursor>
#include <QWheelEvent>
#include <QThread>
#include <QTimer>
#include <QVBoxLayout>
#include <fontconfig/fontconfig.h>

#include <atomic>
#include <chrono>
#include <clocale>
#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <algorithm>
#include <map>
#include <mutex>
#include <thread>

#include "plat/text.h"
#include "ui/UiInternal.h"

namespace plat::ui::qt {

namespace {

QString Q(std::string_view ansi) {
  std::u16string u = AnsiToUtf16(ansi);
  return QString::fromUtf16(u.data(), static_cast<qsizetype>(u.size()));
}

std::string A(const QString& s) {
  return Utf16ToAnsi(std::u16string_view(reinterpret_cast<const char16_t*>(s.utf16()), static_cast<std::size_t>(s.size())));
}

std::string FromU16(const std::u16string& s) { return Utf16ToAnsi(s); }

// ---- Snapshots of the model, taken on the owner thread --------------------

struct MenuSnap {
  std::uint16_t flags = 0;
  std::uint16_t id = 0;
  std::string text;
  std::vector<MenuSnap> children;
  bool operator==(const MenuSnap&) const = default;
};

struct CtlSnap {
  int id = 0;
  ControlKind kind = ControlKind::Static;
  Rect rect;          // dialog units (or pixels when `pixels`)
  bool pixels = false;
  std::uint32_t style = 0;
  std::string text;
  bool enabled = true, visible = true, isDefault = false, readOnly = false;
  int check = 0;
  std::vector<std::string> items;
  int sel = -1;
  int lo = 0, hi = 100, pos = 0;
  std::vector<std::string> columns;              // list view / grid column headings
  std::vector<std::string> rowHeads;             // grid
  std::vector<std::vector<std::string>> cells;   // list view rows / grid cells
  // An owner-drawn list: what its owner drew, the rows shown (client
  // pixels of the model, from the first shown item `top`), its client size.
  bool ownerDraw = false;
  std::vector<Canvas::Op> drawn;
  std::vector<Rect> rows;
  int top = 0;
  Size client;
  bool keys = false;  // the control hears its keys first (arrows and F2 too)
  int selStart = 0, selEnd = 0;  // edits: the selection, shown once per generation
  unsigned selGen = 0;
  std::shared_ptr<const IconImage> icon;  // icon statics
  std::vector<int> widths;  // grid (column 0: the row headings) and list view columns, model pixels
  std::int64_t color = -1;  // the text colour the owner asks for (0x00BBGGRR), -1: the default
  int firstLine = 0;        // multi-line edits: the first line shown, once per generation
  unsigned scrollGen = 0;
  bool operator==(const CtlSnap&) const = default;
  // Same widget: a control that moves keeps its widget.
  bool SameShape(const CtlSnap& o) const {
    constexpr std::uint32_t kState = WS_VISIBLE | WS_DISABLED;  // shown by Update
    return id == o.id && kind == o.kind && (style & ~kState) == (o.style & ~kState) && ownerDraw == o.ownerDraw;
  }
};

struct WinSnap {
  WindowHandle handle = 0;
  WindowKind kind = WindowKind::Dialog;
  std::string caption;
  int pointSize = 8;
  std::string face = "MS Sans Serif";
  Font font;           // the font the model measures the controls' pixels with
  int cx = 0, cy = 0;  // body size in dialog units (dialogs, sheets)
  Rect px;             // frames: pixels
  bool enabled = true;
  int focus = 0;
  unsigned focusGen = 0;  // the program's focus changes
  std::shared_ptr<const IconImage> bigIcon, smallIcon;
  std::vector<CtlSnap> controls;
  std::vector<std::string> pages;
  int active = -1;
  bool apply = false;
  std::vector<MenuSnap> menu;    // the menu bar, or a pop-up menu's commands
  std::vector<MenuSnap> system;  // commands added to the system menu
  WindowHandle over = 0;         // a pop-up menu: the window it shows over
  bool operator==(const WinSnap&) const = default;
};

MenuSnap SnapMenu(const res::MenuItem& m) {
  MenuSnap s;
  s.flags = m.flags;
  s.id = m.id;
  s.text = FromU16(m.text);
  for (auto& c : m.children) s.children.push_back(SnapMenu(c));
  return s;
}

WinSnap Snap(Window* w) {
  WinSnap s;
  s.handle = w->Handle();
  s.kind = w->kind();
  s.caption = w->GetWindowText();
  s.enabled = w->IsWindowEnabled();
  Window* host = w;
  if (w->kind() == WindowKind::Sheet) {
    auto* sheet = static_cast<PropertySheet*>(w);
    for (int i = 0; i < sheet->GetPageCount(); ++i) s.pages.push_back(sheet->GetPage(i)->Caption());
    s.active = sheet->GetActiveIndex();
    s.apply = !(sheet->flags() & kPshNoApplyNow);
    host = sheet->GetActivePage();
    // The sheet's body is as large as its largest page.
    for (int i = 0; i < sheet->GetPageCount(); ++i) {
      const auto& t = sheet->GetPage(i)->Template();
      s.cx = std::max<int>(s.cx, t.cx);
      s.cy = std::max<int>(s.cy, t.cy);
    }
  }
  if (host != nullptr && (host->kind() == WindowKind::Dialog)) {
    const auto& t = static_cast<Dialog*>(host)->Template();
    if (w == host) {
      s.cx = t.cx;
      s.cy = t.cy;
    }
    if (t.hasFont) {
      s.pointSize = t.pointSize;
      s.face = FromU16(t.typeface);
    }
  }
  if (w->kind() == WindowKind::Frame || w->kind() == WindowKind::Popup) s.px = w->GetWindowRect();
  for (auto& m : w->GetMenu().items) s.menu.push_back(SnapMenu(m));
  if (const WindowMenu* system = UiAccess::SystemMenu(*w)) {
    // The system's own commands are the window manager's; added ones show here.
    for (auto& m : system->Items())
      if (m.id < 0xF000) s.system.push_back(SnapMenu(m));
  }
  if (w->kind() == WindowKind::Popup) {
    s.over = DescribeTopLevel(w).over;
    return s;
  }
  if (host == nullptr) return s;
  s.font = host->GetFont();
  // Owner-drawn lists draw first: their drawing may move other controls.
  std::map<Control*, Canvas> drawn;
  for (Control* c : host->Children())
    if (c->controlKind() == ControlKind::ListBox && c->IsOwnerDrawVariable()) c->Paint(drawn[c]);
  if (Control* f = host->FocusedControl()) s.focus = f->GetDlgCtrlID();
  s.focusGen = host->FocusGeneration();
  s.bigIcon = w->GetIcon(true);
  s.smallIcon = w->GetIcon(false);
  for (Control* c : host->Children()) {
    CtlSnap k;
    k.id = c->GetDlgCtrlID();
    k.kind = c->controlKind();
    Rect du = c->DialogUnits();
    k.pixels = du.Width() == 0 && du.Height() == 0;
    k.rect = k.pixels ? c->GetWindowRect() : du;
    // A control the program moved stands where it was moved to.
    if (!k.pixels && c->GetWindowRect() != MapDialogRect(s.font, du)) {
      k.pixels = true;
      k.rect = c->GetWindowRect();
    }
    k.style = c->GetStyle();
    k.keys = static_cast<bool>(c->KeyHandler());
    k.text = c->GetWindowText();
    k.enabled = c->IsWindowEnabled();
    k.visible = c->IsWindowVisible();
    k.isDefault = c->IsDefaultButton();
    k.color = host->OnCtlColor(c);
    switch (k.kind) {
      case ControlKind::Edit:
        k.readOnly = c->IsReadOnly();
        c->GetSel(k.selStart, k.selEnd);
        k.selGen = c->SelGeneration();
        k.firstLine = c->GetFirstVisibleLine();
        k.scrollGen = c->ScrollGeneration();
        break;
      case ControlKind::Static: k.icon = c->Icon(); break;
      case ControlKind::CheckBox:
      case ControlKind::RadioButton: k.check = c->GetCheck(); break;
      case ControlKind::ComboBox:
      case ControlKind::ListBox:
        for (int i = 0; i < c->GetCount(); ++i) k.items.push_back(c->GetItemText(i));
        k.sel = c->GetCurSel();
        if (auto it = drawn.find(c); it != drawn.end()) {
          k.ownerDraw = true;
          k.drawn = std::move(it->second.ops);
          k.top = c->GetTopIndex();
          const Rect client = c->GetClientRect();
          k.client = {client.Width(), client.Height()};
          for (int i = k.top; i < c->GetCount(); ++i) {
            const Rect r = c->GetItemRect(i);
            if (r.top >= client.bottom) break;
            k.rows.push_back(r);
          }
        }
        break;
      case ControlKind::Progress:
        c->GetRange(k.lo, k.hi);
        k.pos = c->GetPos();
        break;
      case ControlKind::ListView:
        if (auto* lv = dynamic_cast<ListView*>(c)) {
          for (int i = 0; i < lv->GetColumnCount(); ++i) k.columns.push_back(lv->GetColumnText(i));
          for (int r = 0; r < lv->GetItemCount(); ++r) {
            std::vector<std::string> row;
            for (int i = 0; i < std::max(1, lv->GetColumnCount()); ++i) row.push_back(lv->GetItemText(r, i));
            k.cells.push_back(std::move(row));
          }
          k.sel = lv->GetSelectedItem();
          for (int i = 0; i < lv->GetColumnCount(); ++i) k.widths.push_back(lv->GetColumnWidth(i));
          const Rect client = c->GetClientRect();
          k.client = {client.Width(), client.Height()};
        }
        break;
      case ControlKind::Grid:
        if (auto* g = dynamic_cast<Grid*>(c)) {
          for (int col = 1; col <= g->GetMaxCols(); ++col) k.columns.push_back(g->GetColHeader(col));
          for (int row = 1; row <= g->GetMaxRows(); ++row) {
            k.rowHeads.push_back(g->GetRowHeader(row));
            std::vector<std::string> cells;
            for (int col = 1; col <= g->GetMaxCols(); ++col) cells.push_back(g->GetCellText(col, row));
            k.cells.push_back(std::move(cells));
          }
          for (int col = 0; col <= g->GetMaxCols(); ++col) k.widths.push_back(g->GetColWidth(col));
          const Rect client = c->GetClientRect();
          k.client = {client.Width(), client.Height()};
        }
        break;
      default: break;
    }
    s.controls.push_back(std::move(k));
  }
  return s;
}

// ---- The toolkit's thread ---------------------------------------------------

class TopWidget;

// The widgets of the shown windows and message boxes (toolkit thread only).
std::map<WindowHandle, QPointer<QDialog>>& Tops() {
  static auto* m = new std::map<WindowHandle, QPointer<QDialog>>;
  return *m;
}

std::vector<QPointer<QMessageBox>>& Boxes() {
  static auto* v = new std::vector<QPointer<QMessageBox>>;
  return *v;
}

class QtBackendImpl;

struct Gui {
  std::mutex m;
  std::condition_variable cv;
  std::thread thread;
  QApplication* app = nullptr;  // ours, or the host's
  bool ours = false;
  bool started = false;
  std::string failure;
  QtBackendImpl* backend = nullptr;
  QApplication* stopped = nullptr;  // after the loop ended
  std::atomic<bool> stopping{false};  // the process is ending: every window may close
};

Gui& G() {
  static auto* g = new Gui;
  return *g;
}

bool OnGuiThread() {
  auto* app = QCoreApplication::instance();
  return app != nullptr && QThread::currentThread() == app->thread();
}

// Calls posted to the toolkit's thread wait in a queue of our own, and each
// is taken off it, run and destroyed there under its lock: the toolkit hands
// its posted events over under locks of its own that the thread checker does
// not see, so only a plain event of the toolkit's own, made and freed by the
// toolkit's code, crosses that way (a posted functor would be made by our
// code on one thread and freed by it on the other).
struct Handover {
  std::mutex m;
  std::deque<std::function<void()>> calls;
};
Handover& H() {
  static auto* h = new Handover;
  return *h;
}

void RunOneHandedOver() {
  std::function<void()> call;
  {
    std::lock_guard<std::mutex> g(H().m);
    if (H().calls.empty()) return;
    call = std::move(H().calls.front());
    H().calls.pop_front();
  }
  call();
}

QEvent::Type HandoverEvent() {
  static const auto type = static_cast<QEvent::Type>(QEvent::registerEventType());
  return type;
}

// Lives on the toolkit's thread; each handover event runs one queued call.
class HandoverTarget : public QObject {
 public:
  bool event(QEvent* e) override {
    // The queue's lock first: a handover event was made under it.
    { std::lock_guard<std::mutex> g(H().m); }
    if (e->type() != HandoverEvent()) return QObject::event(e);
    RunOneHandedOver();
    return true;
  }
};

// Posts `call` to the thread of the toolkit's application `app`.
void PostTo(QCoreApplication* app, std::function<void()> call) {
  if (app == nullptr) return;
  static QObject* target = [app] {
    auto* t = new HandoverTarget;
    t->moveToThread(app->thread());
    return t;
  }();
  QEvent* e;
  {
    std::lock_guard<std::mutex> g(H().m);
    H().calls.push_back(std::move(call));
    e = new QEvent(HandoverEvent());
  }
  QCoreApplication::postEvent(target, e);
}

// Posts `call` to the toolkit's thread.
void Post(std::function<void()> call) { PostTo(G().app, std::move(call)); }

// Whether an X display named like ":N" answers; other names are trusted.
bool DisplayReachable(std::string& why) {
  const char* d = std::getenv("DISPLAY");
  const char* platform = std::getenv("QT_QPA_PLATFORM");
  if (platform != nullptr && *platform != 0) return true;  // the caller chose the platform
  const char* wl = std::getenv("WAYLAND_DISPLAY");
  if (wl != nullptr && *wl != 0) return true;
  if (d == nullptr || *d == 0) {
    why = "no display";
    return false;
  }
  if (d[0] != ':') return true;
  int n = std::atoi(d + 1);
  sockaddr_un addr{};
  addr.sun_family = AF_UNIX;
  std::snprintf(addr.sun_path, sizeof addr.sun_path, "/tmp/.X11-unix/X%d", n);
  int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) {
    why = "no socket";
    return false;
  }
  bool ok = ::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0;
  ::close(fd);
  if (!ok) why = std::string("display ") + d + " does not answer";
  return ok;
}

void StopGui() {
  Gui& g = G();
  std::thread t;
  QCoreApplication* app;
  {
    std::lock_guard<std::mutex> lock(g.m);
    if (!g.ours || !g.thread.joinable() || g.thread.get_id() == std::this_thread::get_id()) return;
    t = std::move(g.thread);
    app = g.app;
  }
  // Ends the loop whatever the windows say: quit() would first ask every
  // window to close, and one that refuses (a window that stays until its
  // owner destroys it) would keep the process from ending.
  g.stopping = true;
  PostTo(app, [] { QCoreApplication::exit(0); });
  t.join();
  // The font library's caches go with the toolkit's thread.
  FcFini();
}

// The toolkit makes some of its statics only when first needed (a focus
// tracker on the first click, the accessibility root on the first focus
// change, ...), and the process destroys those before anything registered
// earlier.  Were this thread still handling windows then, it would use them
// as they go.  So the stop is registered again whenever a window is made,
// which puts it ahead of whatever the toolkit made for the windows before;
// a bounded number of times, as the toolkit's set of such statics is.
void StopBeforeNewStatics() {
  static int registered = 0;  // toolkit thread only
  if (registered < 256 && std::atexit(StopGui) == 0) ++registered;
}

// Draws one of each widget once, off screen, so that the toolkit's lazily
// made caches (styles, fonts, pixmaps) exist before StopGui is registered.
void WarmUp() {
  QDialog d;
  new QPushButton(QStringLiteral("OK"), &d);
  new QCheckBox(QStringLiteral("X"), &d);
  new QRadioButton(QStringLiteral("X"), &d);
  new QLineEdit(&d);
  new QPlainTextEdit(&d);
  (new QComboBox(&d))->addItem(QStringLiteral("X"));
  (new QListWidget(&d))->addItem(QStringLiteral("X"));
  new QGroupBox(QStringLiteral("X"), &d);
  auto* t = new QTableWidget(1, 1, &d);
  t->setItem(0, 0, new QTableWidgetItem(QStringLiteral("X")));
  new QProgressBar(&d);
  (new QTabBar(&d))->addTab(QStringLiteral("X"));
  new QLabel(QStringLiteral("X"), &d);
  d.resize(300, 300);
  d.setAttribute(Qt::WA_DontShowOnScreen);
  d.show();
  (void)d.grab();
  d.hide();
  QMessageBox box(QMessageBox::Warning, QStringLiteral("X"), QStringLiteral("X"), QMessageBox::Ok);
  (void)box.grab();
  for (auto icon : {QMessageBox::Information, QMessageBox::Question, QMessageBox::Critical}) {
    box.setIcon(icon);
    (void)box.grab();
  }
}

// ---- The toolkit's warnings -------------------------------------------------

struct Warnings {
  std::mutex m;
  std::vector<std::string> seen;
  bool strict = false;
  QtMessageHandler previous = nullptr;
};

Warnings& W() {
  static auto* w = new Warnings;
  return *w;
}

// Notes of the platform plugins that say nothing about our use of the toolkit.
bool Harmless(const QString& text) {
  return text.startsWith(QStringLiteral("This plugin does not support")) ||
         text.contains(QStringLiteral("XDG_RUNTIME_DIR"));
}

// Every warning of the toolkit is recorded; in strict mode (window tests)
// one that is not harmless ends the process with a failure, even at exit.
void RecordMessage(QtMsgType type, const QMessageLogContext& context, const QString& text) {
  QtMessageHandler previous;
  bool fail = false;
  {
    Warnings& w = W();
    std::lock_guard<std::mutex> g(w.m);
    previous = w.previous;
    if (type != QtDebugMsg && type != QtInfoMsg && !Harmless(text)) {
      if (w.seen.size() < 1000) w.seen.push_back(text.toStdString());
      fail = w.strict;
    }
  }
  if (previous != nullptr) previous(type, context, text);
  else std::fprintf(stderr, "%s\n", text.toLocal8Bit().constData());
  if (fail) {
    std::fprintf(stderr, "hubrix: toolkit warning in a window test: %s\n", text.toLocal8Bit().constData());
    std::fflush(stderr);
    std::_Exit(70);
  }
}

bool StartGui(std::string& why) {
  Gui& g = G();
  std::unique_lock<std::mutex> lock(g.m);
  if (g.started) {
    why = g.failure;
    return g.app != nullptr;
  }
  g.started = true;
  {
    std::lock_guard<std::mutex> l(W().m);
    W().previous = qInstallMessageHandler(RecordMessage);
  }
  if (auto* existing = QCoreApplication::instance()) {
    // The host's application: its thread draws our windows.
    g.app = qobject_cast<QApplication*>(existing);
    if (g.app == nullptr) g.failure = "the program's Qt application has no widgets";
    why = g.failure;
    return g.app != nullptr;
  }
  if (!DisplayReachable(g.failure)) {
    why = g.failure;
    return false;
  }
  g.ours = true;
  bool ready = false;
  g.thread = std::thread([&g, &ready] {
    static int argc = 1;
    static char name[] = "hubrix";
    static char* argv[] = {name, nullptr};
    auto* app = new QApplication(argc, argv);
    // The toolkit has set the process locale from the environment; numbers
    // go back to the "C" conventions the rest of the process had.
    std::setlocale(LC_NUMERIC, "C");
    app->setQuitOnLastWindowClosed(false);
    WarmUp();
    // Registered after the toolkit's own caches exist, so at exit this
    // thread stops before they go (and again as windows are made: see
    // StopBeforeNewStatics).
    std::atexit(StopGui);
    {
      std::lock_guard<std::mutex> l(g.m);
      g.app = app;
      ready = true;
    }
    g.cv.notify_all();
    app->exec();
    // The process is ending: the widgets go on this thread; the application
    // object stays, as the toolkit's own shutdown still refers to it.
    for (auto& [h, w] : Tops()) delete w.data();
    Tops().clear();
    for (auto& b : Boxes()) delete b.data();
    Boxes().clear();
    // The pixmap cache's clean-up timer was started here: it is stopped
    // here too, before the cache itself goes with the process.
    QPixmapCache::clear();
    std::lock_guard<std::mutex> l(g.m);
    g.app = nullptr;
    g.stopped = app;
  });
  g.cv.wait(lock, [&] { return ready; });
  return true;
}

// ---- The window widgets -------------------------------------------------------

class QtBackendImpl : public Backend {
 public:
  const char* Name() const override { return "qt"; }

  void Event(const UiEvent& e) override {
    WindowHandle h = e.top.handle;
    switch (e.kind) {
      case UiEvent::Shown:
        if (e.top.window != nullptr && e.top.queue == CurrentQueue()) Publish(Snap(e.top.window), true);
        break;
      case UiEvent::Hidden:
        Forget(h);
        Post([h] { Hide(h); });
        break;
      case UiEvent::Destroyed:
        Forget(h);
        Post([h] { Drop(h); });
        break;
      case UiEvent::TextChanged:
      case UiEvent::PageActivated:
      case UiEvent::ActionApplied:
        if (e.top.window != nullptr && e.top.queue == CurrentQueue() && e.top.visible) Publish(Snap(e.top.window), false);
        break;
      case UiEvent::ActionFailed: break;
    }
  }

  std::optional<OperatorAction> NextAction(const std::vector<TopLevelInfo>& windows) override {
    // A program's own application thread that waits on the model (a modal
    // dialog, a port read pumping its queue) still draws and hears clicks.
    if (OnGuiThread()) PumpHostEvents();
    // What changed since the widgets were last drawn (timers, code) shows first.
    for (auto& t : windows)
      if (t.window != nullptr) Publish(Snap(t.window), false);
    std::lock_guard<std::mutex> g(m_);
    for (auto it = actions_.begin(); it != actions_.end();) {
      bool mine = false;
      for (auto& t : windows) mine = mine || t.handle == it->window;
      if (mine) {
        OperatorAction a = *it;
        actions_.erase(it);
        return a;
      }
      // Actions for windows that are gone are dropped.
      if (Window::FromHandle(it->window) == nullptr) it = actions_.erase(it);
      else ++it;
    }
    return std::nullopt;
  }

  // On the application's thread, inside a wait of the model: handles the
  // toolkit's events now, and keeps waking the wait while it lasts so they
  // are handled again (the wait blocks in the kernel between wakes).
  void PumpHostEvents() {
    static thread_local bool inside = false;
    if (inside) return;
    inside = true;
    QCoreApplication::processEvents(QEventLoop::AllEvents);
    inside = false;
    std::lock_guard<std::mutex> g(wakeM_);
    lastHostPump_ = std::chrono::steady_clock::now();
    if (!waker_) {
      waker_ = true;
      std::thread([this] { Waker(); }).detach();
      // Registered now, so it runs before the queues it wakes are gone.
      std::atexit([] { G().backend->StopWaker(); });
    }
    wakeCv_.notify_all();
  }
  void Waker() {
    std::unique_lock<std::mutex> g(wakeM_);
    while (!exiting_) {
      // Asleep until the application's thread waits on the model again.
      wakeCv_.wait(g, [&] {
        return exiting_ || std::chrono::steady_clock::now() - lastHostPump_ < std::chrono::milliseconds(500);
      });
      if (exiting_) break;
      wakeCv_.wait_for(g, std::chrono::milliseconds(15), [&] { return exiting_; });
      if (exiting_) break;
      g.unlock();
      WakeUiThreads();
      g.lock();
    }
    waker_ = false;
    wakeCv_.notify_all();
  }
  void StopWaker() {
    std::unique_lock<std::mutex> g(wakeM_);
    exiting_ = true;
    wakeCv_.notify_all();
    wakeCv_.wait(g, [&] { return !waker_; });
  }

  // An operator is there to answer: a modal window waits for them.
  std::uint32_t PatienceMs(const TopLevelInfo&) override { return 0xFFFFFFFFu; }
  void OperatorAbsent(const TopLevelInfo&) override {}

  int MessageBox(const MessageBoxRequest& r) override;
  bool BrowseForFolder(const std::string& title, std::string& folder) override;

  // From the widgets (toolkit thread).
  void Push(OperatorAction a) {
    {
      std::lock_guard<std::mutex> g(m_);
      if (actions_.size() >= 1000) actions_.pop_front();
      actions_.push_back(std::move(a));
    }
    WakeUiThreads();
  }

  // A grid cell of a drawn window shows what the operator typed: the model's
  // snapshot is published again over it, though it did not change.
  void CellTyped(WindowHandle h, int id, int row, int col, const std::string& text) {
    std::lock_guard<std::mutex> g(m_);
    auto it = drawn_.find(h);
    if (it == drawn_.end() || row < 0 || col < 0) return;
    for (auto& c : it->second.controls) {
      if (c.id != id || c.kind != ControlKind::Grid || static_cast<std::size_t>(row) >= c.cells.size()) continue;
      auto& cells = c.cells[static_cast<std::size_t>(row)];
      if (static_cast<std::size_t>(col) < cells.size()) cells[static_cast<std::size_t>(col)] = text;
    }
  }

 private:
  void Publish(WinSnap s, bool force);
  void Forget(WindowHandle h) {
    std::lock_guard<std::mutex> g(m_);
    drawn_.erase(h);
  }
  static void Hide(WindowHandle h);
  static void Drop(WindowHandle h);

  std::mutex wakeM_;
  std::condition_variable wakeCv_;
  std::chrono::steady_clock::time_point lastHostPump_{};
  bool waker_ = false;
  bool exiting_ = false;
  std::mutex m_;
  std::deque<OperatorAction> actions_;
  std::map<WindowHandle, WinSnap> drawn_;
};

// Pixels per 4 horizontal and 8 vertical dialog units for a font.
struct Base {
  int x = 6, y = 13;
};

// As the system computes them: the average width of the 52 letters, rounded,
// and the font's height.
Base BaseOf(const QFont& font) {
  QFontMetrics fm(font);
  Base b;
  const QString letters = QStringLiteral("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz");
  b.x = std::max(1, (fm.horizontalAdvance(letters) / 26 + 1) / 2);
  b.y = std::max(1, fm.height());
  return b;
}

QRect Place(const CtlSnap& c, const Base& base) {
  if (c.pixels) return QRect(c.rect.left, c.rect.top, c.rect.Width(), c.rect.Height());
  return QRect(c.rect.left * base.x / 4, c.rect.top * base.y / 8, c.rect.Width() * base.x / 4,
               c.rect.Height() * base.y / 8);
}

// A control's text as it shows: "&x" marks a mnemonic (drawn without the
// "&"), "&&" is one "&".  Statics with SS_NOPREFIX show it as it is.
QString ShownText(const CtlSnap& c) {
  QString text = Q(c.text);
  if (c.kind == ControlKind::Static && (c.style & SS_NOPREFIX)) return text;
  return WithoutMnemonics(text);
}

// Whether a static's text breaks into lines at its width (all but the
// single-line kinds).
bool Wraps(const CtlSnap& c) {
  const int type = c.style & SS_TYPEMASK;
  return type != SS_SIMPLE && type != SS_LEFTNOWORDWRAP;
}

// Faces that templates name and what stands in for them here, best first.
QStringList Substitutes(const QString& face) {
  static const struct {
    const char* face;
    const char* substitutes;
  } table[] = {
      {"MS Sans Serif", "DejaVu Sans;DejaVu Sans Condensed"},
      {"MS Shell Dlg", "DejaVu Sans;DejaVu Sans Condensed"},
      {"MS Shell Dlg 2", "DejaVu Sans;DejaVu Sans Condensed"},
      {"Microsoft Sans Serif", "DejaVu Sans;DejaVu Sans Condensed"},
      {"Tahoma", "DejaVu Sans;DejaVu Sans Condensed"},
      {"Arial", "Liberation Sans;DejaVu Sans;DejaVu Sans Condensed"},
      {"Helv", "DejaVu Sans;DejaVu Sans Condensed"},
      {"System", "DejaVu Sans;DejaVu Sans Condensed"},
      {"Courier", "DejaVu Sans Mono"},
      {"Courier New", "Liberation Mono;DejaVu Sans Mono"},
      {"Times New Roman", "Liberation Serif;DejaVu Serif"},
  };
  QStringList out;
  for (const auto& row : table) {
    if (face.compare(QLatin1String(row.face), Qt::CaseInsensitive) != 0) continue;
    for (const QString& f : QString::fromLatin1(row.substitutes).split(QLatin1Char(';')))
      if (QFontDatabase::hasFamily(f)) out << f;
  }
  if (out.isEmpty()) out << face;
  return out;
}

// Whether every static, button and group-box text of the window fits its
// rectangle when laid out with `font` (dialog units from that font).
bool TextsFit(const std::vector<CtlSnap>& controls, const QFont& font) {
  const Base base = BaseOf(font);
  const QFontMetrics fm(font);
  QStyle* style = QApplication::style();
  for (const CtlSnap& c : controls) {
    if (!c.visible || c.text.empty()) continue;
    const QString text = ShownText(c);
    const QRect r = Place(c, base);
    switch (c.kind) {
      case ControlKind::Static: {
        const int type = c.style & SS_TYPEMASK;
        const bool wrap = Wraps(c);
        if (type == SS_ICON || (type > SS_RIGHT && wrap)) break;
        const QRect br = fm.boundingRect(QRect(0, 0, wrap ? r.width() : (1 << 20), 1 << 20),
                                         wrap ? Qt::TextWordWrap : 0, text);
        if (br.width() > r.width() || LinesHeight(fm, br) > r.height()) return false;
        break;
      }
      case ControlKind::PushButton:
      case ControlKind::CheckBox:
      case ControlKind::RadioButton: {
        QStyleOptionButton opt;
        opt.rect = QRect(0, 0, r.width(), r.height());
        opt.fontMetrics = fm;
        opt.text = text;
        QStyle::SubElement room = c.kind == ControlKind::PushButton  ? QStyle::SE_PushButtonContents
                                  : c.kind == ControlKind::CheckBox ? QStyle::SE_CheckBoxContents
                                                                    : QStyle::SE_RadioButtonContents;
        const QRect inner = style->subElementRect(room, &opt, nullptr);
        if (fm.horizontalAdvance(text) > inner.width() || fm.height() > inner.height() + 2) return false;
        break;
      }
      case ControlKind::GroupBox:
        if (fm.horizontalAdvance(text) + 16 > r.width()) return false;
        break;
      default: break;
    }
  }
  return true;
}

// The font for a window whose template names `face` at `pointSize`: a
// substitute face at that size when the texts fit with it, else a narrower
// face or a smaller size, in half points down to three quarters of it.
QFont ChooseFont(const std::string& face, int pointSize, const std::vector<CtlSnap>& controls) {
  const QStringList faces = Substitutes(Q(face));
  const double nominal = std::max(1, pointSize);
  auto fontOf = [](const QString& f, double size) {
    QFont font(f);
    font.setPointSizeF(size);
    return font;
  };
  for (double size = nominal; size >= nominal * 0.75; size -= 0.5)
    for (const QString& f : faces)
      if (QFont font = fontOf(f, size); TextsFit(controls, font)) return font;
  // Nothing fits: the first substitute at the size asked for.
  return fontOf(faces.front(), nominal);
}

// A colour of the model (0x00BBGGRR).
QColor ColorOf(std::uint32_t c) { return QColor(c & 0xFF, (c >> 8) & 0xFF, (c >> 16) & 0xFF); }

QPixmap PixmapOf(const IconImage& icon) {
  QImage image;
  if (!icon.png.empty()) {
    image.loadFromData(icon.png.data(), static_cast<int>(icon.png.size()), "PNG");
  } else if (icon.width > 0 && icon.argb.size() == static_cast<std::size_t>(icon.width) * icon.height) {
    image = QImage(reinterpret_cast<const uchar*>(icon.argb.data()), icon.width, icon.height,
                   QImage::Format_ARGB32)
                .copy();
  }
  return QPixmap::fromImage(image);
}

// An owner-drawn list box: shows what the list's owner drew in the model
// (its canvas, scaled from the model's pixels to the widget), and turns
// clicks, the wheel and keys into the list's actions.
class OwnerList : public QWidget {
 public:
  using ActFn = std::function<void(OperatorAction::Kind, int index)>;
  OwnerList(QWidget* parent, bool scroll, ActFn act) : QWidget(parent), act_(std::move(act)) {
    setFocusPolicy(Qt::StrongFocus);
    if (scroll) {
      bar_ = new QScrollBar(Qt::Vertical, this);
      QObject::connect(bar_, &QScrollBar::valueChanged, this, [this](int top) {
        if (top != shown_.top) act_(OperatorAction::Scroll, top);
      });
    }
  }
  void Show(const CtlSnap& c) {
    shown_ = c;
    // For tests and the gallery: the texts it draws, in drawing order.
    QStringList texts;
    for (const Canvas::Op& op : c.drawn)
      if (op.what == "text" && !op.text.empty()) texts << Q(op.text);
    setProperty("hubrixDrawnTexts", texts);
    if (bar_ != nullptr) {
      QSignalBlocker block(bar_);
      const int count = static_cast<int>(c.items.size());
      const int shown = static_cast<int>(c.rows.size());
      bar_->setRange(0, std::max(0, count - 1));
      bar_->setPageStep(std::max(1, shown));
      bar_->setValue(c.top);
      // Shown while some rows lie out of view.
      const bool all = c.top == 0 && shown == count && (shown == 0 || c.rows.back().bottom <= c.client.cy);
      bar_->setVisible(!all);
    }
    update();
  }
 protected:
  void resizeEvent(QResizeEvent*) override {
    if (bar_ != nullptr) {
      const int w = bar_->sizeHint().width();
      bar_->setGeometry(width() - 1 - w, 1, w, height() - 2);
    }
  }
  QRect Inner() const {
    const bool bar = bar_ != nullptr && !bar_->isHidden();
    return rect().adjusted(1, 1, -1 - (bar ? bar_->sizeHint().width() : 0), -1);
  }
  QRectF Scaled(const Rect& r) const {
    const QRect in = Inner();
    const double sx = shown_.client.cx > 0 ? double(in.width()) / shown_.client.cx : 1;
    const double sy = shown_.client.cy > 0 ? double(in.height()) / shown_.client.cy : 1;
    return QRectF(in.left() + r.left * sx, in.top() + r.top * sy, r.Width() * sx, r.Height() * sy);
  }
  void paintEvent(QPaintEvent*) override {
    QPainter p(this);
    p.fillRect(rect(), Qt::white);
    p.setPen(palette().color(QPalette::Dark));
    p.drawRect(rect().adjusted(0, 0, -1, -1));
    p.setClipRect(Inner());
    QColor text = Qt::black;
    for (const Canvas::Op& op : shown_.drawn) {
      const QRectF r = Scaled(op.rect);
      if (op.what == "fill") {
        p.fillRect(r, ColorOf(op.color));
      } else if (op.what == "line") {
        p.setPen(ColorOf(op.color));
        p.drawLine(r.topLeft(), r.bottomRight());
      } else if (op.what == "focus") {
        p.setPen(QPen(Qt::gray, 1, Qt::DotLine));
        p.drawRect(r.adjusted(0, 0, -1, -1));
      } else if (op.what == "textcolor") {
        text = ColorOf(op.color);
      } else if (op.what == "text") {
        p.setPen(text);
        p.drawText(r, Qt::AlignLeft | Qt::AlignTop | Qt::TextWordWrap, Q(op.text));
      }
    }
    // For tests: where each row shown stands.
    QVariantList rows;
    for (const Rect& r : shown_.rows) rows << Scaled(r).toRect();
    setProperty("hubrixRows", rows);
  }
  // The item under a point of the widget, or -1.
  int ItemAt(const QPoint& at) const {
    for (std::size_t i = 0; i < shown_.rows.size(); ++i)
      if (Scaled(shown_.rows[i]).contains(at)) return shown_.top + static_cast<int>(i);
    return -1;
  }
  void mousePressEvent(QMouseEvent* e) override {
    setFocus();
    if (const int i = ItemAt(e->pos()); i >= 0 && e->button() == Qt::LeftButton) act_(OperatorAction::Select, i);
  }
  void mouseDoubleClickEvent(QMouseEvent* e) override {
    if (const int i = ItemAt(e->pos()); i >= 0) act_(OperatorAction::DoubleClick, i);
  }
  void wheelEvent(QWheelEvent* e) override {
    if (bar_ == nullptr) return;
    const int step = e->angleDelta().y() > 0 ? -3 : 3;
    bar_->setValue(std::clamp(shown_.top + step, 0, bar_->maximum()));
  }
  void keyPressEvent(QKeyEvent* e) override {
    const int count = static_cast<int>(shown_.items.size());
    switch (e->key()) {
      case Qt::Key_F2: act_(OperatorAction::Key, kVkF2); return;
      case Qt::Key_Up:
      case Qt::Key_Down: {
        const int next = std::clamp(shown_.sel + (e->key() == Qt::Key_Up ? -1 : 1), 0, count - 1);
        if (count == 0 || next == shown_.sel) return;
        act_(OperatorAction::Select, next);
        // The selection stays in view.
        const int last = shown_.top + static_cast<int>(shown_.rows.size()) - 1;
        if (next < shown_.top) act_(OperatorAction::Scroll, next);
        else if (next >= last && shown_.top + 1 < count) act_(OperatorAction::Scroll, shown_.top + 1);
        return;
      }
      default: QWidget::keyPressEvent(e);
    }
  }

 private:
  ActFn act_;
  QScrollBar* bar_ = nullptr;
  CtlSnap shown_;
};

class TopWidget : public QDialog {
 public:
  TopWidget(QtBackendImpl* backend, WindowHandle h) : backend_(backend), handle_(h) {
    setAttribute(Qt::WA_DeleteOnClose, false);
    setWindowFlag(Qt::WindowContextHelpButtonHint, false);
    body_ = new QWidget(this);
  }

  WindowHandle handle() const { return handle_; }

  // The system menu's added commands: Alt+Space from any control, or the
  // context menu of the window's own area.
  void ShowSystemMenu(const QPoint& global) {
    if (systemMenu_ != nullptr) systemMenu_->popup(global);
  }
  void ShowSystemMenu() { ShowSystemMenu(mapToGlobal(QPoint(0, 0))); }

  // A pop-up menu of the model: shown at once as a drop-down over the
  // window it belongs to; dismissed without a choice it is closed.
  void ShowPopup(const WinSnap& s) {
    if (popup_ != nullptr) return;
    popup_ = new QMenu(this);
    popup_->setObjectName(QStringLiteral("popupMenu"));
    for (auto& m : s.menu) AddMenu(popup_, m);
    QObject::connect(popup_, &QMenu::aboutToHide, this, [this] {
      // The choice, when there is one, is signalled after the menu hides.
      QMetaObject::invokeMethod(this, [this] {
        if (!chosen_) Act(OperatorAction::Close, 0);
      }, Qt::QueuedConnection);
    });
    QPoint at(s.px.left, s.px.top);
    if (QWidget* over = WidgetOf(s.over); over != nullptr && over->isVisible())
      at = over->mapToGlobal(over->rect().center());
    popup_->popup(at - QPoint(popup_->sizeHint().width() / 2, popup_->sizeHint().height() / 2));
  }
  // The widget of each control, in the window's order (null: none).
  std::vector<QWidget*> ControlWidgets() const {
    std::vector<QWidget*> out;
    for (auto& w : widgets_) out.push_back(w.data());
    out.resize(controls_.size(), nullptr);
    return out;
  }

  void Apply(const WinSnap& s) {
    updating_ = true;
    kind_ = s.kind;
    model_ = TextExtent(s.font, "X");
    setWindowTitle(Q(s.caption));
    setEnabled(s.enabled);
    if (s.bigIcon != bigIcon_ || s.smallIcon != smallIcon_) {
      bigIcon_ = s.bigIcon;
      smallIcon_ = s.smallIcon;
      QIcon icon;
      for (const auto& image : {s.smallIcon, s.bigIcon})
        if (image != nullptr) icon.addPixmap(PixmapOf(*image));
      setWindowIcon(icon);
    }
    // The font is chosen when the controls are made; it stays while the
    // texts of new controls (another page of a sheet) fit with it.
    const bool rebuild = !SameControls(s) || page_ != s.active;
    if (!fontChosen_ || (rebuild && !TextsFit(s.controls, font_))) {
      font_ = ChooseFont(s.face, s.pointSize, s.controls);
      fontChosen_ = true;
    }
    if (s.kind != WindowKind::Frame) setFont(font_);
    base_ = BaseOf(font_);
    int top = 0;
    if (RemakeMenu(menuBar_, menu_, s.menu, "menuBar", OperatorAction::Command)) {
      menuBar_->adjustSize();
      menuBar_->show();
    }
    RemakeMenu(systemMenu_, system_, s.system, "systemMenu", OperatorAction::SysCommand);
    if (menuBar_ != nullptr) top = menuBar_->sizeHint().height();
    if (s.kind == WindowKind::Sheet) {
      if (tabs_ == nullptr) {
        tabs_ = new QTabBar(this);
        QObject::connect(tabs_, &QTabBar::tabBarClicked, this, [this](int i) {
          if (!updating_ && i >= 0) Act(OperatorAction::SelectPage, 0, i);
        });
        ok_ = SheetButton("OK", [this] { Act(OperatorAction::Ok, 0); });
        cancel_ = SheetButton("Cancel", [this] { Act(OperatorAction::Cancel, 0); });
        apply_ = SheetButton("&Apply", [this] { Act(OperatorAction::Command, kIdApplyNow); });
        // Ctrl+Tab: the next page, also where a control would take the key
        // (keyPressEvent has it and Ctrl+Shift+Tab otherwise).
        QObject::connect(new QShortcut(QKeySequence::NextChild, this), &QShortcut::activated, this,
                         [this] { StepPage(1); });
      }
      while (tabs_->count() > static_cast<int>(s.pages.size())) tabs_->removeTab(tabs_->count() - 1);
      for (std::size_t i = 0; i < s.pages.size(); ++i) {
        if (static_cast<int>(i) < tabs_->count()) tabs_->setTabText(static_cast<int>(i), Q(s.pages[i]));
        else tabs_->addTab(Q(s.pages[i]));
      }
      tabs_->setCurrentIndex(s.active);
      tabs_->move(4, 4);
      tabs_->resize(tabs_->sizeHint());
      top = 4 + tabs_->sizeHint().height();
    }
    int bw = s.cx * base_.x / 4, bh = s.cy * base_.y / 8;
    if (s.kind == WindowKind::Frame) {
      bw = s.px.Width();
      bh = s.px.Height() - top;
      frameTop_ = top;
    }
    body_->setGeometry(s.kind == WindowKind::Sheet ? 4 : 0, top, bw, bh);
    int width = bw + (s.kind == WindowKind::Sheet ? 8 : 0);
    int height = top + bh;
    if (menuBar_ != nullptr) menuBar_->setGeometry(0, 0, std::max(width, menuBar_->sizeHint().width()), top);
    if (s.kind == WindowKind::Sheet) {
      int y = height + 6;
      int x = width;
      for (QPushButton* b : {apply_, cancel_, ok_}) {
        if (b == apply_ && !s.apply) {
          b->hide();
          continue;
        }
        b->resize(75, 23);
        x -= 81;
        b->move(x, y);
        b->show();
      }
      height = y + 29;
    }
    if (s.kind == WindowKind::Frame) {
      // A frame has a sizing border: the operator's size goes to the model
      // (resizeEvent), and the model's own size shows when it changes.
      setMinimumSize(80, 20);
      setMaximumSize(QWIDGETSIZE_MAX, QWIDGETSIZE_MAX);
      const QSize size(std::max(width, 80), std::max(height, 20));
      if (size != frameSize_) {
        frameSize_ = size;
        resize(size);
      }
    } else {
      setFixedSize(std::max(width, 80), std::max(height, 20));
    }

    if (rebuild) {
      for (auto& w : widgets_) delete w.data();
      widgets_.clear();
      for (auto& c : s.controls) widgets_.push_back(Build(c));
      controls_.clear();
      focus_ = 0;
    }
    page_ = s.active;
    // The focused control takes the focus again when it shows again, and
    // whenever the program sets the focus (also on the control that had it:
    // the operator may have clicked elsewhere since).
    bool refocus = s.focus != focus_ || s.focusGen != focusGen_;
    focusGen_ = s.focusGen;
    for (std::size_t i = 0; i < s.controls.size(); ++i) {
      if (s.controls[i].id == s.focus && s.controls[i].visible && i < controls_.size() && !controls_[i].visible)
        refocus = true;
      if (i >= controls_.size() || !(controls_[i] == s.controls[i])) Update(widgets_[i], s.controls[i]);
    }
    controls_ = s.controls;
    if (refocus) {
      focus_ = s.focus;
      if (QWidget* w = WidgetById(s.focus)) w->setFocus();
    }
    updating_ = false;
  }

 protected:
  void closeEvent(QCloseEvent* e) override {
    // The window is gone from the model already, or the process is ending:
    // nothing to ask.
    if (G().stopping || Window::FromHandle(handle_) == nullptr) {
      e->accept();
      return;
    }
    e->ignore();
    Act(OperatorAction::Close, 0);
  }
  void resizeEvent(QResizeEvent* e) override {
    QDialog::resizeEvent(e);
    if (kind_ != WindowKind::Frame) return;
    body_->setGeometry(0, frameTop_, width(), std::max(0, height() - frameTop_));
    if (updating_ || e->size() == frameSize_) return;
    frameSize_ = e->size();
    Act(OperatorAction::Resize, 0, -1, {}, e->size().width(), e->size().height());
  }
  void contextMenuEvent(QContextMenuEvent* e) override { ShowSystemMenu(e->globalPos()); }

  bool eventFilter(QObject* watched, QEvent* event) override {
    if (event->type() == QEvent::KeyPress) {
      auto* k = static_cast<QKeyEvent*>(event);
      const bool enter = k->key() == Qt::Key_Return || k->key() == Qt::Key_Enter;
      if ((enter || k->key() == Qt::Key_Escape) && watched->property("hubrixControl").isValid()) {
        Act(OperatorAction::Key, watched->property("hubrixControl").toInt(), enter ? kVkReturn : kVkEscape);
        return true;
      }
      // A control that hears its keys first gets the arrows and F2 too.
      const int vk = k->key() == Qt::Key_Up ? kVkUp : k->key() == Qt::Key_Down ? kVkDown
                     : k->key() == Qt::Key_F2 ? kVkF2 : 0;
      if (vk != 0 && watched->property("hubrixKeys").toBool()) {
        Act(OperatorAction::Key, watched->objectName().toInt(), vk);
        return true;
      }
    }
    return QDialog::eventFilter(watched, event);
  }

  void keyPressEvent(QKeyEvent* e) override {
    // Ctrl+Tab and Ctrl+Shift+Tab: a sheet's next and previous page.
    if (tabs_ != nullptr && (e->modifiers() & Qt::ControlModifier) &&
        (e->key() == Qt::Key_Tab || e->key() == Qt::Key_Backtab)) {
      StepPage(e->key() == Qt::Key_Backtab || (e->modifiers() & Qt::ShiftModifier) ? -1 : 1);
      return;
    }
    if (e->key() == Qt::Key_Space && (e->modifiers() & Qt::AltModifier)) {
      ShowSystemMenu();
      return;
    }
    bool enter = e->key() == Qt::Key_Return || e->key() == Qt::Key_Enter;
    bool escape = e->key() == Qt::Key_Escape;
    if (!enter && !escape) {
      QDialog::keyPressEvent(e);
      return;
    }
    // A multi-line edit keeps its Enter.
    if (enter && qobject_cast<QPlainTextEdit*>(focusWidget()) != nullptr) return;
    int ctl = focus_;
    for (std::size_t i = 0; i < widgets_.size() && i < controls_.size(); ++i) {
      QWidget* w = widgets_[i];
      if (w && (w == focusWidget() || w->isAncestorOf(focusWidget()))) ctl = controls_[i].id;
    }
    if (ctl != 0) Act(OperatorAction::Key, ctl, enter ? kVkReturn : kVkEscape);
    else Act(enter ? OperatorAction::Ok : OperatorAction::Cancel, 0);
  }
  void reject() override { Act(OperatorAction::Cancel, 0); }

 private:
  void Act(OperatorAction::Kind kind, int control, int index = -1, std::string text = {}, int col = 0, int row = 0) {
    if (updating_) return;
    OperatorAction a;
    a.kind = kind;
    a.window = handle_;
    a.control = control;
    a.index = index;
    a.text = std::move(text);
    a.col = col;
    a.row = row;
    backend_->Push(std::move(a));
  }

  // A grid cell shows what the operator typed, for now: the model's cell is
  // drawn again over it when it refuses the text (or keeps its own form).
  void CellTyped(int id, int row, int col, const std::string& text) {
    for (auto& c : controls_) {
      if (c.id != id || c.kind != ControlKind::Grid || row < 0 || static_cast<std::size_t>(row) >= c.cells.size()) continue;
      auto& cells = c.cells[static_cast<std::size_t>(row)];
      if (col >= 0 && static_cast<std::size_t>(col) < cells.size()) cells[static_cast<std::size_t>(col)] = text;
    }
    backend_->CellTyped(handle_, id, row, col, text);
  }

  // Typed text goes to the model; the widget keeps what is typed meanwhile.
  void Typed(int id, std::string text) {
    if (updating_) return;
    auto& q = sent_[id];
    if (q.size() >= 256) q.pop_front();
    q.push_back(text);
    Act(OperatorAction::SetText, id, -1, std::move(text));
  }
  // Whether the model's text is only the echo of typing (nothing to show).
  bool Echo(const CtlSnap& c) {
    auto& q = sent_[c.id];
    auto f = std::find(q.begin(), q.end(), c.text);
    if (f == q.end()) {
      q.clear();
      return false;
    }
    q.erase(q.begin(), f + 1);
    return true;
  }

  // A sheet's page `step` pages on from the active one, round the end.
  void StepPage(int step) {
    const int n = tabs_ != nullptr ? tabs_->count() : 0;
    if (n > 1) Act(OperatorAction::SelectPage, 0, (tabs_->currentIndex() + step + n) % n);
  }

  QPushButton* SheetButton(const char* text, std::function<void()> fn) {
    auto* b = new QPushButton(QString::fromLatin1(text), this);
    b->setAutoDefault(false);
    QObject::connect(b, &QPushButton::clicked, this, [fn = std::move(fn)] { fn(); });
    return b;
  }

  void AddMenu(QWidget* parent, const MenuSnap& m, OperatorAction::Kind kind = OperatorAction::Command) {
    auto add = [&](auto* host) {
      if (m.flags & MF_POPUP) {
        QMenu* sub = host->addMenu(Q(m.text));
        for (auto& c : m.children) AddMenu(sub, c, kind);
      } else if (m.id == 0 && m.text.empty()) {
        host->addSeparator();
      } else {
        QAction* a = host->addAction(Q(m.text));
        a->setEnabled(!(m.flags & MF_GRAYED));
        a->setCheckable((m.flags & MF_CHECKED) != 0);
        a->setChecked((m.flags & MF_CHECKED) != 0);
        int id = m.id;
        QObject::connect(a, &QAction::triggered, this, [this, id, kind] {
          chosen_ = true;
          Act(kind, id);
        });
      }
    };
    if (auto* bar = qobject_cast<QMenuBar*>(parent)) add(bar);
    else if (auto* menu = qobject_cast<QMenu*>(parent)) add(menu);
  }

  // The menu bar or the system menu: made again whenever the window's items
  // change (none while it has none).  True when a new one was made.
  template <class MenuWidget>
  bool RemakeMenu(MenuWidget*& widget, std::vector<MenuSnap>& shown, const std::vector<MenuSnap>& items,
                  const char* name, OperatorAction::Kind kind) {
    if (items == shown) return false;
    shown = items;
    delete widget;
    widget = nullptr;
    if (items.empty()) return false;
    widget = new MenuWidget(this);
    widget->setObjectName(QLatin1String(name));
    for (auto& m : items) AddMenu(widget, m, kind);
    return true;
  }

  // A control placed in the model's pixels (made by code, or moved) is
  // scaled as the dialog units are: from the model's font to the one in use.
  QRect Place(const CtlSnap& c) const {
    if (!c.pixels || kind_ == WindowKind::Frame || model_.cx <= 0 || model_.cy <= 0)
      return ::plat::ui::qt::Place(c, base_);
    return QRect(c.rect.left * base_.x / model_.cx, c.rect.top * base_.y / model_.cy,
                 c.rect.Width() * base_.x / model_.cx, c.rect.Height() * base_.y / model_.cy);
  }
  void Geometry(QWidget* w, const CtlSnap& c) {
    QRect r = Place(c);
    // A drop-down's height in the template includes its open list.
    if (c.kind == ControlKind::ComboBox) r.setHeight(std::min(r.height(), w->sizeHint().height()));
    // An edit placed over a row is at least one line of text high.
    if (auto* e = qobject_cast<QPlainTextEdit*>(w); e != nullptr && c.pixels)
      r.setHeight(std::max(r.height(), e->fontMetrics().height() + 2 * e->frameWidth() + 2));
    w->setGeometry(r);
  }

  bool SameControls(const WinSnap& s) const {
    if (controls_.size() != s.controls.size()) return false;
    for (std::size_t i = 0; i < s.controls.size(); ++i)
      if (!controls_[i].SameShape(s.controls[i])) return false;
    return true;
  }

  // The first control with the id, as the system's own look-up finds it.
  QWidget* WidgetById(int id) const {
    for (std::size_t i = 0; i < widgets_.size() && i < controls_.size(); ++i)
      if (controls_[i].id == id && widgets_[i]) return widgets_[i];
    return nullptr;
  }

  // A widget of its own for one control of the window.
  QWidget* Build(const CtlSnap& c) {
    QWidget* w = nullptr;
    int id = c.id;
    switch (c.kind) {
      case ControlKind::Static: {
        auto* l = new QLabel(body_);
        if (c.style & SS_CENTER) l->setAlignment(Qt::AlignHCenter | Qt::AlignTop);
        else if (c.style & SS_RIGHT) l->setAlignment(Qt::AlignRight | Qt::AlignTop);
        else l->setAlignment(Qt::AlignLeft | Qt::AlignTop);
        l->setWordWrap(Wraps(c));
        if (c.style & SS_NOTIFY) {
          // A notifying static takes clicks.
          l->setTextInteractionFlags(Qt::NoTextInteraction);
        }
        w = l;
        break;
      }
      case ControlKind::Edit:
        if (c.style & ES_MULTILINE) {
          auto* e = new QPlainTextEdit(body_);
          if (c.pixels && !(c.style & WS_VSCROLL)) {
            // Made over a row of a list: a thin border, the text close to it.
            e->setFrameStyle(QFrame::Box | QFrame::Plain);
            e->document()->setDocumentMargin(1);
            e->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
            // Its lines break at its width: the whole text shows, no line scrolls away.
            e->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
            e->setLineWrapMode(QPlainTextEdit::WidgetWidth);
            e->setWordWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
          }
          QObject::connect(e, &QPlainTextEdit::textChanged, this,
                           [this, id, e] { Typed(id, A(e->toPlainText())); });
          // Without ES_WANTRETURN, Enter and Escape are the dialog's keys.
          if (!(c.style & ES_WANTRETURN)) e->setProperty("hubrixControl", id);
          e->installEventFilter(this);
          w = e;
        } else {
          auto* e = new QLineEdit(body_);
          e->installEventFilter(this);
          if (c.style & ES_PASSWORD) e->setEchoMode(QLineEdit::Password);
          QObject::connect(e, &QLineEdit::textEdited, this,
                           [this, id](const QString& t) { Typed(id, A(t)); });
          w = e;
        }
        break;
      case ControlKind::PushButton: {
        auto* b = new QPushButton(body_);
        b->setAutoDefault(false);
        QObject::connect(b, &QPushButton::clicked, this, [this, id] { Act(OperatorAction::Click, id); });
        w = b;
        break;
      }
      case ControlKind::CheckBox: {
        auto* b = new QCheckBox(body_);
        QObject::connect(b, &QCheckBox::clicked, this, [this, id](bool on) { Act(OperatorAction::Check, id, on ? 1 : 0); });
        w = b;
        break;
      }
      case ControlKind::RadioButton: {
        auto* b = new QRadioButton(body_);
        b->setAutoExclusive(false);  // the model keeps the group
        QObject::connect(b, &QRadioButton::clicked, this, [this, id, b] {
          // A click on the selected button keeps it selected.
          if (!b->isChecked()) {
            QSignalBlocker block(b);
            b->setChecked(true);
          }
          Act(OperatorAction::Check, id, 1);
        });
        w = b;
        break;
      }
      case ControlKind::GroupBox:
        w = new QGroupBox(body_);
        break;
      case ControlKind::ComboBox: {
        auto* b = new QComboBox(body_);
        QObject::connect(b, &QComboBox::activated, this, [this, id](int i) { Act(OperatorAction::Select, id, i); });
        w = b;
        break;
      }
      case ControlKind::ListBox: {
        if (c.ownerDraw) {
          w = new OwnerList(body_, (c.style & WS_VSCROLL) != 0,
                            [this, id](OperatorAction::Kind kind, int index) { Act(kind, id, index); });
          break;
        }
        auto* l = new QListWidget(body_);
        QObject::connect(l, &QListWidget::currentRowChanged, this, [this, id](int i) {
          if (i >= 0) Act(OperatorAction::Select, id, i);
        });
        QObject::connect(l, &QListWidget::itemDoubleClicked, this,
                         [this, id, l](QListWidgetItem* it) { Act(OperatorAction::DoubleClick, id, l->row(it)); });
        w = l;
        break;
      }
      case ControlKind::ListView:
      case ControlKind::Grid: {
        auto* t = new QTableWidget(body_);
        bool grid = c.kind == ControlKind::Grid;
        if (!grid) {
          t->setEditTriggers(QAbstractItemView::NoEditTriggers);
          t->setSelectionBehavior(QAbstractItemView::SelectRows);
          t->setSelectionMode(QAbstractItemView::SingleSelection);
          t->verticalHeader()->hide();
          QObject::connect(t, &QTableWidget::currentCellChanged, this, [this, id](int row, int, int, int) {
            if (row >= 0) Act(OperatorAction::Select, id, row);
          });
          QObject::connect(t, &QTableWidget::cellDoubleClicked, this,
                           [this, id](int row, int) { Act(OperatorAction::DoubleClick, id, row); });
        } else {
          QObject::connect(t, &QTableWidget::itemChanged, this, [this, id](QTableWidgetItem* it) {
            CellTyped(id, it->row(), it->column(), A(it->text()));
            Act(OperatorAction::SetCell, id, -1, A(it->text()), it->column() + 1, it->row() + 1);
          });
        }
        w = t;
        break;
      }
      case ControlKind::Progress: {
        // The system's bar draws no text; a dialog shows its own figure.
        auto* p = new QProgressBar(body_);
        p->setTextVisible(false);
        w = p;
        break;
      }
      case ControlKind::ScrollBar:
        w = new QWidget(body_);
        break;
    }
    w->setObjectName(QString::number(id));
    Geometry(w, c);
    if (c.kind == ControlKind::GroupBox) w->lower();
    return w;
  }

  void Update(QWidget* w, const CtlSnap& c) {
    if (w == nullptr) return;
    QSignalBlocker block(w);
    w->setEnabled(c.enabled);
    w->setVisible(c.visible);
    Geometry(w, c);
    w->setProperty("hubrixKeys", c.keys);
    ShowTextColor(w, c);
    switch (c.kind) {
      case ControlKind::Static:
        if (c.icon != nullptr) static_cast<QLabel*>(w)->setPixmap(PixmapOf(*c.icon));
        else static_cast<QLabel*>(w)->setText(ShownText(c));
        break;
      case ControlKind::Edit:
        if (!Echo(c)) {
          // The model's own text (or a typed one it changed) shows.
        } else {
          if (auto* e = qobject_cast<QLineEdit*>(w)) e->setReadOnly(c.readOnly);
          if (auto* p = qobject_cast<QPlainTextEdit*>(w)) p->setReadOnly(c.readOnly);
          ShowSelection(w, c);
          FitWholeText(w, c);
          break;
        }
        if (auto* e = qobject_cast<QLineEdit*>(w)) {
          if (A(e->text()) != c.text) e->setText(Q(c.text));
          e->setReadOnly(c.readOnly);
        } else if (auto* p = qobject_cast<QPlainTextEdit*>(w)) {
          if (A(p->toPlainText()) != c.text) {
            // New text keeps the view where it was (the toolkit would
            // show the top again); a program's scroll then moves it.
            QScrollBar* bar = p->verticalScrollBar();
            const bool atEnd = bar->value() >= bar->maximum();
            const int at = bar->value();
            p->setPlainText(Q(c.text));
            bar->setValue(atEnd && at > 0 ? bar->maximum() : at);
          }
          p->setReadOnly(c.readOnly);
        }
        ShowSelection(w, c);
        ShowScroll(w, c);
        FitWholeText(w, c);
        break;
      case ControlKind::PushButton: {
        auto* b = static_cast<QPushButton*>(w);
        b->setText(Q(c.text));
        b->setDefault(c.isDefault);
        break;
      }
      case ControlKind::CheckBox:
        static_cast<QCheckBox*>(w)->setTristate(c.check == 2);
        static_cast<QCheckBox*>(w)->setCheckState(c.check == 2 ? Qt::PartiallyChecked
                                                   : c.check ? Qt::Checked : Qt::Unchecked);
        static_cast<QCheckBox*>(w)->setText(Q(c.text));
        break;
      case ControlKind::RadioButton:
        static_cast<QRadioButton*>(w)->setChecked(c.check != 0);
        static_cast<QRadioButton*>(w)->setText(Q(c.text));
        break;
      case ControlKind::GroupBox: static_cast<QGroupBox*>(w)->setTitle(Q(c.text)); break;
      case ControlKind::ComboBox: {
        auto* b = static_cast<QComboBox*>(w);
        b->clear();
        for (auto& s : c.items) b->addItem(Q(s));
        b->setCurrentIndex(c.sel);
        break;
      }
      case ControlKind::ListBox: {
        if (auto* owner = dynamic_cast<OwnerList*>(w)) {
          owner->Show(c);
          break;
        }
        auto* l = static_cast<QListWidget*>(w);
        l->clear();
        for (auto& s : c.items) l->addItem(Q(s));
        l->setCurrentRow(c.sel);
        break;
      }
      case ControlKind::ListView:
      case ControlKind::Grid: {
        auto* t = static_cast<QTableWidget*>(w);
        int cols = std::max<int>(1, static_cast<int>(c.columns.size()));
        t->setColumnCount(cols);
        t->setRowCount(static_cast<int>(c.cells.size()));
        QStringList heads;
        for (auto& h : c.columns) heads << Q(h);
        t->setHorizontalHeaderLabels(heads);
        if (c.kind == ControlKind::Grid) {
          QStringList rows;
          for (auto& h : c.rowHeads) rows << Q(h);
          t->setVerticalHeaderLabels(rows);
        }
        for (int r = 0; r < static_cast<int>(c.cells.size()); ++r)
          for (int k = 0; k < static_cast<int>(c.cells[r].size()) && k < cols; ++k)
            t->setItem(r, k, new QTableWidgetItem(Q(c.cells[r][k])));
        if (c.kind == ControlKind::ListView) t->setCurrentCell(c.sel, 0);
        ShowColumnWidths(t, c);
        break;
      }
      case ControlKind::Progress: {
        auto* p = static_cast<QProgressBar*>(w);
        p->setRange(c.lo, std::max(c.lo, c.hi));
        p->setValue(c.pos);
        break;
      }
      default: break;
    }
  }

  // An edit the program placed over a row (in pixels, without a scroll
  // bar) is as high as its whole text, wrapped at its width, needs: no line
  // of it scrolls out of view.
  static void FitWholeText(QWidget* w, const CtlSnap& c) {
    auto* p = qobject_cast<QPlainTextEdit*>(w);
    if (p == nullptr || !c.pixels || (c.style & WS_VSCROLL)) return;
    const QFontMetrics fm(p->font());
    const int margin = static_cast<int>(p->document()->documentMargin());
    const int chrome = 2 * p->frameWidth() + 2 * margin + 2;
    const int width = std::max(1, p->width() - chrome);
    const QRect br = fm.boundingRect(QRect(0, 0, width, 1 << 20), Qt::TextWordWrap | Qt::TextWrapAnywhere,
                                     p->toPlainText().isEmpty() ? QStringLiteral("X") : p->toPlainText());
    const int need = LinesHeight(fm, br) + chrome;
    if (p->height() < need) p->resize(p->width(), need);
    p->ensureCursorVisible();
  }

  // The program's LineScroll on a multi-line edit, each once: its first
  // line shown as the model has it (the last line: the end stays in view).
  static void ShowScroll(QWidget* w, const CtlSnap& c) {
    auto* p = qobject_cast<QPlainTextEdit*>(w);
    if (p == nullptr || w->property("hubrixScrollGen").toUInt() == c.scrollGen) return;
    w->setProperty("hubrixScrollGen", c.scrollGen);
    QScrollBar* bar = p->verticalScrollBar();
    const int lines = 1 + static_cast<int>(std::count(c.text.begin(), c.text.end(), '\n'));
    // A plain text edit scrolls by lines; the last one shown at the bottom
    // is as far as it goes.
    bar->setValue(c.firstLine >= lines - 1 ? bar->maximum() : std::clamp(c.firstLine, 0, bar->maximum()));
  }

  // A control's text in the colour its owner asks for; a static keeps its
  // colour while a disabled window holds it (only a disabled static greys).
  static void ShowTextColor(QWidget* w, const CtlSnap& c) {
    const bool text = c.kind == ControlKind::Static || c.kind == ControlKind::PushButton ||
                      c.kind == ControlKind::CheckBox || c.kind == ControlKind::RadioButton ||
                      c.kind == ControlKind::GroupBox;
    if (!text) return;
    QPalette palette = w->parentWidget() != nullptr ? w->parentWidget()->palette() : QApplication::palette();
    palette.setResolveMask(0);
    const QColor normal = c.color >= 0 ? ColorOf(static_cast<std::uint32_t>(c.color))
                                       : palette.color(QPalette::Active, QPalette::WindowText);
    for (auto group : {QPalette::Active, QPalette::Inactive}) {
      palette.setColor(group, QPalette::WindowText, normal);
      palette.setColor(group, QPalette::ButtonText, normal);
    }
    if (c.kind == ControlKind::Static && c.enabled) palette.setColor(QPalette::Disabled, QPalette::WindowText, normal);
    w->setPalette(palette);
    w->setProperty("hubrixTextColor", c.color >= 0 ? QVariant(normal) : QVariant());
  }

  // Column widths as the program set them, in the model's pixels scaled to
  // the widget (the control's client width to the widget's).  Columns the
  // program made to fit its client area fit the widget's, past a vertical
  // scroll bar; columns made to fill it fill it.
  static void ShowColumnWidths(QTableWidget* t, const CtlSnap& c) {
    if (c.widths.empty() || c.client.cx <= 0) return;
    const bool grid = c.kind == ControlKind::Grid;
    const int inner = std::max(0, t->width() - 2 * t->frameWidth());
    const double scale = double(inner) / c.client.cx;
    const std::size_t first = grid ? 1 : 0;  // the first data column in `widths`
    int head = 0;
    if (grid) {
      head = static_cast<int>(c.widths[0] * scale + 0.5);
      t->verticalHeader()->setFixedWidth(head);
    }
    const int columns = t->columnCount();
    int modelSum = 0;
    for (std::size_t i = 0; i < c.widths.size(); ++i) modelSum += c.widths[i];
    int modelData = modelSum - (grid ? c.widths[0] : 0);
    const int headerHigh = t->horizontalHeader()->isHidden() ? 0 : t->horizontalHeader()->sizeHint().height();
    const bool vbar = t->verticalHeader()->length() + headerHigh > t->height() - 2 * t->frameWidth();
    const int room = inner - head - (vbar ? t->verticalScrollBar()->sizeHint().width() : 0);
    double colScale = scale;
    const bool fits = modelSum <= c.client.cx;
    if (fits && modelData > 0 && modelData * colScale > room) colScale = double(room) / modelData;
    int used = 0;
    for (int k = 0; k < columns; ++k) {
      const std::size_t i = first + static_cast<std::size_t>(k);
      int width = i < c.widths.size() ? static_cast<int>(c.widths[i] * colScale + 0.5) : 0;
      // Made to fill the client area: the last column takes what is left.
      if (k == columns - 1 && fits && modelSum >= c.client.cx - 2) width = std::max(0, room - used);
      t->setColumnWidth(k, width);
      used += width;
    }
    t->setHorizontalScrollBarPolicy(fits ? Qt::ScrollBarAlwaysOff : Qt::ScrollBarAsNeeded);
  }

  // An edit's selection as the program set it last (each setting once, so
  // that the operator's own selection stays).
  static void ShowSelection(QWidget* w, const CtlSnap& c) {
    if (w->property("hubrixSelGen").toUInt() == c.selGen) return;
    w->setProperty("hubrixSelGen", c.selGen);
    if (auto* e = qobject_cast<QLineEdit*>(w)) {
      const int end = c.selEnd < 0 ? static_cast<int>(e->text().size()) : c.selEnd;
      e->setSelection(c.selStart, end - c.selStart);
    } else if (auto* p = qobject_cast<QPlainTextEdit*>(w)) {
      QTextCursor cursor = p->textCursor();
      const int size = static_cast<int>(p->toPlainText().size());
      cursor.setPosition(std::clamp(c.selStart, 0, size));
      cursor.setPosition(c.selEnd < 0 ? size : std::clamp(c.selEnd, 0, size), QTextCursor::KeepAnchor);
      p->setTextCursor(cursor);
      p->ensureCursorVisible();
    }
  }

  QtBackendImpl* backend_;
  WindowHandle handle_;
  WindowKind kind_ = WindowKind::Dialog;
  Size model_;  // the model's character cell in the window's font
  QWidget* body_;
  QTabBar* tabs_ = nullptr;
  QMenuBar* menuBar_ = nullptr;
  QMenu* systemMenu_ = nullptr;
  QMenu* popup_ = nullptr;
  std::vector<MenuSnap> menu_, system_;
  bool chosen_ = false;
  QPushButton *ok_ = nullptr, *cancel_ = nullptr, *apply_ = nullptr;
  Base base_;
  QFont font_;
  bool fontChosen_ = false;
  std::vector<QPointer<QWidget>> widgets_;  // one per control, in the window's order
  std::vector<CtlSnap> controls_;
  std::map<int, std::deque<std::string>> sent_;
  int page_ = -1;
  int focus_ = 0;
  unsigned focusGen_ = 0;
  std::shared_ptr<const IconImage> bigIcon_, smallIcon_;
  QSize frameSize_;  // frames: the size last shown or reported
  int frameTop_ = 0;
  bool updating_ = false;
};

// Alt+Space opens the system menu of our window from whatever control has
// the focus, and presses nothing: a button would otherwise take the Space
// (the toolkit's buttons click on Space whatever the modifiers), and a
// list or check box would keep it from the window.
class SystemMenuKey : public QObject {
 public:
  bool eventFilter(QObject* watched, QEvent* event) override {
    // Every event passes here, also the handover events our threads made:
    // their queue's lock first, as the handover target takes it.
    { std::lock_guard<std::mutex> g(H().m); }
    const auto type = event->type();
    if (type != QEvent::KeyPress && type != QEvent::KeyRelease) return false;
    auto* k = static_cast<QKeyEvent*>(event);
    if (k->key() != Qt::Key_Space || !(k->modifiers() & Qt::AltModifier)) return false;
    auto* w = qobject_cast<QWidget*>(watched);
    auto* top = w != nullptr ? dynamic_cast<TopWidget*>(w->window()) : nullptr;
    if (top == nullptr) return false;
    if (type == QEvent::KeyPress && !k->isAutoRepeat()) top->ShowSystemMenu();
    return true;
  }
};

// On the toolkit's thread, once.
void InstallSystemMenuKey() {
  static SystemMenuKey* filter = nullptr;
  if (filter != nullptr || QCoreApplication::instance() == nullptr) return;
  filter = new SystemMenuKey;
  QCoreApplication::instance()->installEventFilter(filter);
}

// The windows in the order they were last shown (toolkit thread only).
std::vector<QPointer<QWidget>>& ShownOrder() {
  static auto* v = new std::vector<QPointer<QWidget>>;
  return *v;
}

void NoteShown(QWidget* w) {
  auto& order = ShownOrder();
  std::erase_if(order, [w](const QPointer<QWidget>& p) { return p.isNull() || p == w; });
  order.push_back(w);
}

// When the active window goes (a message box answered, a dialog ended), the
// window shown last before it takes the keys again, as the desktop gives
// the focus back to the owner: without a window manager nobody else would,
// and the operator's keys would go nowhere.
void ActivateLastShown(QWidget* gone) {
  QTimer::singleShot(0, [gone = QPointer<QWidget>(gone)] {
    const QWidget* active = QApplication::activeWindow();
    if (active != nullptr && active != gone.data() && active->isVisible()) return;
    auto& order = ShownOrder();
    for (auto it = order.rbegin(); it != order.rend(); ++it) {
      QWidget* w = it->data();
      if (w == nullptr || w == gone.data() || !w->isVisible()) continue;
      w->raise();
      w->activateWindow();
      return;
    }
  });
}

void QtBackendImpl::Publish(WinSnap s, bool force) {
  {
    std::lock_guard<std::mutex> g(m_);
    auto it = drawn_.find(s.handle);
    if (it == drawn_.end() && !force) return;  // not shown through us
    if (it != drawn_.end() && it->second == s) return;
    drawn_[s.handle] = s;
  }
  Post([this, s = std::move(s)] {
    auto& tops = Tops();
    TopWidget* w = tops.count(s.handle) ? static_cast<TopWidget*>(tops[s.handle].data()) : nullptr;
    if (w == nullptr) {
      InstallSystemMenuKey();
      w = new TopWidget(this, s.handle);
      tops[s.handle] = w;
      StopBeforeNewStatics();
    }
    if (s.kind == WindowKind::Popup) {
      w->ShowPopup(s);
      return;
    }
    w->Apply(s);
    if (!w->isVisible()) {
      w->show();
      w->raise();
      w->activateWindow();
      NoteShown(w);
    }
  });
}

void QtBackendImpl::Hide(WindowHandle h) {
  auto& tops = Tops();
  if (auto it = tops.find(h); it != tops.end() && it->second) {
    it->second->hide();
    ActivateLastShown(it->second.data());
  }
}

void QtBackendImpl::Drop(WindowHandle h) {
  auto& tops = Tops();
  if (auto it = tops.find(h); it != tops.end()) {
    delete it->second.data();
    tops.erase(it);
    ActivateLastShown(nullptr);
  }
}

QMessageBox::Icon IconOf(unsigned flags) {
  switch (flags & 0xF0) {
    case MB_ICONHAND: return QMessageBox::Critical;
    case MB_ICONQUESTION: return QMessageBox::Question;
    case MB_ICONEXCLAMATION: return QMessageBox::Warning;
    case MB_ICONASTERISK: return QMessageBox::Information;
    default: return QMessageBox::NoIcon;
  }
}

QMessageBox::ButtonRole RoleOf(int id) {
  switch (id) {
    case IDOK: return QMessageBox::AcceptRole;
    case IDCANCEL: return QMessageBox::RejectRole;
    case IDYES: return QMessageBox::YesRole;
    case IDNO: return QMessageBox::NoRole;
    default: return QMessageBox::ActionRole;
  }
}

// The box for a request; `answer` runs once with the button chosen.
QMessageBox* MakeBox(const MessageBoxRequest& r, std::function<void(int)> answer) {
  auto* box = new QMessageBox();
  box->setAttribute(Qt::WA_DeleteOnClose);
  box->setWindowTitle(Q(r.caption));
  box->setText(Q(r.text));
  box->setIcon(IconOf(r.flags));
  auto ids = std::make_shared<std::map<QAbstractButton*, int>>();
  QAbstractButton* escape = nullptr;
  for (int id : r.buttons) {
    QPushButton* b = box->addButton(QString::fromLatin1(ButtonName(id)), RoleOf(id));
    b->setObjectName(QString::number(id));
    (*ids)[b] = id;
    if (id == r.defaultButton) box->setDefaultButton(b);
    if (id == IDCANCEL || (r.buttons.size() == 1 && id == IDOK)) escape = b;
  }
  box->setEscapeButton(escape);
  auto done = std::make_shared<bool>(false);
  auto finish = [answer, done](int id) {
    if (*done) return;
    *done = true;
    answer(id);
  };
  QObject::connect(box, &QMessageBox::buttonClicked, box, [ids, finish](QAbstractButton* b) {
    auto it = ids->find(b);
    if (it != ids->end()) finish(it->second);
  });
  // Closed by the window's close box: the escape button's answer.
  QObject::connect(box, &QDialog::finished, box, [ids, finish, box](int) {
    QAbstractButton* b = box->clickedButton() != nullptr ? box->clickedButton() : box->escapeButton();
    auto it = ids->find(b);
    if (it != ids->end()) finish(it->second);
  });
  // Closed without a button (a box with no Cancel): the default answer.
  int fallback = r.defaultButton;
  QObject::connect(box, &QObject::destroyed, [finish, fallback] { finish(fallback); });
  Boxes().push_back(box);
  QObject::connect(box, &QDialog::finished, box, [box] { ActivateLastShown(box); });
  StopBeforeNewStatics();
  return box;
}

int QtBackendImpl::MessageBox(const MessageBoxRequest& r) {
  if (OnGuiThread()) {
    int result = r.defaultButton;
    QEventLoop loop;
    QPointer<QMessageBox> box = MakeBox(r, [&](int id) {
      result = id;
      loop.quit();
    });
    box->show();
    loop.exec();
    if (box) box->close();
    return result;
  }
  struct Wait {
    std::mutex m;
    std::condition_variable cv;
    bool done = false;
    int id = 0;
  };
  auto w = std::make_shared<Wait>();
  Post([r, w] {
    QMessageBox* box = MakeBox(r, [w](int id) {
      {
        std::lock_guard<std::mutex> g(w->m);
        w->done = true;
        w->id = id;
      }
      w->cv.notify_all();
    });
    box->show();
    box->raise();
  });
  std::unique_lock<std::mutex> g(w->m);
  w->cv.wait(g, [&] { return w->done; });
  return w->id;
}

bool QtBackendImpl::BrowseForFolder(const std::string& title, std::string& folder) {
  std::string chosen;
  bool ok = RunOnGui([&] {
    QString dir = QFileDialog::getExistingDirectory(nullptr, Q(title), Q(folder));
    chosen = A(dir);
  }, 0xFFFFFFFFu);
  if (!ok || chosen.empty()) return false;
  folder = chosen;
  return true;
}

}  // namespace

int LinesHeight(const QFontMetrics& fm, const QRect& br) {
  const int spacing = std::max(1, fm.lineSpacing());
  const int lines = std::max(1, (br.height() + spacing / 2) / spacing);
  return lines * spacing - std::max(0, fm.leading());
}

QString WithoutMnemonics(const QString& text) {
  QString out;
  for (int i = 0; i < text.size(); ++i) {
    if (text[i] == QLatin1Char('&') && i + 1 < text.size()) ++i;
    out += text[i];
  }
  return out;
}

std::shared_ptr<Backend> MakeBackend(std::string& why) {
  static std::mutex m;
  static std::shared_ptr<QtBackendImpl> made;
  std::lock_guard<std::mutex> g(m);
  if (made) return made;
  if (!StartGui(why)) return nullptr;
  made = std::make_shared<QtBackendImpl>();
  G().backend = made.get();
  return made;
}

bool RunOnGui(std::function<void()> call, unsigned ms) {
  if (G().app == nullptr) return false;
  if (OnGuiThread()) {
    call();
    return true;
  }
  struct Wait {
    std::mutex m;
    std::condition_variable cv;
    bool done = false;
  };
  auto w = std::make_shared<Wait>();
  auto shared = std::make_shared<std::function<void()>>(std::move(call));
  Post([w, shared] {
    (*shared)();
    {
      std::lock_guard<std::mutex> g(w->m);
      w->done = true;
    }
    w->cv.notify_all();
  });
  std::unique_lock<std::mutex> g(w->m);
  if (ms == 0xFFFFFFFFu) {
    w->cv.wait(g, [&] { return w->done; });
    return true;
  }
  return w->cv.wait_for(g, std::chrono::milliseconds(ms), [&] { return w->done; });
}

QWidget* WidgetOf(WindowHandle handle) {
  auto& tops = Tops();
  auto it = tops.find(handle);
  return it == tops.end() ? nullptr : it->second.data();
}

std::vector<QWidget*> ControlWidgets(WindowHandle handle) {
  auto& tops = Tops();
  auto it = tops.find(handle);
  if (it == tops.end() || !it->second) return {};
  return static_cast<TopWidget*>(it->second.data())->ControlWidgets();
}

std::vector<std::string> ToolkitWarnings() {
  std::lock_guard<std::mutex> g(W().m);
  return W().seen;
}

void FailOnToolkitWarnings() {
  std::lock_guard<std::mutex> g(W().m);
  W().strict = true;
}

QWidget* ActiveMessageBox() {
  auto& boxes = Boxes();
  std::erase_if(boxes, [](const QPointer<QMessageBox>& b) { return b.isNull(); });
  for (auto it = boxes.rbegin(); it != boxes.rend(); ++it)
    if ((*it)->isVisible()) return it->data();
  return nullptr;
}

}  // namespace plat::ui::qt

// The entry the backend choice looks up after loading this library.
extern "C" __attribute__((visibility("default"))) plat::ui::Backend* HubrixMakeQtBackend(char* why, std::size_t whySize) {
  std::string reason;
  auto b = plat::ui::qt::MakeBackend(reason);
  if (!b) {
    if (why != nullptr && whySize > 0) std::snprintf(why, whySize, "%s", reason.c_str());
    return nullptr;
  }
  // The caller owns a handle that never deletes the one backend.
  struct Handle : plat::ui::Backend {
    std::shared_ptr<plat::ui::Backend> b;
    const char* Name() const override { return b->Name(); }
    void Event(const plat::ui::UiEvent& e) override { b->Event(e); }
    std::optional<plat::ui::OperatorAction> NextAction(const std::vector<plat::ui::TopLevelInfo>& w) override {
      return b->NextAction(w);
    }
    std::uint32_t PatienceMs(const plat::ui::TopLevelInfo& t) override { return b->PatienceMs(t); }
    void OperatorAbsent(const plat::ui::TopLevelInfo& t) override { b->OperatorAbsent(t); }
    int MessageBox(const plat::ui::MessageBoxRequest& r) override { return b->MessageBox(r); }
    bool BrowseForFolder(const std::string& t, std::string& f) override { return b->BrowseForFolder(t, f); }
  };
  auto* h = new Handle;
  h->b = std::move(b);
  return h;
}
