#include "DiagnosticsLog.h"

#include <plat/clock.h>
#include <plat/home.h>
#include <plat/number.h>
#include <plat/registry.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>

namespace {

constexpr std::uint32_t kNameRoom = 128;  // the value's buffer; a full one counts as missing

}  // namespace

CDiagnosticsLog::~CDiagnosticsLog() { CloseFile(); }

void CDiagnosticsLog::Init(const char* name) {
  if (name == nullptr) return;
  plat::reg::Key key;
  if (key.Open(plat::reg::Root::LocalMachine, std::string("Software\\Tavrell\\") + name,
               plat::reg::kRead) != plat::reg::kOk) {
    return;
  }
  char value[kNameRoom] = {};
  std::uint32_t type = 0, size = kNameRoom;
  if (key.Query("DiagnosticsFileName", &type, value, &size) != plat::reg::kOk) return;
  if (type != plat::reg::kSz || size > kNameRoom) return;
  // A text that fills the buffer without its end is not taken.
  const std::size_t length = strnlen(value, std::min<std::size_t>(size, kNameRoom));
  if (length == 0 || length >= kNameRoom) return;
  Open(std::string(value, length).c_str());
}

void CDiagnosticsLog::Open(const char* path) {
  std::lock_guard<std::recursive_mutex> g(lock_);
  CloseFile();
  fileName_ = path != nullptr ? path : "";
  if (fileName_.empty()) return;
  // The stamp carries its own CR, so the text stream writes CR CR LF.
  const std::string stamp = plat::FormatTime(plat::Now(), "%m/%d/%Y %H:%M:%S") + "\r\n";
  Append(form_ == Form::kStamped ? fileName_ + stamp : stamp);
}

void CDiagnosticsLog::Write(const char* text) {
  std::lock_guard<std::recursive_mutex> g(lock_);
  if (fileName_.empty()) return;
  const std::string line = std::string(text != nullptr ? text : "") + "\n";
  if (form_ == Form::kStamped) {
    WriteStamped(line.c_str());
  } else {
    Append(line);
  }
}

void CDiagnosticsLog::WriteStamped(const char* text) {
  std::lock_guard<std::recursive_mutex> g(lock_);
  if (fileName_.empty()) return;
  // Stamped under the lock, so the stamps in the file never go backwards.
  const std::string stamp = plat::FormatTime(plat::Now(), "%m/%d/%Y %H:%M:%S");
  Append(stamp + ":  " + (text != nullptr ? text : "") + "\n");
}

void CDiagnosticsLog::WriteRaw(const char* text) {
  std::lock_guard<std::recursive_mutex> g(lock_);
  if (fileName_.empty() || text == nullptr || form_ == Form::kStamped) return;
  Append(text);
}

void CDiagnosticsLog::WriteValues(const double* values, int count) {
  std::lock_guard<std::recursive_mutex> g(lock_);
  if (fileName_.empty()) return;
  std::string line;
  for (int i = 0; values != nullptr && i < count; ++i) {
    char part[400];  // room for the widest double in "%3.4f"
    plat::FormatDecimal(part, sizeof part, "%3.4f, ", values[i]);
    line += part;
  }
  Write(line.c_str());
}

void CDiagnosticsLog::OpenFile() {
  std::lock_guard<std::recursive_mutex> g(lock_);
  if (stream_ != nullptr || fileName_.empty()) return;
  const std::string file = plat::MapPath(fileName_);
  // Appending only: a missing folder is not created, and neither is the file
  // then.  A drive's root always exists, though: a fresh home has none of
  // them yet, so the root a path names is made when the file is first
  // missed.
  stream_ = std::fopen(file.c_str(), "ab");
  const bool driveLetter = fileName_.size() >= 2 && fileName_[1] == ':' &&
                           std::isalpha(static_cast<unsigned char>(fileName_[0]));
  if (stream_ == nullptr && errno == ENOENT && driveLetter) {
    plat::HomeSubdir(std::string("drive_") +
                     static_cast<char>(std::tolower(static_cast<unsigned char>(fileName_[0]))));
    stream_ = std::fopen(file.c_str(), "ab");
  }
  if (stream_ == nullptr) {
    // Said once for each file name, where the operator sees it; the writes
    // go on trying.
    if (unopened_ != fileName_) {
      const int error = errno;
      unopened_ = fileName_;
      std::fprintf(stderr, "Diagnostics log \"%s\" (%s) cannot be written: %s\n", fileName_.c_str(), file.c_str(),
                   std::strerror(error));
    }
    return;
  }
  unopened_.clear();
  std::fseek(stream_, 0, SEEK_END);
}

void CDiagnosticsLog::CloseFile() {
  std::lock_guard<std::recursive_mutex> g(lock_);
  if (stream_ == nullptr) return;
  std::fclose(stream_);
  stream_ = nullptr;
}

void CDiagnosticsLog::Append(const std::string& text) {
  std::string disk;
  disk.reserve(text.size() + 16);
  for (char c : text) {
    if (c == '\n') disk += '\r';
    disk += c;
  }
  OpenFile();
  if (stream_ == nullptr) return;
  std::fwrite(disk.data(), 1, disk.size(), stream_);
  CloseFile();
}
