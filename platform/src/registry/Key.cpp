/*
 * Gives callers handle-style access to a tree of named keys and values, and turns each outcome
 * into a status code. An open key holds no pointer into the tree, just a root, a normalised path
 * and access bits, so each operation finds its node again through the store's Read() or Modify().
 * Bind() fills that state and Close() clears it. Callbacks given to Modify() set `changed` when
 * they alter the tree, which is what makes the store write its file. The free functions at the end
 * need no handle.
 */
#include <cstring>

#include "plat/registry.h"
#include "plat/text.h"
#include "registry/RegistryStore.h"

namespace plat::reg {
namespace {

using detail::FindNode;
using detail::KeyPath;
using detail::NamedValue;
using detail::Node;
using detail::RegistryStore;
using detail::SplitKeyPath;

std::string JoinPath(std::string_view base, std::string_view sub) {
  std::string out(base);
  if (!out.empty() && !sub.empty()) out += '\\';
  out += sub;
  return out;
}

// The path as kept by an open key: its parts joined by single backslashes.
std::string Normalise(std::string_view path) {
  // Splitting as LocalMachine adds no prefix. Splitting as ClassesRoot would put Software\Classes
  // into the kept path, and the next split with the real root would add it twice. `\a\\b\` becomes
  // `a\b`.
  std::string out;
  for (const std::string& part : SplitKeyPath(Root::LocalMachine, path)) {
    if (!out.empty()) out += '\\';
    out += part;
  }
  return out;
}

long CheckPath(std::string_view path) {
  return detail::ValidName(path) ? kOk : kErrInvalidParam;
}

// Creates the keys of `path` below `node` that are missing.
void AddPath(Node& node, const KeyPath& path, bool& changed) {
  Node* at = &node;
  for (const std::string& part : path) {
    Node* child = at->Child(part);
    if (child == nullptr) {
      child = &at->AddChild(part);
      changed = true;
    }
    at = child;
  }
}

// Whether `parts` is the root key of its view (HKEY_CLASSES_ROOT being
// Software\Classes), which exists even before anything is stored under it.
bool IsViewRoot(Root root, const KeyPath& parts) {
  // Parts split for a root start with that root's prefix, so an equal count means nothing follows
  // it: 2 for ClassesRoot, 0 for LocalMachine.
  return parts.size() == SplitKeyPath(root, "").size();
}

// Hands out a shared empty node for a view root not stored yet, so it lists no sub-keys or values
// instead of counting as deleted. Null means the key is missing.
const Node* Lookup(const Node& top, Root root, const KeyPath& parts) {
  if (const Node* node = FindNode(top, parts)) return node;
  static const Node kEmpty;
  return IsViewRoot(root, parts) ? &kEmpty : nullptr;
}

// The shared empty node of Lookup() must not be modified, so a missing view root is really created
// here. Other missing keys give null: a write through an open handle does not bring back a deleted
// key.
Node* LookupForChange(Node& top, Root root, const KeyPath& parts, bool& changed) {
  if (Node* node = FindNode(top, parts)) return node;
  if (!IsViewRoot(root, parts)) return nullptr;
  AddPath(top, parts, changed);
  return FindNode(top, parts);
}

// kOk while the key of an open handle exists, kErrKeyDeleted once it is gone.
long StillThere(Root root, const std::string& path) {
  KeyPath parts = SplitKeyPath(root, path);
  return RegistryStore::Instance().Read(
      [&](const Node& top) { return Lookup(top, root, parts) != nullptr ? kOk : kErrKeyDeleted; });
}

}  // namespace

// The path is copied into `normal` before Close() clears this key's own path, which the view may
// point into. A bad path returns before Close() and leaves the handle as it was; a key not found
// leaves it closed.
long Key::Open(Root root, std::string_view path, unsigned access) {
  if (long rc = CheckPath(path); rc != kOk) return rc;
  std::string normal = Normalise(path);
  KeyPath parts = SplitKeyPath(root, normal);
  Close();
  long rc = RegistryStore::Instance().Read(
      [&](const Node& top) { return Lookup(top, root, parts) != nullptr ? kOk : kErrNotFound; });
  if (rc == kOk) Bind(root, std::move(normal), access);
  return rc;
}

long Key::Create(Root root, std::string_view path, unsigned access) {
  if (long rc = CheckPath(path); rc != kOk) return rc;
  std::string normal = Normalise(path);
  KeyPath parts = SplitKeyPath(root, normal);
  Close();
  long rc = RegistryStore::Instance().Modify([&](Node& top, bool& changed) {
    AddPath(top, parts, changed);
    return kOk;
  });
  if (rc == kOk) Bind(root, std::move(normal), access);
  return rc;
}

// This key has to exist still, even when `sub` is empty. Root and path are copied to locals
// because `out` may be this same key, which Open() resets.
long Key::OpenSub(std::string_view sub, unsigned access, Key& out) const {
  if (!open_) return kErrInvalidHandle;
  if (long rc = StillThere(root_, path_); rc != kOk) return rc;
  Root root = root_;
  std::string path = JoinPath(path_, sub);
  return out.Open(root, path, access);
}

long Key::CreateSub(std::string_view sub, Key& out) const {
  if (!open_) return kErrInvalidHandle;
  if (long rc = CheckPath(sub); rc != kOk) return rc;
  KeyPath parent = SplitKeyPath(root_, path_);
  KeyPath below = SplitKeyPath(Root::LocalMachine, sub);
  const bool mayCreate = (access_ & kWrite) != 0;
  // An existing sub-key opens whatever this key's access; a new one needs
  // write access to this key.
  long rc = RegistryStore::Instance().Modify([&](Node& top, bool& changed) -> long {
    // Lookup, access check and creation share one Modify() call, so no other writer comes between
    // them. An empty `sub` yields this key itself.
    const Node* existing = Lookup(top, root_, parent);
    if (existing == nullptr) return kErrKeyDeleted;
    if (FindNode(*existing, below) != nullptr) return kOk;
    if (!mayCreate) return kErrAccessDenied;
    Node* node = LookupForChange(top, root_, parent, changed);
    AddPath(*node, below, changed);
    return kOk;
  });
  if (rc != kOk) return rc;
  out.Bind(root_, JoinPath(path_, Normalise(sub)), kAllAccess);
  return kOk;
}

void Key::Bind(Root root, std::string path, unsigned access) {
  root_ = root;
  path_ = std::move(path);
  access_ = access & kAllAccess;
  open_ = true;
}

void Key::Close() {
  open_ = false;
  access_ = 0;
  path_.clear();
  root_ = Root::LocalMachine;
}

namespace {

// Runs `fn` on the open key's node for reading, with the checks every
// read of a key makes.
template <class Fn>
long ReadKey(bool open, unsigned access, Root root, const std::string& path, Fn fn) {
  // The handle is checked first, then the access bits, then the key. `fn` has to copy results out,
  // not keep pointers to the node.
  if (!open) return kErrInvalidHandle;
  if ((access & kRead) == 0) return kErrAccessDenied;
  KeyPath parts = SplitKeyPath(root, path);
  return RegistryStore::Instance().Read([&](const Node& top) -> long {
    const Node* node = Lookup(top, root, parts);
    if (node == nullptr) return kErrKeyDeleted;
    return fn(*node);
  });
}

// The writing twin of ReadKey(). It asks for kWrite alone, and `fn` has to set `changed` or its
// edit is not saved.
template <class Fn>
long ChangeKey(bool open, unsigned access, Root root, const std::string& path, Fn fn) {
  if (!open) return kErrInvalidHandle;
  if ((access & kWrite) == 0) return kErrAccessDenied;
  KeyPath parts = SplitKeyPath(root, path);
  return RegistryStore::Instance().Modify([&](Node& top, bool& changed) -> long {
    Node* node = LookupForChange(top, root, parts, changed);
    if (node == nullptr) return kErrKeyDeleted;
    return fn(*node, changed);
  });
}

}  // namespace

long Key::Query(std::string_view name, Value& out) const {
  return ReadKey(open_, access_, root_, path_, [&](const Node& node) {
    const NamedValue* nv = node.FindValue(name);
    if (nv == nullptr) return kErrNotFound;
    out = nv->value;
    return kOk;
  });
}

// Null `data` asks for the size; a buffer receives the bytes. For a 10-byte value and *size 4,
// *size becomes 10, `data` is left alone and kErrMoreData returned, with the type already filled
// in.
long Key::Query(std::string_view name, std::uint32_t* type, void* data, std::uint32_t* size) const {
  if (data != nullptr && size == nullptr) return kErrInvalidParam;
  Value v;
  if (long rc = Query(name, v); rc != kOk) return rc;
  if (type != nullptr) *type = v.type;
  const auto needed = static_cast<std::uint32_t>(v.data.size());
  if (data == nullptr) {
    if (size != nullptr) *size = needed;
    return kOk;
  }
  if (*size < needed) {
    *size = needed;
    return kErrMoreData;
  }
  if (needed != 0) std::memcpy(data, v.data.data(), needed);
  *size = needed;
  return kOk;
}

long Key::QueryString(std::string_view name, std::string& out) const {
  Value v;
  if (long rc = Query(name, v); rc != kOk) return rc;
  if (v.type != kSz && v.type != kExpandSz) return kErrUnsupportedType;
  out.assign(v.data.begin(), v.data.end());
  // Stored text may or may not carry a terminating zero; cutting at the first one makes both read
  // the same.
  if (auto nul = out.find('\0'); nul != std::string::npos) out.resize(nul);
  return kOk;
}

long Key::QueryDword(std::string_view name, std::uint32_t& out) const {
  Value v;
  if (long rc = Query(name, v); rc != kOk) return rc;
  if (v.type != kDword || v.data.size() != 4) return kErrUnsupportedType;
  // Lowest byte first: 78 56 34 12 gives 0x12345678. The top byte is cast before its shift, since
  // 0x80 or more shifted by 24 does not fit an int.
  out = v.data[0] | v.data[1] << 8 | v.data[2] << 16 | static_cast<std::uint32_t>(v.data[3]) << 24;
  return kOk;
}

long Key::Set(std::string_view name, std::uint32_t type, const void* data, std::size_t size) {
  // Null data is fine for an empty value. Control characters are refused because the file keeps a
  // name within one line.
  if ((data == nullptr && size != 0) || !detail::ValidName(name)) return kErrInvalidParam;
  const auto* bytes = static_cast<const std::uint8_t*>(data);
  return ChangeKey(open_, access_, root_, path_, [&](Node& node, bool& changed) {
    Value v;
    v.type = type;
    if (size != 0) v.data.assign(bytes, bytes + size);
    if (NamedValue* nv = node.FindValue(name)) {
      // Storing what is already there leaves `changed` alone and saves a rewrite of the file. A
      // replaced value keeps its position and the spelling of its name.
      if (nv->value.type == v.type && nv->value.data == v.data) return kOk;
      nv->value = std::move(v);
    } else {
      node.values.push_back({std::string(name), std::move(v)});
    }
    changed = true;
    return kOk;
  });
}

long Key::SetString(std::string_view name, std::string_view text) {
  return Set(name, kSz, text.data(), text.size());
}

long Key::SetDword(std::string_view name, std::uint32_t value) {
  const std::uint8_t bytes[4] = {static_cast<std::uint8_t>(value), static_cast<std::uint8_t>(value >> 8),
                                 static_cast<std::uint8_t>(value >> 16),
                                 static_cast<std::uint8_t>(value >> 24)};
  return Set(name, kDword, bytes, sizeof bytes);
}

long Key::DeleteValue(std::string_view name) {
  return ChangeKey(open_, access_, root_, path_, [&](Node& node, bool& changed) {
    for (auto it = node.values.begin(); it != node.values.end(); ++it) {
      if (plat::EqualNoCase(it->name, name)) {
        node.values.erase(it);
        changed = true;
        return kOk;
      }
    }
    return kErrNotFound;
  });
}

// Indexes follow the stored order from 0 until kErrNoMoreItems. Removing a key moves later ones
// down by one, so a loop that deletes as it goes asks for index 0 again.
long Key::EnumKey(std::uint32_t index, std::string& name) const {
  return ReadKey(open_, access_, root_, path_, [&](const Node& node) {
    if (index >= node.subs.size()) return kErrNoMoreItems;
    name = node.subs[index]->name;
    return kOk;
  });
}

long Key::EnumValue(std::uint32_t index, std::string& name, Value* value) const {
  return ReadKey(open_, access_, root_, path_, [&](const Node& node) {
    if (index >= node.values.size()) return kErrNoMoreItems;
    name = node.values[index].name;
    if (value != nullptr) *value = node.values[index].value;
    return kOk;
  });
}

long Key::CountSubkeys(std::uint32_t& count) const {
  return ReadKey(open_, access_, root_, path_, [&](const Node& node) {
    count = static_cast<std::uint32_t>(node.subs.size());
    return kOk;
  });
}

long Key::CountValues(std::uint32_t& count) const {
  return ReadKey(open_, access_, root_, path_, [&](const Node& node) {
    count = static_cast<std::uint32_t>(node.values.size());
    return kOk;
  });
}

namespace {

// Removes the key at `path` from its parent; `tree` allows sub-keys.
long RemoveKey(Root root, std::string_view path, bool tree) {
  if (!detail::ValidName(path)) return kErrInvalidParam;
  KeyPath parts = SplitKeyPath(root, path);
  // The check applies per view: ClassesRoot with an empty path is refused, while LocalMachine with
  // Software\Classes can be removed, after which ClassesRoot reads as empty.
  const std::size_t rootDepth = SplitKeyPath(root, "").size();
  if (parts.size() == rootDepth) return kErrAccessDenied;  // a root key stays
  KeyPath parentPath(parts.begin(), parts.end() - 1);
  return RegistryStore::Instance().Modify([&](Node& top, bool& changed) -> long {
    Node* parent = FindNode(top, parentPath);
    Node* node = parent != nullptr ? parent->Child(parts.back()) : nullptr;
    if (node == nullptr) return kErrNotFound;
    if (!tree && !node->subs.empty()) return kErrAccessDenied;
    for (auto it = parent->subs.begin(); it != parent->subs.end(); ++it) {
      if (it->get() == node) {
        // The parent owns the node, so erasing its pointer frees the whole subtree, and `node`
        // dangles from here on.
        parent->subs.erase(it);
        break;
      }
    }
    changed = true;
    return kOk;
  });
}

}  // namespace

long DeleteKey(Root root, std::string_view path) { return RemoveKey(root, path, false); }

long DeleteTree(Root root, std::string_view path) { return RemoveKey(root, path, true); }

bool KeyExists(Root root, std::string_view path) {
  if (!detail::ValidName(path)) return false;
  KeyPath parts = SplitKeyPath(root, path);
  // The result is also false when the registry file cannot be read or parsed.
  return RegistryStore::Instance().Read([&](const Node& top) {
           return Lookup(top, root, parts) != nullptr ? kOk : kErrNotFound;
         }) == kOk;
}

}  // namespace plat::reg
