#pragma once
// The contest's thirteen options, one global per key of ".options". The
// console sets them on its window thread without data_lock while request and
// update threads read them, so each is one atomic value; results_file changes
// only under data_lock.
#include <atomic>
#include <cstdint>

extern std::atomic<double> start_time;  // day number with fraction; only the time of day counts
extern std::atomic<double> end_time;
extern std::atomic<bool> personal;
extern std::atomic<bool> use_last_result;
extern std::atomic<bool> defer_verification;
extern std::atomic<bool> keep_all_solutions;
extern std::atomic<bool> cheating_death;
extern std::atomic<int32_t> report_detail;  // 0 minimal, 1 brief, 2 detailed
extern std::atomic<bool> dont_count_time;
extern std::atomic<bool> detailed_ranking;
extern std::atomic<bool> send_rankings;
extern char* contest_log_file;  // heap texts owned by the engine
extern char* results_file;
