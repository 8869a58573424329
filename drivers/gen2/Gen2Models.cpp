/*
 * Finds a model by exact name in a fixed table and writes its load-time defaults into the shared
 * state block and capability record.
 */
#include "Gen2Models.h"

#include <cstring>

#include "Protocol.h"
#include "exports/InstrumentDescriptorEx.h"

namespace gen2 {
namespace {

constexpr ModelInfo kModels[] = {
    {"Norwick", 0, "QV"},
    {"NorburyPlus", 6, "QV"},
    {"Norbury", 5, "QV"},
    {"NorburyPlusCT", 7, "QV"},
    {"Norvale", 19, "Norvale"},
};

}  // namespace

const ModelInfo* FindModel(const char* name) {
  if (name == nullptr) return nullptr;
  for (const auto& m : kModels)
    if (std::strcmp(m.name, name) == 0) return &m;
  return nullptr;
}

void ApplyModelDefaults(const ModelInfo& model) {
  // Runs first, so the model's own values written below win over the common defaults.
  SetLaterDefaults(model.name);
  stComm.nCalventoID = model.calventoId;
  std::memset(stComm.szSerialPrefix, 0, sizeof stComm.szSerialPrefix);
  // The copy stops one short of the field, so the zero fill always leaves a terminator.
  std::strncpy(stComm.szSerialPrefix, model.serialPrefix, sizeof stComm.szSerialPrefix - 1);
  std::memcpy(HeadRecord, kDefaultHeadRecord, kHeadRecordLength);
  HeadRecord[kHeadRecordLength] = '\0';
}

}  // namespace gen2
