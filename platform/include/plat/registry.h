// The registry store: HKEY_LOCAL_MACHINE (and HKEY_CLASSES_ROOT as
// HKLM\Software\Classes) kept in $HUBRIX_HOME/registry.reg, a text file in the
// registry-export format.
//
// Key and value names compare without case, a trailing backslash is ignored,
// enumeration keeps insertion order, REG_SZ keeps exactly the bytes written.
// Every change takes an exclusive lock on the file, rereads it when it
// changed, applies the change and replaces the file atomically.  A file that
// does not parse is never overwritten: the call fails with kErrBadFile and
// LastRegistryError() names the file and the line.  Reads keep the parsed
// file while it is unchanged.  Thread-safe.
//
// The file: "REGEDIT4", then per key a line [HKEY_LOCAL_MACHINE\...] and its
// values: "name"="text" (REG_SZ of exactly these bytes, no NUL implied;
// backslash and quote escaped with a backslash), @= for the default value,
// dword:xxxxxxxx, hex:bb,bb (REG_BINARY) and hex(t):bb,bb for any other type
// or a REG_SZ whose bytes can't stand in quotes (NUL, control characters).
// Lines end CR LF (LF alone is read too); [HKEY_CLASSES_ROOT\...] is read as
// HKEY_LOCAL_MACHINE\Software\Classes\...; ';' lines are comments (they are
// not kept on rewrite); a byte list may continue on the next line after a
// trailing backslash.
#pragma once
#include <cstddef>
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
  kErrAccessDenied = 5,   // key opened without the right access; a key with
                          // sub-keys given to DeleteKey; a root key deleted
  kErrInvalidHandle = 6,  // key not open
  kErrBadFile = 13,       // the store does not parse or cannot be read or written
  kErrInvalidParam = 87,  // a name with control characters; data null with a size
  kErrMoreData = 234,     // caller's buffer too small
  kErrNoMoreItems = 259,  // enumeration past the end
  kErrKeyDeleted = 1018,  // the open key was deleted meanwhile
  kErrUnsupportedType = 1630,  // QueryString/QueryDword on a value of another type
};

// Access rights.
enum : unsigned { kRead = 1, kWrite = 2, kAllAccess = kRead | kWrite };

struct Value {
  std::uint32_t type = kNone;
  std::vector<std::uint8_t> data;
};

// An open key: a root, a path and the access it was opened with.  A key
// holds no system resource: copying is allowed, Close() only forgets.
// The key is found again by its path at every call, so a handle whose key
// was deleted gives kErrKeyDeleted (until a key of that path is created
// again).  The empty path is the root key itself, which always exists.
// Values are read with kRead access and changed with kWrite access;
// otherwise the call fails with kErrAccessDenied.
class PLAT_API Key {
 public:
  Key() = default;

  // Opens an existing key; kErrNotFound when it does not exist.
  long Open(Root root, std::string_view path, unsigned access = kRead);
  // Opens a key, creating it and its missing parents.
  long Create(Root root, std::string_view path, unsigned access = kAllAccess);
  // Opens a sub-key of this key (`out` may be this key).
  long OpenSub(std::string_view sub, unsigned access, Key& out) const;
  // Opens a sub-key with all access, creating it (this key needs kWrite
  // then; an existing sub-key opens whatever this key's access).
  long CreateSub(std::string_view sub, Key& out) const;
  void Close();
  bool IsOpen() const { return open_; }

  // Values; the empty name is the key's default value.
  long Query(std::string_view name, Value& out) const;
  // Copies a value into a caller buffer in the original manner: *size in is
  // the buffer size, out the value's size; kErrMoreData when it does not fit
  // (with *size the size needed, nothing copied).  `data` null asks for the
  // size only.  REG_SZ comes back exactly as stored: no NUL is added.
  long Query(std::string_view name, std::uint32_t* type, void* data, std::uint32_t* size) const;
  // REG_SZ / REG_EXPAND_SZ as text: the stored bytes up to the first NUL.
  long QueryString(std::string_view name, std::string& out) const;
  // A REG_DWORD of 4 bytes.
  long QueryDword(std::string_view name, std::uint32_t& out) const;

  // Stores exactly `size` bytes of `data` with the type given.  Setting an
  // existing value keeps its place in the enumeration order.
  long Set(std::string_view name, std::uint32_t type, const void* data, std::size_t size);
  // REG_SZ of exactly these bytes (no NUL added).
  long SetString(std::string_view name, std::string_view text);
  long SetDword(std::string_view name, std::uint32_t value);
  long DeleteValue(std::string_view name);

  // Enumeration in insertion order; kErrNoMoreItems past the end.
  long EnumKey(std::uint32_t index, std::string& name) const;
  long EnumValue(std::uint32_t index, std::string& name, Value* value = nullptr) const;
  long CountSubkeys(std::uint32_t& count) const;
  long CountValues(std::uint32_t& count) const;

  Root root() const { return root_; }
  // The path below the root, its parts joined by single backslashes.
  const std::string& path() const { return path_; }

 private:
  void Bind(Root root, std::string path, unsigned access);

  Root root_ = Root::LocalMachine;
  std::string path_;
  unsigned access_ = 0;
  bool open_ = false;
};

// Deletes a key with no sub-keys; kErrAccessDenied when it has sub-keys,
// kErrNotFound when it is missing.
PLAT_API long DeleteKey(Root root, std::string_view path);
// Deletes a key and everything below it; kErrNotFound when it is missing.
PLAT_API long DeleteTree(Root root, std::string_view path);
// Whether a key exists (false also when the store cannot be read).
PLAT_API bool KeyExists(Root root, std::string_view path);

// The reason for the last kErrBadFile on this thread: "<file>:<line>: ..."
// for a file that does not parse, "<file>: ...: <system error>" otherwise.
PLAT_API std::string LastRegistryError();

}  // namespace plat::reg
