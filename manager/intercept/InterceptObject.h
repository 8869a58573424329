// The intercept's automation objects and the model table they share: the
// instrument object of a model named by the application.
#pragma once
#include <memory>
#include <string>
#include <string_view>

#include <plat/com.h>

#include "InstrumentSeries.h"

namespace hubrix::intercept {

// Which object asks: CVSpectroIntercept knows every model; SpectroServer
// knows neither Kelwyn nor LUMBREL and gives KelgardA its own model name.
enum class ModelTable { Intercept, Server };

// The instrument object of `name` (compared without regard to case), its
// model type set where the table gives one; null for a name the table does
// not hold.  Nothing connects to the instrument.
std::unique_ptr<CInstrumentSeries> MakeInstrument(std::string_view name, ModelTable table);

// `text` upper-cased (ASCII letters).
std::string UpperCase(std::string_view text);

}  // namespace hubrix::intercept
