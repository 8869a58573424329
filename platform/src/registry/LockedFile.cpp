/*
 * Reads files in one piece and replaces them through a temporary file, reporting with the bytes an
 * identity by which callers can tell later whether the file has changed. A LockedFile resolves its
 * path, then waits for the lock in its constructor; callers check ok() before relying on it, and
 * destruction closes the descriptor and so frees the lock. Failures come back as false, or as ok()
 * being false, with a text built from errno.
 */
#include "registry/LockedFile.h"

#include <fcntl.h>
#include <limits.h>
#include <stdlib.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace plat::detail {
namespace {

// Uses errno as it stands, so it has to run before any other call can change it.
std::string Describe(const std::string& what, const std::string& path) {
  return path + ": " + what + ": " + std::strerror(errno);
}

// write() may take fewer bytes than asked: of 100 bytes it may accept 60, and the loop then offers
// the other 40.
bool WriteAll(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    ssize_t n = ::write(fd, bytes.data(), bytes.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    bytes.remove_prefix(static_cast<size_t>(n));
  }
  return true;
}

// `a` gives `.`, `/a` gives `/`, and `/x/a` gives `/x`.
std::string FolderOf(const std::string& path) {
  auto slash = path.rfind('/');
  if (slash == std::string::npos) return ".";
  return slash == 0 ? "/" : path.substr(0, slash);
}

}  // namespace

void UniqueFd::Reset(int fd) {
  if (fd_ >= 0) ::close(fd_);
  fd_ = fd;
}

FileId FileId::Of(const struct stat& st) {
  FileId id;
  id.exists = true;
  id.dev = st.st_dev;
  id.ino = st.st_ino;
  id.size = st.st_size;
  id.mtime = st.st_mtim;
  id.ctime = st.st_ctim;
  return id;
}

bool FileId::operator==(const FileId& o) const {
  if (exists != o.exists) return false;
  // Two missing files are equal, so their unused fields are not compared.
  if (!exists) return true;
  return dev == o.dev && ino == o.ino && size == o.size && mtime.tv_sec == o.mtime.tv_sec &&
         mtime.tv_nsec == o.mtime.tv_nsec && ctime.tv_sec == o.ctime.tv_sec &&
         ctime.tv_nsec == o.ctime.tv_nsec;
}

FileId StatFile(const std::string& path) {
  struct stat st;
  if (::stat(path.c_str(), &st) != 0) return FileId{};
  return FileId::Of(st);
}

bool ReadWholeFile(const std::string& path, std::string& bytes, FileId& id, std::string& error,
                   UniqueFd* keep) {
  bytes.clear();
  id = FileId{};
  UniqueFd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
  if (!fd.valid()) {
    if (errno == ENOENT) {
      if (keep != nullptr) keep->Reset();
      return true;
    }
    error = Describe("cannot open", path);
    return false;
  }
  struct stat st;
  // The identity comes from the open descriptor, not the path, so a rename meanwhile cannot pair
  // one version's id with another's bytes.
  if (::fstat(fd.get(), &st) != 0) {
    error = Describe("cannot stat", path);
    return false;
  }
  if (S_ISDIR(st.st_mode)) {
    errno = EISDIR;
    error = Describe("cannot read", path);
    return false;
  }
  id = FileId::Of(st);
  bytes.reserve(static_cast<size_t>(st.st_size));
  char buf[65536];
  for (;;) {
    ssize_t n = ::read(fd.get(), buf, sizeof buf);
    if (n < 0) {
      if (errno == EINTR) continue;
      error = Describe("cannot read", path);
      return false;
    }
    if (n == 0) break;
    bytes.append(buf, static_cast<size_t>(n));
  }
  if (keep != nullptr) *keep = std::move(fd);
  return true;
}

LockedFile::LockedFile(std::string_view path, std::string_view lockFile) : path_(path) {
  struct stat st;
  // Resolved before the lock name is built, so opening by link or by target takes the same default
  // lock.
  if (::lstat(path_.c_str(), &st) == 0 && S_ISLNK(st.st_mode)) {
    char real[PATH_MAX];
    if (::realpath(path_.c_str(), real) != nullptr) path_ = real;
  }
  const std::string lockPath = lockFile.empty() ? path_ + ".lock" : std::string(lockFile);
  UniqueFd fd(::open(lockPath.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0666));
  if (!fd.valid()) {
    error_ = Describe("cannot open lock file", lockPath);
    return;
  }
  while (::flock(fd.get(), LOCK_EX) != 0) {
    if (errno != EINTR) {
      error_ = Describe("cannot lock", lockPath);
      return;
    }
  }
  // Stored last, so ok() is true only with the lock held.
  lock_ = std::move(fd);
}

bool LockedFile::Read(std::string& bytes, FileId& id, UniqueFd* keep) {
  return ReadWholeFile(path_, bytes, id, error_, keep);
}

bool LockedFile::Replace(std::string_view bytes, FileId& id, UniqueFd* keep) {
  if (!ok()) return false;
  // A fixed name is enough, since the lock admits one writer at a time.
  const std::string tmp = path_ + ".tmp";
  mode_t mode = 0666;
  struct stat old;
  bool hadOld = ::stat(path_.c_str(), &old) == 0;
  if (hadOld) mode = old.st_mode & 07777;
  UniqueFd fd(::open(tmp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666));
  if (!fd.valid()) {
    error_ = Describe("cannot create", tmp);
    return false;
  }
  auto fail = [&](const char* what) {
    error_ = Describe(what, tmp);
    ::unlink(tmp.c_str());
    return false;
  };
  if (hadOld && ::fchmod(fd.get(), mode) != 0) return fail("cannot set permissions of");
  if (!WriteAll(fd.get(), bytes)) return fail("cannot write");
  // The bytes must be on disk before the rename, or a crash could leave the name on an incomplete
  // file.
  if (::fsync(fd.get()) != 0) return fail("cannot sync");
  struct stat st;
  // Taken while a failure can still leave the old file in place; it is the fallback should the
  // later fstat() fail.
  if (::fstat(fd.get(), &st) != 0) return fail("cannot stat");
  if (::rename(tmp.c_str(), path_.c_str()) != 0) return fail("cannot rename");
  // The rename itself must reach the disk too; a failure here leaves the
  // new file in place, so it is not reported.
  UniqueFd dir(::open(FolderOf(path_).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (dir.valid()) ::fsync(dir.get());
  id = FileId::Of(st);
  // rename() changes the inode's ctime; take the times the path shows now.
  if (::fstat(fd.get(), &st) == 0) id = FileId::Of(st);
  if (keep != nullptr) *keep = std::move(fd);
  return true;
}

}  // namespace plat::detail
