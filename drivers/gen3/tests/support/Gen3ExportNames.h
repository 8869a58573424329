// For the tests of third-generation driver modules: the names of the
// export set every such module carries (148), the three it leaves out, and
// the plain-named functions a built module exports.
#pragma once
#include <set>
#include <string>
#include <vector>

namespace hubrix::test {

// The second generation's set without AdjustUVChannels,
// DecipherErrorMessage and EnterSerialNumber.
std::vector<std::string> Gen3ExportNames();
// The three the set leaves out.
std::vector<std::string> Gen3AbsentExportNames();

// The functions the module file at `path` exports under plain (not C++)
// names, read from its dynamic symbol table: defined, global or weak, of
// default visibility.  Names beginning with `skipPrefix` (the test hooks of
// a test module) and the module record are left out.  Empty when the file
// is not a 64-bit ELF library.
std::set<std::string> PlainExportedFunctions(const std::string& path, const std::string& skipPrefix = "");

// The member functions of the system's own classes the module file at `path`
// exports (C++ names, demangled and without their parameter lists, e.g.
// "CTVRegistry::operator="); the standard library's template instances a
// module carries are left out.
std::set<std::string> ExportedClassMembers(const std::string& path);

}  // namespace hubrix::test
