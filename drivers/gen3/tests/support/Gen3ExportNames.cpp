/*
 * Builds the list of names a module should export and reads the names it does export from the
 * bytes of its file. The module is never loaded, so none of its code runs. A private reader walks
 * the ELF section headers to the dynamic symbol table and returns raw symbol names. The two public
 * readers divide that result: one keeps plain names, the other demangles C++ names of nested
 * scopes. A file that cannot be read gives an empty set and no error, so callers have to test for
 * emptiness themselves.
 */
#include "Gen3ExportNames.h"

#include <cxxabi.h>
#include <elf.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <memory>
#include <string_view>

#include "DriverExportNames.h"

namespace hubrix::test {

std::vector<std::string> Gen3ExportNames() {
  std::vector<std::string> names;
  for (const char* name : kDriverExportNames) {
    // The tables hold C strings, so entries are matched by content with strcmp; comparing the
    // pointers would not find equal names.
    if (std::none_of(std::begin(kLaterRemovedExportNames), std::end(kLaterRemovedExportNames),
                     [&](const char* dropped) { return std::strcmp(dropped, name) == 0; }))
      names.emplace_back(name);
  }
  // Added names follow the kept ones, so the list is not sorted as a whole.
  names.insert(names.end(), std::begin(kLaterAddedExportNames), std::end(kLaterAddedExportNames));
  return names;
}

std::vector<std::string> Gen3AbsentExportNames() {
  return {std::begin(kLaterOptionalExportNames), std::end(kLaterOptionalExportNames)};
}

namespace {

// Every function the module file at `path` exports: defined, global or weak,
// of default visibility, by its symbol name.  Empty when the file is not a
// 64-bit ELF library.
std::set<std::string> ExportedFunctionSymbols(const std::string& path) {
  std::set<std::string> names;
  // Opened at the end so that tellg gives the file size; the seek to 0 below then rewinds for the
  // read.
  std::ifstream in(path, std::ios::binary | std::ios::ate);
  std::string image(in ? static_cast<std::size_t>(in.tellg()) : 0, '\0');
  in.seekg(0);
  // A file that did not open has size 0 and its stream is already in a failed state, so the read
  // fails and the set stays empty. An empty file passes here and is turned away by the header
  // check.
  if (!in.read(image.data(), static_cast<std::streamsize>(image.size()))) return names;
  // Subtracting after the first test avoids an offset + size sum that could wrap. In an image of
  // 100 bytes, offset 90 with size 20 fails because 20 is more than the 10 bytes left.
  auto fits = [&](std::size_t offset, std::size_t size) {
    return offset <= image.size() && size <= image.size() - offset;
  };
  Elf64_Ehdr header{};
  if (!fits(0, sizeof header)) return names;
  std::memcpy(&header, image.data(), sizeof header);
  // The section entry size must match too, because the lookup below steps through the table in
  // units of Elf64_Shdr.
  if (std::memcmp(header.e_ident, ELFMAG, SELFMAG) != 0 || header.e_ident[EI_CLASS] != ELFCLASS64 ||
      header.e_shentsize != sizeof(Elf64_Shdr))
    return names;
  auto section = [&](std::size_t index, Elf64_Shdr& out) {
    const std::size_t at = header.e_shoff + index * sizeof(Elf64_Shdr);
    if (index >= header.e_shnum || !fits(at, sizeof out)) return false;
    // Copied out because a structure inside the image need not be aligned for direct access.
    std::memcpy(&out, image.data() + at, sizeof out);
    return true;
  };
  for (std::size_t i = 0; i < header.e_shnum; ++i) {
    Elf64_Shdr symbols{}, strings{};
    // For a dynamic symbol table, sh_link is the index of the section holding its names.
    if (!section(i, symbols) || symbols.sh_type != SHT_DYNSYM || !section(symbols.sh_link, strings)) continue;
    if (!fits(symbols.sh_offset, symbols.sh_size) || !fits(strings.sh_offset, strings.sh_size)) continue;
    // The bound leaves out a partial entry at the end of the table.
    for (std::size_t at = 0; at + sizeof(Elf64_Sym) <= symbols.sh_size; at += sizeof(Elf64_Sym)) {
      Elf64_Sym symbol{};
      std::memcpy(&symbol, image.data() + symbols.sh_offset + at, sizeof symbol);
      const int bind = ELF64_ST_BIND(symbol.st_info);
      // Undefined symbols are the module's imports. The name offset is tested here as well, since
      // the subtraction below relies on it being less than the table size.
      if (ELF64_ST_TYPE(symbol.st_info) != STT_FUNC || symbol.st_shndx == SHN_UNDEF ||
          (bind != STB_GLOBAL && bind != STB_WEAK) || ELF64_ST_VISIBILITY(symbol.st_other) != STV_DEFAULT ||
          symbol.st_name >= strings.sh_size)
        continue;
      const char* start = image.data() + strings.sh_offset + symbol.st_name;
      // Bounded by the rest of the string table, so a last name without a NUL does not run past
      // it.
      names.emplace(start, strnlen(start, strings.sh_size - symbol.st_name));
    }
  }
  return names;
}

}  // namespace

std::set<std::string> PlainExportedFunctions(const std::string& path, const std::string& skipPrefix) {
  std::set<std::string> names;
  for (const std::string& name : ExportedFunctionSymbols(path)) {
    // Names starting with _Z are mangled C++ names.
    if (name.rfind("_Z", 0) == 0 || name.rfind("hubrix_", 0) == 0) continue;
    // An empty prefix matches every name at position 0, so without the first test the default
    // argument would drop them all.
    if (!skipPrefix.empty() && name.rfind(skipPrefix, 0) == 0) continue;
    names.insert(name);
  }
  return names;
}

std::set<std::string> ExportedClassMembers(const std::string& path) {
  std::set<std::string> members;
  for (const std::string& name : ExportedFunctionSymbols(path)) {
    // Members of a named scope; the standard library's (St, __gnu_cxx) are not ours.
    if (name.rfind("_ZN", 0) != 0) continue;
    // A const member function has a K after _ZN, so its scope starts at index 4 and not 3: in
    // _ZNK3Foo3barEv it starts at the 3 before Foo.
    const std::size_t scope = name.size() > 3 && name[3] == 'K' ? 4 : 3;
    const std::string_view rest = std::string_view(name).substr(scope);
    if (rest.starts_with("St") || rest.starts_with("9__gnu_cxx")) continue;
    int status = 0;
    // __cxa_demangle returns a buffer from malloc, which must go back through free.
    std::unique_ptr<char, decltype(&std::free)> text(abi::__cxa_demangle(name.c_str(), nullptr, nullptr, &status),
                                                     &std::free);
    if (status != 0 || text == nullptr) {
      // Kept in mangled form so that the symbol still appears in a comparison.
      members.insert(name);
      continue;
    }
    const std::string demangled = text.get();
    // Overloads become one entry once their parameters are cut off, so the set does not tell how
    // many there are.
    members.insert(demangled.substr(0, demangled.find('(')));
  }
  return members;
}

}  // namespace hubrix::test
