#pragma once
// One line of text for an NMEA 2000 message, decoded with the project's own
// PGN parsers: "129025 p2 s15 lat=40.3976667 lon=-3.6527167". Values are in
// the units the parsers give (degrees of latitude/longitude, rad, m, m/s, K,
// s since midnight, days since 1970), each printed at its field's
// resolution; an unavailable value is "NA". A PGN without a decoder here, or
// one its parser refuses, shows its data bytes in hex.
//
// For golden files and tests: the text of a message never changes unless
// its decoded values do.

#include <string>

#include "n2k/n2k_msg.h"

std::string PgnText(const tN2kMsg& msg);
