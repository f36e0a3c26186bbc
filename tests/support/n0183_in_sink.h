#pragma once
// The inbound NMEA 0183 converter without a bus, for fuzz targets and
// benchmarks: the secondary node hands every message it would send to a
// callback (through its OneNet hooks, so no CAN port is ever opened), and the
// converter is built from pairs given here instead of a configuration file.

#include <functional>
#include <initializer_list>
#include <string_view>

#include "n2k/n2k_msg.h"

// Every message the secondary node sends goes to sink instead of a bus.
void DivertSecondaryNode(std::function<void(const tN2kMsg&)> sink);

// The converter built from these pairs ("RMC129025", ...), conversion on.
void ConfigureN0183In(std::initializer_list<std::string_view> pairs);
// Every sentence handler paired with every PGN sender, conversion on.
void ConfigureEveryN0183InPair();
