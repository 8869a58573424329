// Test support for the intercept's automation objects: the manager library
// registered as a server in the test's home, the intercept's registry
// values, a scripted operator, and calls by DISPID.
#pragma once
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include <plat/clock.h>
#include <plat/com.h>
#include <plat/com_client.h>
#include <plat/ui_script.h>

#include "InterceptSettings.h"
#include "ServerSupport.h"

namespace icpt_test {

using plat::Variant;

// The dispatch id of every method of ICVSpectroIntercept.
enum Dispid : plat::DISPID {
  kInitialize = 1,
  kProcessMeasurement = 2,
  kEnableCalvento = 3,
  kDisableCalvento = 4,
  kGetVirtualPortList = 7,
  kRelease = 8,
  kGetVSPDLLVersion = 9,
  kGetVSPDriverVersion = 10,
  kGetSerialNumber = 18,
  kGetCalventoStatus = 19,
  kAddPort = 21,
  kDeletePort = 22,
  kAddPortEx = 23,
  kDeletePortEx = 24,
  kGetProfiledMeasurementCount = 25,
  kGetUnprofiledMeasurementCount = 26,
  kUnsolicitedCallback = 27,
  kIsVirtualSerialPort = 28,
  kResetMeasurementCounters = 29,
};

// A text passed by reference: Variant::Ref(text.Ptr()).
using mgrtest::InOutText;

class InterceptObjectTest : public mgrtest::RegisteredServer {
 protected:
  void SetUp() override {
    RegisteredServer::SetUp();
    plat::SetTimeScale(0.01);
    hubrix::test::SetInterceptSetting("PhysicalSerialPort", "COM7");
    hubrix::test::SetInterceptSetting("VirtualSerialPort", "COM12");
    hubrix::test::SetInterceptSetting("DriverPath", "C:\\Drivers");
  }
  void TearDown() override { plat::SetTimeScale(0); }

  // A new CVSpectroIntercept through its IDispatch.
  plat::AutoObject NewIntercept() {
    plat::AutoObject object;
    EXPECT_EQ(object.Create("Hubrix.CVSpectroIntercept"), plat::S_OK);
    return object;
  }
  // Calls a method whose last parameter is a long error; returns the error
  // (or `untouched` when the object left it).
  static long CallForError(plat::AutoObject& object, plat::DISPID id, std::vector<Variant> args = {},
                           long untouched = -7) {
    plat::LONG error = untouched;
    args.push_back(Variant::Ref(&error));
    EXPECT_EQ(object.Call(id, std::move(args)), plat::S_OK) << "dispid " << id;
    return error;
  }

  plat::ui::ScriptedSession session_{[](const std::string& m) { ADD_FAILURE() << m; }};
};

}  // namespace icpt_test
