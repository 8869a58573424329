// The creators of the manager's automation objects, for the server's object map.
#pragma once
#include <plat/com.h>

namespace hubrix {

plat::HRESULT CreateSpectroInterface(const plat::IID& iid, void** object);
plat::HRESULT CreateSpectroRegistry(const plat::IID& iid, void** object);
plat::HRESULT CreateSpectroSelect(const plat::IID& iid, void** object);
plat::HRESULT CreateHubrixInfo(const plat::IID& iid, void** object);
plat::HRESULT CreateSpectroDiagnostics(const plat::IID& iid, void** object);
plat::HRESULT CreateCVSpectroIntercept(const plat::IID& iid, void** object);
plat::HRESULT CreateSpectroServer(const plat::IID& iid, void** object);

}  // namespace hubrix
