// The manager's in-process automation server: its object map, its type
// library's coclasses and the four server entry points.
#include <plat/com_server.h>

#include <algorithm>
#include <string_view>

#include "Objects.h"
#include "hubrix/HubrixLib.h"

namespace hubrix {
namespace {

using plat::com::ClassEntry;

// COM's name for a single-threaded apartment: calls on an object run on the thread of the
// apartment it lives in. Each row of the object map uses it.
constexpr const char* kApartment = "Apartment";

// The order is fixed by kLibraryClasses, which refers to these rows by index, so a new class goes
// at the end or the indexes move with it. The CVSpectroIntercept row carries one name more than
// the others.
constexpr ClassEntry kClasses[] = {
    {&kClsidSpectroInterface, "Hubrix.SpectroInterface.1", "Hubrix.SpectroInterface",
     "SpectroInterface Class", &CreateSpectroInterface, kApartment},
    {&kClsidCVSpectroIntercept, "Hubrix.CVSpectroIntercept.1", "Hubrix.CVSpectroIntercept",
     "CVSpectroIntercept Class", &CreateCVSpectroIntercept, kApartment,
     "Hubrix_iX.CVSpectroIntercept.1"},
    {&kClsidSpectroRegistry, "Hubrix.SpectroRegistry.1", "Hubrix.SpectroRegistry",
     "SpectroRegistry Class", &CreateSpectroRegistry, kApartment},
    {&kClsidSpectroDiagnostics, "Hubrix.SpectroDiagnostics.1", "Hubrix.SpectroDiagnostics",
     "SpectroDiagnostics Class", &CreateSpectroDiagnostics, kApartment},
    {&kClsidHubrixInfo, "Hubrix.HubrixInfo.1", "Hubrix.HubrixInfo", "HubrixInfo Class",
     &CreateHubrixInfo, kApartment},
    {&kClsidSpectroSelect, "Hubrix.SpectroSelect.1", "Hubrix.SpectroSelect",
     "SpectroSelect Class", &CreateSpectroSelect, kApartment},
    {&kClsidSpectroServer, "Hubrix.SpectroServer.1", "Hubrix.SpectroServer",
     "SpectroServer Class", &CreateSpectroServer, kApartment},
};

// Kept in the same order as kClasses, so that one index serves both tables. The type library entry
// takes the whole array.
constexpr plat::com::InterfaceEntry kInterfaces[] = {
    {&ISpectroInterface::kIid, "ISpectroInterface"},
    {&kIidICVSpectroIntercept, "ICVSpectroIntercept"},
    {&ISpectroRegistry::kIid, "ISpectroRegistry"},
    {&ISpectroDiagnostics::kIid, "ISpectroDiagnostics"},
    {&IHubrixInfo::kIid, "IHubrixInfo"},
    {&ISpectroSelect::kIid, "ISpectroSelect"},
    {&kIidISpectroServer, "ISpectroServer"},
};

// Each class of the object map with its interface.
constexpr LibraryClass kLibraryClasses[] = {
    {&kClasses[0], &kInterfaces[0], "SpectroInterface", &DescribeSpectroInterface},
    {&kClasses[1], &kInterfaces[1], "CVSpectroIntercept", &DescribeCVSpectroIntercept},
    {&kClasses[2], &kInterfaces[2], "SpectroRegistry", &DescribeSpectroRegistry},
    {&kClasses[3], &kInterfaces[3], "SpectroDiagnostics", &DescribeSpectroDiagnostics},
    {&kClasses[4], &kInterfaces[4], "HubrixInfo", &DescribeHubrixInfo},
    {&kClasses[5], &kInterfaces[5], "SpectroSelect", &DescribeSpectroSelect},
    {&kClasses[6], &kInterfaces[6], "SpectroServer", &DescribeSpectroServer},
};

// "SpectroInterface": the class "SpectroInterface Class", its interface
// "ISpectroInterface".
constexpr bool NamesAgree(const LibraryClass& c) {
  // The row's own name is the reference; the description and interface name are reached through
  // its pointers, so a wrong index shows up as a mismatch.
  const std::string_view name = c.name, description = c.object->description, itf = c.itf->name;
  // Each prefix test comes before its substr, which keeps the start position inside the text. For
  // "SpectroInterface Class" the 16 letters of the name match and " Class" is left over.
  return description.starts_with(name) && description.substr(name.size()) == " Class" && itf.starts_with("I") &&
         itf.substr(1) == name;
}
// Pairing a name with another class's row stops the build. Only names are compared: a wrong class
// id, creator or describe function in a row passes.
static_assert(std::ranges::all_of(kLibraryClasses, NamesAgree));

constexpr plat::LCID kEnglishUs = 1033;

// The 1 and 0 are the version that the library's title also spells out, so the two change
// together.
constexpr plat::com::TypeLibEntry kTypeLib = {&kLibidHubrix, 1, 0, kEnglishUs,
                                              "Hubrix 1.0 Type Library", kInterfaces};

}  // namespace

// The span refers to a constant table with static storage, so callers may keep it.
std::span<const LibraryClass> LibraryClasses() { return kLibraryClasses; }
const plat::com::TypeLibEntry& HubrixTypeLib() { return kTypeLib; }

}  // namespace hubrix

// Stands outside the namespace, hence the qualified names. The tables have internal linkage, so
// this line has to stay in the same source file as they do.
HUBRIX_COM_SERVER(hubrix::kClasses, &hubrix::kTypeLib)
HUBRIX_COM_SERVER_EXPORTS()
