// Whole-file storage shared by the registry store and the profile engine:
// files that are only ever replaced whole (temporary file, fsync, rename),
// changed under an exclusive flock on a lock file, and read
// without a lock since a reader always sees the old or the new file.
#pragma once
#include <sys/stat.h>
#include <sys/types.h>

#include <string>
#include <string_view>

namespace plat::detail {

// An owned file descriptor.
class UniqueFd {
 public:
  UniqueFd() = default;
  explicit UniqueFd(int fd) : fd_(fd) {}
  ~UniqueFd() { Reset(); }
  UniqueFd(UniqueFd&& o) noexcept : fd_(o.Release()) {}
  UniqueFd& operator=(UniqueFd&& o) noexcept {
    if (this != &o) Reset(o.Release());
    return *this;
  }
  UniqueFd(const UniqueFd&) = delete;
  UniqueFd& operator=(const UniqueFd&) = delete;

  int get() const { return fd_; }
  bool valid() const { return fd_ >= 0; }
  int Release() {
    int fd = fd_;
    fd_ = -1;
    return fd;
  }
  void Reset(int fd = -1);

 private:
  int fd_ = -1;
};

// One version of a file.  Since files are replaced by rename and never
// changed in place, the inode tells versions apart as long as a descriptor
// of the old version is held (so its inode number cannot be reused); size
// and times catch a file edited in place by hand.
struct FileId {
  bool exists = false;
  dev_t dev = 0;
  ino_t ino = 0;
  off_t size = 0;
  struct timespec mtime {};
  struct timespec ctime {};

  static FileId Of(const struct stat& st);
  bool operator==(const FileId& o) const;
};

// The current version of `path` (exists = false when it is missing).
FileId StatFile(const std::string& path);

// Reads a whole file.  A missing file is not an error: bytes empty and
// id.exists false.  When `keep` is given the descriptor stays open there.
bool ReadWholeFile(const std::string& path, std::string& bytes, FileId& id, std::string& error,
                   UniqueFd* keep = nullptr);

// An exclusive lock on `lockFile` (by default "<path>.lock") for the
// object's lifetime, and the atomic replacement of `path` while it is held.
// A symbolic link is followed, so the file it points to is the one replaced.
class LockedFile {
 public:
  explicit LockedFile(std::string_view path, std::string_view lockFile = {});
  LockedFile(const LockedFile&) = delete;
  LockedFile& operator=(const LockedFile&) = delete;

  bool ok() const { return lock_.valid(); }
  const std::string& error() const { return error_; }
  // The file actually read and replaced (the link target for a link).
  const std::string& path() const { return path_; }

  bool Read(std::string& bytes, FileId& id, UniqueFd* keep = nullptr);
  // Writes `bytes` to "<path>.tmp", fsyncs it, renames it over the file
  // and fsyncs the folder.  The file's permission bits are kept.  On
  // failure the file is untouched and error() says why.
  bool Replace(std::string_view bytes, FileId& id, UniqueFd* keep = nullptr);

 private:
  std::string path_;
  std::string error_;
  UniqueFd lock_;
};

}  // namespace plat::detail
