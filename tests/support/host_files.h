// Real files for whole-program and host tests: what a folder holds, a
// file's bytes, device nodes, FIFOs and sockets made in a folder of the
// test's own, and runs under strace.
#pragma once

#include <filesystem>
#include <future>
#include <string>
#include <vector>

#include "tests/support/process.h"

namespace pc::testing {

// The names in a folder, sorted.
std::vector<std::string> names_in(const std::filesystem::path& folder);

// A file's bytes; empty when it cannot be read.
std::string file_text(const std::filesystem::path& path);

// A node a test makes at a path in a folder of its own, never a system
// one: a null device (1,3), which takes everything and shows nothing, or a
// FIFO or a listening socket with a reader that keeps what arrives until
// the writer closes it.
class TestNode {
 public:
  enum class Kind : uint8_t { null_device, fifo, socket };
  TestNode(Kind kind, const std::filesystem::path& path);
  // A reader still waiting for a writer is let go of.
  ~TestNode();
  TestNode(const TestNode&) = delete;
  TestNode& operator=(const TestNode&) = delete;
  // Whether the node could be made: a device node needs CAP_MKNOD.
  bool made() const { return made_; }
  // What arrived, once the writer has closed; empty for the null device.
  std::string received();

 private:
  Kind kind_;
  std::filesystem::path path_;
  bool made_ = false;
  std::future<std::string> received_;
};

// A run under strace -qq, tracing the calls named (strace's trace= list),
// with each injection given as its -e: how it ended and its calls, one a
// line, in order.
struct TracedRun {
  ProcessResult result;
  std::vector<std::string> calls;
};
TracedRun run_traced(const std::vector<std::string>& argv, const std::string& traced_calls,
                     const std::vector<std::string>& injections, ProcessOptions options);

// The number among the calls of its kind (from 1) of the first that holds
// the text; 0 when none does.
int call_number(const std::vector<std::string>& calls, const std::string& call, const std::string& text);

// The numbers among the calls named call (write, pwrite64) of those to the
// new file for name: after the openat that made it (unnamed, or under a
// temporary name ".name."), to the descriptor it returned, until its close
// (the calls traced must hold close).
std::vector<int> writes_to_new_file(const std::vector<std::string>& calls, const std::string& name,
                                    const std::string& call);

}  // namespace pc::testing
