// The intercept's message window: a small modeless window with a text and an
// optional Cancel button, shown while the intercept works on its own.
#pragma once
#include <string>

#include <plat/ui.h>

namespace hubrix::intercept {

class CMsgDlg : public plat::ui::Dialog {
 public:
  explicit CMsgDlg(plat::ui::Window* parent = nullptr);
  ~CMsgDlg() override;

  // Creates the window with the caption and the Cancel button as set before,
  // centred on its owner (or the screen).  False when it cannot be created.
  bool Create(plat::ui::Window* parent = nullptr) override;
  void SetMessage(const std::string& text);
  void SetButtonText(const std::string& text) { m_strButtonText = text; }
  void SetCancelHidden(int hidden) { m_bCancelHidden = hidden; }
  // 1 shows the Cancel button, anything else hides it.
  void ShowCancel(int show) { m_bCancelHidden = show == 1 ? 0 : 1; }
  void Close();
  int FitControlToText(int id, const std::string& text);

  void DoDataExchange(plat::ui::DataExchange& dx) override;
  // The operator's Cancel: flags it and ends the dialog.
  void OnCancel() override;
  int Cancelled() const { return m_bCancelled; }

  std::string m_strMessage = "message field";
  std::string m_strCaption = "caption field";
  std::string m_strButtonText;
  int m_bCancelled = 0;
  int m_bCancelHidden = 0;
};

}  // namespace hubrix::intercept
