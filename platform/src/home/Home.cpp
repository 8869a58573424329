/*
 * Finds the per-user home directory and translates drive-style paths into host paths below it.
 * HomeDir reads the environment on each call and creates the directory; HomeSubdir and MapPath
 * build on its result. FindFileNoCase maps a path first and then looks for its last component
 * regardless of case. Failures to create a directory are dropped, so callers get a path that may
 * not exist.
 */
#include "plat/home.h"

#include <dirent.h>
#include <pwd.h>
#include <stdlib.h>
#include <strings.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <filesystem>

namespace plat {
namespace {

void MakeDirs(const std::string& path) {
  std::error_code ec;
  std::filesystem::create_directories(path, ec);
}

}  // namespace

std::string HomeDir() {
  std::string home;
  if (const char* env = getenv("HUBRIX_HOME"); env != nullptr && *env != '\0') {
    home = env;
  } else {
    const char* user = getenv("HOME");
    if (user == nullptr || *user == '\0') {
      // Without HOME the password database decides, and /tmp is the last resort.
      struct passwd* pw = getpwuid(getuid());
      user = pw != nullptr ? pw->pw_dir : "/tmp";
    }
    home = std::string(user) + "/.hubrix";
  }
  while (home.size() > 1 && home.back() == '/') home.pop_back();
  MakeDirs(home);
  return home;
}

std::string HomeSubdir(std::string_view name) {
  std::string dir = HomeDir() + "/" + std::string(name);
  MakeDirs(dir);
  return dir;
}

std::string MapPath(std::string_view path) {
  std::string out;
  std::string_view rest = path;
  if (rest.size() >= 2 && std::isalpha(static_cast<unsigned char>(rest[0])) && rest[1] == ':') {
    out = HomeDir() + "/drive_" +
          static_cast<char>(std::tolower(static_cast<unsigned char>(rest[0])));
    rest.remove_prefix(2);
    // "C:x.ini" has no separator after the colon; without this the name would run into "drive_c".
    if (!rest.empty() && rest[0] != '\\' && rest[0] != '/') out += '/';
  } else if (!rest.empty() && rest[0] == '\\') {
    // A path the system built from the root of no drive (\Cresk\x.INI):
    // on the current drive, C:, inside the home, never at the host's root.
    // (A host path starts with '/'.)
    out = HomeDir() + "/drive_c";
  }
  for (char c : rest) out += (c == '\\') ? '/' : c;
  // Collapse doubled separators, which the original system tolerates.
  std::string collapsed;
  for (char c : out) {
    if (c == '/' && !collapsed.empty() && collapsed.back() == '/') continue;
    collapsed += c;
  }
  return collapsed;
}

std::string FindFileNoCase(std::string_view path) {
  std::string mapped = MapPath(path);
  struct stat st;
  // An exact match wins; only the last component is searched without case, so the directories must
  // already be spelled right.
  if (stat(mapped.c_str(), &st) == 0) return mapped;
  auto slash = mapped.rfind('/');
  // For a file directly under the root the slash itself is kept, as an empty name could not be
  // opened.
  std::string dir = slash == std::string::npos ? "." : mapped.substr(0, slash == 0 ? 1 : slash);
  std::string base = slash == std::string::npos ? mapped : mapped.substr(slash + 1);
  DIR* d = opendir(dir.c_str());
  if (d == nullptr) return mapped;
  std::string found;
  while (struct dirent* e = readdir(d)) {
    if (strcasecmp(e->d_name, base.c_str()) == 0) {
      found = (dir == "/" ? "" : dir) + "/" + e->d_name;
      break;
    }
  }
  closedir(d);
  // With no match the mapped path comes back, so the result alone doesn't prove that the file
  // exists.
  return found.empty() ? mapped : found;
}

}  // namespace plat
