// The conversion pairs' PGNs reach both nodes' lists, once each, and a
// reload replaces them.
#include "n0183/n0183_pgn_lists.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "bridge/side/nodes.h"
#include "core/config.h"
#include "n0183/n0183_module.h"
#include "tests/support/temp_dir.h"

namespace {

TEST(N0183PGNLists, PairsAnnounceTheirPGNsOnBothNodes) {
  tTempDir dir;
  // Writes the configuration, loads it and rebuilds the conversions. The ASSERTs inside return
  // only from the lambda, so a failed load still lets the test go on.
  const auto load = [&](const std::string& pairs) {
    dir.Write("ZELConfig.xml", "<ZEL><n0183>" + pairs + "</n0183></ZEL>");
    ASSERT_TRUE(configuration.TryLoad(dir.File("ZELConfig.xml").c_str()));
    ASSERT_TRUE(LoadN0183Conversions(false));
  };
  // RMC and GLL both feed 129025 but it is listed once, and "XX" adds nothing. The out pair fills
  // the receive list, and both lists end with 0.
  load("<in>RMC129025</in><in>GLL129025</in><in>RMC129026</in><out>130306MWV</out><in>XX</in>");
  EXPECT_EQ(N0183_PGN_Lists.Transmit(), (std::vector<uint32_t>{129025, 129026, 0}));
  EXPECT_EQ(N0183_PGN_Lists.Receive(), (std::vector<uint32_t>{130306, 0}));
  for (tGateway_NMEA2000* node : {NMEA2000_CAN, NMEA2000_BR}) {
    EXPECT_TRUE(node->IsTxPGN(129026));
    EXPECT_FALSE(node->IsTxPGN(130306));
  }

  // A reload replaces the lists rather than adding to them, and an empty section clears them.
  load("<in>DPT128267</in>");
  EXPECT_FALSE(NMEA2000_CAN->IsTxPGN(129025));
  EXPECT_TRUE(NMEA2000_BR->IsTxPGN(128267));

  load("");
  EXPECT_FALSE(NMEA2000_BR->IsTxPGN(128267));
  ResetConfigurationStore();
}

}  // namespace
