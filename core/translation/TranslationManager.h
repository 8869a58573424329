// The host's translation manager and the driver's side of the translation
// exports.
//
// A host that wants a driver's texts in the operator's language keeps one
// CTranslationManager and hands it to the driver's exports
// InstrumentInitTranslation, InstrumentExitTranslation and
// InstrumentEditTranslation; its only field is the list of contexts, which
// the first driver to use it creates.  Each call also makes the manager's
// list the one this driver's hooks look modules up in.
#pragma once
#include <atomic>
#include <cstddef>
#include <mutex>
#include <vector>

#include <plat/module.h>

class CTranslationContext;

// The contexts of a host's manager.  Several parties hold it: the manager,
// each context in it (a context lives in one list until its module removes
// it or the driver that made it unloads) and each driver whose hooks look
// modules up in it.  The last one to let go deletes it, so the host may
// destroy its manager while contexts remain.  What the host's code needs
// (the layout, the references, the reads) is inline: the host and every
// driver's copy of the translation runtime share the object.
class CTranslationContextList {
 public:
  struct Entry {
    CTranslationContext* context;
    const void* owner;  // the module whose code made the context
    int editing = 0;    // editors running on it
    bool removed = false;  // removed while an editor ran: freed when it ends
  };

  // Starts with one reference, the creator's.
  CTranslationContextList() { entries_.reserve(10); }
  CTranslationContextList(const CTranslationContextList&) = delete;
  CTranslationContextList& operator=(const CTranslationContextList&) = delete;

  void AddRef() { refs_.fetch_add(1, std::memory_order_relaxed); }
  void Release() {
    if (refs_.fetch_sub(1, std::memory_order_acq_rel) == 1) delete this;
  }

  // Held while the entries or a context in the list are read or changed;
  // a context found under it may be used only while it is held.
  std::recursive_mutex& Mutex() const { return mutex_; }
  std::vector<Entry>& Entries() { return entries_; }
  // The first entry of the module that is not removed (lock held); null when none.
  Entry* FindLocked(plat::HMODULE module);

  // Reads that take the lock themselves (removed entries not counted).
  std::size_t size() const {
    std::lock_guard<std::recursive_mutex> g(mutex_);
    std::size_t n = 0;
    for (const Entry& e : entries_) n += e.removed ? 0 : 1;
    return n;
  }
  bool empty() const { return size() == 0; }
  CTranslationContext* operator[](std::size_t i) const {
    std::lock_guard<std::recursive_mutex> g(mutex_);
    for (const Entry& e : entries_) {
      if (e.removed) continue;
      if (i-- == 0) return e.context;
    }
    return nullptr;
  }
  CTranslationContext* front() const { return (*this)[0]; }

 private:
  ~CTranslationContextList() = default;  // through Release

  mutable std::recursive_mutex mutex_;
  std::vector<Entry> entries_;
  std::atomic<int> refs_{1};
};

class CTranslationManager {
 public:
  CTranslationManager() = default;
  // The manager lets go of its list; contexts still in it stay with the
  // drivers that made them (freed when those remove them or unload).
  ~CTranslationManager() {
    if (m_pContexts != nullptr) m_pContexts->Release();
  }
  CTranslationManager(const CTranslationManager&) = delete;
  CTranslationManager& operator=(const CTranslationManager&) = delete;

  // Registers a module: a context with host hooks, started (Init) and
  // appended.  Without a settings file the first context's settings file is
  // used when there is one.
  void AddModule(plat::HMODULE module, const char* settingsFile, const char* modulePath);
  // Ends the first context of the module: hooks removed, out of the list, freed.
  void RemoveModule(plat::HMODULE module);
  // Runs the editor for the first context of the module; -1 when there is none.
  int EditModule(plat::HMODULE module);

  CTranslationContextList* m_pContexts = nullptr;
};

// What the driver exports do, one call each (disabled: the state block's
// bTranslationDisabled).  `module` is the driver's own module
// (&plat::ThisModule() in the driver).
//   InstrumentInitTranslation(manager)  -> InitTranslation(manager, module, disabled)
//   InstrumentExitTranslation(manager)  -> ExitTranslation(manager, module, disabled)
//   InstrumentEditTranslation(manager)  -> EditTranslation(manager, module, disabled)
//   InstrumentTranslationTarget(moduleOut, functions)
//                             -> TranslationTarget(module, disabled, moduleOut, functions)
// The first three do nothing with a null manager or while disabled and
// return 0 (EditTranslation: the editor's result, -1 without a context).
int InitTranslation(CTranslationManager* manager, plat::HMODULE module, bool disabled);
int ExitTranslation(CTranslationManager* manager, plat::HMODULE module, bool disabled);
int EditTranslation(CTranslationManager* manager, plat::HMODULE module, bool disabled);
// Stores the module in *moduleOut and the four services as the module calls
// them (LoadMenuA, CreateDialogIndirectParamA, PropertySheetA, LoadStringA)
// in functions[0..3]; while disabled the four are null.  Either pointer may
// be null.  Returns 0.
int TranslationTarget(plat::HMODULE module, bool disabled, plat::HMODULE* moduleOut,
                      void** functions);
