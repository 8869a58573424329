/*
 * Turns the channel results held in groups into semicolon-separated lines for a caller's buffer,
 * and copies groups. Both formatters build their text in a string of any length and leave the size
 * limit to CopyWholeLines. They return 0 even when lines were cut off.
 */
#include "exports/LightLevelTest.h"
#include "panel/MessageBox.h"

#include <cstdio>
#include <cstring>

#include <plat/module.h>
#include <plat/number.h>
#include <plat/resource.h>

#include "res/CoreResourceIds.h"

CLightLevelTest g_lightLevelTest;

namespace {


// Copies `text` into the buffer, cut after the last whole line that fits in
// size - 1 characters (the whole text when it fits).
void CopyWholeLines(char* buffer, std::size_t size, const std::string& text) {
  if (buffer == nullptr || size == 0) return;
  std::size_t n = text.size();
  if (n > size - 1) {
    // The search starts at the last index that still leaves room for the NUL. With size 10 and
    // "abcd\nefgh\nij" it starts at 8, finds the newline at 4 and keeps 5 characters. A first line
    // that is too long leaves an empty string; below size 2 the subtraction would wrap.
    std::size_t cut = size >= 2 ? text.rfind('\n', size - 2) : std::string::npos;
    n = cut == std::string::npos ? 0 : cut + 1;
  }
  std::memcpy(buffer, text.data(), n);
  buffer[n] = '\0';
}

std::string Name(const std::string& s) { return s.substr(0, 255); }

// A level of 512 with full scale 2048 gives 25.0; a zero full scale gives 0 instead of dividing.
double Percent(double level, int fullScale) {
  return fullScale != 0 ? level * 100.0 / fullScale : 0.0;
}

}  // namespace

CLightLevelGroup::CLightLevelGroup(const CLightLevelGroup& other) { *this = other; }

CLightLevelGroup& CLightLevelGroup::operator=(const CLightLevelGroup& other) {
  // Without this check, self-assignment would clear the very channels it is about to copy.
  if (this == &other) return *this;
  nFirst = other.nFirst;
  nSecond = other.nSecond;
  values = other.values;
  channels.clear();
  for (const auto& c : other.channels) channels.push_back(std::make_unique<CChannelResult>(*c));
  return *this;
}

int CLightLevelTestBase::FormatResults(char* buffer, std::size_t size) const {
  const std::string pass = Text(IDS_LL_PASS), fail = Text(IDS_LL_FAIL);
  const std::string categories[3] = {Text(IDS_LL_ACCEPTABLE), Text(IDS_LL_EXCEEDED), Text(IDS_LL_SATURATED)};
  std::string text;
  for (const auto& group : m_groups) {
    for (const auto& c : group->channels) {
      const std::string names = Name(c->analyzer) + "; " + Name(c->lamp) + "; " + Name(c->channel);
      char levels[128];
      plat::FormatDecimal(levels, sizeof levels, "; %.2f; %.2f", Percent(c->dLevel1, c->FullScale()),
                    Percent(c->dLevel2, c->FullScale()));
      // A category outside 0 to 2 prints as empty text, which keeps the index inside the array.
      const int cat = c->nCategory;
      const std::string category = (cat >= 0 && cat <= 2) ? categories[cat] : std::string();
      text += names + levels + "; " + (c->bFailed ? fail : pass) + "; " + category + "\n";
    }
    CopyWholeLines(buffer, size, text);
  }
  return 0;
}

int CLightLevelTestBase::FormatErrors(char* buffer, std::size_t size) const {
  std::string lines;
  for (const auto& group : m_groups) {
    for (const auto& c : group->channels) {
      if (c->bFailed) lines += Name(c->analyzer) + "; " + Name(c->lamp) + "; " + Name(c->channel) + "\n";
    }
  }
  // The heading counts toward the size as well, so it leaves less room for channel lines.
  CopyWholeLines(buffer, size, lines.empty() ? Text(IDS_LL_NO_FAILURES) : Text(IDS_LL_CHANNELS_EXCEEDED) + lines);
  return 0;
}
