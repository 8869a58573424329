// The creators of the manager's automation objects, for the server's object
// map, and their type library's coclasses.
#pragma once
#include <plat/com.h>
#include <plat/com_server.h>

#include <span>
#include <vector>

namespace hubrix {

plat::HRESULT CreateSpectroInterface(const plat::IID& iid, void** object);
plat::HRESULT CreateSpectroRegistry(const plat::IID& iid, void** object);
plat::HRESULT CreateSpectroSelect(const plat::IID& iid, void** object);
plat::HRESULT CreateHubrixInfo(const plat::IID& iid, void** object);
plat::HRESULT CreateSpectroDiagnostics(const plat::IID& iid, void** object);
plat::HRESULT CreateCVSpectroIntercept(const plat::IID& iid, void** object);
plat::HRESULT CreateSpectroServer(const plat::IID& iid, void** object);

// The members of each class's interface as the type library declares them
// (TypeLibrary.h).
struct TypeMember;
std::vector<TypeMember> DescribeSpectroInterface();
std::vector<TypeMember> DescribeSpectroRegistry();
std::vector<TypeMember> DescribeSpectroSelect();
std::vector<TypeMember> DescribeHubrixInfo();
std::vector<TypeMember> DescribeSpectroDiagnostics();
std::vector<TypeMember> DescribeCVSpectroIntercept();
std::vector<TypeMember> DescribeSpectroServer();

// The coclasses of the type library, each with its default interface, in
// the order of the server's object map.
struct LibraryClass {
  const plat::com::ClassEntry* object;     // its CLSID, creator and description
  const plat::com::InterfaceEntry* itf;    // its IID and interface name
  const char* name;                        // "SpectroInterface"
  std::vector<TypeMember> (*describe)();
};
std::span<const LibraryClass> LibraryClasses();
// The type library's registration: its LIBID, version, locale and help text.
const plat::com::TypeLibEntry& HubrixTypeLib();

}  // namespace hubrix
