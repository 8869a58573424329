// The named mutex: a per-process recursive lock per lock file, plus an
// exclusive flock() on that file while a thread of this process owns it.
//
// Waiting with a time-out: threads of this process wait for the per-process
// lock on a condition variable.  The thread that gets it first tries the
// file lock without blocking; when another process holds it, one helper
// thread per lock file makes the blocking flock() and hands the lock over to
// the waiting thread through the same condition variable.  A flock() cannot
// be interrupted without signals, so a helper may outlive the wait that
// started it: when it finally gets the lock and no thread wants it any more
// it releases it at once; a later wait reuses the running helper.  There is
// never more than one helper per lock file, and nothing polls.
//
// While held, the file holds the owner's process id; a clean release empties
// it.  Whoever takes the lock and finds an id there knows the previous owner
// died holding it (kWaitAbandoned).
#include <errno.h>
#include <fcntl.h>
#include <stdio.h>
#include <sys/file.h>
#include <unistd.h>

#include <map>
#include <system_error>
#include <vector>

#include "plat/home.h"
#include "plat/sync.h"
#include "sync/Deadline.h"

namespace plat {

struct NamedMutex::Record {
  std::string path;  // empty: a lock of this process only
  std::mutex m;
  std::condition_variable cv;
  bool claimed = false;        // a thread owns the lock or is acquiring the file lock
  std::thread::id owner;
  std::uint32_t count = 0;     // recursion depth; 0 while acquiring
  int fd = -1;                 // the file lock held for the owner
  bool abandoned = false;      // the last owning thread ended without unlocking
  bool acquiring = false;      // the claiming thread waits for the helper
  bool helperRunning = false;  // a helper blocks in flock()
  int helperFd = -1;           // the file lock the helper got, waiting to be taken
  int helperError = 0;         // errno of the helper's failed flock()
};

namespace {

using Record = NamedMutex::Record;

// Lock records by lock file, shared by every NamedMutex of this process.
struct Records {
  std::mutex m;
  std::map<std::string, std::shared_ptr<Record>> byPath;
};

Records& AllRecords() {
  static Records* r = new Records;  // never destroyed: helpers may run at exit
  return *r;
}

// The file name for a lock name: letters, digits, '_', '-' and inner dots
// stay; everything else is written %XX, so no name can leave the folder.
std::string FileNameFor(const std::string& name) {
  std::string out;
  for (std::size_t i = 0; i < name.size(); ++i) {
    unsigned char c = static_cast<unsigned char>(name[i]);
    bool plain = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
                 c == '_' || c == '-' || (c == '.' && i > 0);
    if (plain) {
      out += static_cast<char>(c);
    } else {
      char buf[4];
      snprintf(buf, sizeof buf, "%%%02X", c);
      out += buf;
    }
  }
  return out;
}

// Locks of the calling thread, released (as abandoned) when the thread ends.
struct OwnedByThread {
  std::vector<std::weak_ptr<Record>> records;
  ~OwnedByThread();
};
thread_local OwnedByThread t_owned;

void ReleaseFile(Record& r) {
  if (r.fd < 0) return;
  if (ftruncate(r.fd, 0) != 0) {
    // The owner's id stays: the next owner is told the lock was abandoned.
  }
  flock(r.fd, LOCK_UN);
  close(r.fd);
  r.fd = -1;
}

void Disown(Record& r) {
  ReleaseFile(r);
  r.claimed = false;
  r.owner = {};
  r.count = 0;
  r.cv.notify_all();
}

OwnedByThread::~OwnedByThread() {
  for (auto& weak : records) {
    std::shared_ptr<Record> r = weak.lock();
    if (!r) continue;
    std::lock_guard<std::mutex> lock(r->m);
    if (r->claimed && r->owner == std::this_thread::get_id() && r->count > 0) {
      Disown(*r);
      r->abandoned = true;
    }
  }
}

// Takes a file lock just acquired: notes whether the previous owner died
// holding it and writes our process id.  Returns kWaitObject0 or kWaitAbandoned.
std::uint32_t TakeFile(Record& r, int fd) {
  char buf[32];
  ssize_t n = pread(fd, buf, sizeof buf, 0);
  bool abandoned = n > 0;
  if (ftruncate(fd, 0) == 0) {
    int len = snprintf(buf, sizeof buf, "%d\n", static_cast<int>(getpid()));
    if (pwrite(fd, buf, static_cast<std::size_t>(len), 0) != len) {
      // The id only serves to detect an abandoned lock; the lock itself is held.
    }
  }
  r.fd = fd;
  return abandoned ? kWaitAbandoned : kWaitObject0;
}

// The helper: blocks in flock() and hands the lock to a waiting thread, or
// releases it when no thread waits any more.
void RunHelper(std::shared_ptr<Record> rec, int fd) {
  int rc;
  do {
    rc = flock(fd, LOCK_EX);
  } while (rc != 0 && errno == EINTR);
  int err = rc == 0 ? 0 : errno;
  std::lock_guard<std::mutex> lock(rec->m);
  rec->helperRunning = false;
  if (rc == 0 && rec->acquiring) {
    rec->helperFd = fd;
  } else {
    rec->helperError = err;
    close(fd);  // also releases a lock that no thread wants any more
  }
  rec->cv.notify_all();
}

// Gets the file lock for the thread that has claimed the record (r.m held).
std::uint32_t AcquireFile(const std::shared_ptr<Record>& rec, std::unique_lock<std::mutex>& lock,
                          const detail::Deadline& deadline) {
  Record& r = *rec;
  for (;;) {
    int fd = open(r.path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0666);
    if (fd < 0) return kWaitFailed;
    if (flock(fd, LOCK_EX | LOCK_NB) == 0) return TakeFile(r, fd);
    if (errno != EWOULDBLOCK && errno != EINTR) {
      int err = errno;
      close(fd);
      errno = err;
      return kWaitFailed;
    }
    if (deadline.Passed()) {
      close(fd);
      return kWaitTimeout;
    }
    if (r.helperRunning) {
      close(fd);
    } else {
      r.helperRunning = true;
      r.helperError = 0;
      try {
        std::thread(RunHelper, rec, fd).detach();
      } catch (const std::system_error&) {
        r.helperRunning = false;
        close(fd);
        errno = EAGAIN;
        return kWaitFailed;
      }
    }
    r.acquiring = true;
    bool ready = detail::WaitUntil(r.cv, lock, deadline,
                                   [&r] { return r.helperFd >= 0 || !r.helperRunning; });
    r.acquiring = false;
    if (r.helperFd >= 0) {
      int got = r.helperFd;
      r.helperFd = -1;
      return TakeFile(r, got);
    }
    if (!ready) return kWaitTimeout;
    if (r.helperError != 0) {
      errno = r.helperError;
      return kWaitFailed;
    }
    // The helper ended without a lock for us; try again.
  }
}

}  // namespace

NamedMutex::NamedMutex(std::string name) : name_(std::move(name)) {
  if (name_.empty()) {
    rec_ = std::make_shared<Record>();
    return;
  }
  std::string path = HomeSubdir("locks") + "/" + FileNameFor(name_);
  Records& all = AllRecords();
  std::lock_guard<std::mutex> lock(all.m);
  std::shared_ptr<Record>& slot = all.byPath[path];
  if (!slot) {
    slot = std::make_shared<Record>();
    slot->path = path;
  }
  rec_ = slot;
}

NamedMutex::~NamedMutex() {
  if (rec_->path.empty()) return;
  Records& all = AllRecords();
  std::lock_guard<std::mutex> lock(all.m);
  std::shared_ptr<Record> rec = std::move(rec_);
  // Forget the record when no other NamedMutex, helper or owner needs it.
  if (rec.use_count() == 2) {
    std::lock_guard<std::mutex> recLock(rec->m);
    if (!rec->claimed && !rec->helperRunning && rec->helperFd < 0) all.byPath.erase(rec->path);
  }
}

const std::string& NamedMutex::path() const { return rec_->path; }

std::uint32_t NamedMutex::Lock(std::uint32_t ms) {
  Record& r = *rec_;
  detail::Deadline deadline = detail::Deadline::After(ms);
  const std::thread::id me = std::this_thread::get_id();
  std::unique_lock<std::mutex> lock(r.m);
  if (r.claimed && r.owner == me && r.count > 0) {
    ++r.count;
    return kWaitObject0;
  }
  if (!detail::WaitUntil(r.cv, lock, deadline, [&r] { return !r.claimed; })) return kWaitTimeout;
  r.claimed = true;
  r.owner = me;
  r.count = 0;
  std::uint32_t result = r.path.empty() ? kWaitObject0 : AcquireFile(rec_, lock, deadline);
  if (result != kWaitObject0 && result != kWaitAbandoned) {
    int err = errno;
    Disown(r);
    errno = err;
    return result;
  }
  if (r.abandoned) {
    r.abandoned = false;
    result = kWaitAbandoned;
  }
  r.count = 1;
  t_owned.records.push_back(rec_);
  return result;
}

bool NamedMutex::Unlock() {
  Record& r = *rec_;
  std::lock_guard<std::mutex> lock(r.m);
  if (!r.claimed || r.owner != std::this_thread::get_id() || r.count == 0) return false;
  if (--r.count > 0) return true;
  Disown(r);
  auto& owned = t_owned.records;
  for (auto it = owned.begin(); it != owned.end(); ++it) {
    if (it->lock() == rec_) {
      owned.erase(it);
      break;
    }
  }
  return true;
}

}  // namespace plat
