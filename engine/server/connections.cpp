#include "engine/server/connections.h"

#include <poll.h>
#include <sys/socket.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <mutex>

#include "engine/base/memory.h"
#include "engine/contest/model.h"
#include "engine/server/listener.h"
#include "wire/framing.h"
#include "wire/payload_codec.h"

online_user* online_users = nullptr;
int32_t online_users_count = 0;

namespace {

// The caller that the box for exhausted memory names: the one these texts
// have always been copied under.
const char copy_caller[] = "vsaprintf";

int32_t entries_size(int32_t count) {
    return static_cast<int32_t>(count * sizeof(online_user));
}

}  // namespace

void register_user(int32_t user_index, int32_t socket, const sockaddr_in& peer_address, const char* host_name,
                   const char* login_name) {
    online_users =
        static_cast<online_user*>(reallocate(online_users, entries_size(online_users_count + 1), "register_user"));
    online_users[online_users_count] = online_user{user_index, socket, peer_address, copy_text(host_name, copy_caller),
                                                   copy_text(login_name, copy_caller)};
    ++online_users_count;
}

void rebind_online_user(int32_t user_index, int32_t socket) {
    for (int32_t i = 0; i < online_users_count; ++i)
        if (online_users[i].socket_handle == socket) online_users[i].user_index = user_index;
}

void unregister_user(int32_t socket) {
    int32_t i = 0;
    while (i < online_users_count) {
        if (online_users[i].socket_handle != socket) {
            ++i;
            continue;
        }
        release(online_users[i].host_name);
        release(online_users[i].login_name);
        // The entry that moves into place i is looked at next.
        std::memmove(&online_users[i], &online_users[i + 1],
                     static_cast<size_t>(online_users_count - i - 1) * sizeof(online_user));
        --online_users_count;
        online_users =
            static_cast<online_user*>(reallocate(online_users, entries_size(online_users_count), "unregister_user"));
    }
}

void forget_online_users() {
    for (int32_t i = 0; i < online_users_count; ++i) online_users[i].user_index = -1;
}

bool is_logged_in(const char* name) {
    for (int32_t i = 0; i < online_users_count; ++i) {
        int32_t index = online_users[i].user_index;
        if (index < 0 || index >= users_count) continue;
        if (std::strcmp(users[index].name, name) == 0) return true;
    }
    return false;
}

int32_t find_online_user(int32_t socket) {
    for (int32_t i = 0; i < online_users_count; ++i)
        if (online_users[i].socket_handle == socket) return online_users[i].user_index;
    return -1;
}

int32_t find_user_socket(int32_t user_index) {
    for (int32_t i = 0; i < online_users_count; ++i)
        if (online_users[i].user_index == user_index) return online_users[i].socket_handle;
    return -1;
}

bool has_login_name(int32_t socket, const char* login_name) {
    for (int32_t i = 0; i < online_users_count; ++i)
        if (online_users[i].socket_handle == socket && std::strcmp(online_users[i].login_name, login_name) == 0)
            return true;
    return false;
}

void broadcast_message(uint32_t code) {
    for (int32_t i = 0; i < online_users_count; ++i) (void)send_code_to_connection(online_users[i].socket_handle, code);
}

const char* user_name_or_unknown(int32_t user_index) {
    if (user_index < 0 || user_index >= users_count) return "unknown";
    return users[user_index].name;
}

namespace {

// Hands every byte to the socket before the deadline. The socket's own send
// time-out bounds one send call only, and a call that moved a few bytes
// starts the next one with a fresh time-out: without a deadline for the
// whole packet, a client that reads a trickle could hold the writer, and
// data_lock with it, for ever.
bool send_before(int32_t socket, const uint8_t* bytes, size_t size, std::chrono::steady_clock::time_point deadline) {
    while (size > 0) {
        auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0) return false;
        pollfd entry{socket, POLLOUT, 0};
        int ready = poll(&entry, 1, static_cast<int>(left.count()));
        if (ready < 0 && errno == EINTR) continue;
        if (ready <= 0) return false;
        ssize_t sent = send(socket, bytes, size, MSG_NOSIGNAL | MSG_DONTWAIT);
        if (sent < 0) {
            if (errno == EINTR || errno == EAGAIN || errno == EWOULDBLOCK) continue;
            return false;
        }
        bytes += sent;
        size -= static_cast<size_t>(sent);
    }
    return true;
}

// One packet under the socket's write mutex, as wire::write_socket sends
// it, but within send_timeout_milliseconds as a whole.
bool write_packet(int32_t socket, const void* payload, size_t length) {
    if (length > UINT32_MAX) return false;
    std::vector<uint8_t> block(wire::header_size + length);
    wire::encode_header(static_cast<uint32_t>(length), block.data());
    if (length > 0) std::memcpy(block.data() + wire::header_size, payload, length);
    auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(send_timeout_milliseconds);
    std::shared_ptr<std::mutex> lock = wire::write_lock_for(socket);
    std::lock_guard<std::mutex> hold(*lock);
    return send_before(socket, block.data(), block.size(), deadline);
}

}  // namespace

bool send_to_connection(int32_t socket, const void* payload, size_t length) {
    if (write_packet(socket, payload, length)) return true;
    shutdown(socket, SHUT_RDWR);
    return false;
}

bool send_to_connection(int32_t socket, const std::vector<uint8_t>& payload) {
    return send_to_connection(socket, payload.data(), payload.size());
}

bool send_code_to_connection(int32_t socket, uint32_t code) {
    uint8_t payload[4];
    wire::store_u32(payload, code);
    return send_to_connection(socket, payload, sizeof payload);
}
