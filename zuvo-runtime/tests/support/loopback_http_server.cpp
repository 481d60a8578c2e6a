#include "support/loopback_http_server.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <stdexcept>

namespace zuvo::runtime::testing {
namespace {

const char* reason(int status) {
  switch (status) {
    case 200: return "OK";
    case 301: return "Moved Permanently";
    case 302: return "Found";
    case 404: return "Not Found";
    case 500: return "Internal Server Error";
    case 503: return "Service Unavailable";
    default: return "Status";
  }
}

bool send_all(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    const ssize_t n = ::send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL);
    if (n < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    bytes.remove_prefix(static_cast<std::size_t>(n));
  }
  return true;
}

}  // namespace

LoopbackHttpServer::LoopbackHttpServer() {
  if (::pipe(stop_pipe_) != 0) throw std::runtime_error("pipe");
  listener_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  address.sin_port = 0;
  if (listener_ < 0 || ::bind(listener_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
      ::listen(listener_, 8) != 0) {
    throw std::runtime_error("cannot listen on 127.0.0.1");
  }
  socklen_t length = sizeof address;
  ::getsockname(listener_, reinterpret_cast<sockaddr*>(&address), &length);
  port_ = ntohs(address.sin_port);
  thread_ = std::thread([this] { serve(); });
}

LoopbackHttpServer::~LoopbackHttpServer() {
  const char stop = 's';
  [[maybe_unused]] const ssize_t written = ::write(stop_pipe_[1], &stop, 1);
  thread_.join();
  ::close(listener_);
  ::close(stop_pipe_[0]);
  ::close(stop_pipe_[1]);
}

void LoopbackHttpServer::route(const std::string& path, Response response) {
  const std::lock_guard guard(lock_);
  routes_[path] = std::move(response);
}

std::string LoopbackHttpServer::url(std::string_view path) const {
  return "http://127.0.0.1:" + std::to_string(port_) + std::string(path);
}

std::vector<std::string> LoopbackHttpServer::requests() const {
  const std::lock_guard guard(lock_);
  return requests_;
}

bool LoopbackHttpServer::wait_or_stop(int connection, std::chrono::milliseconds time) {
  // The client has sent its whole request, so anything readable on the connection is its
  // end: a client that gave up frees the server for the next test request at once.
  pollfd fds[2] = {{stop_pipe_[0], POLLIN, 0}, {connection, POLLIN, 0}};
  return ::poll(fds, 2, static_cast<int>(time.count())) == 0;
}

void LoopbackHttpServer::serve() {
  for (;;) {
    pollfd fds[2] = {{listener_, POLLIN, 0}, {stop_pipe_[0], POLLIN, 0}};
    if (::poll(fds, 2, -1) < 0) {
      if (errno == EINTR) continue;
      return;
    }
    if ((fds[1].revents & POLLIN) != 0) return;
    const int connection = ::accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
    if (connection < 0) continue;
    answer(connection);
    ::close(connection);
  }
}

void LoopbackHttpServer::answer(int connection) {
  std::string head;
  char chunk[4096];
  while (head.find("\r\n\r\n") == std::string::npos) {
    pollfd fds[2] = {{connection, POLLIN, 0}, {stop_pipe_[0], POLLIN, 0}};
    // A client that is slow to send its request (a busy machine) is waited for; one that
    // went away makes the connection readable at once.
    if (::poll(fds, 2, 60'000) <= 0 || (fds[1].revents & POLLIN) != 0) return;
    const ssize_t n = ::recv(connection, chunk, sizeof chunk, 0);
    if (n <= 0) return;
    head.append(chunk, static_cast<std::size_t>(n));
  }
  head.resize(head.find("\r\n\r\n"));
  const auto path_start = head.find(' ') + 1;
  const std::string path = head.substr(path_start, head.find(' ', path_start) - path_start);

  Response response;
  response.status = 404;
  {
    const std::lock_guard guard(lock_);
    requests_.push_back(head);
    if (const auto found = routes_.find(path); found != routes_.end()) response = found->second;
  }
  if (!wait_or_stop(connection, response.delay)) return;

  std::string reply = "HTTP/1.1 " + std::to_string(response.status) + " " + reason(response.status) + "\r\n";
  if (response.send_length) reply += "Content-Length: " + std::to_string(response.body.size()) + "\r\n";
  for (const auto& [name, value] : response.headers) reply += name + ": " + value + "\r\n";
  reply += "Connection: close\r\n\r\n";
  if (!send_all(connection, reply)) return;

  std::string_view body = response.body;
  if (response.stall_after && *response.stall_after < body.size()) {
    if (!send_all(connection, body.substr(0, *response.stall_after))) return;
    body.remove_prefix(*response.stall_after);
    if (!wait_or_stop(connection, response.stall)) return;
  }
  send_all(connection, body);
  ::shutdown(connection, SHUT_WR);
}

}  // namespace zuvo::runtime::testing
