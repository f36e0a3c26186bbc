/*
 * Appends the newline before writing, so each line goes out in a single insertion, then flushes.
 */
#include "core/console.h"

#include <iostream>

void PrintLine(const std::string& line) { std::cout << (line + "\n") << std::flush; }
