#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <functional>
#include <mutex>
#include <optional>
#include <unordered_map>

#include "plat/home.h"
#include "plat/profile.h"
#include "profile/IniFile.h"
#include "registry/LockedFile.h"

namespace plat::profile {
namespace {

using detail::IniFile;

thread_local std::string t_lastError;

constexpr std::string_view kSystemFolder = "/drive_c/WINDOWS";

bool IsBareName(std::string_view name) { return name.find_first_of("/\\:") == std::string_view::npos; }

// The host file a profile name stands for ("" for an empty name).
std::string ResolveFile(std::string_view file) {
  if (file.empty()) return {};
  if (IsBareName(file)) return FindFileNoCase(HomeDir() + std::string(kSystemFolder) + "/" + std::string(file));
  return FindFileNoCase(file);
}

bool Fail(std::string text) {
  t_lastError = std::move(text);
  return false;
}

// The parsed file, or none when it can't be read (a missing file reads empty).
std::optional<IniFile> Load(std::string_view file) {
  std::string path = ResolveFile(file);
  if (path.empty()) return std::nullopt;
  std::string bytes, error;
  plat::detail::FileId id;
  if (!plat::detail::ReadWholeFile(path, bytes, id, error)) {
    t_lastError = error;
    return std::nullopt;
  }
  return IniFile(bytes);
}

std::optional<std::string> Lookup(std::string_view section, std::string_view key,
                                  std::string_view file) {
  if (section.empty() || key.empty()) return std::nullopt;
  auto ini = Load(file);
  if (!ini) return std::nullopt;
  return ini->Get(section, key);
}

// The path with links and "." / ".." resolved as far as the file exists, so
// that every name of one file gives one lock.
std::string RealPath(const std::string& path) {
  std::error_code ec;
  std::filesystem::path real = std::filesystem::weakly_canonical(path, ec);
  if (ec) real = std::filesystem::absolute(path, ec).lexically_normal();
  return ec ? path : real.string();
}

// The lock of a profile file lives in $HUBRIX_HOME/locks/profiles (apart from
// the named mutexes' files), never beside the file:
// "<file name>-<hash of the full path>.lock".
std::string LockFileOf(const std::string& real) {
  std::uint64_t hash = 14695981039346656037ull;  // FNV-1a
  for (unsigned char c : real) hash = (hash ^ c) * 1099511628211ull;
  std::string name = std::filesystem::path(real).filename().string().substr(0, 64);
  char hex[17];
  std::snprintf(hex, sizeof hex, "%016llx", static_cast<unsigned long long>(hash));
  return HomeSubdir("locks/profiles") + "/" + name + "-" + hex + ".lock";
}

// Applies `change` to the file under its lock and replaces the file when the
// text changed.  A missing file is created only when `create` is set (the
// system folder too, for a bare name).
bool Change(std::string_view file, bool create, const std::function<bool(IniFile&)>& change) {
  std::string path = ResolveFile(file);
  if (path.empty()) return Fail("no profile file named");
  if (!create && plat::detail::StatFile(path).exists == false) return true;
  std::error_code ec;
  if (std::filesystem::is_directory(path, ec)) return Fail(path + ": is a folder");
  if (create) {
    // The system folder is made on the first write into it, whether the file
    // was named bare or by the path a module's profile name resolves to.
    const std::string system = HomeDir() + std::string(kSystemFolder);
    if (IsBareName(file) || std::filesystem::path(path).parent_path() == std::filesystem::path(system)) {
      std::filesystem::create_directories(system, ec);
    }
  }
  const std::string real = RealPath(path);
  plat::detail::LockedFile locked(real, LockFileOf(real));
  if (!locked.ok()) return Fail(locked.error());
  std::string bytes;
  plat::detail::FileId id;
  if (!locked.Read(bytes, id)) return Fail(locked.error());
  IniFile ini(bytes);
  if (!change(ini)) return true;
  if (!locked.Replace(ini.Text(), id)) return Fail(locked.error());
  return true;
}

bool HasLineBreak(std::string_view s) { return s.find_first_of("\r\n") != std::string_view::npos; }

// A section or key the file can hold and give back.
bool WritableNames(std::string_view section, std::string_view key) {
  if (section.empty() || HasLineBreak(section) || section.find(']') != std::string_view::npos)
    return Fail("section name \"" + std::string(section) + "\" can't be written");
  if (key.empty() || HasLineBreak(key) || key.find('=') != std::string_view::npos ||
      key.front() == '[' || key.front() == ';' || key.front() == ' ' || key.front() == '\t' ||
      key.back() == ' ' || key.back() == '\t')
    return Fail("key name \"" + std::string(key) + "\" can't be written");
  return true;
}

// An optional sign and leading decimal digits; wraps like unsigned arithmetic.
std::optional<unsigned> LeadingInt(std::string_view text) {
  std::size_t i = 0;
  while (i < text.size() && (text[i] == ' ' || text[i] == '\t')) ++i;
  bool negative = false;
  if (i < text.size() && (text[i] == '+' || text[i] == '-')) negative = text[i++] == '-';
  std::size_t first = i;
  unsigned value = 0;
  while (i < text.size() && text[i] >= '0' && text[i] <= '9') value = value * 10u + static_cast<unsigned>(text[i++] - '0');
  if (i == first) return std::nullopt;
  return negative ? 0u - value : value;
}

struct ModuleProfile {
  bool named = false;
  std::string name;
  std::vector<std::string> pushed;
};

std::mutex g_modulesMutex;

std::unordered_map<HMODULE, ModuleProfile>& Modules() {
  static auto* modules = new std::unordered_map<HMODULE, ModuleProfile>;  // usable until exit
  return *modules;
}

std::string CurrentName(HMODULE module) {
  auto it = Modules().find(module);
  if (it != Modules().end() && it->second.named) return it->second.name;
  return module != nullptr && module->name != nullptr ? module->name : "";
}

}  // namespace

unsigned GetInt(std::string_view section, std::string_view key, int def, std::string_view file) {
  auto text = Lookup(section, key, file);
  if (!text || text->empty()) return static_cast<unsigned>(def);
  return LeadingInt(*text).value_or(0u);
}

std::string GetString(std::string_view section, std::string_view key, std::string_view def,
                      std::string_view file) {
  auto text = Lookup(section, key, file);
  if (text) return *text;
  while (!def.empty() && def.back() == ' ') def.remove_suffix(1);
  return std::string(def);
}

std::size_t GetString(std::string_view section, std::string_view key, const char* def, char* buf,
                      std::size_t size, std::string_view file) {
  if (buf == nullptr || size == 0) return 0;
  std::string text = GetString(section, key, def != nullptr ? def : "", file);
  std::size_t n = std::min(text.size(), size - 1);
  std::memcpy(buf, text.data(), n);
  buf[n] = '\0';
  return n;
}

bool WriteString(std::string_view section, std::string_view key, std::string_view value,
                 std::string_view file) {
  if (!WritableNames(section, key)) return false;
  if (HasLineBreak(value)) return Fail("a profile value can't hold a line break");
  return Change(file, true, [&](IniFile& ini) { return ini.Set(section, key, value); });
}

bool WriteStrings(std::string_view section, const std::vector<std::pair<std::string, std::string>>& values,
                  std::string_view file) {
  if (values.empty()) return true;
  for (const auto& [key, value] : values) {
    if (!WritableNames(section, key)) return false;
    if (HasLineBreak(value)) return Fail("a profile value can't hold a line break");
  }
  return Change(file, true, [&](IniFile& ini) {
    const std::string before = ini.Text();
    bool changed = false;
    for (const auto& [key, value] : values) changed = ini.Set(section, key, value) || changed;
    if (!changed) return false;
    // A key written twice may have come back to the value it had.
    return ini.Text() != before;
  });
}

bool DeleteKey(std::string_view section, std::string_view key, std::string_view file) {
  return Change(file, false, [&](IniFile& ini) { return ini.EraseKey(section, key); });
}

bool DeleteSection(std::string_view section, std::string_view file) {
  return Change(file, false, [&](IniFile& ini) { return ini.EraseSection(section); });
}

std::vector<std::string> SectionNames(std::string_view file) {
  auto ini = Load(file);
  return ini ? ini->Sections() : std::vector<std::string>{};
}

std::vector<std::string> KeyNames(std::string_view section, std::string_view file) {
  auto ini = Load(file);
  return ini ? ini->Keys(section) : std::vector<std::string>{};
}

std::string LastProfileError() { return t_lastError; }

std::string ProfileFile(std::string_view file) { return ResolveFile(file); }

std::string ModuleProfileName(HMODULE module) {
  std::lock_guard<std::mutex> lock(g_modulesMutex);
  return CurrentName(module);
}

void SetModuleProfileName(HMODULE module, std::string_view name) {
  std::lock_guard<std::mutex> lock(g_modulesMutex);
  ModuleProfile& entry = Modules()[module];
  entry.named = true;
  entry.name = std::string(name);
}

std::string ModuleProfileFile(HMODULE module) { return ResolveFile(ModuleProfileName(module)); }

void PushModuleProfileName(HMODULE module, std::string_view name) {
  std::lock_guard<std::mutex> lock(g_modulesMutex);
  std::string current = CurrentName(module);
  ModuleProfile& entry = Modules()[module];
  entry.pushed.push_back(std::move(current));
  entry.named = true;
  entry.name = std::string(name);
}

bool PopModuleProfileName(HMODULE module) {
  std::lock_guard<std::mutex> lock(g_modulesMutex);
  auto it = Modules().find(module);
  if (it == Modules().end() || it->second.pushed.empty()) return false;
  it->second.name = std::move(it->second.pushed.back());
  it->second.pushed.pop_back();
  return true;
}

}  // namespace plat::profile
