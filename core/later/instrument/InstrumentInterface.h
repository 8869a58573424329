// The instrument-interface object of the later generations: a small object
// an export creates for one call to reach what differs between instrument
// lines (connecting, the embedded-profile operations, gloss measurement,
// the profiling signature, the progress window shown while connecting).
// Each driver derives its own class from it; the object keeps no state from
// one call to the next.
//
// The four virtual operations stand in this order: ConfigurePort, Connect,
// GetEmbeddedProfileState, QueryEmbeddedProfiler; the destructor follows.
// The other operations give the fixed results of an instrument without an
// embedded profiler.
#pragma once
#include <cstddef>
#include <memory>
#include <string>

namespace hubrix::later {
class CMsgDlg;
}

class CInstrumentInterface {
 public:
  CInstrumentInterface();
  CInstrumentInterface(const CInstrumentInterface&) = delete;
  CInstrumentInterface& operator=(const CInstrumentInterface&) = delete;

  virtual int ConfigurePort() = 0;
  virtual int Connect(char* status) = 0;
  // '0': no embedded profile.
  virtual char GetEmbeddedProfileState();
  // 0; nothing calls it.
  virtual int QueryEmbeddedProfiler();
  // Closes a progress window still open.
  virtual ~CInstrumentInterface();

  // -1: no gloss measurement.
  int PerformGlossMeasurement(double* data, char* status, int flag);
  // 111: no embedded profiler to switch.
  int ChangeEmbeddedCalvento();
  // 0: the embedded profiler is not enabled.
  int IsEmbeddedCalventoEnabled();
  // 111.
  int SendEmbeddedProfile(const char* profile, int length);
  // 111.
  int GetEmbeddedProfile(int which);
  // Copies "V2" into `out` (`size` bytes, cut and terminated); 0.
  int GetSignatureVersion(char* out, std::size_t size);
  // Not configured to profile: *out = 0 (when given).  Marks the module as
  // configured to profile for this load (g_bConfiguredToProfile: the [MAIN]
  // settings are not stored at unload) and suspends the expiry limits for
  // this load; what the settings file holds is kept.  1.
  int IsConfiguredToProfile(int* out, int flag);

  // The progress window (the later connect dialog, without a parent): the
  // first call creates it (with `caption` when given) and every call sets
  // its message (when given).  A window that cannot be created is not
  // shown; the call still gives 0.
  int ShowProgress(const char* caption, const char* message);
  // Sets the message of an open window; 0.
  int UpdateProgress(const char* message);
  // Closes the window and forgets it; 0.
  int CloseProgress();
  bool HasProgress() const { return m_pProgress != nullptr; }

 protected:
  std::string m_text;  // no user in this generation
  std::unique_ptr<hubrix::later::CMsgDlg> m_pProgress;
};
