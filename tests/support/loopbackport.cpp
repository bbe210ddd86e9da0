/*
 * Finds a free loopback port by binding a socket to port 0, for which the system picks a number,
 * and reading that number back. The socket is closed before returning, so the port is not
 * reserved.
 */
#include "tests/support/loopbackport.h"

#include <cerrno>
#include <cstring>
#include <stdexcept>
#include <string>

#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

namespace testsupport {

int unusedPort()
{
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) {
        throw std::runtime_error(std::string("socket failed: ") + std::strerror(errno));
    }
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = 0;
    socklen_t length = sizeof address;
    if (::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
        ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
        ::close(fd);
        throw std::runtime_error(std::string("Cannot find a free port: ") + std::strerror(errno));
    }
    ::close(fd);
    // getsockname() replaced the requested 0 with the assigned port, in network byte order.
    return ntohs(address.sin_port);
}

} // namespace testsupport
