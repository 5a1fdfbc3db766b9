/*
 * Binds Unix stream sockets that take connections and stay silent, and finds X display numbers for
 * them. address_of turns a path or an abstract name into a sockaddr_un, and bound puts a new
 * socket on it. free_x_display only probes a number and closes its socket again, so another
 * process can take the number before SilentXServer binds it; that constructor therefore tries
 * until a bind holds.
 */
#include "tests/support/sockets.h"

#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <system_error>

namespace pc::testing {

namespace {

sockaddr_un address_of(const std::string& address, socklen_t& length) {
  sockaddr_un un{};
  un.sun_family = AF_UNIX;
  if (address.size() >= sizeof un.sun_path) throw std::invalid_argument("socket address too long: " + address);
  std::memcpy(un.sun_path, address.data(), address.size());
  // The length takes in the closing NUL of a path, but not of an abstract name, where a further
  // zero byte would be part of the name. "/tmp/a" gives 2 + 6 + 1 = 9 on Linux.
  length = socklen_t(offsetof(sockaddr_un, sun_path) + address.size() + (address[0] == '\0' ? 0 : 1));
  return un;
}

// A bound socket, or -1 when the address is taken.
int bound(const std::string& address) {
  const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) throw std::system_error(errno, std::generic_category(), "socket");
  socklen_t length = 0;
  const sockaddr_un un = address_of(address, length);
  if (::bind(fd, reinterpret_cast<const sockaddr*>(&un), length) != 0) {
    ::close(fd);
    return -1;
  }
  return fd;
}

}  // namespace

SilentSocket::SilentSocket(std::string address) : address_(std::move(address)) {
  fd_ = bound(address_);
  if (fd_ < 0 || ::listen(fd_, 64) != 0) throw std::system_error(errno, std::generic_category(), "bind or listen");
}

SilentSocket::~SilentSocket() {
  ::close(fd_);
  // Closing leaves a path's socket file behind; an abstract name goes with its socket.
  if (address_[0] != '\0') ::unlink(address_.c_str());
}

namespace {

std::string x_socket_address(int display) {
  return std::string(1, '\0') + "/tmp/.X11-unix/X" + std::to_string(display);
}

}  // namespace

int free_x_display() {
  for (int display = 700 + ::getpid() % 5000;; ++display) {
    const std::string number = std::to_string(display);
    if (std::filesystem::exists("/tmp/.X11-unix/X" + number) || std::filesystem::exists("/tmp/.X" + number + "-lock")) {
      continue;
    }
    const int fd = bound(x_socket_address(display));
    if (fd < 0) continue;
    ::close(fd);
    return display;
  }
}

SilentXServer::SilentXServer() {
  while (!socket_) {
    display_ = free_x_display();
    try {
      socket_.emplace(x_socket_address(display_));
    } catch (const std::system_error&) {
      // taken meanwhile by another test: the next one
    }
  }
}

}  // namespace pc::testing
