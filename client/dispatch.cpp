#include "client/dispatch.h"

#include <cstdint>
#include <vector>

#include "client/client_boxes.h"
#include "client/client_thread.h"
#include "client/progress.h"
#include "wire/framing.h"
#include "wire/messages.h"
#include "wire/replies.h"

// Handles the messages of connecting and logging in: acceptance, refusal,
// and the problems list that ends the waiting. Every other code is ignored.

namespace {

constexpr const char* caption = "Progamming Contest";

struct refusal_box {
    const char* text;
    bool information;
};

refusal_box refusal_for(int32_t reason) {
    switch (reason) {
    case 0:
        return {"Login failed:\nInvalid client version. Please download an updated version of client.", false};
    case 1:
        return {"Login failed:\nInvalid user name.", false};
    case 2:
        return {"Your user was removed during the maintenance operation.", false};
    case 3:
        return {"Login failed:\nInvalid password.", false};
    case 4:
        return {"Login failed:\nServer is  now down for maintenance.", true};
    case 5:
        return {"Login failed:\nContest has not started yet. Don't be so impatient.", true};
    case 6:
        return {"Login failed:\nContest is over.", true};
    case 7:
        return {"Login failed:\nYou have already logged in.", false};
    default:
        return {"Login faild:\nServer returned unknown result code.", false};
    }
}

void take_login_refusal(CClientThread* thread, const std::vector<uint8_t>& payload) {
    thread->Synchronize(&CClientThread::hide_progress);
    int32_t reason = -1;
    if (!wire::parse_login_refused(payload.data(), payload.size(), reason))
        reason = -1;
    refusal_box box = refusal_for(reason);
    if (box.information)
        information_box(box.text, caption);
    else
        warning_box(box.text, caption);
    thread->Synchronize(&CClientThread::terminate_application);
}

void take_problems_list(CClientThread* thread, const std::vector<uint8_t>& payload) {
    if (f_progress) {
        thread->Synchronize(&CClientThread::close_progress);
        f_progress = nullptr;
    }
    thread->problems_message = payload.data();
    thread->problems_message_length = static_cast<uint32_t>(payload.size());
    thread->Synchronize(&CClientThread::rebuild_problems_list);
    thread->problems_message = nullptr;
    thread->problems_message_length = 0;
    thread->problems_refresh_pending = false;
}

}  // namespace

bool process_server_message(CClientThread* thread) {
    std::vector<uint8_t> payload;
    bool closed = false;
    if (!wire::read_socket(thread->connection, payload, closed))
        return false;
    if (closed) {
        information_box("Server went down.", caption);
        thread->Synchronize(&CClientThread::terminate_application);
        thread->park();
    }
    switch (wire::message_code(payload)) {
    case wire::msg_login_accepted:
        thread->Synchronize(&CClientThread::show_logged_in);
        break;
    case wire::msg_login_refused:
        take_login_refusal(thread, payload);
        break;
    case wire::msg_problems_list:
        take_problems_list(thread, payload);
        break;
    default:
        break;
    }
    return true;
}
