// The manager library's serial-number entry, found by its plain name as the
// intercept and applications find it, with a scripted operator.
#include <gtest/gtest.h>

#include <cstdio>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include <plat/module.h>
#include <plat/ui_backend.h>
#include <plat/ui_script.h>

#include "serial/SerialNumberIds.h"

namespace {

using EnterFn = int (*)(char*, const char*, const char*);

// The fixture loads the library at HUBRIX_LIB_PATH for each test and calls its entry through a
// function pointer. That pointer leads into the module, so it may be used only between SetUp and
// TearDown. The entry runs the dialog inside the call, so the operator's actions have to be queued
// before it. It returns 0 with the serial number in a 92-byte buffer, or 1 when it has none to
// give.
class ManagerSerialEntry : public ::testing::Test {
 protected:
  void SetUp() override {
    module_ = plat::LoadModule(HUBRIX_LIB_PATH);
    ASSERT_NE(module_, nullptr) << plat::LastModuleError();
    enter_ = plat::FindExportAs<EnterFn>(module_, "EnterSerialNumber");
    ASSERT_NE(enter_, nullptr);
  }
  void TearDown() override {
    // TearDown runs even when an assertion in SetUp has failed, so the module may be null here.
    if (module_ != nullptr) plat::FreeModule(module_);
  }
  plat::HMODULE module_ = nullptr;
  EnterFn enter_ = nullptr;
};

TEST_F(ManagerSerialEntry, ScriptedOperator) {
  struct Case {
    const char* name;
    std::vector<const char*> actions;  // an entry confirmed with OK, or "<esc>"
    const char* expected;
  };
  const Case cases[] = {
      {"digits", {"12345"}, "QV12345"},
      {"lower-case prefix", {"qv12345"}, "QV12345"},
      {"refused entries come back", {"QV", "12-345", "", "9"}, "QV9"},
      {"Escape shows it again", {"<esc>", "12345"}, "QV12345"},
  };
  const std::string longest = "QV" + std::string(89, '7');  // 91 characters
  const std::string withoutPrefix(91, '7');                 // 93 with it: refused
  const std::string tooLong = longest + "8888";             // the field takes 91
  // The rows keep pointers into the strings above, which must outlive them. The 91 characters of
  // the longest number and its NUL fill the 92 bytes of the output exactly; the text of 95 loses
  // its last four in the field.
  const Case lengths[] = {
      {"91 characters", {longest.c_str()}, longest.c_str()},
      {"the prefix added makes 93", {withoutPrefix.c_str(), longest.c_str()}, longest.c_str()},
      {"the field refuses the 92nd character", {tooLong.c_str()}, longest.c_str()},
  };
  std::vector<Case> all(std::begin(cases), std::end(cases));
  all.insert(all.end(), std::begin(lengths), std::end(lengths));
  for (const Case& c : all) {
    SCOPED_TRACE(c.name);
    // A session per case keeps Pending and the log to that case alone.
    plat::ui::ScriptedSession ui{[](const std::string& m) { ADD_FAILURE() << m; }};
    for (std::size_t i = 0; i < c.actions.size(); ++i) {
      const char* action = c.actions[i];
      if (std::string(action) == "<esc>") {
        ui->Cancel(IDD_SERIAL_NUMBER);
      } else {
        ui->SetText(IDD_SERIAL_NUMBER, IDC_SERIAL_NUMBER, action);
        ui->Ok(IDD_SERIAL_NUMBER);
      }
    }
    char out[92] = {};
    ASSERT_EQ(enter_(out, "Norbury", "QV"), 0);
    EXPECT_STREQ(out, c.expected);
    // Each action met its own showing of the dialog, captioned for the model.
    EXPECT_EQ(ui->Pending(), 0u);
    EXPECT_TRUE(ui->LogContains("Serial Number for Norbury")) << ui->LogText();
  }
}

TEST_F(ManagerSerialEntry, NoDialogWithoutArgumentsOrOperator) {
  {
    plat::ui::ScriptedSession ui{[](const std::string& m) { ADD_FAILURE() << m; }};
    char out[92] = "kept";
    EXPECT_EQ(enter_(nullptr, "Norbury", "QV"), 1);
    EXPECT_EQ(enter_(out, nullptr, "QV"), 1);
    EXPECT_EQ(enter_(out, "Norbury", nullptr), 1);
    // An empty log shows that the missing argument was noticed before any dialog came up.
    EXPECT_TRUE(ui->Log().empty()) << ui->LogText();
  }
  std::unique_ptr<std::FILE, int (*)(std::FILE*)> sink(std::tmpfile(), &std::fclose);
  ASSERT_TRUE(sink);
  // The backend writes to the temporary file, so the previous backend goes back in before the sink
  // closes it at the end of the test.
  auto previous = plat::ui::SetBackend(plat::ui::MakeConsoleBackend(nullptr, sink.get(), false));
  char out[92] = "previous";
  EXPECT_EQ(enter_(out, "Norbury", "QV"), 1);
  // A call that fails this way still empties the buffer, so the caller's earlier text is gone.
  EXPECT_STREQ(out, "");
  plat::ui::SetBackend(previous);
}

}  // namespace
