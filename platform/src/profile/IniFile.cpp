/*
 * Holds INI text as an ordered list of lines, each with its raw text, its line end and what was
 * parsed from it. The constructor fills the list through ParseLine(), edits change it in place,
 * and Text() joins it back. Lookups and edits by name go through FindSection(), so a repeated
 * section is reached only at its first occurrence. Positions from FindSection() and FindKey() are
 * plain indexes, valid until lines are next inserted or erased.
 */
#include "profile/IniFile.h"

#include "plat/text.h"
#include "registry/TextLines.h"

namespace plat::profile::detail {
namespace {

using plat::EqualNoCase;
using plat::detail::Trim;

constexpr const char kLineEnd[] = "\r\n";

bool IsBlankLine(std::string_view text) { return Trim(text).empty(); }

// Names differing only in case count as one: "Main" then "MAIN" leaves just "Main".
void AddOnce(std::vector<std::string>& names, const std::string& name) {
  for (const std::string& n : names) {
    if (EqualNoCase(n, name)) return;
  }
  names.push_back(name);
}

}  // namespace

// The raw text is stored before trimming, so spacing survives a rewrite. " Key = a=b " gives name
// "Key" and value "a=b", as only the first "=" splits.
IniFile::Line IniFile::ParseLine(std::string_view text, bool inSection) {
  Line line;
  line.text = std::string(text);
  std::string_view t = Trim(text);
  if (t.empty() || t.front() == ';') return line;
  if (t.front() == '[') {
    t.remove_prefix(1);
    line.kind = Kind::kSection;
    // Text after "]" is ignored; with no "]", find() gives npos and the rest of the line is the
    // name.
    line.name = std::string(Trim(t.substr(0, t.find(']'))));
    return line;
  }
  if (!inSection) return line;  // lines before the first section are kept but not read
  line.kind = Kind::kKey;
  auto eq = t.find('=');
  line.name = std::string(Trim(t.substr(0, eq)));
  // "key=" stores an empty value, while "key" alone stores none; Get() and Keys() depend on the
  // difference.
  if (eq != std::string_view::npos) line.value = std::string(Trim(t.substr(eq + 1)));
  return line;
}

IniFile::IniFile(std::string_view text) {
  bool inSection = false;
  while (!text.empty()) {
    const std::size_t cut = text.find_first_of("\r\n");
    std::size_t endSize = 0;
    if (cut != std::string_view::npos) {
      // CR LF is taken as one end: in "a\r\nb" the cut is 1 and the size 2. Counting 1 would leave
      // the LF to form an extra empty line.
      endSize = text[cut] == '\r' && cut + 1 < text.size() && text[cut + 1] == '\n' ? 2 : 1;
    }
    Line line = ParseLine(text.substr(0, cut), inSection);
    if (cut == std::string_view::npos) {
      text = {};
    } else {
      line.end = std::string(text.substr(cut, endSize));
      text.remove_prefix(cut + endSize);
    }
    if (line.kind == Kind::kSection) inSection = true;
    lines_.push_back(std::move(line));
  }
}

std::string IniFile::Text() const {
  std::string out;
  for (const Line& line : lines_) {
    out += line.text;
    out += line.end;
  }
  return out;
}

void IniFile::EndLastLine() {
  if (!lines_.empty() && lines_.back().end.empty()) lines_.back().end = kLineEnd;
}

// The lines of the section are header + 1 up to but not including end. Both outputs stay unset
// when this returns false.
bool IniFile::FindSection(std::string_view section, std::size_t& header, std::size_t& end) const {
  for (std::size_t i = 0; i < lines_.size(); ++i) {
    if (lines_[i].kind != Kind::kSection || !EqualNoCase(lines_[i].name, section)) continue;
    header = i;
    end = i + 1;
    while (end < lines_.size() && lines_[end].kind != Kind::kSection) ++end;
    return true;
  }
  return false;
}

std::optional<std::size_t> IniFile::FindKey(std::string_view section, std::string_view key) const {
  std::size_t header, end;
  if (!FindSection(section, header, end)) return std::nullopt;
  for (std::size_t i = header + 1; i < end; ++i) {
    if (lines_[i].kind == Kind::kKey && EqualNoCase(lines_[i].name, key)) return i;
  }
  return std::nullopt;
}

std::optional<std::string> IniFile::Get(std::string_view section, std::string_view key) const {
  auto at = FindKey(section, key);
  if (!at || !lines_[*at].value) return std::nullopt;
  std::string value = *lines_[*at].value;
  // The size check keeps a value that is a single quote character from matching itself as a pair.
  if (value.size() >= 2 && (value.front() == '"' || value.front() == '\'') &&
      value.back() == value.front()) {
    value = value.substr(1, value.size() - 2);
  }
  return value;
}

bool IniFile::Set(std::string_view section, std::string_view key, std::string_view value) {
  if (auto at = FindKey(section, key)) {
    Line& line = lines_[*at];
    // A value read back the same (values are read trimmed) is already stored.
    if (line.value && *line.value == Trim(value)) return false;
    // The key keeps the spelling already in the file, but spacing around "=" is dropped.
    line.text = line.name + "=" + std::string(value);
    line.value = std::string(value);
    line.end = kLineEnd;
    return true;
  }
  Line keyLine = ParseLine(std::string(key) + "=" + std::string(value), true);
  keyLine.end = kLineEnd;
  std::size_t header, end;
  // Trailing blank lines stay below the new key: with the header at 0, a key at 1, a blank at 2
  // and the next header at 3, end drops from 3 to 2.
  if (FindSection(section, header, end)) {
    while (end > header + 1 && IsBlankLine(lines_[end - 1].text)) --end;
    // Only a line added at the very end can follow one without a line end; the two would otherwise
    // join in Text().
    if (end == lines_.size()) EndLastLine();
    lines_.insert(lines_.begin() + static_cast<std::ptrdiff_t>(end), std::move(keyLine));
    return true;
  }
  EndLastLine();
  std::string headerLine;
  headerLine.reserve(section.size() + 2);
  headerLine += '[';
  headerLine += section;
  headerLine += ']';
  lines_.push_back(ParseLine(headerLine, true));
  lines_.back().end = kLineEnd;
  lines_.push_back(std::move(keyLine));
  return true;
}

bool IniFile::EraseKey(std::string_view section, std::string_view key) {
  auto at = FindKey(section, key);
  if (!at) return false;
  // Only the first match goes, so a later duplicate in the section becomes the one found.
  lines_.erase(lines_.begin() + static_cast<std::ptrdiff_t>(*at));
  return true;
}

bool IniFile::EraseSection(std::string_view section) {
  std::size_t header, end;
  if (!FindSection(section, header, end)) return false;
  // Comments and blank lines up to the next header go too.
  lines_.erase(lines_.begin() + static_cast<std::ptrdiff_t>(header),
               lines_.begin() + static_cast<std::ptrdiff_t>(end));
  return true;
}

std::vector<std::string> IniFile::Sections() const {
  std::vector<std::string> names;
  for (const Line& line : lines_) {
    if (line.kind == Kind::kSection) AddOnce(names, line.name);
  }
  return names;
}

std::vector<std::string> IniFile::Keys(std::string_view section) const {
  std::vector<std::string> names;
  std::size_t header, end;
  if (!FindSection(section, header, end)) return names;
  for (std::size_t i = header + 1; i < end; ++i) {
    if (lines_[i].kind == Kind::kKey && lines_[i].value) AddOnce(names, lines_[i].name);
  }
  return names;
}

}  // namespace plat::profile::detail
