// A client socket to the viewer's server on loopback, for the server tests and the view
// benchmark, which speak HTTP to it byte by byte.
#pragma once

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include <cstdint>

namespace braxcso {
namespace test {

// A connection to 127.0.0.1:`port` whose reads give up after `waitSeconds` (0: never); -1 when
// refused. With `receiveBufferBytes`, its socket takes about that much at a time (the system's
// own size otherwise).
inline int connectToLoopback(int port, int waitSeconds, int receiveBufferBytes = 0) {
  const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  if (receiveBufferBytes > 0)
    ::setsockopt(fd, SOL_SOCKET, SO_RCVBUF, &receiveBufferBytes, sizeof receiveBufferBytes);
  if (waitSeconds > 0) {
    timeval wait{waitSeconds, 0};
    ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &wait, sizeof wait);
  }
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(static_cast<std::uint16_t>(port));
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
    ::close(fd);
    return -1;
  }
  return fd;
}

}  // namespace test
}  // namespace braxcso
