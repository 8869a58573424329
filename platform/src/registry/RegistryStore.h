// The registry store behind plat::reg: the key tree, its text form (the
// registry-export format) and the process's cached copy of registry.reg.
#pragma once
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "plat/registry.h"
#include "registry/LockedFile.h"

namespace plat::reg::detail {

struct NamedValue {
  std::string name;
  Value value;
};

struct Node {
  std::string name;
  std::vector<NamedValue> values;                 // in insertion order
  std::vector<std::unique_ptr<Node>> subs;        // in insertion order

  Node() = default;
  Node(const Node&) = delete;
  Node& operator=(const Node&) = delete;
  ~Node();  // without recursion, however deep the tree

  Node* Child(std::string_view childName) const;  // without case; null when missing
  Node& AddChild(std::string_view childName);     // the existing child or a new last one
  NamedValue* FindValue(std::string_view valueName);
  const NamedValue* FindValue(std::string_view valueName) const;
};

// A key path as its names from HKEY_LOCAL_MACHINE down: split at
// backslashes, empty parts (leading, doubled or trailing backslashes)
// dropped, HKEY_CLASSES_ROOT standing for Software\Classes.
using KeyPath = std::vector<std::string>;
KeyPath SplitKeyPath(Root root, std::string_view path);
// Whether a key or value name can be stored (no control characters).
bool ValidName(std::string_view name);
// The node at `path`, or null.
const Node* FindNode(const Node& top, const KeyPath& path);
Node* FindNode(Node& top, const KeyPath& path);

// The text form.  Parse fails with the 1-based line number and the reason.
struct ParseError {
  std::size_t line = 0;
  std::string reason;
};
bool ParseRegistryText(std::string_view text, Node& top, ParseError& error);
std::string FormatRegistryText(const Node& top);

// The process's view of $HUBRIX_HOME/registry.reg.  Every access holds one
// mutex; a read parses the file again only when it changed since the last
// parse; a change holds the file's lock, applies the change to the current
// file and replaces the file.  Failures to parse, read or write return
// kErrBadFile and set the thread's LastRegistryError().
class RegistryStore {
 public:
  static RegistryStore& Instance();

  long Read(const std::function<long(const Node& top)>& fn);
  // `fn` sets `changed` when it altered the tree; it must leave the tree
  // untouched when it fails.
  long Modify(const std::function<long(Node& top, bool& changed)>& fn);

 private:
  long Refresh(const std::string& path, const plat::detail::FileId& current);

  std::mutex mu_;
  std::string path_;                 // the file the cache holds
  bool valid_ = false;
  plat::detail::FileId id_;
  plat::detail::UniqueFd pin_;       // keeps the cached version's inode alive
  std::unique_ptr<Node> top_;
};

void SetLastError(std::string text);

}  // namespace plat::reg::detail
