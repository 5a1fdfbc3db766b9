// Window servers for the tests of choosing a display: one that is not there,
// and one that takes a connection and never answers.
#pragma once

#include <optional>
#include <string>

namespace pc::testing {

// A Unix socket that takes connections (the kernel queues them) and never
// answers. address is a path, or begins with '\0' for Linux's abstract
// names.
class SilentSocket {
 public:
  explicit SilentSocket(std::string address);
  ~SilentSocket();
  SilentSocket(const SilentSocket&) = delete;
  SilentSocket& operator=(const SilentSocket&) = delete;

 private:
  std::string address_;
  int fd_ = -1;
};

// An X display number that nothing on this machine holds (no socket, no
// lock file), from one far above those X servers take, different for each
// test process.
int free_x_display();

// A silent X server: the abstract socket an X server on a free display
// listens on, "\0/tmp/.X11-unix/XN".
class SilentXServer {
 public:
  SilentXServer();
  int display() const { return display_; }

 private:
  int display_ = -1;
  std::optional<SilentSocket> socket_;
};

}  // namespace pc::testing
