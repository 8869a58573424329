// What every later-generation driver module exports, read from the built
// module's dynamic symbol table: the common set of 148 plain names, each
// driver's additions, and the class members a driver exports besides.
#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "Gen3ExportNames.h"

namespace {

// One row of the table below. The model only labels failures through SCOPED_TRACE; the path is
// what gets read.
struct Module {
  const char* model;
  const char* path;
  std::vector<std::string> added;    // plain names beyond the common set
  std::vector<std::string> members;  // class members exported besides
};

// A driver with these three additions must export 148 + 3 = 151 plain names.
const std::vector<std::string> kSecondGeneration = {"AdjustUVChannels", "DecipherErrorMessage", "EnterSerialNumber"};

TEST(LaterExportSet, EveryDriverExportsItsList) {
  const Module modules[] = {
      {"Norwick", MODULE_Norwick, kSecondGeneration, {}},
      {"NorburyPlus", MODULE_NorburyPlus, kSecondGeneration, {}},
      {"Norbury", MODULE_Norbury, kSecondGeneration, {}},
      {"NorburyPlusCT", MODULE_NorburyPlusCT, kSecondGeneration, {}},
      {"Norvale", MODULE_Norvale, kSecondGeneration, {}},
      {"Kelsing", MODULE_Kelsing, {}, {}},
      {"Tamberly", MODULE_Tamberly, {"EnterSerialNumber"}, {}},
      {"Cresk",
       MODULE_Cresk,
       {"EnterSerialNumber"},
       {"CTVRegistry::operator=", "CTVRegistry::GetRegistryInfo", "CTVRegistry::SetRegistryInfo"}},
      {"Halwin", MODULE_Halwin, {}, {}},
      {"Halsey", MODULE_Halsey, {}, {}},
      {"Kelwyn", MODULE_Kelwyn, {}, {}},
      {"KelbrookUV", MODULE_KelbrookUV, {"AdjustUVChannels"}, {}},
      {"Lumbrel", MODULE_Lumbrel, {}, {}},
  };
  const std::vector<std::string> common = hubrix::test::Gen3ExportNames();
  // The size check in the loop uses the literal 148, so the common list must have that length
  // before any module is compared.
  ASSERT_EQ(common.size(), 148u);
  for (const Module& m : modules) {
    SCOPED_TRACE(m.model);
    std::set<std::string> expected(common.begin(), common.end());
    expected.insert(m.added.begin(), m.added.end());
    const std::set<std::string> exported = hubrix::test::PlainExportedFunctions(m.path);
    // An unreadable module gives an empty set. Stopping here reports its path instead of one
    // failure for each missing name, and it also ends the test for the modules after it.
    ASSERT_FALSE(exported.empty()) << m.path;
    // A name listed both in the common set and in a row's additions merges in the expected set but
    // still counts here, so a wrong row shows up. Cresk, with one addition, needs 149.
    EXPECT_EQ(exported.size(), 148 + m.added.size());
    // The two loops compare in both directions: this one finds names the module lacks, the next
    // one finds names it should not have.
    for (const std::string& name : expected) EXPECT_EQ(exported.count(name), 1u) << "missing: " << name;
    for (const std::string& name : exported) EXPECT_EQ(expected.count(name), 1u) << "not in the list: " << name;
    // Exact comparison: for a row with an empty member list, one exported class member is enough
    // to fail.
    EXPECT_EQ(hubrix::test::ExportedClassMembers(m.path), std::set<std::string>(m.members.begin(), m.members.end()));
  }
}

}  // namespace
