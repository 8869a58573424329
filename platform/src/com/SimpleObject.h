// The platform's own small objects (error objects, class factories): one
// interface, a reference count, deleted on the last Release.
#pragma once
#include <atomic>

#include "plat/com.h"

namespace plat::com_detail {

template <class Derived, class Itf>
class SimpleObject : public Itf {
 public:
  HRESULT QueryInterface(REFIID iid, void** object) override {
    if (!object) return E_POINTER;
    *object = nullptr;
    if (iid != IUnknown::kIid && iid != Itf::kIid) return E_NOINTERFACE;
    *object = static_cast<Itf*>(this);
    AddRef();
    return S_OK;
  }
  ULONG AddRef() override { return ++refs_; }
  ULONG Release() override {
    const ULONG left = --refs_;
    if (left == 0) delete static_cast<Derived*>(this);
    return left;
  }

 private:
  std::atomic<ULONG> refs_{0};
};

}  // namespace plat::com_detail
