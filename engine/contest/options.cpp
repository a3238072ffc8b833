#include "engine/contest/options.h"

std::atomic<double> start_time{0};
std::atomic<double> end_time{0};
std::atomic<bool> personal{false};
std::atomic<bool> use_last_result{false};
std::atomic<bool> defer_verification{false};
std::atomic<bool> keep_all_solutions{false};
std::atomic<bool> cheating_death{false};
std::atomic<int32_t> report_detail{0};
std::atomic<bool> dont_count_time{false};
std::atomic<bool> detailed_ranking{false};
std::atomic<bool> send_rankings{false};
char* contest_log_file = nullptr;
char* results_file = nullptr;
