#include "tests/support/host_files.h"

#include <fcntl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <fstream>

namespace pc::testing {

std::vector<std::string> names_in(const std::filesystem::path& folder) {
  std::vector<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(folder)) names.push_back(entry.path().filename());
  std::ranges::sort(names);
  return names;
}

std::string file_text(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), {}};
}

namespace {

// A connection to a listening socket at path, or -1.
int connect_to(const std::filesystem::path& path) {
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  if (path.string().size() >= sizeof address.sun_path) return -1;
  std::strcpy(address.sun_path, path.c_str());
  const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd >= 0 && ::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
    ::close(fd);
    return -1;
  }
  return fd;
}

}  // namespace

TestNode::TestNode(Kind kind, const std::filesystem::path& path) : kind_(kind), path_(path) {
  switch (kind) {
    case Kind::null_device:
      made_ = ::mknod(path.c_str(), S_IFCHR | 0666, makedev(1, 3)) == 0;
      return;
    case Kind::fifo:
      made_ = ::mkfifo(path.c_str(), 0666) == 0;
      if (made_) {
        received_ =
            std::async(std::launch::async, [path] { return read_to_end(::open(path.c_str(), O_RDONLY | O_CLOEXEC)); });
      }
      return;
    case Kind::socket: {
      sockaddr_un address{};
      address.sun_family = AF_UNIX;
      if (path.string().size() >= sizeof address.sun_path) return;
      std::strcpy(address.sun_path, path.c_str());
      const int listening = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
      made_ = ::bind(listening, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0 &&
              ::listen(listening, 1) == 0;
      if (!made_) {
        ::close(listening);
        return;
      }
      received_ = std::async(std::launch::async, [listening] {
        const int accepted = ::accept4(listening, nullptr, nullptr, SOCK_CLOEXEC);
        ::close(listening);
        return read_to_end(accepted);
      });
      return;
    }
  }
}

TestNode::~TestNode() {
  if (!received_.valid() || received_.wait_for(std::chrono::seconds(0)) == std::future_status::ready) return;
  // Nothing wrote: a writer that comes and goes at once ends the read.
  const int writer = kind_ == Kind::fifo ? ::open(path_.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC) : connect_to(path_);
  if (writer >= 0) ::close(writer);
  received_.wait();
}

std::string TestNode::received() { return received_.valid() ? received_.get() : std::string(); }

TracedRun run_traced(const std::vector<std::string>& argv, const std::string& traced_calls,
                     const std::vector<std::string>& injections, ProcessOptions options) {
  const TempDir logs;
  std::vector<std::string> traced{
      "strace", "-qq", "-o", (logs.path() / "calls").string(), "-e", "trace=" + traced_calls};
  for (const auto& injection : injections) traced.insert(traced.end(), {"-e", injection});
  traced.insert(traced.end(), argv.begin(), argv.end());
  options.environment.push_back("ASAN_OPTIONS=detect_leaks=0");  // LeakSanitizer refuses to run under ptrace
  TracedRun run;
  run.result = run_process(traced, options);
  std::ifstream in(logs.path() / "calls");
  for (std::string line; std::getline(in, line);) run.calls.push_back(line);
  return run;
}

int call_number(const std::vector<std::string>& calls, const std::string& call, const std::string& text) {
  int number = 0;
  for (const auto& line : calls) {
    if (!line.starts_with(call + "(")) continue;
    ++number;
    if (line.find(text) != std::string::npos) return number;
  }
  return 0;
}

std::vector<int> writes_to_new_file(const std::vector<std::string>& calls, const std::string& name,
                                    const std::string& call) {
  std::vector<int> numbers;
  std::string descriptor;
  int write_number = 0;
  for (const auto& line : calls) {
    const bool makes_it =
        line.find("O_TMPFILE") != std::string::npos || line.find("." + name + ".") != std::string::npos;
    if (line.starts_with("openat(") && makes_it) descriptor = line.substr(line.rfind("= ") + 2);
    if (!descriptor.empty() && line.starts_with("close(" + descriptor + ")")) descriptor.clear();
    if (!line.starts_with(call + "(")) continue;
    ++write_number;
    if (!descriptor.empty() && line.starts_with(call + "(" + descriptor + ",")) numbers.push_back(write_number);
  }
  return numbers;
}

}  // namespace pc::testing
