#include "host/commands/run.h"

#include <unistd.h>

#include <algorithm>
#include <array>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <string>
#include <vector>

#include "host/files/kept_lookups.h"
#include "host/files/posix_files.h"
#include "pc/machine.h"

#if defined(__SANITIZE_ADDRESS__)
#define HOST_LEAK_CHECK 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define HOST_LEAK_CHECK 1
#endif
#endif

namespace host {

namespace {

// Standard output, held back while it is no terminal: a program writes its
// lines a piece at a time, and a file or a pipe then takes them in a few
// writes. On a terminal every write goes through at once. Anything else
// that may show (standard error, reading input or a key) writes what is
// held first, so the output keeps its order.
class HeldOutput final : public pc::HostFile {
 public:
  explicit HeldOutput(pc::HostFile& output) : output_(output), hold_(::isatty(STDOUT_FILENO) == 0) {}

  void flush() {
    if (held_ == 0) return;
    output_.write(std::span(buffer_).first(held_));
    held_ = 0;
  }
  pc::HostResult<std::size_t> write(std::span<const uint8_t> data) override {
    if (!hold_) return output_.write(data);
    if (data.size() > buffer_.size() - held_) flush();
    if (data.size() > buffer_.size()) return output_.write(data);
    std::copy(data.begin(), data.end(), buffer_.begin() + static_cast<std::ptrdiff_t>(held_));
    held_ += data.size();
    return {data.size(), 0};
  }
  pc::HostResult<std::size_t> read(std::span<uint8_t> buffer) override {
    flush();
    return output_.read(buffer);
  }
  pc::HostResult<uint64_t> seek(int64_t offset, pc::SeekOrigin origin) override {
    flush();
    return output_.seek(offset, origin);
  }
  int close() override {
    flush();
    return output_.close();
  }

 private:
  pc::HostFile& output_;
  const bool hold_;
  std::size_t held_ = 0;
  std::array<uint8_t, 0x2000> buffer_;
};

// Standard input or error: what standard output holds goes first.
class AfterHeldOutput final : public pc::HostFile {
 public:
  AfterHeldOutput(pc::HostFile& file, HeldOutput& output) : file_(file), output_(output) {}

  pc::HostResult<std::size_t> read(std::span<uint8_t> buffer) override {
    output_.flush();
    return file_.read(buffer);
  }
  pc::HostResult<std::size_t> write(std::span<const uint8_t> data) override {
    output_.flush();
    return file_.write(data);
  }
  pc::HostResult<uint64_t> seek(int64_t offset, pc::SeekOrigin origin) override { return file_.seek(offset, origin); }
  int close() override { return file_.close(); }

 private:
  pc::HostFile& file_;
  HeldOutput& output_;
};

// A key is asked for once the person has seen what came before.
class KeysAfterHeldOutput final : public pc::Keyboard {
 public:
  KeysAfterHeldOutput(pc::Keyboard& keyboard, HeldOutput& output) : keyboard_(keyboard), output_(output) {}

  pc::KeyEvent read_key() override {
    output_.flush();
    return keyboard_.read_key();
  }

 private:
  pc::Keyboard& keyboard_;
  HeldOutput& output_;
};

// The running program's standard output, while it runs: a host message
// (report_failure) writes what it holds first.
HeldOutput* held_output = nullptr;

}  // namespace

void report_failure(const char* program_name, std::string_view message) {
  if (held_output != nullptr) held_output->flush();
  std::string_view name = program_name;
  if (const auto slash = name.rfind('/'); slash != std::string_view::npos) name.remove_prefix(slash + 1);
  const std::string line = std::string(name) + ": " + std::string(message) + "\n";
  FdFile standard_error(STDERR_FILENO, FdFile::Ownership::borrowed);
  standard_error.write(std::span(reinterpret_cast<const uint8_t*>(line.data()), line.size()));
}

void run_process(const pc::Program& program, int argc, char** argv, pc::HostFileSystem& files, pc::Display& display,
                 pc::Keyboard& keyboard, const std::function<int(int)>& finish) {
  // A reader that goes away takes nothing more (FdFile); it does not end the
  // program.
  std::signal(SIGPIPE, SIG_IGN);
  pc::MachineConfig config;
  if (const char* memory_kb = std::getenv("PC_MEMORY_KB"); memory_kb != nullptr && *memory_kb != '\0') {
    std::string message;
    const auto parsed = pc::parse_memory_kb(memory_kb, message);
    if (!parsed) {
      report_failure(argv[0], message);
      end_process(finish(pc_failure_exit_code));
    }
    config.memory_kb = *parsed;
  }

  FdFile input(STDIN_FILENO, FdFile::Ownership::borrowed);
  FdFile output(STDOUT_FILENO, FdFile::Ownership::borrowed);
  FdFile error(STDERR_FILENO, FdFile::Ownership::borrowed);
  HeldOutput standard_output(output);
  held_output = &standard_output;
  AfterHeldOutput standard_input(input, standard_output);
  AfterHeldOutput standard_error(error, standard_output);
  KeysAfterHeldOutput keys(keyboard, standard_output);
  KeptLookups lookups(files);
  pc::Machine machine(config, {lookups, standard_input, standard_output, standard_error, display, keys});

  const std::vector<std::string> words(argv + 1, argv + argc);
  int code = pc_failure_exit_code;
  std::string failure;
  try {
    const pc::RunResult result = pc::run_program(machine, program, words);
    if (result.message.empty()) code = result.exit_code;
    failure = result.message;
  } catch (const std::exception& caught) {
    failure = caught.what();
  }
  standard_output.flush();
  held_output = nullptr;
  if (!failure.empty()) report_failure(argv[0], failure);
  end_process(finish(code));
}

void end_process(int code) {
#ifdef HOST_LEAK_CHECK
  // Sanitizer builds end as usual, so that LeakSanitizer looks once the C
  // library has given back its own (the threads' destructors run first);
  // what the process leaves standing is still reachable from this stack.
  std::exit(code);
#else
  std::fflush(nullptr);
  ::_exit(code);
#endif
}

}  // namespace host
