/*
 * Holds the registry as a tree in memory and as REGEDIT4 text in registry.reg in the home folder,
 * and keeps the two in step. Read() and Modify() lock a mutex and call Refresh(), which parses the
 * file again when its identity differs from the one last loaded. Modify() also holds the file lock
 * from before that check until its new text has replaced the file. Parser and FormatNode() are the
 * two directions of the text form and have to agree. When a change fails, `valid_` is cleared and
 * the next call reloads.
 */
#include "registry/RegistryStore.h"

#include <algorithm>
#include <cstdio>
#include <unordered_map>
#include <utility>

#include "plat/home.h"
#include "plat/text.h"
#include "registry/TextLines.h"

namespace plat::reg::detail {
namespace {

using plat::EqualNoCase;
using plat::ToUpper;
using plat::detail::SplitLines;
using plat::detail::Trim;
using plat::detail::TrimLeft;
using plat::detail::TrimRight;

constexpr std::string_view kHeader = "REGEDIT4";
constexpr std::string_view kLocalMachine = "HKEY_LOCAL_MACHINE";
constexpr std::string_view kClassesRoot = "HKEY_CLASSES_ROOT";
// Prefix that makes HKEY_CLASSES_ROOT a view into the HKEY_LOCAL_MACHINE tree; the file may use
// either root, but is written with the latter.
constexpr const char* kClassesPath[] = {"Software", "Classes"};

// One per thread, so a failure in another thread does not overwrite it; successful calls leave the
// old text in place.
thread_local std::string t_lastError;

// Keys nest at most this deep below HKEY_LOCAL_MACHINE.  Deeper trees would
// cost a file quadratic in their depth and recursion to match.
constexpr std::size_t kMaxKeyDepth = 512;
constexpr const char* kTooDeep = "key nested more than 512 levels deep";

// How deep the tree goes below `top` (0 for no subkeys), without recursion.
std::size_t TreeDepth(const Node& top) {
  std::size_t deepest = 0;
  // An explicit stack, because this runs on trees just changed, before the depth limit is known to
  // hold.
  std::vector<std::pair<const Node*, std::size_t>> pending{{&top, 0}};
  while (!pending.empty()) {
    auto [node, depth] = pending.back();
    pending.pop_back();
    deepest = std::max(deepest, depth);
    for (const auto& sub : node->subs) pending.emplace_back(sub.get(), depth + 1);
  }
  return deepest;
}

int HexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// Reads 1 to `maxDigits` hex digits making up all of `s`.
bool ParseHex(std::string_view s, std::size_t maxDigits, std::uint32_t& out) {
  if (s.empty() || s.size() > maxDigits) return false;
  out = 0;
  for (char c : s) {
    int d = HexDigit(c);
    if (d < 0) return false;
    out = out * 16 + static_cast<std::uint32_t>(d);
  }
  return true;
}

// A quoted text at the start of `s` with \\ and \" escapes; `s` is left
// after the closing quote.
bool ParseQuoted(std::string_view& s, std::string& out, std::string& reason) {
  out.clear();
  if (s.empty() || s.front() != '"') {
    reason = "expected a quoted text";
    return false;
  }
  s.remove_prefix(1);
  while (!s.empty()) {
    char c = s.front();
    s.remove_prefix(1);
    if (c == '"') return true;
    // The character after a backslash is taken as text, so `\"` does not close the quote.
    if (c == '\\') {
      if (s.empty() || (s.front() != '\\' && s.front() != '"')) {
        reason = "unknown escape in quoted text (write \\\\ for a backslash)";
        return false;
      }
      c = s.front();
      s.remove_prefix(1);
    }
    out += c;
  }
  reason = "quoted text without its closing quote";
  return false;
}

void AppendQuoted(std::string& out, std::string_view text) {
  out += '"';
  for (char c : text) {
    if (c == '\\' || c == '"') out += '\\';
    out += c;
  }
  out += '"';
}

// Whether REG_SZ bytes can be written as a plain quoted text.
bool Printable(const std::vector<std::uint8_t>& data) {
  // Control bytes send the value to the hex form, as a line break would split the quoted line.
  // Bytes from 0x80 up pass, so UTF-8 text stays readable.
  for (std::uint8_t b : data) {
    if (b < 0x20 || b == 0x7F) return false;
  }
  return true;
}

// Bytes 01 and ab become `01,ab`; no data gives nothing, which HexValue() reads back as an empty
// value.
void AppendHexList(std::string& out, const std::vector<std::uint8_t>& data) {
  static const char kDigits[] = "0123456789abcdef";
  for (std::size_t i = 0; i < data.size(); ++i) {
    if (i != 0) out += ',';
    out += kDigits[data[i] >> 4];
    out += kDigits[data[i] & 15];
  }
}

// Fills the tree in one pass over the lines. KeyLine() selects `current_`, the following
// ValueLine() calls store into it, and HexValue() moves `index_` on when a value spans lines. The
// first error ends the run and leaves the tree partly filled, so the caller has to discard it.
class Parser {
 public:
  Parser(std::string_view text, Node& top, ParseError& error)
      : lines_(SplitLines(text)), top_(top), error_(error) {}

  // Text that is empty or blank throughout is accepted, which is how a missing file becomes an
  // empty registry.
  bool Run() {
    bool header = false;
    for (index_ = 0; index_ < lines_.size(); ++index_) {
      std::string_view line = TrimLeft(lines_[index_]);
      if (TrimRight(line).empty()) continue;
      if (!header) {
        if (TrimRight(line) != kHeader) return Fail("not a registry file (no REGEDIT4 header)");
        header = true;
        continue;
      }
      if (line.front() == ';') continue;
      bool ok = line.front() == '[' ? KeyLine(TrimRight(line)) : ValueLine(line);
      if (!ok) return false;
    }
    return true;
  }

 private:
  bool Fail(std::string reason) {
    error_.line = index_ + 1;
    error_.reason = std::move(reason);
    return false;
  }

  bool KeyLine(std::string_view line) {
    // A lone `[` fails here, so at least two characters remain and size() - 2 cannot wrap.
    if (line.back() != ']') return Fail("key line without its closing bracket");
    line = line.substr(1, line.size() - 2);
    if (!line.empty() && line.front() == '-') return Fail("key deletion lines are not kept here");
    auto slash = line.find('\\');
    std::string_view rootName = line.substr(0, slash);
    std::string_view rest = slash == std::string_view::npos ? "" : line.substr(slash + 1);
    Root root;
    if (EqualNoCase(rootName, kLocalMachine)) {
      root = Root::LocalMachine;
    } else if (EqualNoCase(rootName, kClassesRoot)) {
      root = Root::ClassesRoot;
    } else {
      return Fail("unknown root key \"" + std::string(rootName) + "\"");
    }
    if (!ValidName(rest)) return Fail("control character in key name");
    const KeyPath parts = SplitKeyPath(root, rest);
    if (parts.size() > kMaxKeyDepth) return Fail(kTooDeep);
    current_ = &top_;
    // Missing parents are added on the way, and a key listed twice continues the same node.
    for (const std::string& part : parts) current_ = &SubKey(*current_, part);
    return true;
  }

  bool ValueLine(std::string_view line) {
    if (current_ == nullptr) return Fail("value before the first key line");
    std::string name;
    std::string reason;
    // `@` stands for the value with the empty name, which FormatNode() writes the same way.
    if (line.front() == '@') {
      line.remove_prefix(1);
    } else if (!ParseQuoted(line, name, reason)) {
      return Fail(reason);
    }
    line = TrimLeft(line);
    if (line.empty() || line.front() != '=') return Fail("expected = after the value name");
    line = TrimLeft(line.substr(1));
    Value value;
    if (!line.empty() && line.front() == '"') {
      std::string text;
      if (!ParseQuoted(line, text, reason)) return Fail(reason);
      if (!TrimRight(line).empty()) return Fail("text after the closing quote");
      value.type = kSz;
      value.data.assign(text.begin(), text.end());
    } else if (line.starts_with("dword:")) {
      std::uint32_t v;
      if (!ParseHex(TrimRight(line.substr(6)), 8, v)) return Fail("bad dword value");
      value.type = kDword;
      // Lowest byte first: dword:00000001 is stored as 01 00 00 00.
      for (int i = 0; i < 4; ++i) value.data.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
    } else if (line.starts_with("hex")) {
      if (!HexValue(line.substr(3), value)) return false;
    } else {
      return Fail("unknown value form");
    }
    SetValue(*current_, std::move(name), std::move(value));
    return true;
  }

  // The upper-cased names of a key's subkeys and values, so that a key
  // with many of them parses in linear time.
  struct Names {
    std::unordered_map<std::string, Node*> subs;
    std::unordered_map<std::string, std::size_t> values;  // index in Node::values
  };
  // Built on first use and then kept up by SubKey() and SetValue(), so additions during parsing
  // have to go through those two. Node addresses can serve as keys because nodes do not move when
  // their parent's list grows; values do move, hence indexes for them.
  Names& NamesOf(Node& node) {
    auto [it, added] = names_.try_emplace(&node);
    if (added) {  // first come first: as Node::Child and Node::FindValue find them
      for (const auto& sub : node.subs) it->second.subs.try_emplace(ToUpper(sub->name), sub.get());
      for (std::size_t i = 0; i < node.values.size(); ++i) {
        it->second.values.try_emplace(ToUpper(node.values[i].name), i);
      }
    }
    return it->second;
  }
  // The subkey of that name (without case), added last when missing.
  Node& SubKey(Node& parent, std::string_view name) {
    auto [it, added] = NamesOf(parent).subs.try_emplace(ToUpper(name), nullptr);
    if (added) {
      parent.subs.push_back(std::make_unique<Node>());
      parent.subs.back()->name = std::string(name);
      it->second = parent.subs.back().get();
    }
    return *it->second;
  }
  // A later line for the same value name replaces the value in its place.
  void SetValue(Node& key, std::string name, Value value) {
    auto [it, added] = NamesOf(key).values.try_emplace(ToUpper(name), key.values.size());
    if (added) {
      key.values.push_back({std::move(name), std::move(value)});
    } else {
      key.values[it->second].value = std::move(value);
    }
  }

  // "hex:..." or "hex(N):...", after "hex"; the byte list may go on over
  // following lines, each but the last ending in a backslash.
  bool HexValue(std::string_view s, Value& value) {
    value.type = kBinary;
    if (!s.empty() && s.front() == '(') {
      auto close = s.find(')');
      // The type may have up to 8 hex digits and replaces kBinary: hex(2) stores type 2.
      if (close == std::string_view::npos || !ParseHex(s.substr(1, close - 1), 8, value.type))
        return Fail("bad hex(type) value");
      s.remove_prefix(close + 1);
    }
    if (s.empty() || s.front() != ':') return Fail("expected : after hex");
    s.remove_prefix(1);
    std::string list;
    // With `01,02,\` followed by `03` the list becomes `01,02,03`. Advancing `index_` keeps Run()
    // from reading the continuation as a line of its own.
    for (;;) {
      s = TrimRight(s);
      if (s.empty() || s.back() != '\\') break;
      list.append(s.substr(0, s.size() - 1));
      if (index_ + 1 >= lines_.size()) return Fail("byte list continued past the end of the file");
      s = lines_[++index_];
    }
    list.append(s);
    std::string_view rest = Trim(list);
    while (!rest.empty()) {
      auto comma = rest.find(',');
      std::string_view token = Trim(rest.substr(0, comma));
      std::uint32_t b;
      if (!ParseHex(token, 2, b)) return Fail("bad byte \"" + std::string(token) + "\" in hex list");
      value.data.push_back(static_cast<std::uint8_t>(b));
      if (comma == std::string_view::npos) break;
      rest.remove_prefix(comma + 1);
      // Without this, `01,` would end the loop as if the comma were not there.
      if (TrimLeft(rest).empty()) return Fail("hex list ends with a comma");
    }
    return true;
  }

  std::vector<std::string_view> lines_;
  Node& top_;
  ParseError& error_;
  std::size_t index_ = 0;
  Node* current_ = nullptr;
  std::unordered_map<const Node*, Names> names_;
};

// Writes a key before its sub-keys, and writes empty keys too so they are not lost. `path` is one
// shared buffer: each level appends its name and cuts it off again. The recursion is bounded
// because Modify() checks the depth before formatting.
void FormatNode(std::string& out, const Node& node, std::string& path, bool isTop) {
  if (!isTop || !node.values.empty()) {
    out += '[';
    out += kLocalMachine;
    out += path;
    out += "]\r\n";
    for (const NamedValue& nv : node.values) {
      if (nv.name.empty()) {
        out += '@';
      } else {
        AppendQuoted(out, nv.name);
      }
      out += '=';
      const Value& v = nv.value;
      // The short forms are used just where they read back as the same type and bytes. A kDword
      // value of 3 bytes, say, is written as hex(type), which keeps its length.
      if (v.type == kSz && Printable(v.data)) {
        AppendQuoted(out, std::string_view(reinterpret_cast<const char*>(v.data.data()), v.data.size()));
      } else if (v.type == kDword && v.data.size() == 4) {
        char buf[16];
        std::snprintf(buf, sizeof buf, "dword:%08x",
                      v.data[0] | v.data[1] << 8 | v.data[2] << 16 | static_cast<unsigned>(v.data[3]) << 24);
        out += buf;
      } else {
        if (v.type == kBinary) {
          out += "hex:";
        } else {
          char buf[24];
          std::snprintf(buf, sizeof buf, "hex(%x):", static_cast<unsigned>(v.type));
          out += buf;
        }
        AppendHexList(out, v.data);
      }
      out += "\r\n";
    }
    out += "\r\n";
  }
  for (const auto& sub : node.subs) {
    std::size_t mark = path.size();
    path += '\\';
    path += sub->name;
    FormatNode(out, *sub, path, false);
    path.resize(mark);
  }
}

}  // namespace

Node::~Node() {
  // Sub-keys move to a flat list, so each node is destroyed with none left. The default would
  // recurse once per level and could exhaust the stack on a very deep tree.
  std::vector<std::unique_ptr<Node>> pending = std::move(subs);
  while (!pending.empty()) {
    std::unique_ptr<Node> node = std::move(pending.back());
    pending.pop_back();
    for (auto& sub : node->subs) pending.push_back(std::move(sub));
    node->subs.clear();
  }
}

Node* Node::Child(std::string_view childName) const {
  for (const auto& sub : subs) {
    if (EqualNoCase(sub->name, childName)) return sub.get();
  }
  return nullptr;
}

// An existing key keeps its spelling: adding `software` where `Software` exists returns the
// latter. The reference outlasts later additions, as nodes are held by pointer.
Node& Node::AddChild(std::string_view childName) {
  if (Node* existing = Child(childName)) return *existing;
  subs.push_back(std::make_unique<Node>());
  subs.back()->name = std::string(childName);
  return *subs.back();
}

// The pointer goes into the vector, so it must not be used after a value is added or erased.
NamedValue* Node::FindValue(std::string_view valueName) {
  for (NamedValue& nv : values) {
    if (EqualNoCase(nv.name, valueName)) return &nv;
  }
  return nullptr;
}

const NamedValue* Node::FindValue(std::string_view valueName) const {
  return const_cast<Node*>(this)->FindValue(valueName);
}

// Empty parts are skipped: `\a\\b\` gives `a` and `b`. With ClassesRoot, `.txt` gives `Software`,
// `Classes`, `.txt`, and an empty path gives the prefix alone.
KeyPath SplitKeyPath(Root root, std::string_view path) {
  KeyPath parts;
  if (root == Root::ClassesRoot) parts.assign(std::begin(kClassesPath), std::end(kClassesPath));
  while (!path.empty()) {
    auto slash = path.find('\\');
    std::string_view part = path.substr(0, slash);
    if (!part.empty()) parts.emplace_back(part);
    if (slash == std::string_view::npos) break;
    path.remove_prefix(slash + 1);
  }
  return parts;
}

// Empty names pass and so do backslashes, as whole paths are checked too. The cast keeps bytes
// from 0x80 up from counting as negative and being refused.
bool ValidName(std::string_view name) {
  for (char c : name) {
    if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F) return false;
  }
  return true;
}

Node* FindNode(Node& top, const KeyPath& path) {
  Node* node = &top;
  for (const std::string& part : path) {
    node = node->Child(part);
    if (node == nullptr) return nullptr;
  }
  return node;
}

const Node* FindNode(const Node& top, const KeyPath& path) {
  return FindNode(const_cast<Node&>(top), path);
}

bool ParseRegistryText(std::string_view text, Node& top, ParseError& error) {
  return Parser(text, top, error).Run();
}

std::string FormatRegistryText(const Node& top) {
  std::string out;
  out += kHeader;
  out += "\r\n\r\n";
  std::string path;
  FormatNode(out, top, path, true);
  return out;
}

void SetLastError(std::string text) { t_lastError = std::move(text); }

RegistryStore& RegistryStore::Instance() {
  static RegistryStore* store = new RegistryStore;  // never destroyed: usable until exit
  return *store;
}

// Has to be called with `mu_` held. A missing file loads as an empty tree. On failure the old tree
// is not used again, as `valid_` is cleared first.
long RegistryStore::Refresh(const std::string& path, const plat::detail::FileId& current) {
  if (valid_ && path_ == path && current == id_) return kOk;
  valid_ = false;
  std::string bytes;
  std::string error;
  plat::detail::FileId id;
  plat::detail::UniqueFd pin;
  if (!plat::detail::ReadWholeFile(path, bytes, id, error, &pin)) {
    SetLastError(error);
    return kErrBadFile;
  }
  auto top = std::make_unique<Node>();
  ParseError perr;
  if (!ParseRegistryText(bytes, *top, perr)) {
    SetLastError(path + ":" + std::to_string(perr.line) + ": " + perr.reason);
    return kErrBadFile;
  }
  path_ = path;
  // This is the id of the bytes actually read, not `current`, since the file may have been
  // replaced in between. `pin_` keeps that version open so its inode number is not reused.
  id_ = id;
  pin_ = std::move(pin);
  top_ = std::move(top);
  valid_ = true;
  return kOk;
}

// `fn` runs with `mu_` held, so it must not call the store again, nor keep references into a tree
// that a later reload replaces.
long RegistryStore::Read(const std::function<long(const Node& top)>& fn) {
  std::lock_guard<std::mutex> lock(mu_);
  const std::string path = HomeDir() + "/registry.reg";
  if (long rc = Refresh(path, plat::detail::StatFile(path)); rc != kOk) return rc;
  return fn(*top_);
}

long RegistryStore::Modify(const std::function<long(Node& top, bool& changed)>& fn) {
  std::lock_guard<std::mutex> lock(mu_);
  const std::string path = HomeDir() + "/registry.reg";
  plat::detail::LockedFile file(path);
  if (!file.ok()) {
    SetLastError(file.error());
    return kErrBadFile;
  }
  // Refreshing after the lock is taken applies the change to the newest version; done before it,
  // another process's write could be overwritten.
  if (long rc = Refresh(path, plat::detail::StatFile(path)); rc != kOk) return rc;
  bool changed = false;
  long rc = fn(*top_, changed);
  if (rc != kOk && changed) valid_ = false;  // a failed change is not kept
  if (rc != kOk || !changed) return rc;
  if (TreeDepth(*top_) > kMaxKeyDepth) {  // the file could not be read back
    valid_ = false;
    SetLastError(kTooDeep);
    return kErrInvalidParam;
  }
  plat::detail::FileId id;
  if (!file.Replace(FormatRegistryText(*top_), id, &pin_)) {
    valid_ = false;  // the tree holds a change the file does not
    SetLastError(file.error());
    return kErrBadFile;
  }
  id_ = id;
  return kOk;
}

}  // namespace plat::reg::detail

namespace plat::reg {

// Returns a copy, so a later failure does not alter what the caller holds.
std::string LastRegistryError() { return detail::t_lastError; }

}  // namespace plat::reg
