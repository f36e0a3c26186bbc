#pragma once
// Every PGN codec of the gateway, for code that uses many of them.

#include "n2k/pgn_alert.h"
#include "n2k/pgn_engine.h"
#include "n2k/pgn_environment.h"
#include "n2k/pgn_fluid.h"
#include "n2k/pgn_garmin.h"
#include "n2k/pgn_gnss.h"
#include "n2k/pgn_navigation.h"
#include "n2k/pgn_power.h"
#include "n2k/pgn_proprietary.h"
#include "n2k/pgn_steering.h"
#include "n2k/pgn_switch.h"
#include "n2k/pgn_system.h"
#include "n2k/pgn_windlass.h"
