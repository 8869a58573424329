// The later port transport's transaction loop against a peer in another
// process: every command "M" is answered after the peer's own delay with a
// frame of 40 values, paced at 19200 baud.  The loop's wall time is compared
// with the line time of the bytes the peer sent plus its delays (target:
// within 5 %), and the process CPU time with the wall time (target: under
// 2 %).  Then a command the peer never answers: the three attempts wait
// their whole time-outs with the CPU share under 2 %.  Exit 1 when a target
// is missed or a transaction fails.
//
//   later_port_bench [--rounds N]
#include <stdlib.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "LineBench.h"
#include "PtyPeer.h"
#include "plat/clock.h"
#include "plat/number.h"
#include "serial/CommPort.h"

namespace {

namespace bench = hubrix::bench;
using hubrix::sim::PtyPeer;
using hubrix::sim::Reply;

constexpr char kPort[] = "COM7";
constexpr std::uint32_t kMeasureDelayMs = 60;
constexpr std::uint32_t kSilenceTimeoutMs = 1000;
const bench::LineSetup kLine = {19200, {{'M', kMeasureDelayMs}}};

// "*" + 40 values "%6.2f" separated by commas + ":\r\n".
std::string Frame(int round) {
  std::string frame = "*";
  char value[16];
  for (int i = 0; i < 40; ++i) {
    plat::FormatDecimal(value, sizeof value, "%6.2f", 20.0 + i + round % 7);
    frame += value;
    if (i < 39) frame += ',';
  }
  return frame + ":\r\n";
}

int Serve() {
  PtyPeer peer;
  if (!peer.Create(kPort)) {
    std::printf("failed\n");
    return 1;
  }
  peer.SetBaud(kLine.baud);
  std::vector<char> commands;
  int round = 0;
  peer.SetHandler([&](std::string& pending) {
    std::vector<Reply> replies;
    for (std::size_t pos; (pos = pending.find('\r')) != std::string::npos;) {
      const std::string line = pending.substr(0, pos);
      pending.erase(0, pos + 1);
      if (line == "M") {
        commands.push_back('M');
        replies.push_back({Frame(round++), kMeasureDelayMs});
      }
    }
    return replies;
  });
  bench::ServedModel served;
  served.waitIdle = [&] { peer.WaitIdle(10000); };
  served.clear = [&] {
    peer.ClearLog();
    commands.clear();
  };
  served.sent = [&] { return peer.Sent().size(); };
  served.received = [&] { return peer.Received().size(); };
  served.commands = [&] { return commands; };
  return bench::ServeModel(served);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc > 1 && std::strcmp(argv[1], "--model") == 0) return Serve();
  int rounds = 25;
  if (argc > 2 && std::strcmp(argv[1], "--rounds") == 0) rounds = std::max(1, std::atoi(argv[2]));

  std::string home = (std::filesystem::temp_directory_path() / "hubrix-bench-XXXXXX").string();
  if (mkdtemp(home.data()) == nullptr) return 2;
  setenv("HUBRIX_HOME", home.c_str(), 1);
  plat::SetTimeScale(1.0);
  int failures = 0;
  {
    bench::InstrumentProcess instrument;
    if (!instrument.Start(argv[0])) {
      std::printf("the peer process did not start\n");
      return 1;
    }
    CCommPort port;
    port.SetPortName(kPort);
    port.SetBaudRate(static_cast<int>(kLine.baud));
    plat::serial::DCB dcb{};
    if (port.GetDefaultDcb(&dcb) != 0) {
      std::printf("cannot open %s\n", kPort);
      return 1;
    }
    dcb.BaudRate = kLine.baud;
    port.SetDcb(dcb);
    port.SetHoldOpen(true);
    port.SetTerminator(":\r\n");
    port.SetTimeout(5000);
    std::printf("%d transactions of a 40-value reply at %u baud, peer delay %u ms\n", rounds, kLine.baud,
                kMeasureDelayMs);
    int wrong = 0;
    const bench::Phase phase = bench::RunPhase(instrument, kLine, "transactions", [&] {
      std::string reply;
      for (int i = 0; i < rounds; ++i) {
        if (port.Transact("M\r", reply) != 0) return 2;
        wrong += reply != Frame(i);
      }
      return 0;
    });
    if (wrong > 0) std::printf("%d replies differ from what the peer sent\n", wrong);
    failures = bench::Judge(phase) + (wrong > 0);

    // A command the peer never answers: three attempts, each waiting the
    // whole time-out for a byte, in the kernel.
    port.SetTimeout(kSilenceTimeoutMs);
    const bench::Phase silence = bench::RunPhase(instrument, kLine, "silence", [&] {
      std::string reply;
      return port.Transact("Q\r", reply) == 2 ? 0 : 1;
    });
    const bool quiet = silence.wall >= 3 * kSilenceTimeoutMs / 1000.0 && silence.CpuShare() < bench::kMaxCpuShare;
    std::fputs(plat::DecimalText("%-12s three attempts of %u ms against silence: wall %.3f s, cpu %.4f s = %.2f %%: %s\n", "",
                kSilenceTimeoutMs, silence.wall, silence.cpu, silence.CpuShare() * 100,
                quiet && silence.ok ? "ok" : "MISSED (target: the whole time-outs, cpu under 2 %)").c_str(), stdout);
    failures += !(quiet && silence.ok);
    port.Close();
  }
  std::filesystem::remove_all(home);
  std::printf("%s\n", failures == 0 ? "all targets met" : "targets missed or steps failed");
  return failures == 0 ? 0 : 1;
}
