#include "engine/judging/judging_queue.h"

#include <algorithm>
#include <condition_variable>
#include <cstdlib>
#include <mutex>
#include <thread>

namespace {

struct turns {
    std::mutex guard;
    std::condition_variable changed;
    uint64_t next_ticket = 0;  // handed to the next judgement that comes
    uint64_t finished = 0;     // judgements that have ended
};

turns& queue() {
    static turns instance;
    return instance;
}

int32_t slots_from_environment() {
    if (const char* text = std::getenv("CONTEST_JUDGING_SLOTS")) {
        char* end = nullptr;
        long value = std::strtol(text, &end, 10);
        if (end != text && *end == '\0' && value >= 1 && value <= 1024) return static_cast<int32_t>(value);
    }
    unsigned cores = std::thread::hardware_concurrency();
    return cores == 0 ? 1 : static_cast<int32_t>(cores);
}

}  // namespace

int32_t judging_slots() {
    static const int32_t slots = slots_from_environment();
    return slots;
}

// Tickets are served in order: ticket t may run once fewer than the slots'
// number of earlier tickets are still running, that is once t < finished +
// slots. A turn that ends lets exactly the next ticket in.
judging_turn::judging_turn() {
    const uint64_t slots = static_cast<uint64_t>(judging_slots());
    turns& q = queue();
    std::unique_lock<std::mutex> hold(q.guard);
    const uint64_t ticket = q.next_ticket++;
    q.changed.wait(hold, [&] { return ticket < q.finished + slots; });
}

judging_turn::~judging_turn() {
    turns& q = queue();
    {
        std::lock_guard<std::mutex> hold(q.guard);
        ++q.finished;
    }
    q.changed.notify_all();
}

int32_t waiting_judgements() {
    const uint64_t slots = static_cast<uint64_t>(judging_slots());
    turns& q = queue();
    std::lock_guard<std::mutex> hold(q.guard);
    const uint64_t admitted = std::min(q.next_ticket, q.finished + slots);
    return static_cast<int32_t>(q.next_ticket - admitted);
}
