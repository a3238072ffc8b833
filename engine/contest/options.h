#pragma once
// The contest's thirteen options, one record for the keys of ".options". The
// console sets them on its window thread without data_lock while request and
// update threads read them, so each number and flag is one atomic value;
// results_file changes only under data_lock.
#include <atomic>
#include <cstdint>

struct options_record {
    std::atomic<double> start_time{0};  // day number with fraction; only the time of day counts
    std::atomic<double> end_time{0};
    std::atomic<bool> personal{false};
    std::atomic<bool> use_last_result{false};
    std::atomic<bool> defer_verification{false};
    std::atomic<bool> keep_all_solutions{false};
    std::atomic<bool> cheating_death{false};
    std::atomic<int32_t> report_detail{0};  // 0 minimal, 1 brief, 2 detailed
    std::atomic<bool> dont_count_time{false};
    std::atomic<bool> detailed_ranking{false};
    std::atomic<bool> send_rankings{false};
    char* contest_log_file = nullptr;  // heap texts owned by the engine
    char* results_file = nullptr;
};

extern options_record contest_options;
