// CDiagnosticsLog: the intercept's append-only text log.
//
// Off until a file name is set (Init from the registry, or Open); every
// write on a log without a file name does nothing.  Each write opens the
// file for appending, writes and closes it again, so other programs can
// read the log at any time; writes from several threads are serialised and
// never split one another.  The file is written as a text-mode stream: every
// line feed reaches the disk as CR LF.  A file that cannot be opened (a
// missing folder, no rights) drops that write silently; nothing is created.
#pragma once
#include <cstdio>
#include <mutex>
#include <string>

class CDiagnosticsLog {
 public:
  CDiagnosticsLog() = default;
  ~CDiagnosticsLog();
  CDiagnosticsLog(const CDiagnosticsLog&) = delete;
  CDiagnosticsLog& operator=(const CDiagnosticsLog&) = delete;

  // Reads value DiagnosticsFileName of HKLM "Software\Tavrell\<name>" and,
  // when it holds a usable text (1 to 127 characters), opens it.
  void Init(const char* name);
  // Makes `path` the log file and appends the time stamp line
  // ("%m/%d/%Y %H:%M:%S" and CR LF, on disk CR CR LF).
  void Open(const char* path);
  // One line: the text and a line end.
  void Write(const char* text);
  // The text as it is.
  void WriteRaw(const char* text);
  // One line of `count` values, each "%3.4f, " (count 0: an empty line).
  void WriteValues(const double* values, int count);

  // The stream around one write (open for appending / closed).
  void OpenFile();
  void CloseFile();

  const std::string& FileName() const { return fileName_; }

 private:
  // Appends `text` with its line feeds made CR LF (lock held).
  void Append(const std::string& text);

  std::string fileName_;
  std::FILE* stream_ = nullptr;
  std::recursive_mutex lock_;
};
