// Child processes for the desktop programs' tests and benchmark: the
// programs themselves, and copies of a small program started under chosen
// names; each is reaped when the set ends (and killed by the kernel should
// the parent die first).
#pragma once
#include <sys/types.h>

#include <string>
#include <vector>

namespace hubrix::reaper {

class ChildSet {
 public:
  ChildSet() = default;
  ~ChildSet();  // kills and reaps every child still held
  ChildSet(const ChildSet&) = delete;
  ChildSet& operator=(const ChildSet&) = delete;

  // Starts `path` with `args` (argv[0] is the path) and environment `env`,
  // as user `uid` when it is not -1; -1 when it cannot start.  With an
  // `output` file, standard input is /dev/null and both outputs go there.
  pid_t Start(const std::string& path, const std::vector<std::string>& args,
              const std::vector<std::string>& env, int uid = -1, const std::string& output = "");
  // Starts a copy of /bin/sleep named `name` in `folder` (made on first use)
  // and waits until the process runs under that name; -1 on failure.
  pid_t StartNamed(const std::string& folder, const std::string& name, int uid = -1);
  // True while the child runs (a child that ended is reaped and let go).
  bool Running(pid_t pid);
  // Waits up to `ms` real milliseconds for the child to end; its wait status
  // in *status.  False when it still runs.
  bool WaitEnded(pid_t pid, int ms, int* status = nullptr);
  // Kills and reaps every child.
  void EndAll();
  std::size_t Count() const { return pids_.size(); }

 private:
  std::vector<pid_t> pids_;
};

// This process's environment without the given variables, plus `extra`.
std::vector<std::string> EnvironmentWithout(const std::vector<std::string>& drop,
                                            const std::vector<std::string>& extra);

}  // namespace hubrix::reaper
