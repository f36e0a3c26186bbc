#pragma once
// One console line, written whole: connection threads print beside the
// service loop, and their lines must not interleave.

#include <string>

void PrintLine(const std::string& line);
