#pragma once
// One thread per accepted connection: it reads the client's requests one
// after another, holds them while the server is closed for maintenance,
// counts itself busy while it serves one, and ends the connection on a
// failed read, on the peer's close or on a request that fails.
#include <netinet/in.h>

#include <cstdint>

// What the listener hands to a new connection thread; the thread copies it
// and releases the block first.
struct server_thread_args {
    int32_t socket_handle;
    sockaddr_in peer_address;
};

// Starts the connection's thread; called by the listener's hand-over with
// data_lock held.
// False when no thread could be started: the caller closes the socket.
bool start_server_thread(int32_t socket, const sockaddr_in& peer_address);

// The thread body; args is a block from allocate, released here.
void server_thread(server_thread_args* args);
