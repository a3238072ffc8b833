#pragma once
// The maintenance switch: while the server is closed, requests that were read
// are held unserved, logins are refused and the update threads skip their
// passes. The console's window thread closes and opens it.

// Holds new requests, waits (without data_lock) until no request is in
// service, then tells every logged-in connection msg_server_closed and
// forgets which user each connection belongs to.
void close_server();
// Opens again, tells every logged-in connection msg_server_opened and wakes
// both update threads.
void open_server();
bool is_server_closed();
// Returns once the server is open (500 ms polls).
void wait_for_open_server();

// For a connection thread that has read a request: waits until the server is
// open and counts the request busy. The last test of the open state and the
// counting happen in one hold of data_lock, so close_server's wait covers
// every request that got past this point.
void wait_for_open_server_and_count_busy();
