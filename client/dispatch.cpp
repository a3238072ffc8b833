#include "client/dispatch.h"

#include <cstdint>
#include <string>

#include "client/client_boxes.h"
#include "client/client_thread.h"
#include "client/problems_list.h"
#include "client/progress.h"
#include "client/save_description.h"
#include "wire/framing.h"
#include "wire/messages.h"

namespace {

constexpr const char* caption = "Progamming Contest";

using payload_bytes = std::vector<uint8_t>;

struct refusal_box {
    const char* text;
    bool information;
};

refusal_box refusal_for(int32_t reason) {
    switch (reason) {
    case wire::refuse_bad_version:
        return {"Login failed:\nInvalid client version. Please download an updated version of client.", false};
    case wire::refuse_unknown_login: return {"Login failed:\nInvalid user name.", false};
    case wire::refuse_user_removed: return {"Your user was removed during the maintenance operation.", false};
    case wire::refuse_bad_password: return {"Login failed:\nInvalid password.", false};
    case wire::refuse_server_closed: return {"Login failed:\nServer is  now down for maintenance.", true};
    case wire::refuse_not_started: return {"Login failed:\nContest has not started yet. Don't be so impatient.", true};
    case wire::refuse_contest_over: return {"Login failed:\nContest is over.", true};
    case wire::refuse_already_logged_in: return {"Login failed:\nYou have already logged in.", false};
    default: return {"Login faild:\nServer returned unknown result code.", false};
    }
}

void take_login_refusal(CClientThread* thread, const payload_bytes& payload) {
    thread->Synchronize(&CClientThread::hide_progress);
    int32_t reason = -1;
    // A refusal without its reason is a reason the client does not know.
    if (!wire::parse_login_refused(payload.data(), payload.size(), reason)) reason = -1;
    refusal_box box = refusal_for(reason);
    if (box.information)
        information_box(box.text, caption);
    else
        warning_box(box.text, caption);
    thread->Synchronize(&CClientThread::terminate_application);
}

void take_text(CClientThread* thread, payload_bytes& payload) {
    std::string text;
    if (!wire::parse_text_message(payload.data(), payload.size(), text)) return;
    // The text and its zero lie inside the payload, right after the code.
    thread->report_text = reinterpret_cast<char*>(payload.data() + 4);
    thread->Synchronize(&CClientThread::show_report);
    thread->report_text = nullptr;
}

void take_description_file(CClientThread* thread, const payload_bytes& payload) {
    wire::description_file description;
    if (!wire::parse_description_file(payload.data(), payload.size(), description)) return;
    thread->Synchronize([&description] { save_description(description); });
}

void take_description_error(const payload_bytes& payload) {
    std::string text;
    if (wire::parse_description_error(payload.data(), payload.size(), text)) warning_box(text.c_str(), caption);
}

void take_problems_list(CClientThread* thread, const payload_bytes& payload) {
    std::vector<wire::problem_entry> records;
    if (!wire::parse_problems_list(payload.data(), payload.size(), records)) return;
    if (!problems_list_changed(records) && !thread->problems_refresh_pending) return;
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

void take_ranking(CClientThread* thread, const payload_bytes& payload) {
    wire::ranking_table table;
    // No columns: the grid's width rule would have nothing to divide among.
    if (!wire::parse_ranking(payload.data(), payload.size(), table) || table.columns <= 0) return;
    thread->ranking_message = payload.data();
    thread->ranking_message_length = payload.size();
    thread->Synchronize(&CClientThread::show_ranking_page);
    thread->ranking_message = nullptr;
    thread->ranking_message_length = 0;
}

}  // namespace

bool problems_list_changed(const std::vector<wire::problem_entry>& records) {
    const problem_node* node = problems_list;
    auto record = records.begin();
    for (; node && record != records.end(); node = node->next, ++record)
        if (record->index != node->id || record->solved != node->solved) return true;
    return node != nullptr || record != records.end();
}

bool process_server_message(CClientThread* thread) {
    payload_bytes payload;
    bool closed = false;
    if (!wire::read_socket(thread->connection, payload, closed)) return false;
    if (closed) {
        information_box("Server went down.", caption);
        thread->Synchronize(&CClientThread::terminate_application);
        thread->park();
    }
    switch (wire::message_code(payload)) {
    case wire::msg_login_accepted: thread->Synchronize(&CClientThread::show_logged_in); break;
    case wire::msg_login_refused: take_login_refusal(thread, payload); break;
    case wire::msg_text: take_text(thread, payload); break;
    case wire::msg_password_changed: plain_box("Your password has been successfully changed.", caption); break;
    case wire::msg_password_wrong: warning_box("Failed to change your password.", caption); break;
    case wire::msg_description_file: take_description_file(thread, payload); break;
    case wire::msg_description_error: take_description_error(payload); break;
    case wire::msg_problems_list: take_problems_list(thread, payload); break;
    case wire::msg_ranking: take_ranking(thread, payload); break;
    case wire::msg_hide_ranking: thread->Synchronize(&CClientThread::hide_ranking_page); break;
    case wire::msg_contest_over:
        information_box("Contest is over.", caption);
        thread->Synchronize(&CClientThread::disable_controls);
        break;
    case wire::msg_server_closed:
        // The box does not hold the main window: a submission made while it
        // is up would reach the server after it has forgotten the user, and
        // be lost.
        thread->Synchronize(&CClientThread::disable_controls);
        information_box("Server was taken down for maintenance.", caption);
        break;
    case wire::msg_server_opened:
        information_box("Server is now available.", caption);
        thread->problems_refresh_pending = true;
        thread->Synchronize(&CClientThread::resume_after_maintenance);
        break;
    case wire::msg_connection_closing: thread->Synchronize(&CClientThread::disable_controls); break;
    default:
        // 258, 268 and every code outside the table, short payloads included.
        break;
    }
    return true;
}
