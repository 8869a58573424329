// A driver module for the translation tests: the translation exports as a
// driver carries them, and entry points that load its resources the way
// its own code does (through its import table).
#include <plat/export.h>
#include <plat/imports.h>
#include <plat/text.h>
#include <plat/ui.h>

#include <algorithm>
#include <cstring>
#include <string>

#include "translation/ApiHooks.h"
#include "translation/TranslationManager.h"

namespace {

bool g_disabled = false;

int CopyOut(const std::string& text, char* out, int size) {
  if (out == nullptr || size <= 0) return 0;
  const std::size_t n = std::min(text.size(), static_cast<std::size_t>(size - 1));
  std::memcpy(out, text.data(), n);
  out[n] = '\0';
  return static_cast<int>(n);
}

}  // namespace

HUBRIX_EXPORT int InstrumentInitTranslation(CTranslationManager* manager) {
  return InitTranslation(manager, &plat::ThisModule(), g_disabled);
}
HUBRIX_EXPORT int InstrumentExitTranslation(CTranslationManager* manager) {
  return ExitTranslation(manager, &plat::ThisModule(), g_disabled);
}
HUBRIX_EXPORT int InstrumentEditTranslation(CTranslationManager* manager) {
  return EditTranslation(manager, &plat::ThisModule(), g_disabled);
}
HUBRIX_EXPORT int InstrumentTranslationTarget(plat::HMODULE* module, void** functions) {
  return TranslationTarget(&plat::ThisModule(), g_disabled, module, functions);
}

HUBRIX_EXPORT void TestSetTranslationDisabled(int disabled) { g_disabled = disabled != 0; }
HUBRIX_EXPORT int TestEnableTranslationHooks(int enable) { return EnableTranslationHooks(enable != 0); }
HUBRIX_EXPORT int TestHookMode() { return CurrentHookMode(); }

HUBRIX_EXPORT int TestLoadString(unsigned id, char* buf, int size) {
  return plat::LoadStringA(&plat::ThisModule(), id, buf, size);
}

// The caption and the control texts of a dialog the module creates, "|" between.
HUBRIX_EXPORT int TestDialogTexts(unsigned id, char* out, int size) {
  plat::ui::Dialog dialog(id, nullptr, &plat::ThisModule());
  if (!dialog.Create()) return -1;
  std::string texts = dialog.GetWindowText();
  for (plat::ui::Control* c : dialog.Children()) texts += "|" + c->GetWindowText();
  dialog.DestroyWindow();
  return CopyOut(texts, out, size);
}

namespace {

// A page that notes its tab text and control texts when it is created.
class NotingPage : public plat::ui::PropertyPage {
 public:
  NotingPage(unsigned id, std::string& texts) : PropertyPage(id, &plat::ThisModule()), texts_(texts) {}
  bool OnInitDialog() override {
    texts_ = Caption();
    for (plat::ui::Control* c : Children()) texts_ += "|" + c->GetWindowText();
    return PropertyPage::OnInitDialog();
  }

 private:
  std::string& texts_;
};

}  // namespace

// Runs a property sheet with dialog `id` as its page; the page's texts as
// it was created, "|" between.
HUBRIX_EXPORT int TestSheetTexts(unsigned id, char* out, int size) {
  std::string texts = "(not created)";
  NotingPage page(id, texts);
  plat::ui::PropertySheet sheet("Sheet");
  sheet.AddPage(&page);
  sheet.DoModal();
  return CopyOut(texts, out, size);
}

// The texts of a menu the module loads, "|" between, pop-ups first.
HUBRIX_EXPORT int TestMenuTexts(unsigned id, char* out, int size) {
  plat::res::MenuTemplate menu;
  if (!plat::LoadMenuA(&plat::ThisModule(), id, menu)) return -1;
  std::string texts;
  const auto walk = [&](const auto& self, const std::vector<plat::res::MenuItem>& items) -> void {
    for (const auto& item : items) {
      texts += (texts.empty() ? "" : "|") + plat::Utf16ToAnsi(item.text);
      self(self, item.children);
    }
  };
  walk(walk, menu.items);
  return CopyOut(texts, out, size);
}
