#include "translation/ApiHooks.h"

#include <plat/resource.h>
#include <plat/ui.h>

#include <atomic>
#include <mutex>
#include <string_view>
#include <utility>

#include "translation/TranslatedTemplates.h"
#include "translation/TranslationContext.h"
#include "translation/TranslationManager.h"

namespace {

using plat::ImportTable;

std::atomic<int> g_mode{kHookNone};
std::atomic<bool> g_translate{true};
// The current list, with this module's reference to it.
std::mutex g_listLock;
CTranslationContextList* g_list = nullptr;

// Import patching: the addresses the import table held (null: none saved).
std::atomic<void*> g_savedLoadMenu{nullptr};
std::atomic<void*> g_savedCreateDialog{nullptr};
std::atomic<void*> g_savedPropertySheet{nullptr};
std::atomic<void*> g_savedLoadString{nullptr};

struct Redirection {
  const char* library;
  const char* function;
  void* replacement;
  std::atomic<void*>* saved;
};

const Redirection* Redirections() {
  static const Redirection r[] = {
      {"user32.dll", "LoadMenuA", reinterpret_cast<void*>(&HookLoadMenu), &g_savedLoadMenu},
      {"user32.dll", "CreateDialogIndirectParamA",
       reinterpret_cast<void*>(&HookCreateDialogIndirectParam), &g_savedCreateDialog},
      {"Comctl32.dll", "PropertySheetA", reinterpret_cast<void*>(&HookPropertySheet),
       &g_savedPropertySheet},
      {"user32.dll", "LoadStringA", reinterpret_cast<void*>(&HookLoadString), &g_savedLoadString},
  };
  return r;
}
constexpr int kRedirections = 4;

// The service a replacement hands on to: the saved import entry under import
// patching (none saved: null), else the system's service itself.
template <class Fn>
Fn Original(const std::atomic<void*>& saved, Fn system) {
  if (g_mode.load() == kHookImportPatch) return reinterpret_cast<Fn>(saved.load());
  return system;
}

std::span<const std::uint8_t> Bytes(const plat::res::Resource& r) { return {r.data, r.size}; }

// The context of a module in the current list, held and locked while a
// replacement uses it: the list cannot go and no context in it can change
// or be removed meanwhile.
class ContextLookup {
 public:
  ContextLookup() {
    std::lock_guard<std::mutex> g(g_listLock);
    list_ = g_list;
    if (list_ != nullptr) list_->AddRef();
  }
  ~ContextLookup() {
    if (lock_.owns_lock()) lock_.unlock();
    if (list_ != nullptr) list_->Release();
  }
  ContextLookup(const ContextLookup&) = delete;
  ContextLookup& operator=(const ContextLookup&) = delete;

  // The first context of the module (null: none).  The first call takes the lock.
  const CTranslationContext* Find(plat::HMODULE module) {
    if (list_ == nullptr || module == nullptr) return nullptr;
    if (!lock_.owns_lock()) lock_ = std::unique_lock<std::recursive_mutex>(list_->Mutex());
    const CTranslationContextList::Entry* e = list_->FindLocked(module);
    return e != nullptr ? e->context : nullptr;
  }

 private:
  CTranslationContextList* list_ = nullptr;
  std::unique_lock<std::recursive_mutex> lock_;
};

}  // namespace

CApiHooks& CApiHooks::operator=(CApiHooks&& other) noexcept {
  if (this != &other) {
    Uninstall();
    module_ = other.module_;
    hostHooks_ = other.hostHooks_;
    installed_ = other.installed_;
    other.installed_ = false;
  }
  return *this;
}

void CApiHooks::Install(plat::HMODULE module, bool hostHooks) {
  Uninstall();
  module_ = module;
  hostHooks_ = hostHooks;
  const bool nt = (plat::GetVersion() & 0x80000000u) == 0;
  const HookMode mode = nt || plat::SystemCodeWritable() ? kHookCodePatch : kHookImportPatch;
  g_mode = mode;
  installed_ = true;
  // Code patching is never applied to this process's own code: on NT with a
  // host that hooks nothing is wanted anyway, and otherwise the replacements
  // are simply not reached.
  if (mode != kHookImportPatch) return;
  for (int i = 0; i < kRedirections; ++i) {
    const Redirection& r = Redirections()[i];
    void* old = nullptr;
    if (plat::PatchImport(module, r.library, r.function, r.replacement, &old, nullptr)) *r.saved = old;
  }
}

void CApiHooks::Uninstall() {
  if (!installed_) return;
  installed_ = false;
  if (g_mode.load() != kHookImportPatch) return;
  for (int i = 0; i < kRedirections; ++i) {
    const Redirection& r = Redirections()[i];
    void* saved = r.saved->load();
    if (saved != nullptr) plat::PatchImport(module_, r.library, r.function, saved, nullptr, r.replacement);
  }
}

HookMode CurrentHookMode() { return static_cast<HookMode>(g_mode.load()); }

bool EnableTranslationHooks(bool enable) { return g_translate.exchange(enable); }

void SetCurrentContextList(CTranslationContextList* list) {
  if (list != nullptr) list->AddRef();
  CTranslationContextList* old = nullptr;
  {
    std::lock_guard<std::mutex> g(g_listLock);
    old = std::exchange(g_list, list);
  }
  if (old != nullptr) old->Release();
}

bool HookLoadMenu(plat::HMODULE instance, unsigned id, plat::res::MenuTemplate& menu) {
  const auto original = Original(g_savedLoadMenu, &plat::imports::SystemLoadMenu);
  if (!g_translate.load()) return original != nullptr && original(instance, id, menu);
  const plat::res::Resource* res =
      instance != nullptr && id <= 0xFFFF
          ? plat::res::Find(instance, plat::res::kMenu, plat::res::Id(static_cast<std::uint16_t>(id)))
          : nullptr;
  if (res == nullptr) return false;
  TemplateCopy copy;
  {
    ContextLookup lookup;
    copy = TranslateMenuTemplate(lookup.Find(instance), id, Bytes(*res));
  }
  return plat::res::ParseMenu(copy.data(), copy.size(), menu);
}

plat::ui::Window* HookCreateDialogIndirectParam(plat::HMODULE instance, const std::uint8_t* tmpl,
                                                std::size_t size, plat::ui::Window* parent,
                                                plat::ui::Dialog* dialog) {
  const auto original = Original(g_savedCreateDialog, &plat::imports::SystemCreateDialogIndirectParam);
  if (original == nullptr) return nullptr;
  if (!g_translate.load() || tmpl == nullptr) return original(instance, tmpl, size, parent, dialog);
  const std::span<const std::uint8_t> bytes(tmpl, size);
  TemplateCopy copy;
  {
    ContextLookup lookup;
    const CTranslationContext* context = lookup.Find(instance);
    const std::uint32_t dialogId =
        context != nullptr ? IdentifyDialog(bytes, instance, context->OwnDialogIds()) : 0;
    copy = TranslateDialogTemplate(context, dialogId, bytes);
  }
  // The dialog runs without the lock: its own texts load through the hooks
  // on whatever thread.
  return original(instance, copy.data(), copy.size(), parent, dialog);
}

std::intptr_t HookPropertySheet(const plat::SheetHeader* header) {
  const auto original = Original(g_savedPropertySheet, &plat::imports::SystemPropertySheet);
  if (original == nullptr) return 0;
  if (!g_translate.load() || header == nullptr) return original(header);
  // The translated copy of the header and its pages lives while the sheet
  // runs (sheets run modally here, so each call keeps its own).
  std::vector<plat::SheetPageHeader> pages(header->pages, header->pages + header->pageCount);
  std::vector<TemplateCopy> templates(pages.size());
  {  // the sheet runs without the lock
    ContextLookup lookup;
    for (std::size_t i = 0; i < pages.size(); ++i) {
      plat::SheetPageHeader& page = pages[i];
      std::span<const std::uint8_t> bytes;
      if (page.flags & plat::kPspDlgIndirect) {
        if (page.tmpl != nullptr) bytes = {page.tmpl, page.size};
      } else if (page.instance != nullptr && page.templateId <= 0xFFFF) {
        const plat::res::Resource* res = plat::res::Find(
            page.instance, plat::res::kDialog, plat::res::Id(static_cast<std::uint16_t>(page.templateId)));
        if (res != nullptr) bytes = Bytes(*res);
      }
      if (bytes.empty()) continue;
      const std::uint32_t dialogId = page.page != nullptr ? page.page->TemplateId()
                                     : (page.flags & plat::kPspDlgIndirect) ? 0
                                                                            : page.templateId;
      templates[i] = TranslateDialogTemplate(lookup.Find(page.instance), dialogId, bytes);
      page.flags |= plat::kPspDlgIndirect;
      page.tmpl = templates[i].data();
      page.size = templates[i].size();
    }
  }
  plat::SheetHeader copy = *header;
  copy.pages = pages.data();
  return original(&copy);
}

int HookLoadString(plat::HMODULE instance, unsigned id, char* buf, int size) {
  const auto original = Original(g_savedLoadString, &plat::imports::SystemLoadString);
  if (original == nullptr) {
    if (buf != nullptr && size > 0) buf[0] = '\0';
    return 0;
  }
  if (!g_translate.load() || buf == nullptr || size <= 0) return original(instance, id, buf, size);
  // The untranslated text, cut to the caller's size as the caller would get it.
  std::vector<char> text(static_cast<std::size_t>(size));
  const int n = original(instance, id, text.data(), size);
  ContextLookup lookup;
  return TranslateString(lookup.Find(instance), std::string_view(text.data(), n > 0 ? n : 0), buf,
                         size);
}

void TranslationTargetFunctions(plat::HMODULE module, void* functions[4]) {
  const std::vector<plat::imports::ImportEntry> entries = plat::imports::ImportEntries(module);
  for (int i = 0; i < kRedirections; ++i) {
    const Redirection& r = Redirections()[i];
    functions[i] = plat::imports::SystemFunction(r.library, r.function);
    for (const plat::imports::ImportEntry& e : entries) {
      if (std::string_view(e.function) == r.function) functions[i] = plat::imports::ReadEntry(e.slot);
    }
  }
}
