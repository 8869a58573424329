// Light-level test results: groups of channel results, formatted as text for
// the exports GetLightLevelTestResults and GetLightLevelTestErrors.  Every
// driver carries one test object, g_lightLevelTest; drivers whose instrument
// runs the test fill its groups.
#pragma once
#include <cstddef>
#include <memory>
#include <string>
#include <vector>

// Bytes the manager hands the two text exports.
constexpr std::size_t kLightLevelTextSize = 4096;

enum LevelCategory : int { kLevelAcceptable = 0, kLevelExceeded = 1, kLevelSaturated = 2 };

class CChannelResult {
 public:
  int nIndex = 0;
  std::string analyzer;  // names are printed with at most 255 characters
  std::string lamp;
  std::string channel;
  int nValues[6] = {};  // nValues[2] is the channel's full-scale maximum
  int nCategory = kLevelAcceptable;
  double dLevel1 = 0;
  double dLevel2 = 0;
  int bFailed = 0;

  int FullScale() const { return nValues[2]; }
};

using CChannelResultList = std::vector<std::unique_ptr<CChannelResult>>;

class CLightLevelGroup {
 public:
  CLightLevelGroup() = default;
  // Deep copy: the two integers, the integer array and every channel result.
  CLightLevelGroup(const CLightLevelGroup& other);
  CLightLevelGroup& operator=(const CLightLevelGroup& other);

  int nFirst = 0;
  int nSecond = 0;
  std::vector<int> values;
  CChannelResultList channels;
};

using CLightLevelGroupList = std::vector<std::unique_ptr<CLightLevelGroup>>;

class CLightLevelTestBase {
 public:
  virtual ~CLightLevelTestBase() = default;

  // One line per channel: "analyzer; lamp; channel; level1 %; level2 %; PASS|FAIL;
  // ACCEPTABLE|EXCEEDED|SATURATED", the texts from the driver's string table.
  // After each group the text so far replaces the buffer's contents, cut to
  // whole lines that fit in `size` bytes with the NUL.  With no groups the
  // buffer is left as it was.  0.
  int FormatResults(char* buffer, std::size_t size = kLightLevelTextSize) const;
  // Text 1000 followed by "analyzer; lamp; channel" of every failed channel,
  // or text 1006 when none failed; cut to whole lines that fit.  0.
  int FormatErrors(char* buffer, std::size_t size = kLightLevelTextSize) const;

  CLightLevelGroupList& Groups() { return m_groups; }
  const CLightLevelGroupList& Groups() const { return m_groups; }

 protected:
  CLightLevelGroupList m_groups;
};

class CLightLevelTest : public CLightLevelTestBase {
 public:
  // Runs the instrument's light-level test; -1: not supported by this driver.
  virtual int PerformTest() { return -1; }
};

extern CLightLevelTest g_lightLevelTest;
