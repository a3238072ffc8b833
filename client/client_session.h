#pragma once
// What the client knows of its one connection to the server, shared by the
// client thread that reads it and the windows that write requests on it.

struct client_session {
    // The connection; written once by the client thread before anything is
    // sent, -1 until then.
    int connection = -1;
    // True when the next problems list must rebuild the list even if it
    // equals the one held. Client thread only.
    bool problems_refresh_pending = true;
};

// The program's one session; a new client thread starts it afresh.
extern client_session session;
