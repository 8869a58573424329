// Message boxes: button sets and their return values, default buttons, the
// scripted and console answers, unexpected prompts, worker threads.
#include <atomic>
#include <cstdio>
#include <thread>

#include <gtest/gtest-spi.h>

#include "UiTestSupport.h"
#include "plat/ui_backend.h"

using namespace plat::ui;
using uitest::UiRecordingTest;
using uitest::UiTest;

namespace {

TEST_F(UiTest, EveryButtonOfEverySetReturnsItsNumber) {
  struct Case {
    unsigned flags;
    std::vector<int> buttons;
  };
  const Case cases[] = {
      {MB_OK, {1}},
      {MB_OKCANCEL, {1, 2}},
      {MB_ABORTRETRYIGNORE, {3, 4, 5}},
      {MB_YESNOCANCEL, {6, 7, 2}},
      {MB_YESNO, {6, 7}},
      {MB_RETRYCANCEL, {4, 2}},
  };
  for (const auto& c : cases) {
    // The list gives button numbers in the order the box offers them, so Yes/No/Cancel is 6, 7, 2
    // and not sorted. The icon bits share the flags word and must not change the result.
    EXPECT_EQ(MessageBoxButtons(c.flags | MB_ICONQUESTION), c.buttons);
    for (int b : c.buttons) {
      // Putting both flags and button into the text makes it unique, so each scripted answer can
      // match only the box shown right after it.
      std::string text = "Set " + std::to_string(c.flags) + " button " + std::to_string(b);
      ui->AnswerMessageBox(text, b);
      EXPECT_EQ(MessageBox(text, c.flags | MB_ICONEXCLAMATION, "Hubrix"), b) << text;
    }
  }
  // The table above uses plain numbers; these checks tie the named constants to the same values.
  EXPECT_EQ(IDOK, 1);
  EXPECT_EQ(IDCANCEL, 2);
  EXPECT_EQ(IDABORT, 3);
  EXPECT_EQ(IDRETRY, 4);
  EXPECT_EQ(IDIGNORE, 5);
  EXPECT_EQ(IDYES, 6);
  EXPECT_EQ(IDNO, 7);
  // The 3 is the value of MB_YESNOCANCEL and the 7 is IDNO, from the pass over {6, 7, 2}.
  EXPECT_TRUE(ui->LogContains("message box \"Hubrix\": \"Set 3 button 7\" [Yes, No, Cancel]"));
  EXPECT_TRUE(ui->LogContains("-> No"));
}

TEST(MessageBoxDefaults, TheDefaultButtonFollowsTheFlags) {
  EXPECT_EQ(MessageBoxDefault(MB_OK), IDOK);
  EXPECT_EQ(MessageBoxDefault(MB_YESNO), IDYES);
  // The default flag picks by position in the button list: the second of {6, 7} is 7, IDNO.
  EXPECT_EQ(MessageBoxDefault(MB_YESNO | MB_DEFBUTTON2), IDNO);
  EXPECT_EQ(MessageBoxDefault(MB_YESNOCANCEL | MB_DEFBUTTON3), IDCANCEL);
  EXPECT_EQ(MessageBoxDefault(MB_ABORTRETRYIGNORE | MB_DEFBUTTON2), IDRETRY);
  EXPECT_EQ(MessageBoxDefault(MB_OKCANCEL | MB_DEFBUTTON3), IDOK);  // no third button: the first
}

TEST_F(UiTest, AnswersGoToTheFirstBoxWhoseTextMatches) {
  ui->AnswerMessageBox("MULTI-angle", IDCANCEL);
  ui->AnswerMessageBox("", IDOK);  // any text
  ui->AnswerMessageBox("0:00", IDOK);
  // "MULTI-angle" does not occur in this text, so the box passes over that answer and takes the
  // second one. The skipped answer stays queued for the next box.
  EXPECT_EQ(MessageBox("Warning: low lamp", MB_OKCANCEL), IDOK);
  EXPECT_EQ(MessageBox("You are about to change the driver settings to a MULTI-angle configuration.", MB_OKCANCEL),
            IDCANCEL);
  // The text comes from the message id, and with no caption passed the log shows "plat_ui_tests"
  // instead.
  EXPECT_EQ(MessageBoxById(9046), IDOK);
  EXPECT_TRUE(ui->LogContains("message box \"plat_ui_tests\": \"The Expiration Time cannot be 0:00."));
}

TEST_F(UiRecordingTest, AnUnexpectedMessageBoxFailsWithItsText) {
  ui->SetPatience(30);
  // With no answer queued the box still returns: the second button of {4, 2} is 2, the default.
  // The failure is recorded as well, so the caller's code can go on.
  EXPECT_EQ(MessageBox("Lamp failure detected", MB_RETRYCANCEL | MB_DEFBUTTON2, "Pellum"), IDCANCEL);
  ASSERT_EQ(failures.size(), 1u);
  EXPECT_TRUE(Failed("unexpected message box \"Pellum\": \"Lamp failure detected\" [Retry, Cancel]"));
  EXPECT_EQ(ui->Errors(), failures);
}

TEST_F(UiRecordingTest, AnAnswerTheBoxDoesNotOfferIsAFailure) {
  ui->AnswerMessageBox("Proceed", IDRETRY);
  // The queued answer matches by text, but 4 is not in {6, 7}. The box reports that and falls back
  // to its default, Yes.
  EXPECT_EQ(MessageBox("Proceed?", MB_YESNO), IDYES);
  EXPECT_TRUE(Failed("the answer Retry (4) is not a button of message box"));
}

// gtest's own check that the failure reaches the running test.
void RaiseUnexpectedPrompt() {
  // This session turns each reported message into a non-fatal gtest failure, which the macro in
  // the test below can catch.
  ScriptedSession session([](const std::string& m) { ADD_FAILURE() << m; });
  session->SetPatience(10);
  MessageBoxById(138, MB_OK);
}

TEST(UnexpectedPrompt, FailsTheRunningTest) {
  // The macro wants exactly one non-fatal failure containing this text, and it sees only failures
  // raised on the calling thread.
  EXPECT_NONFATAL_FAILURE(RaiseUnexpectedPrompt(), "Cannot START the Control-Panel timer!");
}

TEST_F(UiTest, AMessageBoxFromAWorkerDoesNotBlockTheDialogThread) {
  // The dialog runs modally on this thread; a worker shows a message box and
  // only then lets the operator close the dialog.
  Dialog dlg(100);
  // 0 is no button's number, so the last check cannot pass unless the worker's box really
  // returned.
  std::atomic<int> workerAnswer{0};
  ui->AnswerMessageBox("Measurement done", IDOK);
  std::thread worker([&] {
    ASSERT_TRUE(ui->WaitForDialog(100));
    workerAnswer = MessageBox("Measurement done", MB_OK);
    // Cancel is sent only after the box has returned. If the box needed the dialog to end first,
    // neither thread could go on.
    ui->Cancel(100);
  });
  EXPECT_EQ(dlg.DoModal(), IDCANCEL);
  worker.join();
  EXPECT_EQ(workerAnswer, IDOK);
}

TEST_F(UiTest, TheFolderBrowserTakesTheScriptedFolderOrIsCancelled) {
  ui->AnswerFolder("C:\\Tiles");
  // Folder answers are used in the order queued; an empty one plays the operator cancelling.
  ui->AnswerFolder("");
  std::string folder;
  EXPECT_TRUE(BrowseForFolder(nullptr, "Specify the directory containing the White Calibration Data files.", folder));
  EXPECT_EQ(folder, "C:\\Tiles");
  // A known value shows that cancelling leaves the caller's string alone.
  folder = "unchanged";
  EXPECT_FALSE(BrowseForFolder(nullptr, "Again", folder));
  EXPECT_EQ(folder, "unchanged");
  EXPECT_TRUE(ui->LogContains("folder browser \"Specify the directory"));
}

// ---- the console backend -------------------------------------------------------

struct Console {
  std::FILE* in = std::tmpfile();
  std::FILE* out = std::tmpfile();
  std::shared_ptr<Backend> previous;
  Console(const std::string& input, bool interactive) {
    std::fputs(input.c_str(), in);
    // Writing left the position at the end of the file; without the rewind the backend would read
    // end of input at once.
    std::rewind(in);
    previous = SetBackend(MakeConsoleBackend(in, out, interactive));
  }
  ~Console() {
    // The earlier backend goes back in before the streams are closed, because the console backend
    // works on both of them.
    SetBackend(previous);
    std::fclose(in);
    std::fclose(out);
  }
  std::string Output() {
    std::fflush(out);
    // Reading starts from the beginning each time, so the result is all output so far, and the
    // position ends up behind it again.
    std::rewind(out);
    std::string s;
    char buf[512];
    std::size_t n;
    while ((n = std::fread(buf, 1, sizeof buf, out)) > 0) s.append(buf, n);
    return s;
  }
};

TEST(ConsoleBackend, WithoutATerminalTheDefaultButtonAnswers) {
  Console c("", false);
  EXPECT_EQ(MessageBox("Save changes?", MB_YESNO | MB_DEFBUTTON2, "Editor"), IDNO);
  EXPECT_EQ(MessageBox("Done.", MB_OK), IDOK);
  std::string out = c.Output();
  EXPECT_NE(out.find("[Editor] Save changes? (Yes/No)"), std::string::npos) << out;
  EXPECT_NE(out.find("-> No"), std::string::npos) << out;
  std::string folder;
  EXPECT_FALSE(BrowseForFolder(nullptr, "Pick", folder));
}

TEST(ConsoleBackend, OnATerminalTheOperatorIsAsked) {
  // The first box uses up "maybe" and "r", the second the empty line, and the third finds nothing
  // left.
  Console c("maybe\nr\n\n", true);
  EXPECT_EQ(MessageBox("Lamp?", MB_ABORTRETRYIGNORE), IDRETRY);  // "maybe" asks again
  EXPECT_EQ(MessageBox("Again?", MB_YESNO | MB_DEFBUTTON2), IDNO);  // empty line: the default
  EXPECT_EQ(MessageBox("Eof?", MB_OKCANCEL), IDOK);                // end of input: the default
  EXPECT_NE(c.Output().find("Answer [Abort]: "), std::string::npos);
}

TEST(ConsoleBackend, ADialogNeedingAnOperatorEndsWithCancel) {
  Console c("", false);
  Dialog dlg(100);
  EXPECT_EQ(dlg.DoModal(), IDCANCEL);
  EXPECT_NE(c.Output().find("dialog \"Serial Number\" needs an operator; it ends with Cancel."), std::string::npos);
}

}  // namespace
