// CVSpectroIntercept and SpectroServer: registered and creatable with the
// other coclasses.  Their methods come with the measurement intercept; until
// then each object answers IUnknown and IDispatch (which knows no names) and
// does not offer its own interface.
#include <plat/com_server.h>

#include <span>

#include "Objects.h"

namespace hubrix {
namespace {

using namespace plat;

class IPendingDispatch : public IDispatch {
 public:
  static constexpr IID kIid = IDispatch::kIid;

 protected:
  ~IPendingDispatch() = default;
};

template <int Tag>
class CPendingObject final : public com::DispatchObject<CPendingObject<Tag>, IPendingDispatch> {
 public:
  static std::span<const com::DispEntry<CPendingObject>> DispatchTable() { return {}; }
};

}  // namespace

HRESULT CreateSpectroServer(const IID& iid, void** object) {
  return com::CreateInstance<CPendingObject<2>>(iid, object);
}

}  // namespace hubrix
