// The manager's in-process automation server: its object map, its type
// library's coclasses and the four server entry points.
#include <plat/com_server.h>

#include "Objects.h"
#include "hubrix/HubrixLib.h"

namespace hubrix {
namespace {

using plat::com::ClassEntry;

constexpr const char* kApartment = "Apartment";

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

constexpr plat::com::InterfaceEntry kInterfaces[] = {
    {&ISpectroInterface::kIid, "ISpectroInterface"},
    {&kIidICVSpectroIntercept, "ICVSpectroIntercept"},
    {&ISpectroRegistry::kIid, "ISpectroRegistry"},
    {&ISpectroDiagnostics::kIid, "ISpectroDiagnostics"},
    {&IHubrixInfo::kIid, "IHubrixInfo"},
    {&ISpectroSelect::kIid, "ISpectroSelect"},
    {&kIidISpectroServer, "ISpectroServer"},
};

constexpr LibraryClass kLibraryClasses[] = {
    {&kClsidSpectroInterface, "SpectroInterface", &CreateSpectroInterface, &DescribeSpectroInterface},
    {&kClsidCVSpectroIntercept, "CVSpectroIntercept", &CreateCVSpectroIntercept, &DescribeCVSpectroIntercept},
    {&kClsidSpectroRegistry, "SpectroRegistry", &CreateSpectroRegistry, &DescribeSpectroRegistry},
    {&kClsidSpectroDiagnostics, "SpectroDiagnostics", &CreateSpectroDiagnostics, &DescribeSpectroDiagnostics},
    {&kClsidHubrixInfo, "HubrixInfo", &CreateHubrixInfo, &DescribeHubrixInfo},
    {&kClsidSpectroSelect, "SpectroSelect", &CreateSpectroSelect, &DescribeSpectroSelect},
    {&kClsidSpectroServer, "SpectroServer", &CreateSpectroServer, &DescribeSpectroServer},
};

constexpr plat::LCID kEnglishUs = 1033;

constexpr plat::com::TypeLibEntry kTypeLib = {&kLibidHubrix, 1, 0, kEnglishUs,
                                              "Hubrix 1.0 Type Library", kInterfaces};

}  // namespace

std::span<const LibraryClass> LibraryClasses() { return kLibraryClasses; }
const plat::com::TypeLibEntry& HubrixTypeLib() { return kTypeLib; }

}  // namespace hubrix

HUBRIX_COM_SERVER(hubrix::kClasses, &hubrix::kTypeLib)
HUBRIX_COM_SERVER_EXPORTS()
