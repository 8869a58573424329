// The intercept's Kelbrook object connecting to its instrument model in
// another process at 9600 baud: Initialize asks the status until it is
// ready, sets the interval, reads the serial number and the status over the
// bridge's physical port, loads the counters and starts the relay.  The
// wall time of each round is compared with the line time of the bytes the
// model sent plus its delays (target: within 5 %), the process CPU time with the wall time
// (target: under 2 %).  One connection before the timed ones takes what a
// process does once.  Exit 1 when a target is missed or a step fails.
//
//   intercept_line_bench [--rounds N]
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include <plat/clock.h>
#include <plat/ui_script.h>
#include <plat/vserial.h>

#include "InterceptBench.h"
#include "KelwynModel.h"
#include "LineBench.h"
#include "LineReplySeries.h"

namespace {

namespace bench = hubrix::bench;
using hubrix::sim::KelwynModel;

constexpr char kPort[] = "COM7";
const bench::LineSetup kLine = {9600, {{'S', 80}, {'1', 40}, {'R', 60}}};

int Serve() {
  KelwynModel model(KelwynModel::Form::Kelwyn);
  if (!model.Create(kPort)) {
    std::printf("failed\n");
    return 1;
  }
  model.SetSerialNumber("SB2040");
  model.Line().SetBaud(kLine.baud);
  for (const auto& [letter, ms] : kLine.delays) model.Line().SetDelay(std::string(1, letter), ms);
  bench::ServedModel served;
  served.waitIdle = [&] { model.Line().WaitIdle(10000); };
  served.clear = [&] { model.Line().ClearLog(); };
  served.sent = [&] { return model.Line().Peer().Sent().size(); };
  served.received = [&] { return model.Line().Peer().Received().size(); };
  served.commands = [&] {
    std::vector<char> letters;
    for (const std::string& key : model.Line().Commands())
      if (!key.empty()) letters.push_back(key[0]);
    return letters;
  };
  return bench::ServeModel(served);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc > 1 && std::strcmp(argv[1], "--model") == 0) return Serve();
  const int rounds = bench::RoundsArgument(argc, argv, 5);

  bench::ScratchHome home;
  if (!home.Ok()) return 2;
  plat::SetTimeScale(1.0);
  int failures = 0;
  {
    plat::ui::ScriptedSession operatorScript;
    plat::VspApi ports;  // the relay's virtual port
    bench::InstrumentProcess instrument;
    if (!bench::SetUpInterceptPorts(ports, kPort, "COM12") || !instrument.Start(argv[0])) {
      std::printf("the model process did not start\n");
      return 1;
    }
    {
      // A first connection outside the timing: what a process does once
      // (the registry and the resources read for the first time).
      hubrix::intercept::CKelbrookSeries warmUp;
      warmUp.Initialize();
    }
    std::printf("%d connections of the Kelbrook object at %u baud\n", rounds, kLine.baud);
    bench::Phase total;
    int wrong = 0;
    for (int round = 0; round < rounds; ++round) {
      char name[32];
      std::snprintf(name, sizeof name, "connect %d", round + 1);
      // Made and ended outside the timed phase: its end stores the counters.
      hubrix::intercept::CKelbrookSeries series;
      total.Add(bench::RunPhase(instrument, kLine, name, [&] {
        // A connected instrument: the relay starts.
        const int status = series.Initialize();
        wrong += series.SerialNumber() != "SB2040";
        return status == 0 ? 0 : 2;
      }));
    }
    if (wrong > 0) std::printf("%d connections read another serial number\n", wrong);
    failures = bench::Judge(total) + (wrong > 0);
  }
  std::printf("%s\n", failures == 0 ? "all targets met" : "targets missed or steps failed");
  return failures == 0 ? 0 : 1;
}
