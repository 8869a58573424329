// The registry store: HKEY_LOCAL_MACHINE (and HKEY_CLASSES_ROOT as
// HKLM\Software\Classes) kept in $HUBRIX_HOME/registry.reg, a text file in the
// registry-export format.
//
// Key and value names compare without case, a trailing backslash is ignored,
// enumeration keeps insertion order, REG_SZ keeps exactly the bytes written.
// Every change takes an exclusive lock on the file, rereads it when it
// changed, applies the change and replaces the file atomically.  A file that
// does not parse is never overwritten: the call fails with kErrBadFile and
// LastRegistryError() names the file and the line.
#pragma once
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "plat/export.h"

namespace plat::reg {

enum class Root { LocalMachine, ClassesRoot };

// Value types.
enum : std::uint32_t {
  kNone = 0,
  kSz = 1,
  kExpandSz = 2,
  kBinary = 3,
  kDword = 4,
  kMultiSz = 7,
};

// Results, with the original system's numbers.
enum : long {
  kOk = 0,
  kErrNotFound = 2,       // key or value missing
  kErrAccessDenied = 5,   // key opened without the right access
  kErrInvalidHandle = 6,  // key not open
  kErrBadFile = 13,       // the store does not parse or cannot be written
  kErrInvalidParam = 87,
  kErrMoreData = 234,     // caller's buffer too small
  kErrNoMoreItems = 259,  // enumeration past the end
  kErrKeyDeleted = 1018,  // the open key was deleted meanwhile
};

// Access rights.
enum : unsigned { kRead = 1, kWrite = 2, kAllAccess = kRead | kWrite };

struct Value {
  std::uint32_t type = kNone;
  std::vector<std::uint8_t> data;
};

// An open key: a root, a path and the access it was opened with.
class PLAT_API Key {
 public:
  Key() = default;

  // Opens an existing key; kErrNotFound when it does not exist.
  long Open(Root root, std::string_view path, unsigned access = kRead);
  // Opens a key, creating it and its missing parents.
  long Create(Root root, std::string_view path, unsigned access = kAllAccess);
  // Opens a sub-key of this key.
  long OpenSub(std::string_view sub, unsigned access, Key& out) const;
  long CreateSub(std::string_view sub, Key& out) const;
  void Close();
  bool IsOpen() const { return open_; }

  // Values; the empty name is the key's default value.
  long Query(std::string_view name, Value& out) const;
  // Copies a value into a caller buffer in the original manner: *size in is
  // the buffer size, out the value's size; kErrMoreData when it does not fit.
  long Query(std::string_view name, std::uint32_t* type, void* data, std::uint32_t* size) const;
  // REG_SZ / REG_EXPAND_SZ as text: the stored bytes up to the first NUL.
  long QueryString(std::string_view name, std::string& out) const;
  long QueryDword(std::string_view name, std::uint32_t& out) const;

  long Set(std::string_view name, std::uint32_t type, const void* data, std::size_t size);
  // REG_SZ of exactly these bytes (no NUL added).
  long SetString(std::string_view name, std::string_view text);
  long SetDword(std::string_view name, std::uint32_t value);
  long DeleteValue(std::string_view name);

  // Enumeration in insertion order; kErrNoMoreItems past the end.
  long EnumKey(std::uint32_t index, std::string& name) const;
  long EnumValue(std::uint32_t index, std::string& name, Value* value = nullptr) const;
  long CountSubkeys(std::uint32_t& count) const;

  Root root() const { return root_; }
  const std::string& path() const { return path_; }

 private:
  Root root_ = Root::LocalMachine;
  std::string path_;
  unsigned access_ = 0;
  bool open_ = false;
};

// Deletes a key with no sub-keys; kErrAccessDenied when it has sub-keys.
PLAT_API long DeleteKey(Root root, std::string_view path);
// Deletes a key and everything below it.
PLAT_API long DeleteTree(Root root, std::string_view path);
// Whether a key exists.
PLAT_API bool KeyExists(Root root, std::string_view path);

// The reason for the last kErrBadFile on this thread ("<file>:<line>: ...").
PLAT_API std::string LastRegistryError();

}  // namespace plat::reg
