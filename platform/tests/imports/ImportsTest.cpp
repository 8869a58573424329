/*
 * Swaps entries of this program's import table and checks who gets called afterwards. A patch
 * names a library, a function and the address it expects to find; only an entry holding that
 * address is rewritten. Load calls through the table, so its text tells which function is
 * installed: "Port" from the system or "R" from Replacement. The table outlives each test, so the
 * fixture restores it.
 */
#include <gtest/gtest.h>

#include <plat/imports.h>

#include <cstdlib>
#include <string>

namespace {

using plat::ImportTable;

int g_calls = 0;
int Replacement(plat::HMODULE, unsigned, char* buf, int size) {
  ++g_calls;
  if (buf != nullptr && size > 1) {
    buf[0] = 'R';
    buf[1] = '\0';
  }
  // The length of "R" without its end mark, which Load uses to build its string.
  return 1;
}

void* System(const char* library, const char* function) {
  return plat::imports::SystemFunction(library, function);
}
void* Replaced() { return reinterpret_cast<void*>(&Replacement); }

std::string Load(unsigned id) {
  char buf[32];
  const int n = plat::LoadStringA(&plat::ThisModule(), id, buf, sizeof buf);
  return std::string(buf, static_cast<std::size_t>(n));
}

class Imports : public ::testing::Test {
 protected:
  // Searches for the replacement, so this changes nothing when a test has already restored the
  // entry.
  void TearDown() override {
    // Whatever a case left, the table goes back to the system.
    plat::PatchImport(&plat::ThisModule(), "user32.dll", "LoadStringA",
                      System("user32.dll", "LoadStringA"), nullptr, Replaced());
  }
};

TEST_F(Imports, FreshTableHoldsTheSystemServices) {
  const auto entries = plat::imports::ImportEntries(&plat::ThisModule());
  ASSERT_EQ(entries.size(), 4u);
  for (const auto& e : entries) {
    EXPECT_EQ(plat::imports::ReadEntry(e.slot), System(e.library, e.function)) << e.function;
    EXPECT_NE(plat::imports::ReadEntry(e.slot), nullptr) << e.function;
  }
  EXPECT_EQ(System("USER32.DLL", "LoadStringA"), System("user32.dll", "LoadStringA"));
  EXPECT_EQ(System("user32.dll", "PropertySheetA"), nullptr);  // it comes from Comctl32.dll
  EXPECT_EQ(Load(1), "Port");
}

TEST_F(Imports, PatchingRewritesOnlyEntriesHoldingTheSearchedAddress) {
  plat::HMODULE self = &plat::ThisModule();
  // A null search address stands for the library's own function, so the second row fails because
  // there is no such function to look for. The third names the right function under the wrong
  // library.
  const struct {
    plat::HMODULE module;
    const char* library;
    const char* function;
    void* search;
    bool replaced;
  } cases[] = {
      {self, "user32.dll", "LoadMenuA", Replaced(), false},  // the entry holds another address
      {self, "user32.dll", "NoSuchFunction", nullptr, false},  // nothing to search
      {self, "gdi32.dll", "LoadStringA", System("user32.dll", "LoadStringA"), false},
      {nullptr, "user32.dll", "LoadStringA", nullptr, false},  // no table
      {self, "User32.dll", "LoadStringA", nullptr, true},      // the library's own address
  };
  for (const auto& k : cases) {
    void* old = nullptr;
    EXPECT_EQ(plat::PatchImport(k.module, k.library, k.function, Replaced(), &old, k.search), k.replaced)
        << k.library << " " << k.function;
    // A refused patch must leave old untouched, so it keeps the null set above.
    EXPECT_EQ(old, k.replaced ? System("user32.dll", "LoadStringA") : nullptr);
  }
  // Only this module's calls reach the replacement.
  g_calls = 0;
  EXPECT_EQ(Load(1), "R");
  EXPECT_EQ(g_calls, 1);
  char buf[8];
  // The table for a null module was not patched, so this call gives 4, the length of "Port".
  EXPECT_EQ(plat::imports::ImportsOf(nullptr).LoadStringA(&plat::ThisModule(), 1, buf, sizeof buf), 4);
  // A second patch finds the system address no more; restoring searches the replacement.
  EXPECT_FALSE(plat::PatchImport(self, "user32.dll", "LoadStringA", Replaced(), nullptr, nullptr));
  EXPECT_TRUE(plat::PatchImport(self, "user32.dll", "LoadStringA", System("user32.dll", "LoadStringA"),
                                nullptr, Replaced()));
  EXPECT_EQ(Load(1), "Port");
}

TEST_F(Imports, OsFlavour) {
  plat::SetOsFlavour(plat::OsFlavour::Win9x);
  // The top bit of the version is set on the Windows 9x family and clear on NT.
  EXPECT_NE(plat::GetVersion() & 0x80000000u, 0u);
  plat::SetOsFlavour(plat::OsFlavour::Nt);
  EXPECT_EQ(plat::GetVersion() & 0x80000000u, 0u);
  EXPECT_FALSE(plat::SystemCodeWritable());
}

}  // namespace
