#pragma once
// Where the gateway finds its files and ports. Each default has one override
// (command line or environment) so the program runs on any machine and tests
// can run side by side.

#include <cstdint>
#include <string>

constexpr const char* Default_ZEL_Home = "/home/pi/ZEL";
constexpr uint16_t Interprocess_Port = 2047;

// --home DIR wins over ZEL_HOME, which wins over the default.
void SetHomeDirectory(const std::string& dir);
const std::string& HomeDirectory();
std::string HomeFile(const std::string& name);  // HomeDirectory() + "/" + name

// A path or port from the environment, or the default.
std::string EnvPath(const char* variable, const char* default_path);
uint16_t EnvPort(const char* variable, uint16_t default_port);

uint16_t CommandPort();  // ZEL_INTERPROCESS_PORT or 2047
