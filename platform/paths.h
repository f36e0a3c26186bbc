#pragma once
// Where the gateway finds its files, devices and ports. Each default has one
// override (command line or environment) so the program runs on any machine
// and tests can run side by side.

#include <cstdint>
#include <string>
#include <string_view>

constexpr const char* Default_ZEL_Home = "/home/pi/ZEL";

// --home DIR wins over ZEL_HOME, which wins over the default.
void SetHomeDirectory(const std::string& dir);
const std::string& HomeDirectory();
std::string HomeFile(const std::string& name);  // HomeDirectory() + "/" + name

// A path from the environment, or the default.
std::string EnvPath(const char* variable, const char* default_path);
// A whole number from the environment up to max, or the default; `what` names
// the kind of number in the console line about a value that is not one.
unsigned EnvNumber(const char* variable, unsigned default_value, unsigned max, const char* what);
// A port from the environment, or the default. "0" asks for any free port:
// the server binds port 0 and prints the port the kernel gave it.
uint16_t EnvPort(const char* variable, uint16_t default_port);

// A path with a ".." component: it may lead out of the folder it names.
bool HasDotDotComponent(std::string_view path);
