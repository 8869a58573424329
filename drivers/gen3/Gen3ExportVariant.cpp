// The module's export variant, alone in its object file: a driver that
// defines TheExportVariant() itself keeps this one out of its module.
#include "Gen3Exports.h"

namespace hubrix::later {

const ExportVariant& TheExportVariant() { return hubrix::gen3::LoggedExportVariant(); }

}  // namespace hubrix::later
