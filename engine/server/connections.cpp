/*
 * Keeps the registry of logged-in connections as one heap array that is resized by exactly one
 * entry on each register or removal, and looks entries up by linear scans matched by connection
 * address or user index. forget_online_users sets every entry's user to -1 and bumps an atomic
 * counter, and find_user_of_login later finds a user again by the stored login name. Every send
 * overload funnels into the connection's outgoing queue.
 */
#include "engine/server/connections.h"

#include <atomic>
#include <cstring>
#include <memory>

#include "engine/base/memory.h"
#include "engine/contest/model.h"
#include "wire/messages.h"

online_user* online_users = nullptr;
int32_t online_users_count = 0;

namespace {

// The caller that the box for exhausted memory names: the one these texts
// have always been copied under.
const char copy_caller[] = "vsaprintf";

// Byte size of an array of count entries: with 3 entries it is 3 * sizeof(online_user).
int32_t entries_size(int32_t count) {
    return static_cast<int32_t>(count * sizeof(online_user));
}

}  // namespace

void register_user(int32_t user_index, connection& c, const char* host_name, const char* login_name) {
    online_users =
        static_cast<online_user*>(reallocate(online_users, entries_size(online_users_count + 1), "register_user"));
    // Appended at the old count, so entries stay in registration order; each text is copied into
    // the entry.
    online_users[online_users_count] =
        online_user{user_index, &c, copy_text(host_name, copy_caller), copy_text(login_name, copy_caller)};
    ++online_users_count;
}

void rebind_online_user(int32_t user_index, const connection& c) {
    for (int32_t i = 0; i < online_users_count; ++i)
        if (online_users[i].link == &c) online_users[i].user_index = user_index;
}

void unregister_user(const connection& c) {
    int32_t i = 0;
    while (i < online_users_count) {
        if (online_users[i].link != &c) {
            ++i;
            continue;
        }
        release(online_users[i].host_name);
        release(online_users[i].login_name);
        // The entry that moves into place i is looked at next.
        std::memmove(&online_users[i], &online_users[i + 1],
                     static_cast<size_t>(online_users_count - i - 1) * sizeof(online_user));
        // The memmove length used the count before this decrement: removing index 0 of 3 moves the
        // 2 entries after it.
        --online_users_count;
        online_users =
            static_cast<online_user*>(reallocate(online_users, entries_size(online_users_count), "unregister_user"));
    }
}

namespace {

// Atomic because forgotten_count reads it without data_lock while forget_online_users writes it.
std::atomic<uint64_t> closings_forgotten{0};

}  // namespace

void forget_online_users() {
    for (int32_t i = 0; i < online_users_count; ++i) online_users[i].user_index = -1;
    ++closings_forgotten;
}

uint64_t forgotten_count() {
    return closings_forgotten.load();
}

int32_t find_user_of_login(const connection& c) {
    for (int32_t i = 0; i < online_users_count; ++i)
        if (online_users[i].link == &c) return find_user(online_users[i].login_name);
    return -1;
}

bool is_logged_in(const char* name) {
    for (int32_t i = 0; i < online_users_count; ++i) {
        int32_t index = online_users[i].user_index;
        // Skips entries forgotten to -1 and any index past users_count, so users is never read out
        // of range.
        if (index < 0 || index >= users_count) continue;
        if (std::strcmp(users[index].name, name) == 0) return true;
    }
    return false;
}

int32_t find_online_user(const connection& c) {
    for (int32_t i = 0; i < online_users_count; ++i)
        if (online_users[i].link == &c) return online_users[i].user_index;
    return -1;
}

connection* find_user_connection(int32_t user_index) {
    for (int32_t i = 0; i < online_users_count; ++i)
        if (online_users[i].user_index == user_index) return online_users[i].link;
    return nullptr;
}

bool has_login_name(const connection& c, const char* login_name) {
    for (int32_t i = 0; i < online_users_count; ++i)
        if (online_users[i].link == &c && std::strcmp(online_users[i].login_name, login_name) == 0) return true;
    return false;
}

void broadcast_message(uint32_t code) {
    // Built once and shared, so every connection queues the same bytes.
    auto payload = std::make_shared<const std::vector<uint8_t>>(wire::build_code_only(code));
    for (int32_t i = 0; i < online_users_count; ++i) {
        // Done before the code is queued to the same connection.
        forget_shown_table(online_users[i].link->queue);
        (void)send_to_connection(*online_users[i].link, payload);
    }
}

const char* user_name_or_unknown(int32_t user_index) {
    if (user_index < 0 || user_index >= users_count) return "unknown";
    return users[user_index].name;
}

bool send_to_connection(const connection& c, shared_payload payload) {
    return queue_packet(c.queue, std::move(payload));
}

bool send_to_connection(const connection& c, std::vector<uint8_t> payload) {
    return queue_packet(c.queue, std::make_shared<const std::vector<uint8_t>>(std::move(payload)));
}

bool send_to_connection(const connection& c, const void* payload, size_t length) {
    const auto* bytes = static_cast<const uint8_t*>(payload);
    // The bytes are copied into a vector, so the caller's buffer need not outlive the call.
    return send_to_connection(c, std::vector<uint8_t>(bytes, bytes + length));
}

bool send_code_to_connection(const connection& c, uint32_t code) {
    return send_to_connection(c, wire::build_code_only(code));
}

bool send_table_to_connection(const connection& c, shared_payload table) {
    // Goes through queue_table, not queue_packet, so a table the client already shows is not
    // queued again.
    return queue_table(c.queue, std::move(table));
}
