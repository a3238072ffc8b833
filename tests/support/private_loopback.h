#pragma once
// Moves the calling process into a network namespace of its own with only
// loopback up, so that a test's listener is nobody else's and nobody else's
// reaches it. Every thread started afterwards is inside too. False when the
// system does not allow it (the test then skips).
#include <netinet/in.h>

namespace test_support {

bool enter_private_loopback();

// A socket listening on 127.0.0.1, on a port the system picks, with that
// backlog; address gets where it listens. -1 on failure.
int listen_on_loopback(int backlog, sockaddr_in& address);

}  // namespace test_support
