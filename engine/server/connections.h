#pragma once
// The registry of logged-in connections, and the writes that the server
// makes to a connection. Every registry operation runs with data_lock held
// by its caller. An entry names its connection by the connection's record
// (engine/server/connection.h), which free_connection takes out of the
// registry before the record goes.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "engine/server/connection.h"
#include "engine/server/outgoing_queue.h"

struct online_user {
    int32_t user_index;  // -1 from a maintenance closing until the relogin
    connection* link;    // the connection: its socket and its peer as accepted
    char* host_name;     // heap copies owned by the entry
    char* login_name;    // the name the connection's login was accepted for
};

// Exactly online_users_count entries in the order of registration.
extern online_user* online_users;
extern int32_t online_users_count;

void register_user(int32_t user_index, connection& c, const char* host_name, const char* login_name);
// Sets the user of every entry of this connection.
void rebind_online_user(int32_t user_index, const connection& c);
// Removes every entry of this connection.
void unregister_user(const connection& c);
// Every entry loses its user (-1) and keeps its socket and login name.
void forget_online_users();
// How many times forget_online_users ran; read without data_lock, so that a
// connection can tell, as soon as it has read a request, whether its user
// was forgotten since it last looked.
uint64_t forgotten_count();
// The user that the connection's first entry was accepted for, found by its
// login name as a relogin finds it (-1 when that name no longer names a
// user who may log in, or the connection has no entry).
int32_t find_user_of_login(const connection& c);
// Some entry with a user belongs to a user of exactly this name.
bool is_logged_in(const char* name);
// The user of the first entry of this connection, or -1.
int32_t find_online_user(const connection& c);
// The connection of the first entry of this user, or null.
connection* find_user_connection(int32_t user_index);
// True when this connection has an entry accepted for exactly this login name.
bool has_login_name(const connection& c, const char* login_name);
// The code alone to every entry's connection, entries without a user included.
// The client's windows change with either maintenance message, so each
// entry's next table goes out afresh.
void broadcast_message(uint32_t code);

// The user's name for trace lines: "unknown" for -1 or any index that names
// no user, so that a stale index never reads outside the users list.
const char* user_name_or_unknown(int32_t user_index);

// One packet to a connection, queued behind what the connection was sent
// before (engine/server/outgoing_queue.h): the call never waits for the
// client. False when the connection takes no more packets (it was cut off
// for not reading, or is being closed).
bool send_to_connection(const connection& c, shared_payload payload);
bool send_to_connection(const connection& c, std::vector<uint8_t> payload);
bool send_to_connection(const connection& c, const void* payload, size_t length);
bool send_code_to_connection(const connection& c, uint32_t code);
// A ranking table: not queued again while the client still shows the same
// shared copy (engine/server/outgoing_queue.h, queue_table).
bool send_table_to_connection(const connection& c, shared_payload table);
