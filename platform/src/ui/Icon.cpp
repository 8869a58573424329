// Icons of a module's resources as pictures: a group-icon resource lists the
// images of one icon (sizes and colour depths), each an icon resource that
// holds a device-independent bitmap (the colours, then a one-bit mask of the
// transparent pixels) or a PNG image.
#include <cstring>

#include "plat/resource.h"
#include "plat/ui.h"

namespace plat::ui {

namespace {

std::uint16_t U16(const std::uint8_t* p) { return static_cast<std::uint16_t>(p[0] | (p[1] << 8)); }
std::uint32_t U32(const std::uint8_t* p) {
  return static_cast<std::uint32_t>(p[0]) | (static_cast<std::uint32_t>(p[1]) << 8) |
         (static_cast<std::uint32_t>(p[2]) << 16) | (static_cast<std::uint32_t>(p[3]) << 24);
}

// One image of an icon resource; false when it is malformed.
bool Decode(const std::uint8_t* data, std::size_t size, IconImage& out) {
  static const std::uint8_t kPng[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
  if (size >= 8 && std::memcmp(data, kPng, 8) == 0) {
    out.png.assign(data, data + size);
    return true;
  }
  if (size < 40) return false;
  const std::uint32_t header = U32(data);
  const auto width = static_cast<std::int32_t>(U32(data + 4));
  const auto doubled = static_cast<std::int32_t>(U32(data + 8));  // colours and mask
  const int bits = U16(data + 14);
  const std::uint32_t used = U32(data + 32);
  if (header < 40 || header > size || width <= 0 || width > 256 || doubled <= 0 || doubled > 512) return false;
  if (bits != 1 && bits != 4 && bits != 8 && bits != 24 && bits != 32) return false;
  const int height = doubled / 2;
  const std::size_t colours = bits <= 8 ? (used != 0 && used < (1u << bits) ? used : (1u << bits)) : 0;
  const std::size_t palette = header;
  const std::size_t pixels = palette + colours * 4;
  const std::size_t stride = ((static_cast<std::size_t>(width) * bits + 31) / 32) * 4;
  const std::size_t maskStride = ((static_cast<std::size_t>(width) + 31) / 32) * 4;
  const std::size_t mask = pixels + stride * height;
  if (mask > size) return false;
  const bool hasMask = mask + maskStride * height <= size;
  out.width = width;
  out.height = height;
  out.argb.assign(static_cast<std::size_t>(width) * height, 0);
  bool anyAlpha = false;
  for (int y = 0; y < height; ++y) {
    // Rows are stored from the bottom up.
    const std::uint8_t* row = data + pixels + stride * (height - 1 - y);
    const std::uint8_t* maskRow = data + mask + maskStride * (height - 1 - y);
    for (int x = 0; x < width; ++x) {
      std::uint32_t bgra = 0;
      if (bits <= 8) {
        const int perByte = 8 / bits;
        const int shift = (perByte - 1 - x % perByte) * bits;
        const std::size_t index = (row[x / perByte] >> shift) & ((1u << bits) - 1);
        if (index < colours) bgra = U32(data + palette + index * 4) & 0x00FFFFFFu;
      } else if (bits == 24) {
        const std::uint8_t* p = row + x * 3;
        bgra = p[0] | (p[1] << 8) | (p[2] << 16);
      } else {
        bgra = U32(row + x * 4);
        anyAlpha = anyAlpha || (bgra >> 24) != 0;
      }
      // Stored blue, green, red: the same word as 0xAARRGGBB.
      std::uint32_t pixel = bgra;
      if (bits != 32) {
        const bool clear = hasMask && ((maskRow[x / 8] >> (7 - x % 8)) & 1);
        pixel = (pixel & 0x00FFFFFFu) | (clear ? 0u : 0xFF000000u);
      }
      out.argb[static_cast<std::size_t>(y) * width + x] = pixel;
    }
  }
  // A 32-bit image without alpha values goes by its mask.
  if (bits == 32 && !anyAlpha) {
    for (int y = 0; y < height; ++y)
      for (int x = 0; x < width; ++x) {
        const std::uint8_t* maskRow = data + mask + maskStride * (height - 1 - y);
        const bool clear = hasMask && ((maskRow[x / 8] >> (7 - x % 8)) & 1);
        if (!clear) out.argb[static_cast<std::size_t>(y) * width + x] |= 0xFF000000u;
      }
  }
  return true;
}

}  // namespace

std::shared_ptr<const IconImage> LoadIconImage(HMODULE module, unsigned id, int size) {
  if (module == nullptr || id == 0 || id > 0xFFFF) return nullptr;
  const res::Resource* group = res::Find(module, res::kGroupIcon, res::Id(static_cast<std::uint16_t>(id)));
  if (group == nullptr || group->size < 6) return nullptr;
  const std::uint8_t* g = group->data;
  const std::size_t count = U16(g + 4);
  if (U16(g + 2) != 1 || 6 + count * 14 > group->size) return nullptr;
  // The entry nearest in size, then the deepest in colour.
  int best = -1, bestDistance = 0, bestBits = 0;
  for (std::size_t i = 0; i < count; ++i) {
    const std::uint8_t* e = g + 6 + i * 14;
    const int width = e[0] == 0 ? 256 : e[0];
    const int bits = U16(e + 6);
    const int distance = width > size ? width - size : size - width;
    if (best < 0 || distance < bestDistance || (distance == bestDistance && bits > bestBits)) {
      best = static_cast<int>(i);
      bestDistance = distance;
      bestBits = bits;
    }
  }
  if (best < 0) return nullptr;
  const std::uint16_t imageId = U16(g + 6 + best * 14 + 12);
  const res::Resource* image = res::Find(module, res::kIcon, res::Id(imageId));
  if (image == nullptr) return nullptr;
  auto out = std::make_shared<IconImage>();
  if (!Decode(image->data, image->size, *out)) return nullptr;
  return out;
}

}  // namespace plat::ui
