/*
 * Builds an IPv4 socket address for the server: resolve_server_address fills family and port, then
 * tries a dotted address, this machine's own name for an empty text, and a name lookup otherwise.
 */
#include "client/server_address.h"

#include <arpa/inet.h>
#include <netdb.h>
#include <sys/socket.h>
#include <cstdlib>
#include <cstring>

#include "client/host_name.h"

namespace {

bool look_up_host(const char* name, in_addr& host) {
    addrinfo hints{};
    hints.ai_family = AF_INET;
    hints.ai_socktype = SOCK_STREAM;
    addrinfo* found = nullptr;
    // Only the first result is taken; the list is freed once its address is copied.
    if (getaddrinfo(name, nullptr, &hints, &found) != 0 || !found) return false;
    host = reinterpret_cast<const sockaddr_in*>(found->ai_addr)->sin_addr;
    freeaddrinfo(found);
    return true;
}

// An empty server name means this machine: its own host name is looked up.
bool look_up_this_machine(in_addr& host) {
    char* name = nullptr;
    int length = 0;
    if (!get_host_name(&name, &length)) return false;
    bool found = look_up_host(name, host);
    std::free(name);
    return found;
}

}  // namespace

bool resolve_server_address(const char* server, sockaddr_in& address) {
    std::memset(&address, 0, sizeof address);
    address.sin_family = AF_INET;
    address.sin_port = htons(server_port);
    // inet_aton gives non-zero for a valid address, so no lookup happens.
    if (inet_aton(server, &address.sin_addr) != 0) return true;
    if (server[0] == 0) return look_up_this_machine(address.sin_addr);
    return look_up_host(server, address.sin_addr);
}
