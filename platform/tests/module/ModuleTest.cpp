// Module loading on small test libraries: TestLib (record and resources,
// loaded by path), PlainLib (no record) and LinkedLib (linked by this program).
#include <dlfcn.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <thread>

#include "TestHome.h"
#include "plat/module.h"
#include "plat/resource.h"

extern "C" plat::HMODULE hubrix_linked_module();
extern "C" int hubrix_linked_answer();

namespace {

using namespace plat;
using AnswerFn = int (*)();
using ModuleFn = HMODULE (*)();

// RTLD_NOLOAD gives a handle only if the library is already mapped, but that handle still counts
// as a reference. Without the dlclose, the check itself would keep the library loaded and later
// unload checks would fail.
bool IsMapped(const std::string& path) {
  void* h = dlopen(path.c_str(), RTLD_NOW | RTLD_NOLOAD);
  if (h != nullptr) dlclose(h);
  return h != nullptr;
}

// Works on the text alone and does not look at the disk, so links in the path are not resolved.
std::string Normal(const char* path) { return std::filesystem::path(path).lexically_normal().string(); }

std::string ProgramFile() {
  char buf[4096];
  ssize_t n = readlink("/proc/self/exe", buf, sizeof buf);
  // readlink writes no end mark, so the string is built from the returned length.
  return n > 0 ? std::string(buf, static_cast<std::size_t>(n)) : std::string();
}

TEST(Module, LoadTwiceGivesOneHandleAndFreeTwiceUnloads) {
  // The unload checks below mean something only if nothing else holds the library at the start.
  ASSERT_FALSE(IsMapped(TESTLIB_PATH));
  HMODULE a = LoadModule(TESTLIB_PATH);
  ASSERT_NE(a, nullptr) << LastModuleError();
  HMODULE b = LoadModule(TESTLIB_PATH);
  EXPECT_EQ(a, b);
  EXPECT_EQ(ModuleLoadCount(a), 2);
  EXPECT_STREQ(a->name, "plat_module_testlib");

  auto answer = FindExportAs<AnswerFn>(a, "hubrix_testlib_answer");
  ASSERT_NE(answer, nullptr);
  EXPECT_EQ(answer(), 42);
  // The library's own record is the handle LoadModule gave.
  EXPECT_EQ(FindExportAs<ModuleFn>(a, "hubrix_testlib_module")(), a);
  EXPECT_EQ(FindExport(a, "no_such_export"), nullptr);
  // Exports of the libraries it links are not its own.
  EXPECT_EQ(FindExport(a, "hubrix_linked_answer"), nullptr);

  EXPECT_EQ(res::LoadString(a, 1), "from the test library");
  std::string version;
  EXPECT_TRUE(res::VersionValue(a, "\\StringFileInfo\\040904b0\\ProductVersion", version));
  EXPECT_EQ(version, "3.1");
  EXPECT_EQ(ModulePath(a), Normal(TESTLIB_PATH));

  // The first free only lowers the count from 2 to 1, so the library must stay mapped and its
  // resources readable. The second brings it to 0 and unmaps it.
  EXPECT_TRUE(FreeModule(a));
  EXPECT_EQ(ModuleLoadCount(a), 1);
  EXPECT_TRUE(IsMapped(TESTLIB_PATH));
  EXPECT_EQ(res::LoadString(a, 1), "from the test library");
  EXPECT_TRUE(FreeModule(b));
  EXPECT_FALSE(IsMapped(TESTLIB_PATH));
}

TEST(Module, AnySpellingOfThePathGivesTheSameHandle) {
  std::filesystem::path lib(TESTLIB_PATH);
  std::string dir = lib.parent_path().string();
  std::string file = lib.filename().string();
  std::string upper = file;
  // The cast keeps a byte above 127 from reaching toupper as a negative number, which is
  // undefined.
  for (char& c : upper) c = static_cast<char>(toupper(static_cast<unsigned char>(c)));
  // A host path keeps its leading '/'; every later separator may be a
  // backslash (a path that starts with one is on a drive inside the home).
  std::string backslashed = TESTLIB_PATH;
  for (std::size_t i = 1; i < backslashed.size(); ++i)
    if (backslashed[i] == '/') backslashed[i] = '\\';
  const std::string spellings[] = {
      TESTLIB_PATH,
      backslashed,
      dir + "/" + upper,
      dir + "/../" + lib.parent_path().filename().string() + "/" + file,
      dir + "//" + file,
  };
  HMODULE first = LoadModule(TESTLIB_PATH);
  ASSERT_NE(first, nullptr) << LastModuleError();
  for (const std::string& path : spellings) {
    EXPECT_EQ(LoadModule(path), first) << path << ": " << LastModuleError();
  }
  // The five spellings and the first load make 6; a spelling taken for another file would leave
  // the count short.
  EXPECT_EQ(ModuleLoadCount(first), 1 + static_cast<int>(std::size(spellings)));
  EXPECT_EQ(ModulePath(first), Normal(TESTLIB_PATH));
  while (ModuleLoadCount(first) > 1) ASSERT_TRUE(FreeModule(first));
  // Freed apart from the loop because this call unmaps the library and the record inside it, after
  // which first can no longer be asked for its count.
  ASSERT_TRUE(FreeModule(first));
  EXPECT_FALSE(IsMapped(TESTLIB_PATH));
}

TEST(Module, FailedLoadsGiveNullAndSayWhy) {
  std::string junk = hubrix::test::CurrentHome() + "/junk.so";
  std::ofstream(junk) << "not a shared object";
  struct Case {
    std::string path;
    std::string inMessage;
  };
  const Case cases[] = {
      {"/nonexistent/folder/libnothing.so", "libnothing.so"},
      {junk, "junk.so"},
      {"", "empty"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(LoadModule(c.path), nullptr) << c.path;
    // Read straight after the failed load, before the next one can replace the message.
    EXPECT_NE(LastModuleError().find(c.inMessage), std::string::npos) << LastModuleError();
  }
  EXPECT_FALSE(FreeModule(nullptr));
  EXPECT_EQ(FindExport(nullptr, nullptr), nullptr);
}

TEST(Module, PlainLibraryGetsARecordForAsLongAsItIsLoaded) {
  HMODULE a = LoadModule(PLAINLIB_PATH);
  ASSERT_NE(a, nullptr) << LastModuleError();
  // The record has to be made for this library, and a second load must find that one again and not
  // make another.
  EXPECT_EQ(LoadModule(PLAINLIB_PATH), a);
  EXPECT_STREQ(a->name, "libplat_module_plain");
  // With no resources, lookups give empty results and not errors.
  EXPECT_EQ(a->resSize, 0u);
  EXPECT_TRUE(res::Enumerate(a).empty());
  EXPECT_EQ(res::LoadString(a, 1), "");
  auto answer = FindExportAs<AnswerFn>(a, "hubrix_plain_answer");
  ASSERT_NE(answer, nullptr);
  EXPECT_EQ(answer(), 5);
  EXPECT_EQ(ModulePath(a), Normal(PLAINLIB_PATH));
  EXPECT_TRUE(FreeModule(a));
  EXPECT_TRUE(FreeModule(a));
  EXPECT_FALSE(IsMapped(PLAINLIB_PATH));
}

TEST(Module, HandlesOfTheProgramAndOfLinkedLibrariesWork) {
  // A library this program links, never loaded through LoadModule.
  HMODULE linked = hubrix_linked_module();
  EXPECT_STREQ(linked->name, "plat_module_linked");
  EXPECT_EQ(ModulePath(linked), Normal(LINKEDLIB_PATH));
  auto answer = FindExportAs<AnswerFn>(linked, "hubrix_linked_answer");
  ASSERT_NE(answer, nullptr);
  EXPECT_EQ(answer(), 7);
  // The count covers LoadModule calls only, so it is 0 for a library that is mapped because the
  // program links it. With nothing to give back, FreeModule refuses.
  EXPECT_EQ(ModuleLoadCount(linked), 0);
  EXPECT_FALSE(FreeModule(linked));
  // Kept to compare after the load and free below: the same address then shows that the resource
  // table was not torn down and built again.
  const res::Resource* text = res::Find(linked, res::kString, 1);
  ASSERT_NE(text, nullptr);
  // Loading it by path finds the same record; freeing leaves it mapped, with
  // its resources (and the pointers to them) intact.
  EXPECT_EQ(LoadModule(LINKEDLIB_PATH), linked);
  EXPECT_EQ(ModuleLoadCount(linked), 1);
  EXPECT_TRUE(FreeModule(linked));
  // The count is back to 0, but the program's own link still holds the library, so its functions
  // can still be called.
  EXPECT_TRUE(IsMapped(LINKEDLIB_PATH));
  EXPECT_EQ(hubrix_linked_answer(), 7);
  EXPECT_EQ(res::Find(linked, res::kString, 1), text);
  EXPECT_EQ(text->size, res::Find(linked, res::kString, 1)->size);
  EXPECT_EQ(res::LoadString(linked, 1), "from the linked library");

  // The program itself.
  EXPECT_STREQ(ThisModule().name, "plat_module_test");
  EXPECT_EQ(ModulePath(&ThisModule()), ProgramFile());
  // A null handle stands for the program itself.
  EXPECT_EQ(ModulePath(nullptr), ProgramFile());
  EXPECT_FALSE(FreeModule(&ThisModule()));
  // The program can call this function but does not define it, so it is no export of its own.
  EXPECT_EQ(FindExport(&ThisModule(), "hubrix_linked_answer"), nullptr);
  EXPECT_STREQ(ModuleSuffix(), ".so");
}

TEST(Module, ConcurrentLoadsAndFreesKeepTheCount) {
  std::vector<std::thread> threads;
  // Four threads do 50 rounds each, 200 pairs of load and free. The count may fall to 0 between
  // them, so the library can be unmapped and mapped again many times. Within a round m stays valid
  // because the thread holds its own reference.
  for (int t = 0; t < 4; ++t) {
    threads.emplace_back([] {
      for (int k = 0; k < 50; ++k) {
        HMODULE m = LoadModule(TESTLIB_PATH);
        // A failed ASSERT leaves only this thread's function, so the others run on. If it fails
        // after the load, the reference is not given back and the last check of the test fails as
        // well.
        ASSERT_NE(m, nullptr);
        ASSERT_NE(FindExport(m, "hubrix_testlib_answer"), nullptr);
        ASSERT_EQ(res::LoadString(m, 1), "from the test library");
        ASSERT_TRUE(FreeModule(m));
      }
    });
  }
  // All threads must be done before the mapping is checked, since one still running could hold the
  // library.
  for (auto& t : threads) t.join();
  EXPECT_FALSE(IsMapped(TESTLIB_PATH));
}

}  // namespace
