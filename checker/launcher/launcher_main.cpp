// check_launcher: runs inside the sandbox that `check` builds with bwrap, as
// its PID 1, in one of two ways (launch_protocol.h): it starts one program
// there under limits, or, with launch_runs_option, it serves a whole
// judgement's runs, each in namespaces of its own (run_supervisor.h).
//
// Being the namespace's init keeps the launcher out of the program's reach:
// no signal sent from inside the namespace kills it, kill(-1, ...) skips it,
// and once it ends the kernel kills whatever else still runs there, so no
// process of the program outlives the run.
#include "checker/launch_protocol.h"
#include "checker/launcher/program_launch.h"
#include "checker/launcher/run_supervisor.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>

namespace {

constexpr int first_program_argument = 8;

uint64_t number_argument(const char* text) {
    if (!text || text[0] < '0' || text[0] > '9') launcher_failure("invalid arguments");
    char* end = nullptr;
    errno = 0;
    unsigned long long value = std::strtoull(text, &end, 10);
    if (errno != 0 || *end != '\0') launcher_failure("invalid arguments");
    return value;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc == 2 && std::strcmp(argv[1], launch_runs_option) == 0) return serve_runs();
    if (argc <= first_program_argument) launcher_failure("invalid arguments");
    child_limits limits;
    limits.cpu_seconds = number_argument(argv[1]);
    limits.address_space_bytes = number_argument(argv[2]);
    limits.file_size_bytes = number_argument(argv[3]);
    limits.processes = number_argument(argv[4]);
    limits.descriptors = number_argument(argv[5]);
    const uint64_t wall_ms = number_argument(argv[6]);
    const char* kept = std::strcmp(argv[7], launch_nothing_kept) == 0 ? nullptr : argv[7];
    return launch_program(argv + first_program_argument, limits, wall_ms, kept);
}
