#pragma once
// The server's IPv4 address from what the contestant typed: a dotted address
// is taken as it is, anything else is looked up as a host name, and an empty
// text as this machine's own name.
#include <netinet/in.h>

// Fills the address (port 60000 included); false when the text names no host.
bool resolve_server_address(const char* server, sockaddr_in& address);

inline constexpr uint16_t server_port = 60000;
