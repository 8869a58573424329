// CDiagnosticsLog: the append-only text log of the intercept, of the
// programs and of the later drivers.
//
// Two forms of the one log.  The plain form (the manager's, the program's and
// some drivers') writes each text as one line and has a raw write.  The
// stamped form (the third-generation drivers') puts the path in front of the
// header's time stamp and writes every text as "<date time>:  <text>"
// followed by an empty line.
//
// Off until a file name is set (Init from the registry, or Open); every
// write on a log without a file name does nothing.  Each write opens the
// file for appending, writes and closes it again, so other programs can
// read the log at any time; writes from several threads are serialised and
// never split one another.  The file is written as a text-mode stream: every
// line feed reaches the disk as CR LF.  A file that cannot be opened (a
// missing folder, no rights) drops that write and nothing is created but a
// drive's root (a fresh home has none: "C:\x.txt" makes drive_c); the
// failure is said on the standard error output once for each file name.
#pragma once
#include <cstdio>
#include <mutex>
#include <string>

class CDiagnosticsLog {
 public:
  enum class Form { kPlain, kStamped };

  explicit CDiagnosticsLog(Form form = Form::kPlain) : form_(form) {}
  ~CDiagnosticsLog();
  CDiagnosticsLog(const CDiagnosticsLog&) = delete;
  CDiagnosticsLog& operator=(const CDiagnosticsLog&) = delete;

  // Reads value DiagnosticsFileName of HKLM "Software\Tavrell\<name>" and,
  // when it holds a usable text (1 to 127 characters), opens it.
  void Init(const char* name);
  // Makes `path` the log file and appends the header line: the time stamp
  // ("%m/%d/%Y %H:%M:%S" and CR LF, on disk CR CR LF), in the stamped form
  // with the path itself in front of it.
  void Open(const char* path);
  // Plain: one line, the text and a line end.  Stamped: the stamped line of
  // the text, then an empty line.
  void Write(const char* text);
  // "<date time>:  <text>" and a line end (either form; the stamped form's
  // Write goes through it).
  void WriteStamped(const char* text);
  // The text as it is (the plain form's; the stamped form has none and
  // drops it).
  void WriteRaw(const char* text);
  // A Write of `count` values, each "%3.4f, " (count 0: an empty text).
  void WriteValues(const double* values, int count);

  // The stream around one write (open for appending / closed).
  void OpenFile();
  void CloseFile();

  const std::string& FileName() const { return fileName_; }
  Form GetForm() const { return form_; }

 private:
  // Appends `text` with its line feeds made CR LF (lock held).
  void Append(const std::string& text);

  const Form form_;
  std::string fileName_;
  std::string unopened_;  // the file name whose failure was last said
  std::FILE* stream_ = nullptr;
  std::recursive_mutex lock_;
};
