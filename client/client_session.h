#pragma once
// What the client knows of its one connection to the server, shared by the
// client thread that reads it and the windows that write requests on it.
#include <mutex>
#include <string>

struct client_session {
    // What the contestant typed into the login dialog (the system's 8-bit
    // texts), set as the dialog closes, before the client thread runs; the
    // login and relogin requests send the first two.
    std::string login;
    std::string password;
    std::string server;
    // The connection; written once by the client thread before anything is
    // sent, -1 until then.
    int connection = -1;
    // Held by every write to the connection, from the client thread and the
    // window thread alike, so that their packets never interleave
    // (wire::write_socket).
    std::mutex write_guard;
    // True when the next problems list must rebuild the list even if it
    // equals the one held. Client thread only.
    bool problems_refresh_pending = true;
};

// The program's one session. A new client thread starts its connection
// afresh; the login texts stay.
extern client_session session;
