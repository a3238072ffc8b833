/*
 * Turns each framed server message into boxes and window steps. process_server_message reads one
 * message, picks a handler by its code, and each handler parses its payload with the wire parsers
 * before acting, posting window changes through run_on_window_thread while boxes are shown from
 * the client thread. A login refusal maps its reason to a text and a box kind, then ends the
 * program. A problems list is rebuilt only when it differs from the held one or a refresh is
 * pending; the pending flag is cleared after a rebuild and set again when the server reopens.
 */
#include "client/dispatch.h"

#include <cstdint>
#include <string>

#include "client/client_boxes.h"
#include "client/client_session.h"
#include "client/problems_list.h"
#include "client/progress.h"
#include "client/save_description.h"
#include "client/window_steps.h"
#include "client/window_thread.h"
#include "wire/framing.h"
#include "wire/messages.h"

namespace {

// Each of these is both the box text and the reason handed to disable_controls.
constexpr const char* contest_over = "Contest is over.";
constexpr const char* server_closed = "Server was taken down for maintenance.";
// The server ends the connection after this message; it shows no box.
constexpr const char* connection_closing = "The server is closing the connection.";

using payload_bytes = std::vector<uint8_t>;

// information picks information_box over warning_box for the refusal.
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
    // Any code not listed, including the -1 that take_login_refusal uses when the reason cannot be
    // parsed, lands here.
    default: return {"Login faild:\nServer returned unknown result code.", false};
    }
}

void take_login_refusal(const payload_bytes& payload) {
    // The progress window is hidden before the refusal box appears.
    run_on_window_thread(hide_progress);
    int32_t reason = -1;
    // A refusal without its reason is a reason the client does not know.
    if (!wire::parse_login_refused(payload.data(), payload.size(), reason)) reason = -1;
    refusal_box box = refusal_for(reason);
    if (box.information)
        information_box(box.text, box_caption);
    else
        warning_box(box.text, box_caption);
    // Every refusal ends the program, whatever kind of box it showed.
    run_on_window_thread(terminate_application);
}

void take_text(const payload_bytes& payload) {
    std::string text;
    if (!wire::parse_text_message(payload.data(), payload.size(), text)) return;
    // The parsed text is moved into the step, which then owns it.
    run_on_window_thread([text = std::move(text)] { show_report(text); });
}

void take_description_file(const payload_bytes& payload) {
    wire::description_file description;
    if (!wire::parse_description_file(payload.data(), payload.size(), description)) return;
    run_on_window_thread([description = std::move(description)] { save_description(description); });
}

void take_description_error(const payload_bytes& payload) {
    std::string text;
    // An error whose text fails to parse shows nothing.
    if (wire::parse_description_error(payload.data(), payload.size(), text)) warning_box(text.c_str(), box_caption);
}

void take_problems_list(client_session& current, const payload_bytes& payload) {
    std::vector<wire::problem_entry> records;
    if (!wire::parse_problems_list(payload.data(), payload.size(), records)) return;
    // Example: with ids 1 and 2 held unsolved and the same records received with no refresh
    // pending, the function returns here; if problem 2 had turned solved, the list would be
    // rebuilt.
    if (!problems_list_changed(records) && !current.problems_refresh_pending) return;
    // While a progress window is up, the list's arrival closes it; clearing f_progress makes later
    // lists skip this step.
    if (f_progress) {
        run_on_window_thread(close_progress);
        f_progress = nullptr;
    }
    run_on_window_thread([records = std::move(records)] { rebuild_problems_list(records); });
    // Cleared only after a rebuild has been posted, so a list that fails to parse leaves the
    // refresh pending.
    current.problems_refresh_pending = false;
}

void take_ranking(const payload_bytes& payload) {
    wire::ranking_table table;
    // No columns: the grid's width rule would have nothing to divide among.
    if (!wire::parse_ranking(payload.data(), payload.size(), table) || table.columns <= 0) return;
    run_on_window_thread([table = std::move(table)] { show_ranking_page(table); });
}

}  // namespace

// Walks the linked list and the records side by side and stops at the first mismatch; if either
// side has items left over, the counts differ. Example: held ids 1, 2, 3 against records 1, 2
// leaves node 3, so the result is true.
bool problems_list_changed(const std::vector<wire::problem_entry>& records) {
    const problem_node* node = problems_list;
    auto record = records.begin();
    for (; node && record != records.end(); node = node->next, ++record)
        if (record->index != node->id || record->solved != node->solved) return true;
    return node != nullptr || record != records.end();
}

bool process_server_message(client_session& current) {
    payload_bytes payload;
    bool closed = false;
    // A failed read returns false, and the caller shows its failure box.
    if (!wire::read_socket(current.connection, payload, closed)) return false;
    if (closed) {
        information_box("Server went down.", box_caption);
        run_on_window_thread(terminate_application);
        // Parking keeps the switch below from acting on the payload of a closed connection.
        park_calling_thread();
    }
    switch (wire::message_code(payload)) {
    case wire::msg_login_accepted: run_on_window_thread(show_logged_in); break;
    case wire::msg_login_refused: take_login_refusal(payload); break;
    case wire::msg_text: take_text(payload); break;
    case wire::msg_password_changed: plain_box("Your password has been successfully changed.", box_caption); break;
    case wire::msg_password_wrong: warning_box("Failed to change your password.", box_caption); break;
    case wire::msg_description_file: take_description_file(payload); break;
    case wire::msg_description_error: take_description_error(payload); break;
    case wire::msg_problems_list: take_problems_list(current, payload); break;
    case wire::msg_ranking: take_ranking(payload); break;
    case wire::msg_hide_ranking: run_on_window_thread(hide_ranking_page); break;
    // The boxes do not hold the main window: the controls are disabled
    // first, so that nothing is sent while a box is up. A submission made
    // after the closing would reach the server after it has forgotten the
    // user, and be lost.
    case wire::msg_contest_over:
        run_on_window_thread([] { disable_controls(contest_over); });
        information_box(contest_over, box_caption);
        break;
    case wire::msg_server_closed:
        run_on_window_thread([] { disable_controls(server_closed); });
        information_box(server_closed, box_caption);
        break;
    case wire::msg_server_opened:
        information_box("Server is now available.", box_caption);
        // Set before the resume step, so the next problems list is rebuilt even if it is
        // unchanged.
        current.problems_refresh_pending = true;
        run_on_window_thread(resume_after_maintenance);
        break;
    case wire::msg_connection_closing: run_on_window_thread([] { disable_controls(connection_closing); }); break;
    default:
        // 258, 268 and every code outside the table, short payloads included.
        break;
    }
    // True for every code, handled or ignored, including payloads a handler failed to parse.
    return true;
}
