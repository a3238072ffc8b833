#include "checker/sandbox.h"

#include "checker/child_spawn.h"
#include "checker/files.h"
#include "checker/launch_protocol.h"
#include "platform/core/process.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <string_view>

extern char** environ;

namespace {

// Where bwrap is looked for when PATH is unset.
constexpr char system_folders[] = "/usr/local/bin:/usr/bin:/bin";
constexpr char launcher_name[] = "check_launcher";
constexpr char launcher_inside[] = "/launcher";

// Beside /usr, the top folders that hold programs and libraries; on a merged
// /usr system they are links into it.
constexpr const char* top_system_folders[] = {"/bin", "/sbin", "/lib", "/lib32", "/lib64", "/libx32"};

void add(std::vector<std::string>& words, std::initializer_list<std::string_view> more) {
    for (std::string_view word : more) words.emplace_back(word);
}

void add_top_system_folders(std::vector<std::string>& words) {
    for (const char* folder : top_system_folders) {
        struct stat info;
        if (lstat(folder, &info) != 0) continue;
        if (S_ISLNK(info.st_mode)) {
            char target[4096];
            ssize_t length = readlink(folder, target, sizeof target - 1);
            if (length <= 0) continue;
            add(words, {"--symlink", std::string_view(target, static_cast<size_t>(length)), folder});
        } else if (S_ISDIR(info.st_mode)) {
            add(words, {"--ro-bind", folder, folder});
        }
    }
}

// Of /etc, what the dynamic loader and the compilers read: the loader's
// cache and configuration, the alternatives that /usr/bin/fpc and the like
// point through, and Free Pascal's configuration.
bool wanted_in_etc(std::string_view name) {
    return name == "ld.so.cache" || name == "ld.so.conf" || name == "ld.so.conf.d" || name == "alternatives" ||
           name.substr(0, 3) == "fpc";
}

void add_etc_files(std::vector<std::string>& words) {
    std::vector<std::string> names;
    if (DIR* etc = opendir("/etc")) {
        while (dirent* entry = readdir(etc))
            if (wanted_in_etc(entry->d_name)) names.emplace_back(entry->d_name);
        closedir(etc);
    }
    std::sort(names.begin(), names.end());
    for (const std::string& name : names) add(words, {"--ro-bind-try", "/etc/" + name, "/etc/" + name});
}

// The environment is not passed in: it may hold the server's secrets. Only
// the search path and the locale, which compilers' messages follow, and the
// run's own entries.
void add_environment(std::vector<std::string>& words, const std::vector<std::string>& own) {
    add(words, {"--clearenv", "--setenv", "PATH", system_folders});
    for (char** entry = environ; *entry; ++entry) {
        std::string_view text = *entry;
        size_t equals = text.find('=');
        if (equals == std::string_view::npos) continue;
        std::string_view name = text.substr(0, equals);
        if (name == "LANG" || name == "LANGUAGE" || name.substr(0, 3) == "LC_")
            add(words, {"--setenv", name, text.substr(equals + 1)});
    }
    for (const std::string& entry : own) {
        size_t equals = entry.find('=');
        add(words, {"--setenv", std::string_view(entry).substr(0, equals), std::string_view(entry).substr(equals + 1)});
    }
}

void add_namespaces(std::vector<std::string>& words) {
    const std::string user = std::to_string(sandbox_user), group = std::to_string(sandbox_group);
    add(words,
        {"--unshare-user", "--unshare-pid", "--unshare-net", "--unshare-ipc", "--unshare-uts", "--disable-userns",
         "--die-with-parent", "--new-session", "--as-pid-1", "--uid", user, "--gid", group, "--hostname", "sandbox"});
}

// The system's folders, read-only, and a /proc and /dev of the sandbox.
void add_system_view(std::vector<std::string>& words) {
    add(words, {"--ro-bind", "/usr", "/usr"});
    add_top_system_folders(words);
    add_etc_files(words);
    add(words, {"--proc", "/proc", "--dev", "/dev", "--remount-ro", "/dev"});
}

// The working folder, the program and the launcher; then the root turns
// read-only.
void add_program_and_launcher(std::vector<std::string>& words, const std::string& program) {
    add(words, {"--chdir", "/sandbox"});
    if (!program.empty()) add(words, {"--ro-bind", program, sandbox_program_path});
    add(words, {"--perms", "0555", "--ro-bind-data", std::to_string(sandbox_launcher_fd), launcher_inside,
                "--remount-ro", "/"});
}

}  // namespace

bool sandbox_disabled_by_environment() {
    const char* value = std::getenv(unsandboxed_variable);
    return value && std::strcmp(value, "1") == 0;
}

bool sandbox_drops_root() {
    return geteuid() == 0;
}

bool hand_over_to_sandbox(const std::string& path) {
    return !sandbox_drops_root() || chown(path.c_str(), sandbox_user, sandbox_group) == 0;
}

bool let_sandbox_pass(const std::string& folder) {
    return !sandbox_drops_root() || chmod(folder.c_str(), 0711) == 0;
}

int life_line() {
    static const int read_end = [] {
        int ends[2];
        if (pipe2(ends, O_CLOEXEC) != 0) return -1;
        // The write end is never closed: the kernel closes it when we end.
        // The read end is kept clear of the numbers a child's descriptors
        // are placed at.
        int high = fcntl(ends[0], F_DUPFD_CLOEXEC, first_high_descriptor);
        close(ends[0]);
        return high;
    }();
    return read_end;
}

const sandbox_programs& find_sandbox_programs() {
    static const sandbox_programs found = [] {
        sandbox_programs programs;
        programs.bwrap = platform::find_on_path("bwrap", system_folders);
        if (programs.bwrap.empty())
            throw sandbox_unavailable("bwrap is not installed (Debian package bubblewrap) or not on PATH");
        std::string launcher = running_program_folder() + "/" + launcher_name;
        if (access(launcher.c_str(), R_OK) != 0)
            throw sandbox_unavailable("the sandbox launcher '" + launcher + "' is missing");
        programs.launcher = launcher;
        return programs;
    }();
    return found;
}

std::vector<std::string> sandbox_command(const sandbox_programs& programs, const sandbox_view& view,
                                         const child_limits& limits, uint64_t wall_ms,
                                         const std::vector<std::string>& argv) {
    std::vector<std::string> words = {programs.bwrap};
    add_namespaces(words);
    add_system_view(words);
    add(words, {"--size", std::to_string(view.tmp_bytes), "--tmpfs", "/tmp"});
    if (view.box_bytes > 0) {
        add(words, {"--size", std::to_string(view.box_bytes), "--tmpfs", "/sandbox"});
        if (!view.shown_file.empty())
            add(words, {"--ro-bind", view.shown_file,
                        "/sandbox/" + view.shown_file.substr(view.shown_file.find_last_of('/') + 1)});
    } else {
        add(words, {"--bind", view.box, "/sandbox"});
    }
    add_program_and_launcher(words, view.program);
    add_environment(words, view.environment);
    add(words,
        {"--", launcher_inside, std::to_string(limits.cpu_seconds), std::to_string(limits.address_space_bytes),
         std::to_string(limits.file_size_bytes), std::to_string(limits.processes), std::to_string(limits.descriptors),
         std::to_string(wall_ms), view.kept.empty() ? std::string(launch_nothing_kept) : view.kept});
    words.insert(words.end(), argv.begin(), argv.end());
    return words;
}

std::vector<std::string> serving_sandbox_command(const sandbox_programs& programs, const std::string& program,
                                                 const std::string& header, const std::string& header_path) {
    std::vector<std::string> words = {programs.bwrap};
    add_namespaces(words);
    // Only what the launcher needs to give each run namespaces, mounts and
    // a loopback of its own, and to give up every capability before the
    // program starts; they hold in the sandbox's user namespace only.
    add(words, {"--cap-add", "CAP_SYS_ADMIN", "--cap-add", "CAP_NET_ADMIN", "--cap-add", "CAP_SETPCAP"});
    add_system_view(words);
    // Mount points: each run mounts its own /tmp and /sandbox on them, and
    // an empty folder on the header's, unless it is to see the header.
    add(words, {"--dir", "/tmp", "--dir", "/sandbox", "--dir", run_header_folder});
    if (!header.empty()) add(words, {"--ro-bind", header, header_path});
    add_program_and_launcher(words, program);
    add_environment(words, {});
    add(words, {"--", launcher_inside, launch_runs_option});
    return words;
}
