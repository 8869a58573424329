// The .res image: records, string tables, version information.
#include <algorithm>
#include <cstring>
#include <mutex>

#include "module/ModuleState.h"
#include "plat/resource.h"
#include "plat/text.h"
#include "resource/Bytes.h"

namespace plat::res {
namespace {

using detail::Reader;

// Turns a .res image into a list of resources and answers lookups from it. ParseImage walks the
// records one after another, and each entry it yields points into the image instead of copying its
// data. Lookups by module go through IndexOf, which parses the image on first use and keeps the
// list in the module's state. Strings, dialogs and menus are located with Find and then decoded,
// while version text comes from a walk down a tree of nested nodes.
constexpr std::size_t kRecordMinHeader = 32;  // sizes, two numbered ids, fixed fields

void SetError(std::string* error, const std::string& why) {
  if (error != nullptr) *error = why;
}

char16_t FoldAscii(char16_t c) { return (c >= u'a' && c <= u'z') ? c - 0x20 : c; }

// Only a to z are folded, so letters outside ASCII must match exactly, whatever their case.
bool SameNoCase(std::u16string_view a, std::u16string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (FoldAscii(a[i]) != FoldAscii(b[i])) return false;
  }
  return true;
}

// A number and a text never match, so the id 5 differs from the name "5".
bool SameId(const Id& a, const Id& b) {
  if (a.IsNumber() != b.IsNumber()) return false;
  return a.IsNumber() ? a.num == b.num : SameNoCase(a.name, b.name);
}

// The module must not be null; callers check that first. Concurrent first callers wait for the one
// parse. Its result is not looked at, so the records ahead of a malformed one can still be found.
const std::vector<Resource>& IndexOf(HMODULE module) {
  ModuleState& state = StateOf(module);
  std::call_once(state.indexOnce, [&] {
    if (module->res != nullptr) ParseImage(module->res, module->resSize, state.resources);
  });
  return state.resources;
}

// ---- Version information: a tree of nodes {wLength, wValueLength, wType,
// key, value, children}, each DWORD-aligned. ----

struct VersionNode {
  std::size_t begin = 0, end = 0;       // the node's bytes
  std::u16string key;
  std::uint16_t type = 0;               // 1 text, 0 binary
  std::size_t valueBegin = 0, valueEnd = 0;
  std::size_t childrenBegin = 0;
};

// Reads the node at `at` within [.., limit); false when malformed.
bool ReadVersionNode(const std::uint8_t* data, std::size_t at, std::size_t limit, VersionNode& node) {
  Reader r(data + at, limit - at);
  std::uint16_t length = r.U16("node length");
  std::uint16_t valueLength = r.U16("value length");
  node.type = r.U16("node type");
  // The length counts the six header bytes too. Requiring at least those also guarantees that a
  // walk over siblings moves forward.
  if (!r.ok() || length < 6 || length > limit - at) return false;
  // This second reader ends with the node, so an unterminated key fails here instead of running on
  // into the next sibling.
  Reader inner(data + at, length);
  inner.Skip(6, "node header");
  node.key = inner.Sz("node key");
  inner.Align4("node padding");
  if (!inner.ok()) return false;
  node.begin = at;
  node.end = at + length;
  node.valueBegin = at + inner.pos();
  // A text node gives its value length in UTF-16 units, a binary one in bytes: 5 means 10 bytes
  // for text and 5 for binary.
  std::size_t valueBytes = node.type == 1 ? std::size_t{valueLength} * 2 : valueLength;
  // A value length that overshoots is cut at the node's end rather than refused.
  node.valueEnd = std::min(node.valueBegin + valueBytes, node.end);
  // Children start at the next multiple of 4 after the value: a value ending 45 bytes into the
  // node puts them at 48.
  std::size_t children = (node.valueEnd - at + 3) & ~std::size_t{3};
  node.childrenBegin = std::min(at + children, node.end);
  return true;
}

}  // namespace

// The image must outlive `out`, whose entries point into it. On failure `out` keeps the records
// read before the bad one.
bool ParseImage(const std::uint8_t* data, std::size_t size, std::vector<Resource>& out,
                std::string* error) {
  out.clear();
  // A null image counts as an empty one and succeeds with no resources.
  if (data == nullptr) size = 0;
  std::size_t at = 0;
  while (at < size) {
    Reader r(data + at, size - at);
    std::uint32_t dataSize = r.U32("record data size");
    std::uint32_t headerSize = r.U32("record header size");
    if (!r.ok()) {
      SetError(error, r.error());
      return false;
    }
    // The minimum keeps `at` advancing, and the upper bound keeps the subtraction in the next
    // check from wrapping.
    if (headerSize < kRecordMinHeader || headerSize > size - at) {
      SetError(error, "bad record header size " + std::to_string(headerSize) + " at offset " +
                          std::to_string(at));
      return false;
    }
    if (dataSize > size - at - headerSize) {
      SetError(error, "record data runs past the end at offset " + std::to_string(at));
      return false;
    }
    // Ids are read within the header's own size, so a long name cannot spill into the data. Header
    // bytes beyond the known fields are passed over, since the data is located by headerSize.
    Reader h(data + at, headerSize);
    h.Skip(8, "record sizes");
    Resource res;
    res.type = h.SzOrOrd("record type");
    res.name = h.SzOrOrd("record name");
    h.Align4("record padding");
    h.U32("data version");
    res.memoryFlags = h.U16("memory flags");
    res.language = h.U16("language");
    h.U32("version");
    h.U32("characteristics");
    if (!h.ok()) {
      SetError(error, h.error() + " of the record at offset " + std::to_string(at));
      return false;
    }
    res.data = data + at + headerSize;
    res.size = dataSize;
    bool empty = res.type.IsNumber() && res.type.num == 0;  // the leading empty record
    if (!empty) out.push_back(std::move(res));
    std::size_t next = at + headerSize + dataSize;
    // Records start at multiples of 4: a 32-byte header with 5 data bytes ends at 37, so the next
    // begins at 40. The last record may lack its padding, hence the limit to `size`.
    at = std::min((next + 3) & ~std::size_t{3}, size);
  }
  return true;
}

std::vector<Resource> Enumerate(HMODULE module) {
  if (module == nullptr) return {};
  return IndexOf(module);
}

// The first match in image order wins. The result points into the module's cached list, so the
// caller does not own it.
const Resource* Find(HMODULE module, const Id& type, const Id& name, std::uint16_t language) {
  if (module == nullptr) return nullptr;
  for (const Resource& r : IndexOf(module)) {
    if ((language == kAnyLanguage || r.language == language) && SameId(r.type, type) &&
        SameId(r.name, name))
      return &r;
  }
  return nullptr;
}

// A block is 16 strings, each a length in UTF-16 units followed by its text, with length 0 for an
// unused slot. `out` has 16 entries even on failure; the string that was cut and those after it
// stay empty.
bool ParseStringBlock(const std::uint8_t* data, std::size_t size, std::vector<std::u16string>& out) {
  out.assign(16, std::u16string());
  Reader r(data, size);
  for (auto& s : out) {
    std::uint16_t n = r.U16("string length");
    if (!r.Need(std::size_t{n} * 2, "string")) return false;
    s.reserve(n);
    for (std::uint16_t k = 0; k < n; ++k) s += static_cast<char16_t>(r.U16("string"));
  }
  return r.ok();
}

bool LoadStringW(HMODULE module, unsigned id, std::u16string& out) {
  out.clear();
  if (id > 0xFFFF) return false;
  // Blocks are numbered from 1 and hold 16 ids each: id 37 lies in block 3 (37 / 16 + 1), slot 5.
  const Resource* block = Find(module, kString, static_cast<std::uint16_t>(id / 16 + 1));
  if (block == nullptr) return false;
  std::vector<std::u16string> strings;
  ParseStringBlock(block->data, block->size, strings);  // a cut block keeps what it has
  out = strings[id % 16];
  // An unused slot reads as an empty string, so it is reported like a missing one.
  return !out.empty();
}

int LoadString(HMODULE module, unsigned id, char* buf, int size) {
  if (buf == nullptr || size <= 0) return 0;
  std::u16string text;
  LoadStringW(module, id, text);
  std::string ansi = Utf16ToAnsi(text);
  // One byte is kept for the terminator: a size of 8 takes at most 7 bytes of text. The returned
  // count leaves the terminator out, and a missing string gives 0 and an empty buffer.
  std::size_t n = std::min(ansi.size(), static_cast<std::size_t>(size) - 1);
  std::memcpy(buf, ansi.data(), n);
  buf[n] = '\0';
  return static_cast<int>(n);
}

std::string LoadString(HMODULE module, unsigned id) {
  std::u16string text;
  LoadStringW(module, id, text);
  return Utf16ToAnsi(text);
}

// Follows `subBlock` from the root one name at a time, each step replacing `node` with the
// matching child. Empty parts between backslashes are skipped, and the root's own key is not
// compared.
bool VersionValue(const std::uint8_t* data, std::size_t size, std::string_view subBlock,
                  std::string& out) {
  out.clear();
  if (data == nullptr) return false;
  VersionNode node;
  if (!ReadVersionNode(data, 0, size, node)) return false;
  std::size_t i = 0;
  while (i < subBlock.size()) {
    if (subBlock[i] == '\\') {
      ++i;
      continue;
    }
    std::size_t j = subBlock.find('\\', i);
    if (j == std::string_view::npos) j = subBlock.size();
    std::u16string want = AnsiToUtf16(subBlock.substr(i, j - i));
    i = j;
    bool found = false;
    // Fewer than 6 bytes cannot hold a node header, so a short tail ends the search.
    for (std::size_t at = node.childrenBegin; at + 6 <= node.end && !found;) {
      VersionNode child;
      // The parent's end limits the child. A malformed child fails the whole lookup, because the
      // start of its next sibling is unknown.
      if (!ReadVersionNode(data, at, node.end, child)) return false;
      if (SameNoCase(child.key, want)) {
        node = child;
        found = true;
      }
      at = (child.end + 3) & ~std::size_t{3};
    }
    if (!found) return false;
  }
  // A text value: a node of type text that has a value (blocks have none).
  if (node.type != 1 || node.valueEnd == node.valueBegin) return false;
  std::u16string text;
  // The text stops at the first NUL or the value's end, and an odd last byte is ignored.
  for (std::size_t p = node.valueBegin; p + 1 < node.valueEnd; p += 2) {
    char16_t c = static_cast<char16_t>(data[p] | (data[p + 1] << 8));
    if (c == 0) break;
    text += c;
  }
  out = Utf16ToAnsi(text);
  return true;
}

bool VersionValue(HMODULE module, std::string_view subBlock, std::string& out) {
  out.clear();
  if (module == nullptr) return false;
  for (const Resource& r : IndexOf(module)) {
    // The first version resource decides the result, whatever its name or language.
    if (r.type.IsNumber() && r.type.num == kVersion) return VersionValue(r.data, r.size, subBlock, out);
  }
  return false;
}

// `out` is left as it was when the dialog is missing, but ParseDialog resets it once one is found.
bool LoadDialog(HMODULE module, const Id& name, DialogTemplate& out, std::string* error) {
  const Resource* r = Find(module, kDialog, name);
  if (r == nullptr) {
    SetError(error, "no such dialog");
    return false;
  }
  return ParseDialog(r->data, r->size, out, error);
}

bool LoadMenu(HMODULE module, const Id& name, MenuTemplate& out, std::string* error) {
  const Resource* r = Find(module, kMenu, name);
  if (r == nullptr) {
    SetError(error, "no such menu");
    return false;
  }
  return ParseMenu(r->data, r->size, out, error);
}

std::uint16_t PredefinedClass(const Id& windowClass) {
  // The order is significant, as the index is added to 0x80: LISTBOX at index 3 gives 0x83.
  static const char16_t* const kNames[] = {u"BUTTON", u"EDIT", u"STATIC",
                                           u"LISTBOX", u"SCROLLBAR", u"COMBOBOX"};
  // A number outside 0x80 to 0x85 gives 0, the same answer as an unknown name.
  if (windowClass.IsNumber())
    return (windowClass.num >= 0x80 && windowClass.num <= 0x85) ? windowClass.num : 0;
  for (std::uint16_t k = 0; k < 6; ++k) {
    if (SameNoCase(windowClass.name, kNames[k])) return static_cast<std::uint16_t>(0x80 + k);
  }
  return 0;
}

}  // namespace plat::res
