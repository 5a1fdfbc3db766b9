#include "host/commands/run.h"

#include <unistd.h>

#include <csignal>
#include <cstdlib>
#include <exception>
#include <string>
#include <vector>

#include "host/files/posix_files.h"
#include "pc/machine.h"

namespace host {

void report_failure(const char* program_name, std::string_view message) {
  std::string_view name = program_name;
  if (const auto slash = name.rfind('/'); slash != std::string_view::npos) name.remove_prefix(slash + 1);
  const std::string line = std::string(name) + ": " + std::string(message) + "\n";
  FdFile standard_error(STDERR_FILENO, FdFile::Ownership::borrowed);
  standard_error.write(std::span(reinterpret_cast<const uint8_t*>(line.data()), line.size()));
}

int run_main(const pc::Program& program, int argc, char** argv, pc::HostFileSystem& files, pc::Display& display,
             pc::Keyboard& keyboard) {
  // A reader that goes away takes nothing more (FdFile); it does not end the
  // program.
  std::signal(SIGPIPE, SIG_IGN);
  pc::MachineConfig config;
  if (const char* memory_kb = std::getenv("PC_MEMORY_KB"); memory_kb != nullptr && *memory_kb != '\0') {
    std::string message;
    const auto parsed = pc::parse_memory_kb(memory_kb, message);
    if (!parsed) {
      report_failure(argv[0], message);
      return pc_failure_exit_code;
    }
    config.memory_kb = *parsed;
  }

  FdFile standard_input(STDIN_FILENO, FdFile::Ownership::borrowed);
  FdFile standard_output(STDOUT_FILENO, FdFile::Ownership::borrowed);
  FdFile standard_error(STDERR_FILENO, FdFile::Ownership::borrowed);
  pc::Machine machine(config, {files, standard_input, standard_output, standard_error, display, keyboard});

  const std::vector<std::string> words(argv + 1, argv + argc);
  try {
    const pc::RunResult result = pc::run_program(machine, program, words);
    if (!result.message.empty()) {
      report_failure(argv[0], result.message);
      return pc_failure_exit_code;
    }
    return result.exit_code;
  } catch (const std::exception& failure) {
    report_failure(argv[0], failure.what());
    return pc_failure_exit_code;
  }
}

}  // namespace host
