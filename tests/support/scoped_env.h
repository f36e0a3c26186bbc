#pragma once
// Sets an environment variable for one scope, then puts back what was there.

#include <cstdlib>
#include <optional>
#include <string>

class tScopedEnv {
 public:
  tScopedEnv(const char* name, const std::string& value) : name_(name) {
    if (const char* old = std::getenv(name)) old_ = old;
    ::setenv(name, value.c_str(), 1);
  }
  ~tScopedEnv() {
    if (old_) {
      ::setenv(name_.c_str(), old_->c_str(), 1);
    } else {
      ::unsetenv(name_.c_str());
    }
  }
  tScopedEnv(const tScopedEnv&) = delete;
  tScopedEnv& operator=(const tScopedEnv&) = delete;

 private:
  std::string name_;
  std::optional<std::string> old_;
};
