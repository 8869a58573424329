// The intercept's relay at 9600 baud, with the application and the
// instrument model each in a process of its own: this process runs the
// Kelbrook object, whose bridge couples the application's virtual port
// with the model's line.
//
// Each round the application writes the one-byte status command and reads
// the 18-byte reply, first on the model's line itself, then through the
// relay.  Times are taken on the system's monotonic clock, which all three
// processes share:
//   to the instrument:  model's arrival - application's write
//                       (relayed: less the virtual port's read interval, 10 ms)
//   to the application: application's arrival of the last byte - model's
//                       send of it (relayed: less the physical port's read
//                       interval, 20 ms)
// The time the relay adds to a chunk is the relayed time less the direct
// line's median.
// Targets: the median under 0.3 ms and nine in ten under one byte time
// (10 bits at 9600 baud), each direction.  Then 10 s with nothing to relay:
// this process's CPU time under 2 % of the wall time.  Last, the relay's stop
// while both its threads wait in their reads: under 100 ms.  Exit 1 when a target
// is missed or a step fails.
//
//   intercept_relay_bench [--rounds N]
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include <plat/clock.h>
#include <plat/number.h>
#include <plat/serial.h>
#include <plat/ui_script.h>
#include <plat/vserial.h>

#include "InterceptBench.h"
#include "KelwynModel.h"
#include "LineBench.h"
#include "LineReplySeries.h"

namespace {

namespace bench = hubrix::bench;
using hubrix::sim::KelwynModel;
using Clock = std::chrono::steady_clock;

constexpr char kPhysicalPort[] = "COM7";
constexpr char kVirtualPort[] = "COM12";
constexpr std::uint32_t kBaud = 9600;
constexpr std::size_t kStatusReply = 18;  // 16 digits, CR LF
// The read intervals of the bridge's two ports (ms).
constexpr double kVirtualIntervalMs = 10;
constexpr double kPhysicalIntervalMs = 20;
constexpr double kMaxMedianMs = 0.3;
constexpr double kByteTimeMs = 10.0 * 1000.0 / kBaud;
constexpr double kIdleSeconds = 10;
constexpr double kMaxStopMs = 100;
// The child's role, set by the parent before it starts the second child.
constexpr char kRoleVariable[] = "HUBRIX_RELAY_BENCH_ROLE";

long long Nanoseconds(Clock::time_point t) {
  return std::chrono::duration_cast<std::chrono::nanoseconds>(t.time_since_epoch()).count();
}

// The instrument: "time <n>" answers when the model got the n-th command
// (from 0) and when it sent the last byte of its reply.
int ServeInstrument() {
  KelwynModel model(KelwynModel::Form::Kelwyn);
  if (!model.Create(kPhysicalPort)) {
    std::printf("failed\n");
    return 1;
  }
  model.SetSerialNumber("SB2040");
  model.Line().SetBaud(kBaud);
  std::printf("ready\n");
  std::fflush(stdout);
  char line[128];
  while (std::fgets(line, sizeof line, stdin)) {
    if (std::strncmp(line, "clear", 5) == 0) {
      model.Line().WaitIdle(10000);
      model.Line().ClearLog();
      std::printf("ok\n");
    } else if (std::strncmp(line, "time ", 5) == 0) {
      const long want = std::atol(line + 5);
      model.Line().WaitIdle(10000);
      long round = -1;
      long long received = 0, lastSent = 0;
      for (const auto& e : model.Line().Peer().Log()) {
        if (e.received) {
          if (++round > want) break;
          if (round == want) received = Nanoseconds(e.at);
        } else if (round == want) {
          lastSent = Nanoseconds(e.at);
        }
      }
      std::printf("%lld %lld\n", received, lastSent);
    } else {
      std::printf("?\n");
    }
    std::fflush(stdout);
  }
  return 0;
}

// The application: "open <port>" opens a port ("ok"), "round" writes the
// status command and reads its reply; answers the time of the write and of
// the reply's last byte ("0 0" when the reply did not come whole).
int ServeApplication() {
  plat::serial::Port port;
  std::printf("ready\n");
  std::fflush(stdout);
  char line[128];
  while (std::fgets(line, sizeof line, stdin)) {
    if (std::strncmp(line, "open ", 5) == 0) {
      std::string name(line + 5);
      while (!name.empty() && (name.back() == '\n' || name.back() == '\r')) name.pop_back();
      port.Close();
      const bool ok = port.Open(name) && port.SetTimeouts({0, 0, 5000, 0, 5000});
      std::printf("%s\n", ok ? "ok" : "failed");
    } else if (std::strncmp(line, "round", 5) == 0) {
      plat::DWORD written = 0, got = 0;
      port.Write("S", 1, &written);
      const Clock::time_point wrote = Clock::now();
      char reply[kStatusReply];
      port.Read(reply, sizeof reply, &got);
      const Clock::time_point arrived = Clock::now();
      if (written == 1 && got == kStatusReply)
        std::printf("%lld %lld\n", Nanoseconds(wrote), Nanoseconds(arrived));
      else
        std::printf("0 0\n");
    } else {
      std::printf("?\n");
    }
    std::fflush(stdout);
  }
  return 0;
}

double Percentile(std::vector<double> values, double share) {
  if (values.empty()) return 0;
  std::sort(values.begin(), values.end());
  const auto index = static_cast<std::size_t>(share * static_cast<double>(values.size() - 1) + 0.5);
  return values[std::min(index, values.size() - 1)];
}

// How late this machine wakes a thread whose 10 ms wait ends (median, ms),
// shown for reference: each relayed chunk wakes three threads.
double WakeUpLateness() {
  std::vector<double> late;
  for (int i = 0; i < 50; ++i) {
    const Clock::time_point start = Clock::now();
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
    late.push_back(std::chrono::duration<double, std::milli>(Clock::now() - start).count() - 10);
  }
  return Percentile(late, 0.5);
}

// The times of each round's chunks, each direction (ms), less
// `toInstrumentMs` and `toApplicationMs` (the relay's read intervals).
struct Rounds {
  std::vector<double> toInstrument, toApplication;
  int lost = 0;
};
Rounds Run(bench::InstrumentProcess& application, bench::InstrumentProcess& instrument, int rounds,
           double toInstrumentMs, double toApplicationMs) {
  Rounds out;
  instrument.Ask("clear");
  for (int round = 0; round < rounds; ++round) {
    long long wrote = 0, arrived = 0, received = 0, sent = 0;
    if (std::sscanf(application.Ask("round").c_str(), "%lld %lld", &wrote, &arrived) != 2 ||
        std::sscanf(instrument.Ask("time " + std::to_string(round)).c_str(), "%lld %lld", &received, &sent) != 2 ||
        wrote == 0 || received == 0 || sent == 0) {
      ++out.lost;
      continue;
    }
    out.toInstrument.push_back((received - wrote) / 1e6 - toInstrumentMs);
    out.toApplication.push_back((arrived - sent) / 1e6 - toApplicationMs);
  }
  return out;
}

// Each relayed chunk's time less the direct line's median.
std::vector<double> Added(std::vector<double> relayed, const std::vector<double>& direct) {
  const double floor = Percentile(direct, 0.5);
  for (double& t : relayed) t -= floor;
  return relayed;
}

// Prints one direction; true when its targets are met.
bool Report(const char* direction, const std::vector<double>& addedMs) {
  const double median = Percentile(addedMs, 0.5);
  const double p90 = Percentile(addedMs, 0.9);
  const double worst = addedMs.empty() ? 0 : *std::max_element(addedMs.begin(), addedMs.end());
  const bool ok = !addedMs.empty() && median < kMaxMedianMs && p90 < kByteTimeMs;
  std::fputs(plat::DecimalText("%-18s %zu chunks  added: median %.3f ms, 90%% %.3f ms, worst %.3f ms (byte time %.3f ms)  %s\n",
              direction, addedMs.size(), median, p90, worst, kByteTimeMs, ok ? "ok" : "MISSED").c_str(), stdout);
  return ok;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc > 1 && std::strcmp(argv[1], "--model") == 0) {
    const char* role = std::getenv(kRoleVariable);
    return role != nullptr && std::strcmp(role, "application") == 0 ? ServeApplication() : ServeInstrument();
  }
  const int rounds = bench::RoundsArgument(argc, argv, 60);

  bench::ScratchHome home;
  if (!home.Ok()) return 2;
  plat::SetTimeScale(1.0);
  int failures = 0;
  {
    plat::ui::ScriptedSession operatorScript;
    plat::VspApi ports;
    if (!bench::SetUpInterceptPorts(ports, kPhysicalPort, kVirtualPort)) {
      std::printf("the ports could not be set up\n");
      return 1;
    }
    unsetenv(kRoleVariable);
    bench::InstrumentProcess instrument;
    if (!instrument.Start(argv[0])) {
      std::printf("the model process did not start\n");
      return 1;
    }
    setenv(kRoleVariable, "application", 1);
    bench::InstrumentProcess application;
    if (!application.Start(argv[0])) {
      std::printf("the application process did not start\n");
      return 1;
    }
    std::fputs(plat::DecimalText("%d status commands at %u baud (this machine wakes a timed wait %.3f ms late)\n", rounds, kBaud,
                WakeUpLateness()).c_str(), stdout);
    // The application on the model's line itself: what the processes and
    // the line take without a relay.
    if (application.Ask(std::string("open ") + kPhysicalPort) != "ok") {
      std::printf("the application could not open the line\n");
      return 1;
    }
    const Rounds direct = Run(application, instrument, rounds, 0, 0);
    std::fputs(plat::DecimalText("direct line:       to the instrument median %.3f ms, to the application median %.3f ms\n",
                Percentile(direct.toInstrument, 0.5), Percentile(direct.toApplication, 0.5)).c_str(), stdout);
    if (application.Ask(std::string("open ") + kVirtualPort) != "ok") {
      std::printf("the application could not open the virtual port\n");
      return 1;
    }
    hubrix::intercept::CKelbrookSeries series;
    if (series.Initialize() != 0) {
      std::printf("the relay did not start\n");
      return 1;
    }
    const Rounds relayed = Run(application, instrument, rounds, kVirtualIntervalMs, kPhysicalIntervalMs);
    const int lost = direct.lost + relayed.lost;
    if (lost > 0) std::printf("%d rounds failed\n", lost);
    failures += lost > 0;
    failures += !Report("to the instrument", Added(relayed.toInstrument, direct.toInstrument));
    failures += !Report("to the application", Added(relayed.toApplication, direct.toApplication));

    // Nothing to relay: both threads wait in the kernel.
    const double cpuBefore = bench::CpuSeconds();
    const Clock::time_point start = Clock::now();
    plat::Sleep(static_cast<std::uint32_t>(kIdleSeconds * 1000));
    const double wall = std::chrono::duration<double>(Clock::now() - start).count();
    const double share = (bench::CpuSeconds() - cpuBefore) / wall;
    const bool idleOk = share < bench::kMaxCpuShare;
    std::fputs(plat::DecimalText("idle %.1f s: CPU %.3f %% of the wall time (target under %.0f %%)  %s\n", wall, share * 100,
                bench::kMaxCpuShare * 100, idleOk ? "ok" : "MISSED").c_str(), stdout);
    failures += !idleOk;

    // Stopping while both threads wait in their reads: the stop ends them
    // rather than waiting for a read to run out.
    hubrix::intercept::CPortBridge* bridge = series.Bridge();
    if (bridge == nullptr || !bridge->IsRunning()) {
      std::printf("the relay was not running before the stop\n");
      ++failures;
    } else {
      const Clock::time_point stopping = Clock::now();
      bridge->Stop();
      const double stopMs = std::chrono::duration<double, std::milli>(Clock::now() - stopping).count();
      const bool stopOk = stopMs < kMaxStopMs && !bridge->IsRunning();
      std::fputs(plat::DecimalText("stop with both threads blocked: %.3f ms (target under %.0f ms)  %s\n", stopMs, kMaxStopMs,
                  stopOk ? "ok" : "MISSED").c_str(), stdout);
      failures += !stopOk;
    }
  }
  std::printf("%s\n", failures == 0 ? "all targets met" : "targets missed or steps failed");
  return failures == 0 ? 0 : 1;
}
