#include "engine/submission.h"

#include "engine/connections.h"
#include "engine/logs.h"
#include "wire/replies.h"

// Submissions are not judged yet: each is answered with a refusal text and
// keeps the connection.
bool process_submit_request(int32_t socket, int32_t /*user_index*/, const uint8_t* /*payload*/, size_t /*length*/) {
    log_message("problem submittion request.\n");
    (void)send_to_connection(socket, wire::build_text_message("The server does not judge submissions yet.\n"));
    return true;
}
