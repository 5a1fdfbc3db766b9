// Running a built program as a user would, for whole-program tests.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

namespace pc::testing {

struct ProcessResult {
  int exit_code = -1;  // the process's exit status; 128 + n when killed by signal n
  std::string out;     // what it wrote to standard output
  std::string err;     // what it wrote to standard error
};

struct ProcessOptions {
  std::string input;                     // bytes on standard input
  std::vector<std::string> environment;  // "NAME=value", added to (or replacing in) this process's
  std::filesystem::path directory;       // working directory; empty: this process's
};

ProcessResult run_process(const std::vector<std::string>& argv, const ProcessOptions& options = {});

// A fresh directory, removed with everything in it when the object goes.
class TempDir {
 public:
  TempDir();
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
  const std::filesystem::path& path() const { return path_; }

 private:
  std::filesystem::path path_;
};

}  // namespace pc::testing
