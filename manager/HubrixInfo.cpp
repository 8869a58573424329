// HubrixInfo: the manager library's own version text.
#include <plat/com_server.h>
#include <plat/resource.h>

#include <span>
#include <string>

#include "ComSupport.h"
#include "Objects.h"
#include "hubrix/HubrixLib.h"

namespace hubrix {
namespace {

using namespace plat;

class CHubrixInfo final : public com::DispatchObject<CHubrixInfo, IHubrixInfo> {
 public:
  static std::span<const com::DispEntry<CHubrixInfo>> DispatchTable() {
    using C = CHubrixInfo;
    static constexpr com::DispEntry<C> kTable[] = {
        com::PropGet<&C::get_Version>("Version", 1),
        com::Method<&C::GetVersion>("GetVersion", 2),
    };
    return kTable;
  }

  HRESULT get_Version(BSTR* text) override { return GetVersion(text); }
  HRESULT GetVersion(BSTR* text) override {
    std::string version;
    res::VersionValue(&ThisModule(), "\\StringFileInfo\\040904b0\\ProductVersion", version);
    SetText(text, version);
    return S_OK;
  }
};

}  // namespace

HRESULT CreateHubrixInfo(const IID& iid, void** object) {
  return com::CreateInstance<CHubrixInfo>(iid, object);
}

}  // namespace hubrix
