#include "translation/TranslationManager.h"

#include <algorithm>
#include <string>
#include <utility>

#include "translation/ApiHooks.h"
#include "translation/TranslationContext.h"

namespace {

// This module's own part in the lists it was handed: a reference to each, so
// that when the module unloads the contexts its code made are taken out of
// them and freed (their hooks and code go with the module).
struct OwnLists {
  std::mutex lock;
  std::vector<CTranslationContextList*> lists;

  ~OwnLists() {
    for (CTranslationContextList* list : lists) {
      std::vector<CTranslationContext*> mine;
      {
        std::lock_guard<std::recursive_mutex> g(list->Mutex());
        auto& entries = list->Entries();
        for (auto it = entries.begin(); it != entries.end();) {
          if (it->owner == &plat::ThisModule()) {
            mine.push_back(it->context);
            it = entries.erase(it);
          } else {
            ++it;
          }
        }
        for (CTranslationContext* c : mine) c->Free();
      }
      for (CTranslationContext* c : mine) {
        delete c;
        list->Release();
      }
      list->Release();
    }
    SetCurrentContextList(nullptr);
  }
};

OwnLists& Own() {
  static OwnLists own;
  return own;
}

void TakePart(CTranslationContextList* list) {
  OwnLists& own = Own();
  std::lock_guard<std::mutex> g(own.lock);
  if (std::find(own.lists.begin(), own.lists.end(), list) != own.lists.end()) return;
  list->AddRef();
  own.lists.push_back(list);
}

// Takes a removed entry's context out of the list and frees it (lock held by
// the caller); the list loses the context's reference afterwards.
CTranslationContext* TakeOut(CTranslationContextList& list, CTranslationContextList::Entry* entry) {
  CTranslationContext* context = entry->context;
  auto& entries = list.Entries();
  entries.erase(entries.begin() + (entry - entries.data()));
  context->Free();
  return context;
}

}  // namespace

CTranslationContextList::Entry* CTranslationContextList::FindLocked(plat::HMODULE module) {
  for (Entry& e : entries_) {
    if (!e.removed && e.context != nullptr && e.context->Module() == module) return &e;
  }
  return nullptr;
}

void CTranslationManager::AddModule(plat::HMODULE module, const char* settingsFile,
                                    const char* modulePath) {
  if (m_pContexts == nullptr) m_pContexts = new CTranslationContextList;
  CTranslationContextList& list = *m_pContexts;
  TakePart(&list);
  SetCurrentContextList(&list);
  std::lock_guard<std::recursive_mutex> g(list.Mutex());
  std::string inherited;
  if (settingsFile == nullptr) {
    CTranslationContext* first = list.front();
    if (first != nullptr && first->GivenSettingsFile()) {
      inherited = *first->GivenSettingsFile();
      settingsFile = inherited.c_str();
    }
  }
  auto* context = new CTranslationContext;
  context->Init(module, settingsFile, modulePath, true);
  context->SetGuard(&list.Mutex());
  list.AddRef();  // the context's
  list.Entries().push_back({context, &plat::ThisModule()});
}

void CTranslationManager::RemoveModule(plat::HMODULE module) {
  if (m_pContexts == nullptr) return;
  CTranslationContextList& list = *m_pContexts;
  SetCurrentContextList(&list);
  CTranslationContext* context = nullptr;
  {
    std::lock_guard<std::recursive_mutex> g(list.Mutex());
    CTranslationContextList::Entry* entry = list.FindLocked(module);
    if (entry == nullptr) return;
    if (entry->editing > 0) {
      // The editor still works on it: no look-up finds it any more, and it
      // is freed when the editor ends.
      entry->removed = true;
    } else {
      context = TakeOut(list, entry);
    }
  }
  if (context != nullptr) {
    delete context;
    list.Release();
  }
  // The host may free the manager once its list is empty: the hooks forget it.
  if (list.empty()) SetCurrentContextList(nullptr);
}

int CTranslationManager::EditModule(plat::HMODULE module) {
  if (m_pContexts == nullptr) return -1;
  CTranslationContextList& list = *m_pContexts;
  SetCurrentContextList(&list);
  CTranslationContext* context = nullptr;
  {
    std::lock_guard<std::recursive_mutex> g(list.Mutex());
    CTranslationContextList::Entry* entry = list.FindLocked(module);
    if (entry == nullptr) return -1;
    ++entry->editing;
    context = entry->context;
  }
  // The editor runs without the lock (other threads keep loading their
  // texts); its changes to what the hooks read take it.
  const int result = context->RunEditor();
  CTranslationContext* removed = nullptr;
  {
    std::lock_guard<std::recursive_mutex> g(list.Mutex());
    auto& entries = list.Entries();
    const auto it = std::find_if(entries.begin(), entries.end(),
                                 [&](const auto& e) { return e.context == context; });
    if (it != entries.end() && --it->editing == 0 && it->removed) removed = TakeOut(list, &*it);
  }
  if (removed != nullptr) {
    delete removed;
    list.Release();
  }
  return result;
}

int InitTranslation(CTranslationManager* manager, plat::HMODULE module, bool disabled) {
  if (!disabled && manager != nullptr) manager->AddModule(module, nullptr, nullptr);
  return 0;
}

int ExitTranslation(CTranslationManager* manager, plat::HMODULE module, bool disabled) {
  if (!disabled && manager != nullptr) manager->RemoveModule(module);
  return 0;
}

int EditTranslation(CTranslationManager* manager, plat::HMODULE module, bool disabled) {
  if (disabled || manager == nullptr) return 0;
  return manager->EditModule(module);
}

int TranslationTarget(plat::HMODULE module, bool disabled, plat::HMODULE* moduleOut,
                      void** functions) {
  if (disabled) {
    if (functions != nullptr) std::fill(functions, functions + 4, nullptr);
    return 0;
  }
  if (moduleOut != nullptr) *moduleOut = module;
  if (functions != nullptr) TranslationTargetFunctions(module, functions);
  return 0;
}
