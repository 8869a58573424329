// Serial layer benchmarks, in real time (time scale 1):
//  1. a 5 s wait for a reply that comes at the end, once as one read with a
//     total time-out and once as the drivers' "ask the queue count until
//     enough bytes are there" loop: process CPU time / wall time;
//  2. the median one-way latency of a single byte through the pty layer,
//     port to peer and peer to port.
#include <stdlib.h>
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "PtyPeer.h"
#include "plat/clock.h"
#include "plat/number.h"
#include "plat/serial.h"

namespace {

using Clock = std::chrono::steady_clock;
using hubrix::sim::PtyPeer;
using plat::DWORD;
namespace ser = plat::serial;

constexpr double kMaxCpuShare = 0.02;
constexpr std::uint32_t kWaitMs = 5000;

double ProcessCpuSeconds() {
  rusage ru{};
  getrusage(RUSAGE_SELF, &ru);
  return ru.ru_utime.tv_sec + ru.ru_utime.tv_usec / 1e6 + ru.ru_stime.tv_sec + ru.ru_stime.tv_usec / 1e6;
}

double Seconds(Clock::duration d) { return std::chrono::duration<double>(d).count(); }

// Runs `wait` while the peer answers after kWaitMs; returns the CPU share.
template <class Wait>
double CpuShareOfWait(PtyPeer& peer, ser::Port& port, const char* name, Wait wait) {
  port.Purge(ser::kPurgeRxClear);
  peer.Send("OK\r\n", kWaitMs);
  const double cpu0 = ProcessCpuSeconds();
  const auto t0 = Clock::now();
  std::string got = wait();
  const double wall = Seconds(Clock::now() - t0);
  const double cpu = ProcessCpuSeconds() - cpu0;
  const double share = cpu / wall;
  std::fputs(plat::DecimalText("%-34s wall %.3f s  cpu %.4f s  share %.3f %%  reply %s\n", name, wall, cpu, share * 100,
              got == "OK\r\n" ? "ok" : "MISSING").c_str(), stdout);
  return got == "OK\r\n" ? share : 1.0;
}

double Median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v.empty() ? 0 : v[v.size() / 2];
}

}  // namespace

int main() {
  std::string home = (std::filesystem::temp_directory_path() / "hubrix-bench-XXXXXX").string();
  if (mkdtemp(home.data()) == nullptr) return 2;
  setenv("HUBRIX_HOME", home.c_str(), 1);
  plat::SetTimeScale(1.0);
  int rc = 0;
  {
    PtyPeer peer;
    ser::Port port;
    if (!peer.Create("COM7") || !port.Open("COM7")) {
      std::fprintf(stderr, "cannot set up the pty pair\n");
      return 2;
    }
    peer.SetBaud(9600);

    // 1a. One read with a total time-out longer than the wait.
    port.SetTimeouts({0, 0, kWaitMs + 2000, 0, 1000});
    double a = CpuShareOfWait(peer, port, "read with total time-out", [&] {
      std::string buf(4, '\0');
      DWORD n = 0;
      port.Read(buf.data(), 4, &n);
      buf.resize(n);
      return buf;
    });
    // 1b. The drivers' loop: ask the queue count until 4 bytes are there.
    double b = CpuShareOfWait(peer, port, "queue-count loop", [&] {
      const std::uint32_t start = plat::TickCount();
      ser::CommStatus st{};
      long asks = 0;
      while (plat::TickCount() - start < kWaitMs + 2000) {
        ++asks;
        if (!port.ClearError(nullptr, &st)) break;
        if (st.InQueue >= 4) break;
      }
      std::printf("  %ld asks\n", asks);
      std::string buf(4, '\0');
      DWORD n = 0;
      port.SetTimeouts({plat::serial::kMaxDword, 0, 0, 0, 1000});
      port.Read(buf.data(), 4, &n);
      buf.resize(n);
      return buf;
    });
    if (a > kMaxCpuShare || b > kMaxCpuShare) {
      std::fputs(plat::DecimalText("FAIL: a wait costs more than %.0f %% of the wall time\n", kMaxCpuShare * 100).c_str(), stdout);
      rc = 1;
    }

    // 2. One-way latency of single bytes.
    peer.SetBaud(0);
    peer.ClearLog();
    port.SetTimeouts({0, 0, 1000, 0, 1000});
    constexpr int kRounds = 1000;
    std::vector<double> toPeer, toPort;
    for (int i = 0; i < kRounds; ++i) {
      const auto t0 = Clock::now();
      DWORD n = 0;
      port.Write("x", 1, &n);
      if (!peer.WaitReceivedCount(static_cast<std::size_t>(i) + 1, 1000)) break;
      toPeer.push_back(std::chrono::duration<double, std::micro>(peer.Log().back().at - t0).count());
    }
    for (int i = 0; i < kRounds; ++i) {
      peer.Send("y");
      char c;
      DWORD n = 0;
      if (!port.Read(&c, 1, &n) || n != 1) break;
      const auto t1 = Clock::now();
      auto log = peer.Log();
      toPort.push_back(std::chrono::duration<double, std::micro>(t1 - log.back().at).count());
    }
    std::fputs(plat::DecimalText("one-way latency, port to peer: median %.1f us (%zu bytes)\n", Median(toPeer), toPeer.size()).c_str(), stdout);
    std::fputs(plat::DecimalText("one-way latency, peer to port: median %.1f us (%zu bytes)\n", Median(toPort), toPort.size()).c_str(), stdout);
    if (toPeer.size() != kRounds || toPort.size() != kRounds) {
      std::printf("FAIL: bytes lost\n");
      rc = 1;
    }
  }
  std::filesystem::remove_all(home);
  return rc;
}
