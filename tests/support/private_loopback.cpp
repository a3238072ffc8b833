#include "tests/support/private_loopback.h"

#include <arpa/inet.h>
#include <net/if.h>
#include <sched.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstring>

namespace test_support {

bool enter_private_loopback() {
    // Without the privilege to make a namespace this fails, and false comes back before any socket
    // is made.
    if (unshare(CLONE_NEWNET) != 0) return false;
    int s = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    ifreq request{};
    std::strcpy(request.ifr_name, "lo");
    // The flags are read first, so that adding IFF_UP keeps the others; a failed socket or read
    // skips the set.
    bool up = s >= 0 && ioctl(s, SIOCGIFFLAGS, &request) == 0;
    request.ifr_flags = static_cast<short>(request.ifr_flags | IFF_UP);
    up = up && ioctl(s, SIOCSIFFLAGS, &request) == 0;
    if (s >= 0) close(s);
    return up;
}

int listen_on_loopback(int backlog, sockaddr_in& address) {
    int listening = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    address = sockaddr_in{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    // The port is left 0 in address so that bind picks a free one; getsockname then writes that
    // port back into address.
    socklen_t size = sizeof address;
    if (listening < 0 || bind(listening, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
        listen(listening, backlog) != 0 || getsockname(listening, reinterpret_cast<sockaddr*>(&address), &size) != 0) {
        if (listening >= 0) close(listening);
        return -1;
    }
    return listening;
}

}  // namespace test_support
