// Which gateway the second CAN controller and the serial port serve, from the
// bridge type and the engine source.
#include <gtest/gtest.h>

#include <string>

#include "core/config.h"
#include "core/module.h"
#include "engines/engines_module.h"
#include "tests/support/temp_dir.h"

namespace {

TEST(GatewaySelection, BridgeTypeAndEngineSourceChooseTheGateways) {
  const struct {
    const char* bridge_type;
    const char* source;
    bool j1939, j1587, sensors;
  } cases[] = {
      {"N2K", "J1939", false, false, false},  // the controller is bridged
      {"", "J1939", true, false, false},
      {"DS", "J1939", false, false, true},  // digital sensors take the controller
      {"DFM", "", false, false, true},
      {"DFM", "J1587", false, true, true},  // the serial port whatever the controller does
      {"N2K", "J1587", false, true, false},
      {"ds", "j1939", false, false, false},  // compared exactly
  };
  tTempDir dir;
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.bridge_type) + "/" + c.source);
    dir.Write("ZELConfig.xml", std::string("<ZEL><bus><bridge_type>") + c.bridge_type +
                                   "</bridge_type></bus><j1939><source>" + c.source + "</source></j1939></ZEL>");
    ResetConfigurationStore();
    ASSERT_TRUE(configuration.TryLoad(dir.File("ZELConfig.xml").c_str()));
    for (const tStartHook& hook : Engines_Module.start) {
      if (hook.stage == tStartStage::configure) hook.run();
    }
    EXPECT_EQ(J1939_Gateway_Enabled, c.j1939);
    EXPECT_EQ(J1587_Gateway_Enabled, c.j1587);
    EXPECT_EQ(Digital_Sensor_Gateway_Enabled, c.sensors);
  }
  J1939_Gateway_Enabled = J1587_Gateway_Enabled = Digital_Sensor_Gateway_Enabled = false;
  ResetConfigurationStore();
}

}  // namespace
