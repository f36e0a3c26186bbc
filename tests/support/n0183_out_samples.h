#pragma once
// A plausible message of each PGN the NMEA 0183 output decodes, as a GNSS,
// compass, wind sensor, depth sounder or plotter sends it, for benchmarks and
// fuzz seeds. `step` moves the values (time, position, angles, depth) so that
// the sentences of consecutive steps differ.

#include <vector>

#include "core/config.h"
#include "n2k/n2k_msg.h"

// Source 30, broadcast; a PGN the output has no handler for gives an empty
// message of that PGN.
tN2kMsg N0183OutSample(unsigned long pgn, int step);

// Every PGN the output decodes paired with every sentence it builds, in the
// handlers' order.
std::vector<tZEL_config::tN0183Entry> EveryN0183OutPair();
