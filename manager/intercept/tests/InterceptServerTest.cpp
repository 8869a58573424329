// SpectroServer through its IDispatch and its slots: names and dispatch ids,
// Load and Unload (an instrument object built without connecting), the
// coupling of two virtual ports in mode 4, and the methods without effect.
#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include <plat/clock.h>
#include <plat/home.h>
#include <plat/serial.h>
#include <plat/vserial.h>

#include "InterceptObjectSupport.h"
#include "TestHome.h"

namespace icpt_test {
namespace {

using plat::AutoObject;
using plat::LONG;

// An application's end of a virtual port.
class AppPort {
 public:
  explicit AppPort(const char* name) {
    EXPECT_TRUE(port_.Open(name)) << name;
    port_.SetTimeouts({20, 0, 2000, 0, 1000});  // ends 20 ms after the last byte
  }
  void Write(const std::string& text) {
    plat::DWORD written = 0;
    EXPECT_TRUE(port_.Write(text.data(), static_cast<plat::DWORD>(text.size()), &written));
    EXPECT_EQ(written, text.size());
  }
  std::string Read() {
    char buffer[256];
    plat::DWORD got = 0;
    port_.Read(buffer, sizeof buffer, &got);
    return std::string(buffer, got);
  }
  // `expected` whole, however many reads it takes, or what came within 20 s
  // of real time (the tests run the clock 100 times fast, so one read's
  // limit is 20 ms: shorter than a loaded machine may leave the relay
  // unscheduled).
  std::string ReadExpected(const std::string& expected) {
    const auto limit = static_cast<std::uint64_t>(20000 / plat::TimeScale());
    const std::uint64_t start = plat::TickCount64();
    std::string text;
    while (text.size() < expected.size() && plat::TickCount64() - start < limit) text += Read();
    return text;
  }

 private:
  plat::serial::Port port_;
};

std::size_t ThreadCount() {
  std::size_t n = 0;
  for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator("/proc/self/task")) ++n;
  return n;
}

class SpectroServerTest : public InterceptObjectTest {
 protected:
  void SetUp() override {
    InterceptObjectTest::SetUp();
    for (const char* port : {"COM20", "COM21"}) ASSERT_EQ(library_.AddSerialPort(port), plat::kVspOk);
    ASSERT_EQ(server.Create("Hubrix.SpectroServer"), plat::S_OK);
  }
  void TearDown() override {
    server.Reset();
    for (const char* port : {"COM20", "COM21"}) library_.DeleteSerialPort(port);
    InterceptObjectTest::TearDown();
  }
  void Call(const char* name, std::vector<Variant> args = {}) {
    LONG error = -7;
    args.push_back(Variant::Ref(&error));
    EXPECT_EQ(server.Call(name, std::move(args)), plat::S_OK) << name;
    EXPECT_EQ(error, -7) << name << ": the error is not set";
  }
  void Couple(const char* a, const char* b) {
    EXPECT_EQ(server.Call("SetVirtualToVirtualPorts", {Variant(a), Variant(b)}), plat::S_OK);
    Call("SetSerialPortMode", {Variant(LONG{4})});
    Call("Connect");
  }
  // The port is free: no bridge holds its library side.
  static bool PortFree(const char* name) {
    plat::VspApi probe;
    return probe.Open(name) == plat::kVspOk;
  }
  // A deleted instrument object stores its counters in this file.
  static bool CountersStored(const char* model) {
    return std::filesystem::exists(plat::MapPath(std::string("C:\\Drivers\\") + model + "\\.INI"));
  }
  static void ForgetCounters(const char* model) {
    std::filesystem::remove(plat::MapPath(std::string("C:\\Drivers\\") + model + "\\.INI"));
  }

  plat::VspApi library_;
  AutoObject server;
};

TEST_F(SpectroServerTest, NamesAndDispatchIds) {
  const std::pair<const char*, plat::DISPID> ids[] = {
      {"Load", 1}, {"Unload", 2}, {"SetSerialPortMode", 3}, {"Connect", 4}, {"Disconnect", 5},
      {"SetVirtualToVirtualPorts", 6},
      // The driver's methods follow from 7 in their order, a property's get
      // and put sharing one.
      {"SetVirtualToPhysicalPorts", 7}, {"InitializeDriver", 8}, {"Measure", 12}, {"GetErrorMessage", 63},
      {"BaudRate", 64}, {"Port", 65}, {"Parity", 68}, {"InstrumentName", 69}, {"SerialNumber", 76},
      {"ReadHead", 118}, {"UnsolicitedCallback", 142}, {"IsConfiguredToProfile", 143},
  };
  for (const auto& [name, id] : ids) {
    plat::DISPID got = 0;
    EXPECT_EQ(server.GetId(name, &got), plat::S_OK) << name;
    EXPECT_EQ(got, id) << name;
  }
  plat::DISPID got = 0;
  EXPECT_EQ(server.GetId("GetDriverInstance", &got), plat::DISP_E_UNKNOWNNAME);
}

TEST_F(SpectroServerTest, TheDriversMethodsLeaveTheirOutputs) {
  // Through IDispatch.
  std::vector<double> values(40, 0.25);
  Variant spectrum = Variant::Array(values);
  LONG error = -7;
  EXPECT_EQ(server.Call("Measure", {spectrum, Variant::Ref(&error)}), plat::S_OK);
  EXPECT_EQ(error, -7);
  EXPECT_EQ(spectrum.ToDoubles(), values);
  InOutText text("untouched");
  EXPECT_EQ(server.Call("GetErrorMessage", {Variant(LONG{2}), Variant::Ref(text.Ptr())}), plat::S_OK);
  EXPECT_EQ(text.Ansi(), "untouched");
  Variant baud;
  EXPECT_EQ(server.Get("BaudRate", &baud), plat::S_OK);
  EXPECT_EQ(baud.vt, plat::VT_EMPTY);
  EXPECT_EQ(server.Put("BaudRate", Variant(LONG{19200})), plat::S_OK);
  EXPECT_EQ(server.Get("AngleLabel", &baud, {Variant(LONG{1})}), plat::S_OK);
  // Through the slots.
  auto itf = Create<hubrix::ISpectroServer>("Hubrix.SpectroServer");
  ASSERT_TRUE(itf);
  LONG value = -3;
  EXPECT_EQ(itf->IsCalibrated(&value), plat::S_OK);
  EXPECT_EQ(itf->GetWavelengthCount(&value, &error), plat::S_OK);
  EXPECT_EQ(itf->get_SerialNumber(1, text.Ptr()), plat::S_OK);
  EXPECT_EQ(itf->UnsolicitedCallback(12345), plat::S_OK);
  EXPECT_EQ(value, -3);
  EXPECT_EQ(error, -7);
  EXPECT_EQ(text.Ansi(), "untouched");
}

TEST_F(SpectroServerTest, Mode4CouplesTwoVirtualPortsBothWays) {
  Couple("COM20", "COM21");
  EXPECT_FALSE(PortFree("COM20"));
  AppPort a("COM20"), b("COM21");
  a.Write("hello B");
  EXPECT_EQ(b.ReadExpected("hello B"), "hello B");
  b.Write("hello A");
  EXPECT_EQ(a.ReadExpected("hello A"), "hello A");
  // A second Connect replaces the coupling: the first lets the ports go.
  Call("Connect");
  a.Write("again");
  EXPECT_EQ(b.ReadExpected("again"), "again");
  Call("Disconnect");
  EXPECT_TRUE(PortFree("COM20"));
  EXPECT_TRUE(PortFree("COM21"));
  a.Write("nobody");
  EXPECT_EQ(b.Read(), "");
  Call("Disconnect");  // nothing left to stop
}

TEST_F(SpectroServerTest, FinalReleaseEndsTheCoupling) {
  Couple("COM20", "COM21");
  EXPECT_FALSE(PortFree("COM21"));
  server.Reset();
  EXPECT_TRUE(PortFree("COM20"));
  EXPECT_TRUE(PortFree("COM21"));
}

TEST_F(SpectroServerTest, OtherModesDoNothing) {
  EXPECT_EQ(server.Call("SetVirtualToVirtualPorts", {Variant("COM20"), Variant("COM21")}), plat::S_OK);
  for (LONG mode : {1, 2, 3, 5}) {
    SCOPED_TRACE(mode);
    Call("SetSerialPortMode", {Variant(mode)});
    Call("Connect");
    EXPECT_TRUE(PortFree("COM20"));
    EXPECT_TRUE(PortFree("COM21"));
  }
}

TEST_F(SpectroServerTest, ConnectWithoutPortNamesStartsNoRelay) {
  // The first coupling starts the bridge's monitor window thread.
  Couple("COM20", "COM21");
  Call("Disconnect");
  const std::size_t threads = ThreadCount();
  // A new bridge gets a monitor window of its own; no relay thread runs.
  server.Reset();
  ASSERT_EQ(server.Create("Hubrix.SpectroServer"), plat::S_OK);
  Call("SetSerialPortMode", {Variant(LONG{4})});
  Call("Connect");
  EXPECT_LE(ThreadCount(), threads + 1);
  EXPECT_TRUE(PortFree("COM20"));
}

TEST_F(SpectroServerTest, LoadAndUnloadBuildAndDeleteTheObject) {
  // Nothing connects: no instrument is needed.  A deleted object stores its
  // (empty) serial number's counters under its model name.
  Call("Load", {Variant("kelgarda")});
  EXPECT_FALSE(CountersStored("KelgardA"));
  Call("Unload");
  EXPECT_TRUE(CountersStored("KelgardA")) << "KelgardA keeps its own name";
  ForgetCounters("KelgardA");
  Call("Unload");
  EXPECT_FALSE(CountersStored("KelgardA")) << "deleted once";

  // Load replaces an earlier object.
  Call("Load", {Variant("Kelbrook")});
  Call("Load", {Variant("Halwin")});
  EXPECT_TRUE(CountersStored("Kelbrook"));
  // Models the server does not know build nothing.
  for (const char* name : {"Kelwyn", "LUMBREL", "Kelvane"}) {
    SCOPED_TRACE(name);
    Call("Load", {Variant(name)});
    Call("Unload");
  }
  EXPECT_TRUE(CountersStored("Halwin"));
  EXPECT_FALSE(CountersStored("Kelwyn"));
  EXPECT_FALSE(CountersStored("Lumbrel"));

  // The final release deletes an object still held.
  Call("Load", {Variant("NORBURYPLUS")});
  server.Reset();
  EXPECT_TRUE(CountersStored("NORBURYPLUS"));
}

}  // namespace
}  // namespace icpt_test
