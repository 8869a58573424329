// The intercept's profile client: the manager form of the later generations'
// client (profile/LaterProfileClient.h).  The instrument objects build one
// around each use: Load(serial), Apply, Release.
#pragma once
#include <cstddef>

#include "profile/LaterProfileClient.h"

namespace hubrix::intercept {

class CProfileClient : public hubrix::later::CProfileClient {
 public:
  // The status text buffer the intercept hands over.
  static constexpr std::size_t kStatusTextSize = 128;

  CProfileClient() : hubrix::later::CProfileClient(Form::Manager) {}
  using hubrix::later::CProfileClient::GetStatusText;
  int GetStatusText(char* text) { return GetStatusText(text, kStatusTextSize); }
};

}  // namespace hubrix::intercept
