#include "translation/TranslationManager.h"

#include <algorithm>

#include "translation/ApiHooks.h"
#include "translation/TranslationContext.h"

namespace {

std::vector<CTranslationContext*>::iterator FindIn(std::vector<CTranslationContext*>& list,
                                                   plat::HMODULE module) {
  return std::find_if(list.begin(), list.end(),
                      [&](CTranslationContext* c) { return c != nullptr && c->Module() == module; });
}

}  // namespace

void CTranslationManager::AddModule(plat::HMODULE module, const char* settingsFile,
                                    const char* modulePath) {
  if (m_pContexts == nullptr) {
    m_pContexts = new std::vector<CTranslationContext*>;
    m_pContexts->reserve(10);
  }
  SetCurrentContextList(m_pContexts);
  std::string inherited;
  if (settingsFile == nullptr && !m_pContexts->empty() && m_pContexts->front() != nullptr &&
      m_pContexts->front()->GivenSettingsFile()) {
    inherited = *m_pContexts->front()->GivenSettingsFile();
    settingsFile = inherited.c_str();
  }
  auto* context = new CTranslationContext;
  context->Init(module, settingsFile, modulePath, true);
  m_pContexts->push_back(context);
}

void CTranslationManager::RemoveModule(plat::HMODULE module) {
  if (m_pContexts == nullptr) return;
  SetCurrentContextList(m_pContexts);
  const auto it = FindIn(*m_pContexts, module);
  if (it == m_pContexts->end()) return;
  CTranslationContext* context = *it;
  context->Free();
  m_pContexts->erase(it);
  delete context;
  // The host may free the manager once its list is empty: the hooks forget it.
  if (m_pContexts->empty()) SetCurrentContextList(nullptr);
}

int CTranslationManager::EditModule(plat::HMODULE module) {
  if (m_pContexts == nullptr) return -1;
  SetCurrentContextList(m_pContexts);
  const auto it = FindIn(*m_pContexts, module);
  return it == m_pContexts->end() ? -1 : (*it)->RunEditor();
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
