#pragma once
// STATS: the bus-health figures of both sides and the stream clients, one
// JSON document with numbers as numbers.

#include <nlohmann/json.hpp>
#include <string_view>

#include "bridge/side/gateway_node.h"
#include "core/reply.h"

// Uptime counts from here (the service loop is about to start).
void StartStatsClock();

// One side's figures, its buckets rolled on to now first.
nlohmann::json SideStats(std::string_view side, tGateway_NMEA2000& node, zel::SteadyTime now);

bool Command_STATS(std::string_view parameter, tReply& reply);
