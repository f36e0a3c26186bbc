#pragma once
// Changes to a configuration file's text, for tests that start the gateway
// with a variant of the sample configuration.

#include <gtest/gtest.h>

#include <string>

// Sets the text of the first <name> element after <within> (from the start
// when `within` is empty).
inline void SetElement(std::string& config, const std::string& within, const std::string& name,
                       const std::string& value) {
  const size_t from = within.empty() ? 0 : config.find("<" + within + ">");
  ASSERT_NE(from, std::string::npos) << within;
  const std::string open = "<" + name + ">";
  const size_t at = config.find(open, from);
  ASSERT_NE(at, std::string::npos) << name;
  const size_t end = config.find('<', at + open.size());
  config.replace(at + open.size(), end - at - open.size(), value);
}
