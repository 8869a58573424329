// The source tree converts numbers only through plat/number.h: a conversion
// that follows the process locale (strtod, atof, std::stod, sscanf with %f,
// printf-family %f/%e/%g/%a) anywhere else fails this test, naming the file
// and the line.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <regex>
#include <string>
#include <vector>

#include "TestHome.h"

namespace {

namespace fs = std::filesystem;

// Files that may convert numbers the locale's way: the one helper, and the
// tests that ask the C library what the process locale makes it write.
const char* const kAllowed[] = {
    "platform/src/number/Number.cpp",
    "platform/tests/number/NumberTest.cpp",
    "tests/locale/LocaleTableTest.cpp",
};

// Folders never looked at (build trees, version control).
bool SkippedFolder(const std::string& name) {
  return name == ".git" || name.rfind("build", 0) == 0;
}

bool SourceFile(const fs::path& p) {
  static const char* const kExtensions[] = {".cpp", ".cc", ".cxx", ".c", ".h", ".hpp", ".inc", ".in"};
  const std::string ext = p.extension().string();
  return std::find(std::begin(kExtensions), std::end(kExtensions), ext) != std::end(kExtensions);
}

// The text without its comments (replaced by blanks, line breaks kept), and
// the same with the contents of string and character literals blanked too.
struct Cleaned {
  std::string withStrings;
  std::string code;
};

Cleaned Clean(const std::string& text) {
  Cleaned c{text, text};
  enum { kCode, kLine, kBlock, kString, kChar, kRaw } state = kCode;
  std::string rawEnd;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char ch = text[i];
    const char next = i + 1 < text.size() ? text[i + 1] : '\0';
    auto blank = [&](std::string& s) {
      if (s[i] != '\n') s[i] = ' ';
    };
    switch (state) {
      case kCode:
        if (ch == '/' && next == '/') {
          state = kLine;
          blank(c.withStrings), blank(c.code);
        } else if (ch == '/' && next == '*') {
          state = kBlock;
          blank(c.withStrings), blank(c.code);
        } else if (ch == 'R' && next == '"' && (i == 0 || !std::isalnum(static_cast<unsigned char>(text[i - 1])))) {
          const std::size_t open = text.find('(', i + 2);
          if (open == std::string::npos) break;
          rawEnd = ")" + text.substr(i + 2, open - i - 2) + "\"";
          state = kRaw;
          i = open;
        } else if (ch == '"') {
          state = kString;
        } else if (ch == '\'' && !(i > 0 && std::isxdigit(static_cast<unsigned char>(text[i - 1])))) {
          state = kChar;  // not a digit separator (1'000)
        }
        break;
      case kLine:
        if (ch == '\n') state = kCode;
        else blank(c.withStrings), blank(c.code);
        break;
      case kBlock:
        blank(c.withStrings), blank(c.code);
        if (ch == '*' && next == '/') {
          ++i;
          blank(c.withStrings), blank(c.code);
          state = kCode;
        }
        break;
      case kString:
      case kChar:
        if (ch == '\\') {
          blank(c.code);
          ++i;
          if (i < text.size()) blank(c.code);
        } else if ((state == kString && ch == '"') || (state == kChar && ch == '\'')) {
          state = kCode;
        } else {
          blank(c.code);
        }
        break;
      case kRaw:
        if (text.compare(i, rawEnd.size(), rawEnd) == 0) {
          i += rawEnd.size() - 1;
          state = kCode;
        } else {
          blank(c.code);
        }
        break;
    }
  }
  return c;
}

struct Finding {
  std::string file;
  int line;
  std::string what;
};

// The end of the call whose '(' stands at `open` (the text past it when unbalanced).
std::size_t CallEnd(const std::string& code, std::size_t open) {
  int depth = 0;
  for (std::size_t i = open; i < code.size(); ++i) {
    if (code[i] == '(') ++depth;
    if (code[i] == ')' && --depth == 0) return i + 1;
  }
  return code.size();
}

// Whether the string literals in `text` hold a floating-point conversion.
bool HasFloatConversion(const std::string& text) {
  static const std::regex literal(R"re("((?:[^"\\]|\\.)*)")re");
  static const std::regex conversion(R"re(%[-+ #0']*(?:\d+|\*)?(?:\.(?:\d+|\*))?(?:l|L)?[fFeEgGaA])re");
  for (std::sregex_iterator it(text.begin(), text.end(), literal), end; it != end; ++it) {
    std::string s = (*it)[1].str();
    // "%%" is a percent sign, not a conversion.
    for (std::size_t at = s.find("%%"); at != std::string::npos; at = s.find("%%", at)) s.replace(at, 2, "  ");
    if (std::regex_search(s, conversion)) return true;
  }
  return false;
}

bool WordChar(char c) { return std::isalnum(static_cast<unsigned char>(c)) || c == '_'; }

// Where `name` is called in `code`: the name as a whole word, then '('.
std::vector<std::size_t> Calls(const std::string& code, const std::string& name) {
  std::vector<std::size_t> at;
  for (std::size_t p = code.find(name); p != std::string::npos; p = code.find(name, p + 1)) {
    if (p > 0 && WordChar(code[p - 1])) continue;
    std::size_t q = p + name.size();
    if (q < code.size() && WordChar(code[q])) continue;
    while (q < code.size() && std::isspace(static_cast<unsigned char>(code[q]))) ++q;
    if (q < code.size() && code[q] == '(') at.push_back(p);
  }
  return at;
}

std::vector<Finding> CheckText(const std::string& file, const std::string& text) {
  const Cleaned c = Clean(text);
  std::vector<Finding> out;
  auto lineOf = [&](std::size_t at) { return 1 + static_cast<int>(std::count(text.begin(), text.begin() + at, '\n')); };
  // Readers that follow the locale, whatever their arguments.
  for (const char* name : {"strtod", "strtof", "strtold", "atof", "stod", "stof", "stold", "wcstod"})
    for (std::size_t at : Calls(c.code, name)) out.push_back({file, lineOf(at), name});
  // Scanners and printers: only with a floating-point conversion in their format.
  for (const char* name : {"sscanf", "scanf", "fscanf", "vsscanf", "vscanf", "vfscanf", "printf", "fprintf", "sprintf",
                           "snprintf", "vprintf", "vfprintf", "vsprintf", "vsnprintf", "dprintf", "asprintf"}) {
    for (std::size_t at : Calls(c.code, name)) {
      const std::size_t open = c.code.find('(', at);
      const std::size_t close = CallEnd(c.code, open);
      if (HasFloatConversion(c.withStrings.substr(open, close - open)))
        out.push_back({file, lineOf(at), std::string(name) + " with a floating-point conversion"});
    }
  }
  std::sort(out.begin(), out.end(), [](const Finding& a, const Finding& b) { return a.line < b.line; });
  return out;
}

std::vector<Finding> CheckTree(const fs::path& root) {
  std::vector<Finding> out;
  for (auto it = fs::recursive_directory_iterator(root); it != fs::recursive_directory_iterator(); ++it) {
    if (it->is_directory()) {
      if (SkippedFolder(it->path().filename().string())) it.disable_recursion_pending();
      continue;
    }
    if (!it->is_regular_file() || !SourceFile(it->path())) continue;
    const std::string relative = fs::relative(it->path(), root).generic_string();
    if (std::find(std::begin(kAllowed), std::end(kAllowed), relative) != std::end(kAllowed)) continue;
    std::ifstream in(it->path(), std::ios::binary);
    const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    for (Finding& f : CheckText(relative, text)) out.push_back(std::move(f));
  }
  return out;
}

std::string Report(const std::vector<Finding>& findings) {
  std::string s;
  for (const Finding& f : findings) s += "  " + f.file + ":" + std::to_string(f.line) + ": " + f.what + "\n";
  return s;
}

TEST(SourceCheck, TheTreeConvertsNumbersOnlyThroughTheHelper) {
  const fs::path root = HUBRIX_SOURCE_DIR;
  ASSERT_TRUE(fs::exists(root / "platform/src/number/Number.cpp")) << root;
  const std::vector<Finding> findings = CheckTree(root);
  EXPECT_TRUE(findings.empty()) << "conversions that follow the process locale (use plat/number.h: "
                                   "plat::ReadDecimal, plat::FormatDecimal, plat::DecimalText):\n"
                                << Report(findings);
}

// What the check finds and what it leaves alone, one source text each.
TEST(SourceCheck, Table) {
  const struct {
    const char* text;
    int findings;
  } cases[] = {
      {"double v = std::strtod(s, &end);", 1},
      {"double v = strtod(s, nullptr);", 1},
      {"float f = strtof(s, nullptr);", 1},
      {"double v = std::atof(s.c_str());", 1},
      {"double v = std::stod(s);", 1},
      {"std::sscanf(s, \"%lf\", &v);", 1},
      {"std::sscanf(s, \"%d %f\", &n, &f);", 1},
      {"std::snprintf(b, sizeof b, \"%6.2f\", v);", 1},
      {"std::snprintf(b, sizeof b,\n    \"%*.*f\", w, p, v);", 1},
      {"std::printf(\"%.3e\\n\", v);", 1},
      {"fprintf(stderr, \"%g\", v);", 1},
      {"std::snprintf(b, sizeof b, \"%d%%\", n);", 0},
      {"std::snprintf(b, sizeof b, \"%08X\", n);", 0},
      {"std::sscanf(s, \"%d/%d\", &a, &b);", 0},
      {"plat::FormatDecimal(b, sizeof b, \"%6.2f\", v);", 0},
      {"auto v = plat::ReadDecimal(s);", 0},
      {"// std::strtod(s, nullptr) is not used here", 0},
      {"/* std::snprintf(b, n, \"%f\", v); */", 0},
      {"const char* t = \"strtod(\";", 0},
      {"SetNumberFormat(\"%.4f\");", 0},
      {"long n = std::strtol(s, &end, 10);", 0},
      {"double v = strtod_l(s, nullptr, c);", 0},
  };
  for (const auto& c : cases)
    EXPECT_EQ(static_cast<int>(CheckText("x.cpp", c.text).size()), c.findings) << c.text;
}

// A strtod added to a driver fails the check: the check run over a tree
// that holds such a driver next to a clean one.
TEST(SourceCheck, AStrtodAddedToADriverFails) {
  const fs::path root = fs::path(hubrix::test::CurrentHome()) / "tree";
  fs::create_directories(root / "drivers/Planted");
  fs::create_directories(root / "drivers/Clean");
  fs::create_directories(root / "platform/src/number");
  std::ofstream(root / "platform/src/number/Number.cpp") << "double R(const char* s) { return strtod_l(s, 0, c); }\n"
                                                           "double S(const char* s) { return strtod(s, 0); }\n";
  std::ofstream(root / "drivers/Clean/CleanModule.cpp")
      << "#include <plat/number.h>\n"
         "double Value(const char* s) { return plat::ReadDecimal(s).value_or(0.0); }\n";
  EXPECT_TRUE(CheckTree(root).empty()) << Report(CheckTree(root));
  std::ofstream(root / "drivers/Planted/PlantedModule.cpp")
      << "#include <cstdlib>\n"
         "\n"
         "double Value(const char* reply) {\n"
         "  return std::strtod(reply, nullptr);\n"
         "}\n";
  const std::vector<Finding> findings = CheckTree(root);
  ASSERT_EQ(findings.size(), 1u) << Report(findings);
  EXPECT_EQ(findings[0].file, "drivers/Planted/PlantedModule.cpp");
  EXPECT_EQ(findings[0].line, 4);
  EXPECT_EQ(findings[0].what, "strtod");
}

}  // namespace
