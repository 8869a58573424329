// The scripted backend: a script of operator actions for tests.
//
//   plat::ui::ScriptedSession ui([](const std::string& m) { ADD_FAILURE() << m; });
//   ui->AnswerMessageBox("expired", IDOK);
//   ui->SetText(107, 10240, "0");
//   ui->Click(107, 1112);
//   ui->Ok(107);
//   EXPECT_EQ(dlg.DoModal(), IDOK);
//   EXPECT_TRUE(ui->LogContains("Calibration"));
//
// Dialog actions run in the order they were queued, each once its dialog
// (matched by template id or by caption text) shows, enabled, on the thread
// that pumps it.  A message box takes the first queued answer whose text
// occurs in the box's text.  A modal dialog, sheet or message box that the
// script does not answer within the patience (real time, 5000 ms unless
// set) is an unexpected prompt: it is reported with its text, recorded in
// Errors(), and cancelled (a message box takes its default button).  So is
// an action that cannot be carried out (a disabled control, a missing id).
// Everything shown is logged.
#pragma once
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "plat/ui_backend.h"

namespace plat::ui {

// Which dialog an action addresses: a template id (for a sheet, the id of its
// active page) or a text that its caption contains.
struct DialogRef {
  unsigned templateId = 0;
  std::string caption;
  DialogRef(unsigned id) : templateId(id) {}
  DialogRef(int id) : templateId(static_cast<unsigned>(id)) {}
  DialogRef(const char* text) : caption(text) {}
  DialogRef(std::string text) : caption(std::move(text)) {}
  std::string Describe() const;
};

class PLAT_API Script : public Backend {
 public:
  using Reporter = std::function<void(const std::string&)>;
  explicit Script(Reporter onFailure = {});
  ~Script() override;

  // ---- queueing operator actions ----
  void AnswerMessageBox(std::string textContains, int button);
  void AnswerFolder(std::string folder);  // "" cancels the browser
  void SetText(DialogRef dlg, int control, std::string text);
  void Check(DialogRef dlg, int control, bool checked = true);
  void Select(DialogRef dlg, int control, int index);
  void SelectText(DialogRef dlg, int control, std::string text);
  void Click(DialogRef dlg, int control);
  void DoubleClick(DialogRef dlg, int control, int index = -1);
  void SetCell(DialogRef dlg, int control, int col, int row, std::string text);
  void SelectPage(DialogRef dlg, int index);
  void Ok(DialogRef dlg);
  void Cancel(DialogRef dlg);
  void Close(DialogRef dlg);
  void Command(DialogRef dlg, int id);        // a menu bar's or a pop-up menu's command
  void SystemCommand(DialogRef dlg, int id);  // a command of the window's system menu
  void Key(DialogRef dlg, int control, int key);  // kVkReturn, kVkEscape, ...

  // ---- for the test's thread ----
  // Waits (real time) until a matching dialog shows.
  bool WaitForDialog(DialogRef dlg, int timeoutMs = 5000);
  // Waits until every queued action and answer was used.
  bool WaitIdle(int timeoutMs = 5000);
  void SetPatience(std::uint32_t realMs);
  std::size_t Pending() const;
  std::vector<std::string> PendingDescriptions() const;
  std::vector<std::string> Log() const;
  std::string LogText() const;  // lines joined with '\n'
  bool LogContains(std::string_view text) const;
  std::vector<std::string> Errors() const;
  void ClearLog();

  // ---- the backend side ----
  const char* Name() const override { return "scripted"; }
  void Event(const UiEvent& event) override;
  std::optional<OperatorAction> NextAction(const std::vector<TopLevelInfo>& windows) override;
  std::uint32_t PatienceMs(const TopLevelInfo& modal) override;
  void OperatorAbsent(const TopLevelInfo& modal) override;
  int MessageBox(const MessageBoxRequest& request) override;
  bool BrowseForFolder(const std::string& title, std::string& folder) override;

 private:
  friend class ScriptedSession;
  struct Impl;
  std::unique_ptr<Impl> impl_;
  void Queue(DialogRef dlg, OperatorAction action);
  void Fail(const std::string& message);
};

// Installs a Script as the process's backend while it lives; at the end,
// actions the run never used are reported as failures and the previous
// backend comes back.
class PLAT_API ScriptedSession {
 public:
  explicit ScriptedSession(Script::Reporter onFailure = {});
  ~ScriptedSession();
  ScriptedSession(const ScriptedSession&) = delete;
  ScriptedSession& operator=(const ScriptedSession&) = delete;
  Script& script() { return *script_; }
  Script* operator->() { return script_.get(); }

 private:
  std::shared_ptr<Script> script_;
  std::shared_ptr<Backend> previous_;
};

}  // namespace plat::ui
