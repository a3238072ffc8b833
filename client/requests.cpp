#include "client/requests.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "client/busy_work.h"
#include "client/client_boxes.h"
#include "client/client_session.h"
#include "client/host_name.h"
#include "client/problems_list.h"
#include "client/source_extension.h"
#include "client/window_thread.h"
#include "platform/core/descriptor_guard.h"
#include "wire/framing.h"
#include "wire/requests.h"

namespace {

// A builder gives an empty payload when a size does not fit its field.
bool send_payload(int connection, const std::vector<uint8_t>& payload) {
    return !payload.empty() && wire::write_socket(connection, payload, &session.write_guard);
}

enum class source_outcome { read, sent, not_sent, not_opened, not_read };

// The whole source file, or not_read when it cannot be read completely or
// is too large for the request's 32-bit size field. Only a regular file is
// read: a named pipe would hold the client until something writes to it,
// and a device may never end. The file is opened without waiting for a
// pipe's writer, and its kind is taken from what was opened.
source_outcome read_source(const char* path, std::vector<uint8_t>& source) {
    platform::descriptor_guard file(::open(path, O_RDONLY | O_NONBLOCK | O_CLOEXEC));
    if (file.fd < 0) return source_outcome::not_opened;
    struct stat status {};
    if (::fstat(file.fd, &status) != 0 || !S_ISREG(status.st_mode) || status.st_size > INT32_MAX)
        return source_outcome::not_read;
    source.resize(static_cast<size_t>(status.st_size));
    size_t got = 0;
    while (got < source.size()) {
        ssize_t count = ::read(file.fd, source.data() + got, source.size() - got);
        if (count < 0 && errno == EINTR) continue;
        // A file that gives fewer bytes than its size is not sent with a
        // stale tail.
        if (count <= 0) return source_outcome::not_read;
        got += static_cast<size_t>(count);
    }
    return source_outcome::read;
}

// Reads the source and sends it; runs beside the window thread.
source_outcome send_source(int connection, const std::string& path, int32_t id, const std::string& extension) {
    std::vector<uint8_t> payload;
    {
        std::vector<uint8_t> source;
        source_outcome read = read_source(path.c_str(), source);
        if (read != source_outcome::read) return read;
        payload = wire::build_submit_request(id, extension, source);
    }
    if (payload.empty()) return source_outcome::not_read;
    return wire::write_socket(connection, payload, &session.write_guard) ? source_outcome::sent
                                                                         : source_outcome::not_sent;
}

}  // namespace

bool send_login_request(int connection) {
    char* host_name = nullptr;
    int host_length = 0;
    if (!get_host_name(&host_name, &host_length)) {
        warning_box("Failed to retreive the host name.", box_caption);
        return false;
    }
    std::vector<uint8_t> payload = wire::build_login_request(
        session.login, session.password, std::string_view(host_name, static_cast<size_t>(host_length)));
    std::free(host_name);
    bool sent = send_payload(connection, payload);
    if (!sent) warning_box("Failed to send the login request.", box_caption);
    return sent;
}

bool send_relogin_request(int connection) {
    bool sent = send_payload(connection, wire::build_relogin_request(session.login));
    if (!sent) warning_box("Failed to send the login request.", box_caption);
    return sent;
}

const char* const extension_box =
    "The name of the solution's source file must end in an extension of Latin letters and digits, "
    "such as .cpp, .c, .pas or .dpr.";

bool submit_solution(int connection, const char* path, int position) {
    int32_t id = get_problem_id(position);
    if (id == -1) {
        warning_box(
            "The list of problems has changed unexpectedly.\n"
            "Please reselect the problem that You are trying to submit.",
            box_caption);
        return false;
    }
    // The server refuses any extension but ASCII letters and digits; such a
    // file is not sent at all, and the contestant is told what would do.
    std::string extension;
    if (!source_extension(path, extension)) {
        warning_box(extension_box, box_caption);
        return false;
    }
    // A large source takes seconds to read and send: the windows go on
    // meanwhile, but the server's answers wait for the caller's next turn.
    auto outcome = std::make_shared<source_outcome>(source_outcome::not_sent);
    {
        held_steps answers_wait;
        if (!run_while_busy([outcome, connection, file = std::string(path), id, extension] {
                *outcome = send_source(connection, file, id, extension);
            }))
            return false;
    }
    if (*outcome == source_outcome::not_opened)
        warning_box("Failed to open the solution's source file.\n", box_caption);
    if (*outcome == source_outcome::not_read) warning_box("Failed to read the solution's source file.\n", box_caption);
    return *outcome == source_outcome::sent;
}

long get_file_size(FILE* file) {
    if (std::fseek(file, 0, SEEK_END) != 0) return -1;
    long size = std::ftell(file);
    if (std::fseek(file, 0, SEEK_SET) != 0) return -1;
    return size;
}

bool request_problem_descriptions(int connection, int position) {
    return send_payload(connection, wire::build_description_request(get_problem_id(position)));
}

bool send_chpass_request(int connection, const char* current_password, const char* new_password) {
    return send_payload(connection, wire::build_password_change_request(current_password, new_password));
}
