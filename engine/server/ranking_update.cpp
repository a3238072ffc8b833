#include "engine/server/ranking_update.h"

#include <algorithm>
#include <memory>
#include <vector>

#include "engine/base/locks.h"
#include "engine/base/logs.h"
#include "engine/base/memory.h"
#include "engine/contest/model.h"
#include "engine/contest/options.h"
#include "engine/ranking/ranking_tables.h"
#include "engine/server/connections.h"
#include "engine/server/outgoing_queue.h"
#include "wire/message_codes.h"

namespace {

// The group whose members always see the ranking.
constexpr int32_t teachers_group = 0;

void ask_to_hide_rankings() {
    log_message("...Requesting all clients to close the ranking windows.\n");
    for (int32_t i = 0; i < users_count; ++i) {
        connection* link = find_user_connection(i);
        if (link && users[i].group_id != teachers_group) (void)send_close_ranking_request(*link);
    }
}

// The table each group was last sent, indexed by group id; read and written
// only by the pass, under data_lock. A table whose bytes did not change
// keeps its shared copy, by which a connection that still shows it is known.
std::vector<shared_payload>& last_tables() {
    static std::vector<shared_payload> tables;
    return tables;
}

shared_payload table_payload(int32_t group_id, const char* table, int32_t length) {
    std::vector<shared_payload>& tables = last_tables();
    if (tables.size() < static_cast<size_t>(groups_count)) tables.resize(static_cast<size_t>(groups_count));
    shared_payload& last = tables[static_cast<size_t>(group_id)];
    const auto* bytes = reinterpret_cast<const uint8_t*>(table);
    if (!last || last->size() != static_cast<size_t>(length) || !std::equal(last->begin(), last->end(), bytes))
        last = std::make_shared<const std::vector<uint8_t>>(bytes, bytes + length);
    return last;
}

// A write that fails is logged and passes on to the next user: the
// connection's own thread sees the broken connection and ends it. Every
// connection's queue holds the same one copy of the table.
void send_table_to_group(int32_t group_id, const char* table, int32_t length) {
    shared_payload payload = table_payload(group_id, table, length);
    for (int32_t i = 0; i < users_count; ++i) {
        if (users[i].group_id != group_id) continue;
        connection* link = find_user_connection(i);
        if (!link) continue;
        if (!send_table_to_connection(*link, payload))
            log_message("Ranking update: failed to write to socket %d (user '%s')\n", link->socket, users[i].name);
    }
}

}  // namespace

bool send_close_ranking_request(const connection& link) {
    forget_shown_table(link.queue);
    return send_code_to_connection(link, wire::msg_hide_ranking);
}

void ranking_update_pass() {
    deferred_wakes wakes;  // left after the lock
    data_lock_guard hold("ranking_update_thread");
    log_message("...Going to send the ranking updates to the clients.\n");
    // Read once, so that one pass never both hides a client's ranking and
    // sends it a table.
    const bool send_to_all = contest_options.send_rankings.load();
    if (!send_to_all) ask_to_hide_rankings();
    // Every group's table is built, removed groups and groups with nobody
    // logged in included.
    for (int32_t group_id = 0; group_id < groups_count; ++group_id) {
        char* table = nullptr;
        int32_t length = 0;
        make_rankings(group_id, true, table, length);
        if (send_to_all || group_id == teachers_group) send_table_to_group(group_id, table, length);
        release(table);
    }
}
