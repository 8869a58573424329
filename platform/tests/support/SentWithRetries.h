// Test support: the commands a driver sent, compared with the ones it must
// send, where a command may be sent again.
//
// A driver that times out waiting for a reply writes its command again; on a
// loaded machine, and under a test's fast clock, a reply the instrument gave
// at once can still reach the driver after the time limit, so the same
// command shows twice in a row on the line.  That is a retry, as a real line
// may cause it, not a fault.  What the driver promises is its commands in
// their order, each sent at least once and at most `tries` times in a row.
//
//     EXPECT_TRUE(SentWithRetries(model.Commands(), "RRSSSCSSBS", 15));
//
// Works on a string of one-letter commands or on a vector of commands.  A
// run of one command in `expected` ("RR": two commands) allows from that
// many up to `tries` times that many in `sent`.
#pragma once
#include <cstddef>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

namespace hubrix::test {

namespace retries_detail {

template <class Sequence>
std::vector<std::pair<typename Sequence::value_type, std::size_t>> Runs(const Sequence& s) {
  std::vector<std::pair<typename Sequence::value_type, std::size_t>> runs;
  for (const auto& c : s) {
    if (!runs.empty() && runs.back().first == c)
      ++runs.back().second;
    else
      runs.push_back({c, 1});
  }
  return runs;
}

inline std::string Show(const std::string& s) { return "\"" + s + "\""; }

inline std::string Show(const std::vector<std::string>& v) {
  std::string out = "{";
  for (std::size_t i = 0; i < v.size(); ++i) out += (i ? ", \"" : "\"") + v[i] + "\"";
  return out + "}";
}

}  // namespace retries_detail

template <class Sequence>
::testing::AssertionResult SentWithRetries(const Sequence& sent, const Sequence& expected, int tries) {
  using retries_detail::Runs;
  using retries_detail::Show;
  const auto got = Runs(sent), want = Runs(expected);
  bool same = got.size() == want.size();
  for (std::size_t i = 0; same && i < got.size(); ++i)
    same = got[i].first == want[i].first && got[i].second >= want[i].second &&
           got[i].second <= want[i].second * static_cast<std::size_t>(tries > 0 ? tries : 1);
  if (same) return ::testing::AssertionSuccess();
  return ::testing::AssertionFailure() << "sent " << Show(sent) << ", expected " << Show(expected)
                                       << " with each command sent at most " << tries << " times in a row";
}

inline ::testing::AssertionResult SentWithRetries(const std::string& sent, const char* expected, int tries) {
  return SentWithRetries(sent, std::string(expected), tries);
}

}  // namespace hubrix::test
