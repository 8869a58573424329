// Test support: a locale that writes decimals with a comma (de_DE.UTF-8),
// compiled once into the test program's own folder (locale/, found through
// LOCPATH), so a test can set the whole process to it.
#pragma once
#include <clocale>
#include <cstdlib>
#include <filesystem>
#include <string>

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include "TestHome.h"

namespace hubrix::test {

constexpr const char* kCommaLocale = "de_DE.UTF-8";

// Makes the comma locale available to setlocale (compiles it with localedef
// the first time, into <program folder>/locale/) and points LOCPATH at it.
// False, with the reason in `why`, where that is impossible here.
inline bool PrepareCommaLocale(std::string* why) {
  const std::string root = ProgramDir() + "/locale";
  const std::string target = root + "/" + kCommaLocale;
  struct stat st {};
  if (stat((target + "/LC_NUMERIC").c_str(), &st) != 0) {
    mkdir(root.c_str(), 0755);
    // Compiled beside the target and renamed over it: test programs running
    // at the same time never see half a locale.
    const std::string scratch = root + "/tmp." + std::to_string(getpid());
    const pid_t child = fork();
    if (child == 0) {
      const int null = open("/dev/null", O_WRONLY);
      if (null >= 0) dup2(null, 1), dup2(null, 2);
      execlp("localedef", "localedef", "-i", "de_DE", "-f", "UTF-8", scratch.c_str(), static_cast<char*>(nullptr));
      _exit(127);
    }
    int status = 0;
    if (child < 0 || waitpid(child, &status, 0) != child) {
      *why = "could not run localedef";
      return false;
    }
    // localedef warns (exit 1) on harmless things; the result counts.
    if (stat((scratch + "/LC_NUMERIC").c_str(), &st) != 0) {
      *why = "localedef -i de_DE -f UTF-8 did not make the locale (is the locales package installed?)";
      return false;
    }
    // Another program may have put its copy there first: this one goes.
    if (rename(scratch.c_str(), target.c_str()) != 0) {
      std::error_code ec;
      std::filesystem::remove_all(scratch, ec);
    }
  }
  setenv("LOCPATH", root.c_str(), 1);
  return true;
}

// Sets the whole process to the comma locale (as a host program or the
// toolkit does with the user's); false, with the reason, where impossible.
inline bool UseCommaLocale(std::string* why) {
  if (!PrepareCommaLocale(why)) return false;
  if (std::setlocale(LC_ALL, kCommaLocale) == nullptr) {
    *why = std::string("setlocale(LC_ALL, \"") + kCommaLocale + "\") failed";
    return false;
  }
  if (std::localeconv()->decimal_point[0] != ',') {
    *why = "the locale does not write a decimal comma";
    return false;
  }
  return true;
}

}  // namespace hubrix::test
