// HubrixInfo: the manager library's own version text.
#include <plat/com_server.h>
#include <plat/resource.h>

#include <span>
#include <string>

#include "ComSupport.h"
#include "Objects.h"
#include "TypeLibrary.h"
#include "hubrix/HubrixLib.h"

namespace hubrix {
namespace {

using namespace plat;

class CHubrixInfo final : public TypedDispatchObject<CHubrixInfo, IHubrixInfo> {
 public:
  static std::span<const TypedEntry<CHubrixInfo>> TypeTable() {
    using C = CHubrixInfo;
    // Static storage keeps the span valid after the return.
    static constexpr TypedEntry<C> kTable[] = {
        typed::PropGet<&C::get_Version>("Version", 1),
        typed::Method<&C::GetVersion>("GetVersion", 2),
    };
    return kTable;
  }

  // Forwards to the method, so the property and the method cannot give different texts.
  HRESULT get_Version(BSTR* text) override { return GetVersion(text); }
  HRESULT GetVersion(BSTR* text) override {
    std::string version;
    // The lookup's return value is not examined: if it leaves version untouched, the caller gets
    // an empty text with S_OK. The version resource must keep its ProductVersion under the
    // 040904b0 table, the only one asked.
    res::VersionValue(&ThisModule(), "\\StringFileInfo\\040904b0\\ProductVersion", version);
    SetText(text, version);
    return S_OK;
  }
};

}  // namespace

HRESULT CreateHubrixInfo(const IID& iid, void** object) {
  return com::CreateInstance<CHubrixInfo>(iid, object);
}

std::vector<TypeMember> DescribeHubrixInfo() { return DescribeMembers<CHubrixInfo>(); }

}  // namespace hubrix
