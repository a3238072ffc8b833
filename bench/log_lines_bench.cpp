// One line into ".messages" and one lock step into ".locks", from 1 and from
// 8 threads at once. Beside the log's own calls, in the same run: the file
// opened, appended and closed for every line, and the floor, a bare write to
// a descriptor opened once, which looks nothing up (what the append itself
// costs; it would miss a log removed meanwhile).
#include <benchmark/benchmark.h>

#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>

#include "engine/base/locks.h"
#include "engine/base/logs.h"

namespace {

const char line[] = "Socket 17 (user 'pupil042'): Request for problems list.\n";
const size_t line_size = std::strlen(line);

int once_opened = -1;

// Every run starts with empty files, so that a long series does not fill
// the disk.
void empty_the_files(const benchmark::State&) {
    std::remove(".messages");
    std::remove(".locks");
    std::remove("floor");
    if (once_opened >= 0) ::close(once_opened);
    once_opened = ::open("floor", O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0666);
}

void log_line(benchmark::State& state) {
    for (auto _ : state) log_message("Socket %d (user '%s'): Request for problems list.\n", 17, "pupil042");
    state.SetItemsProcessed(state.iterations());
}

void open_per_line(benchmark::State& state) {
    for (auto _ : state) {
        int fd = ::open("opened", O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0666);
        benchmark::DoNotOptimize(::write(fd, line, line_size));
        ::close(fd);
    }
    state.SetItemsProcessed(state.iterations());
}

void bare_write_floor(benchmark::State& state) {
    for (auto _ : state) benchmark::DoNotOptimize(::write(once_opened, line, line_size));
    state.SetItemsProcessed(state.iterations());
}

// Three lines of ".locks" per step; with 8 threads they also wait for the lock.
void lock_step(benchmark::State& state) {
    for (auto _ : state) {
        enter_lock("server_thread");
        leave_lock("server_thread");
    }
    state.SetItemsProcessed(3 * state.iterations());
}

void remove_opened(const benchmark::State&) {
    std::remove("opened");
}

}  // namespace

BENCHMARK(log_line)->Setup(empty_the_files)->Threads(1)->Threads(8)->UseRealTime();
BENCHMARK(open_per_line)->Setup(remove_opened)->Threads(1)->Threads(8)->UseRealTime();
BENCHMARK(bare_write_floor)->Setup(empty_the_files)->Threads(1)->Threads(8)->UseRealTime();
BENCHMARK(lock_step)->Setup(empty_the_files)->Threads(1)->Threads(8)->UseRealTime();

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    std::filesystem::path previous = std::filesystem::current_path();
    std::string pattern = (std::filesystem::temp_directory_path() / "log_lines_bench.XXXXXX").string();
    if (mkdtemp(pattern.data()) == nullptr) return 1;
    std::filesystem::current_path(pattern);
    init_locks();
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    std::filesystem::current_path(previous);
    std::error_code ignored;
    std::filesystem::remove_all(pattern, ignored);
    return 0;
}
