// A fresh temporary directory for one test, optionally entered as the working directory.
#pragma once

#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

namespace lanprobe::testing {

class ScopedTempDir {
 public:
  // `mkdtemp` fills in the XXXXXX suffix in place, which is why it works on the writable copy in
  // `pattern`. When `enter` is set, the old working directory is saved so the destructor can go
  // back to it.
  explicit ScopedTempDir(bool enter = false) {
    std::string pattern = (std::filesystem::temp_directory_path() / "lanprobe-XXXXXX").string();
    path_ = ::mkdtemp(pattern.data());
    if (enter) {
      previous_ = std::filesystem::current_path();
      std::filesystem::current_path(path_);
    }
  }
  // Uses the error_code overloads so the destructor never throws. It leaves the directory before
  // removing it, so the process is not left sitting in a deleted working directory.
  ~ScopedTempDir() {
    std::error_code ignored;
    if (!previous_.empty()) std::filesystem::current_path(previous_, ignored);
    std::filesystem::remove_all(path_, ignored);
  }
  ScopedTempDir(const ScopedTempDir&) = delete;
  ScopedTempDir& operator=(const ScopedTempDir&) = delete;

  const std::filesystem::path& path() const { return path_; }
  std::string File(const std::string& name) const { return (path_ / name).string(); }

  void Write(const std::string& name, const std::string& content) const {
    // A temporary stream writes the content and closes at the end of this statement, so a
    // following Read sees the bytes.
    std::ofstream(path_ / name, std::ios::binary) << content;
  }
  // If the file is missing, the stream just fails and the iterator range is empty, so the result
  // is an empty string.
  std::string Read(const std::string& name) const {
    std::ifstream in(path_ / name, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  }

 private:
  std::filesystem::path path_;
  std::filesystem::path previous_;
};

/// Sets (or with nullptr unsets) an environment variable for one scope.
class ScopedEnv {
 public:
  // The prior value is saved before anything changes, so the destructor can put it back. `hadOld_`
  // tells a variable that was unset apart from one that was set to an empty string.
  ScopedEnv(const char* name, const char* value) : name_(name) {
    const char* old = std::getenv(name);
    if (old != nullptr) old_ = old, hadOld_ = true;
    if (value != nullptr)
      ::setenv(name, value, 1);
    else
      ::unsetenv(name);
  }
  ~ScopedEnv() {
    if (hadOld_)
      ::setenv(name_.c_str(), old_.c_str(), 1);
    else
      ::unsetenv(name_.c_str());
  }
  ScopedEnv(const ScopedEnv&) = delete;
  ScopedEnv& operator=(const ScopedEnv&) = delete;

 private:
  std::string name_;
  std::string old_;
  bool hadOld_ = false;
};

}  // namespace lanprobe::testing
