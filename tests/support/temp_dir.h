#pragma once
// A fresh directory under the system's temporary directory, removed with
// everything in it when the object goes: a test's home, bus or scratch area.

#include <string>
#include <vector>

class tTempDir {
 public:
  tTempDir();
  ~tTempDir();
  tTempDir(const tTempDir&) = delete;
  tTempDir& operator=(const tTempDir&) = delete;

  const std::string& Path() const { return path_; }
  // Path() + "/" + name
  std::string File(const std::string& name) const;
  void Write(const std::string& name, const std::string& text) const;
  std::string Read(const std::string& name) const;
  // An empty file, left as it is when it exists.
  void Touch(const std::string& name) const;
  // The names in a subdirectory; none when it does not exist.
  std::vector<std::string> Files(const std::string& subdirectory) const;

 private:
  std::string path_;
};
