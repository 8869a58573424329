// The Brevan emulation: canned replies to every command, the status byte of
// the last specular choice, and the measurement energy blocks of the
// library's data resources in turn.
#include <cstring>

#include <plat/module.h>
#include <plat/resource.h>

#include "Brevan.h"
#include "exports/InstrumentDescriptor.h"

namespace brevan {

namespace {

// Stands in for the line: Exchange calls EmulateReply instead of opening the port, and the bytes
// left in g_lastReply then pass through the same decoding as real ones. The status byte and the
// block counter carry over between commands until ResetEmulation.
constexpr unsigned char kStatusIncluded = 148;
// 152 >> 2 & 3 is 2, which DecodeStatusByte reads as excluded; 148 gives 1, included. Both have
// lens bits 0.
constexpr unsigned char kStatusExcluded = 152;
unsigned char g_emulatedStatus = kStatusIncluded;

}  // namespace

void ResetEmulation() {
  g_emulatedStatus = kStatusIncluded;
  g_nEmulatedSample = 0;
}

const unsigned char* EnergyResource(const char* name, std::size_t blocks, std::size_t index) {
  const std::u16string wide(name, name + std::strlen(name));
  const plat::res::Resource* r =
      plat::res::Find(&plat::ThisModule(), plat::res::Id(std::uint16_t{plat::res::kRcData}), plat::res::Id(wide));
  // The resource must hold all the blocks, even when only the first is wanted.
  if (r == nullptr || index >= blocks || r->size < blocks * kBlockBytes) return nullptr;
  return r->data + index * kBlockBytes;
}

void EmulateReply(const std::string& command) {
  std::string& reply = g_lastReply.bytes;
  reply.clear();
  if (command.size() == 2 && command[0] == 'C') {
    if (command[1] == 4) g_emulatedStatus = kStatusIncluded;
    if (command[1] == 8) g_emulatedStatus = kStatusExcluded;
    reply.assign(1, static_cast<char>(g_emulatedStatus));
  } else if (command == "I") {
    reply.assign(1, static_cast<char>(g_emulatedStatus));
    g_szRawStatus[0] = g_szRawStatus[1] = '1';
  } else if (command == "D") {
    // The second modulo keeps a negative counter in range: -1 gives 12.
    const int n = ((g_nEmulatedSample % kMeasurementBlocks) + kMeasurementBlocks) % kMeasurementBlocks;
    const unsigned char* block = EnergyResource("MEASUREMENT_ENERGY", kMeasurementBlocks, static_cast<std::size_t>(n));
    // Without a block the reply stays empty, which ExchangeBlock turns into RESULT_RETRY.
    if (block != nullptr) reply.assign(reinterpret_cast<const char*>(block), kBlockBytes);
    g_nEmulatedSample = n + 1;
  } else if (command == "R") {
    reply = "123456XL0691";
  } else {
    reply = "H12345";
  }
}

}  // namespace brevan
