// The five models of the second-generation line and what their defaults
// set apart from the later generations' common defaults.
#pragma once

namespace gen2 {

struct ModelInfo {
  const char* name;          // library and model name
  int calventoId;            // profile identifier
  const char* serialPrefix;  // prefix of the serial numbers it accepts
};

// The model of this name, or null.
const ModelInfo* FindModel(const char* name);

// The defaults at load: the common later defaults for `model`, its profile
// identifier and serial prefix, and the capability record an instrument
// that does not answer "H" is taken to have.
void ApplyModelDefaults(const ModelInfo& model);

}  // namespace gen2
