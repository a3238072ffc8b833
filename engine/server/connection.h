#pragma once
// The record of one handed-over connection: its socket, its peer, its
// outgoing queue and, through the registry of logged-in connections
// (engine/server/connections.h), its user. Everything the server does to a
// connection goes through this record, never through the socket's number:
// once the socket is closed, Linux gives that number to the next
// connection at once. The connection's own thread holds the record from the
// hand-over until free_connection has run.
//
// A connection that has not been handed over yet has no record: the login
// admission (engine/server/login_admission.h) keeps its own table of those,
// by socket, and free_connection leaves it before the socket is closed.
#include <netinet/in.h>

#include <cstdint>

#include "engine/server/outgoing_queue.h"

struct connection {
    int32_t socket = -1;
    sockaddr_in peer_address{};
    outgoing_handle queue;  // open_outgoing's; null when no writer could be started
};

// The one end of a connection, with data_lock held: it leaves the login
// admission, its registry entries go, the client is told when asked
// (msg_connection_closing after whatever was queued before it; a client
// that closed its end is dropped at once), and the socket is handed to its
// writer to close (closed here when it has none). Nothing reaches the
// connection afterwards.
void free_connection(connection& c, bool tell_client);
