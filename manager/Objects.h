// The creators of the manager's automation objects, for the server's object
// map, and their type library's coclasses.
#pragma once
#include <plat/com.h>
#include <plat/com_server.h>

#include <span>

namespace hubrix {

plat::HRESULT CreateSpectroInterface(const plat::IID& iid, void** object);
plat::HRESULT CreateSpectroRegistry(const plat::IID& iid, void** object);
plat::HRESULT CreateSpectroSelect(const plat::IID& iid, void** object);
plat::HRESULT CreateHubrixInfo(const plat::IID& iid, void** object);
plat::HRESULT CreateSpectroDiagnostics(const plat::IID& iid, void** object);
plat::HRESULT CreateCVSpectroIntercept(const plat::IID& iid, void** object);
plat::HRESULT CreateSpectroServer(const plat::IID& iid, void** object);

// Each class's interface as the type library declares it (TypeLibrary.h).
struct InterfaceType;
InterfaceType DescribeSpectroInterface();
InterfaceType DescribeSpectroRegistry();
InterfaceType DescribeSpectroSelect();
InterfaceType DescribeHubrixInfo();
InterfaceType DescribeSpectroDiagnostics();
InterfaceType DescribeCVSpectroIntercept();
InterfaceType DescribeSpectroServer();

// The coclasses of the type library, each with its default interface, in
// the order of the server's object map.
struct LibraryClass {
  const plat::CLSID* clsid;
  const char* name;  // "SpectroInterface"
  plat::com::CreatorFn create;
  InterfaceType (*describe)();
};
std::span<const LibraryClass> LibraryClasses();
// The type library's registration: its LIBID, version, locale and help text.
const plat::com::TypeLibEntry& HubrixTypeLib();

}  // namespace hubrix
