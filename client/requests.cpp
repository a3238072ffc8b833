#include "client/requests.h"

#include <cstdint>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "client/client_boxes.h"
#include "client/host_name.h"
#include "client/login.h"
#include "client/problems_list.h"
#include "client/source_extension.h"
#include "wire/framing.h"
#include "wire/requests.h"

namespace {

constexpr const char* caption = "Progamming Contest";

// A builder gives an empty payload when a size does not fit its field.
bool send_payload(int connection, const std::vector<uint8_t>& payload) {
    return !payload.empty() && wire::write_socket(connection, payload);
}

struct file_closer {
    void operator()(FILE* file) const { std::fclose(file); }
};

// The whole source file, or false when it cannot be read completely or is
// too large for the request's 32-bit size field.
bool read_source(FILE* file, std::vector<uint8_t>& source) {
    long size = get_file_size(file);
    if (size < 0 || size > INT32_MAX) return false;
    source.resize(static_cast<size_t>(size));
    return std::fread(source.data(), 1, source.size(), file) == source.size();
}

}  // namespace

bool send_login_request(int connection) {
    char* host_name = nullptr;
    int host_length = 0;
    if (!get_host_name(&host_name, &host_length)) {
        warning_box("Failed to retreive the host name.", caption);
        return false;
    }
    std::vector<uint8_t> payload = wire::build_login_request(
        entered_login, entered_password, std::string_view(host_name, static_cast<size_t>(host_length)));
    std::free(host_name);
    bool sent = send_payload(connection, payload);
    if (!sent) warning_box("Failed to send the login request.", caption);
    return sent;
}

bool send_relogin_request(int connection) {
    bool sent = send_payload(connection, wire::build_relogin_request(entered_login));
    if (!sent) warning_box("Failed to send the login request.", caption);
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
            caption);
        return false;
    }
    // The server refuses any extension but ASCII letters and digits; such a
    // file is not sent at all, and the contestant is told what would do.
    std::string extension;
    if (!source_extension(path, extension)) {
        warning_box(extension_box, caption);
        return false;
    }
    std::unique_ptr<FILE, file_closer> file(std::fopen(path, "rb"));
    if (!file) {
        warning_box("Failed to open the solution's source file.\n", caption);
        return false;
    }
    std::vector<uint8_t> source;
    std::vector<uint8_t> payload;
    if (read_source(file.get(), source)) payload = wire::build_submit_request(id, extension, source);
    if (payload.empty()) {
        warning_box("Failed to read the solution's source file.\n", caption);
        return false;
    }
    file.reset();
    return wire::write_socket(connection, payload);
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
