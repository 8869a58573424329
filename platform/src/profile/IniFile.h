// One private-profile (INI) file as its lines: sections, keys and every
// other line (comments, blank lines, NUL bytes) kept as they stand with their
// own line ends, so a rewrite changes only the lines it has to.
#pragma once
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace plat::profile::detail {

class IniFile {
 public:
  // Parses a file's text; CR LF, LF and CR alone each end a line.
  explicit IniFile(std::string_view text);
  // The text: every line as read with its own line end, lines written by
  // Set() ending CR LF.  An unchanged file gives back its bytes.
  std::string Text() const;

  // The value of a key with one pair of enclosing quotes (" or ') removed;
  // none when the section or key is missing or the key line has no "=".
  std::optional<std::string> Get(std::string_view section, std::string_view key) const;
  // Writes "key=value", creating the section (at the end of the file, with
  // no blank line before it) and the key (after the section's last line that
  // is not blank).  Returns whether the text changed.
  bool Set(std::string_view section, std::string_view key, std::string_view value);
  // Remove a key / a section with all its lines; whether the text changed.
  bool EraseKey(std::string_view section, std::string_view key);
  bool EraseSection(std::string_view section);

  // Names in file order, each once (as first written).  Keys are the lines
  // with "=": a line without one reads as missing and is not listed.
  std::vector<std::string> Sections() const;
  std::vector<std::string> Keys(std::string_view section) const;

 private:
  enum class Kind { kOther, kSection, kKey };
  struct Line {
    std::string text;                  // without its line end
    std::string end;                   // "\r\n", "\n", "\r", or "" on a last line without one
    Kind kind = Kind::kOther;
    std::string name;                  // section or key name, trimmed
    std::optional<std::string> value;  // after "=", trimmed; none without "="
  };
  static Line ParseLine(std::string_view text, bool inSection);
  // Makes the last line end, so that a line can follow it.
  void EndLastLine();
  // The first section of that name: its header line and the end of its lines.
  bool FindSection(std::string_view section, std::size_t& header, std::size_t& end) const;
  std::optional<std::size_t> FindKey(std::string_view section, std::string_view key) const;

  std::vector<Line> lines_;
};

}  // namespace plat::profile::detail
