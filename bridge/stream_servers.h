#pragma once
// The TCP stream servers, one per stream type, the UDP broadcast servers and
// the gateway-link thread: created and started at start-up, stopped at
// shutdown.

constexpr int Default_Serve_Log_Port = 10130;
constexpr int Default_Serve_N0183_Port = 10110;
constexpr int Default_Serve_RAW_Port = 10120;
constexpr int Default_Serve_YD_Port = 10121;
constexpr int Default_Serve_Pelagon_Port = 7606;  // reserved: no Pelagon server is opened

// "ZEL/bus/server" is "True". From the configuration at start-up.
extern bool Server_Functions_Enabled;

// Creates the five stream servers and the four UDP servers from the
// configuration and starts what is enabled, with the start-up console lines;
// then starts the gateway-link thread.
void StartNetworkServers(bool server_functions_enabled);
// Stops the stream servers, closes the UDP servers and joins the link thread.
void StopNetworkServers();
