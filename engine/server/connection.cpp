/*
 * Tears a connection down in a fixed order: its admission and registry entries go first, then the
 * socket is closed directly or handed to its writer's queue.
 */
#include "engine/server/connection.h"

#include <unistd.h>

#include "engine/server/connections.h"
#include "engine/server/login_admission.h"
#include "wire/message_codes.h"

void free_connection(connection& c, bool tell_client) {
    leave_admission(c.socket);
    unregister_user(c);
    if (!c.queue) {
        close(c.socket);
        return;
    }
    if (tell_client) (void)send_code_to_connection(c, wire::msg_connection_closing);
    close_outgoing(c.queue, tell_client);
}
