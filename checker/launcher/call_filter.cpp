#include "checker/launcher/call_filter.h"

#include <fcntl.h>
#include <linux/audit.h>
#include <linux/filter.h>
#include <linux/seccomp.h>
#include <stddef.h>
#include <sys/prctl.h>
#include <sys/syscall.h>

#include <cerrno>

namespace {

// The lock commands of fcntl: taking, testing and releasing a lock alike.
constexpr uint32_t get_lock = 5, set_lock = 6, set_lock_waiting = 7;
constexpr uint32_t open_file_get_lock = 36, open_file_set_lock = 37, open_file_set_lock_waiting = 38;
// On i386, fcntl64 also takes the 64-bit forms of the first three.
constexpr uint32_t get_lock64 = 12, set_lock64 = 13, set_lock_waiting64 = 14;

#if defined(__x86_64__) || defined(__aarch64__)
const std::vector<uint32_t> lock_commands = {get_lock,           set_lock,           set_lock_waiting,
                                             open_file_get_lock, open_file_set_lock, open_file_set_lock_waiting};

// The calls of this build's own architecture, by the C library's numbers.
std::vector<refused_call> native_calls() {
    return {
        {SYS_add_key, ENOSYS},      {SYS_request_key, ENOSYS},
        {SYS_keyctl, ENOSYS},       {SYS_memfd_create, ENOSYS},
        {SYS_memfd_secret, ENOSYS}, {SYS_shmget, ENOSYS},
        {SYS_shmat, ENOSYS},        {SYS_msgget, ENOSYS},
        {SYS_flock, ENOLCK},        {SYS_fcntl, ENOLCK, 1, 0xffffffff, lock_commands},
    };
}
#endif

#if defined(__x86_64__)
// The kernel's i386 numbers, which the 64-bit C library does not name.
std::vector<refused_call> i386_calls() {
    constexpr uint32_t fcntl = 55, ipc = 117, flock = 143, fcntl64 = 221, add_key = 286, request_key = 287,
                       keyctl = 288, memfd_create = 356, shmget = 395, shmat = 397, msgget = 399, memfd_secret = 447;
    // ipc() serves every System V call, chosen by its first argument's low
    // 16 bits (the higher ones hold a version).
    constexpr uint32_t ipc_shmat = 21, ipc_shmget = 23, ipc_msgget = 13;
    const std::vector<uint32_t> locks = {get_lock,           set_lock,           set_lock_waiting,
                                         get_lock64,         set_lock64,         set_lock_waiting64,
                                         open_file_get_lock, open_file_set_lock, open_file_set_lock_waiting};
    return {
        {add_key, ENOSYS},
        {request_key, ENOSYS},
        {keyctl, ENOSYS},
        {memfd_create, ENOSYS},
        {memfd_secret, ENOSYS},
        {shmget, ENOSYS},
        {shmat, ENOSYS},
        {msgget, ENOSYS},
        {ipc, ENOSYS, 0, 0xffff, {ipc_shmat, ipc_shmget, ipc_msgget}},
        {flock, ENOLCK},
        {fcntl, ENOLCK, 1, 0xffffffff, locks},
        {fcntl64, ENOLCK, 1, 0xffffffff, locks},
    };
}
#endif

sock_filter statement(uint16_t code, uint32_t value) {
    return BPF_STMT(code, value);
}

sock_filter compare(uint32_t value) {
    return BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, value, 0, 0);
}

uint8_t offset(size_t from, size_t to) {
    return static_cast<uint8_t>(to - from - 1);
}

// The low 32 bits of an argument (little-endian).
uint32_t argument_offset(int argument) {
    return static_cast<uint32_t>(offsetof(seccomp_data, args) + static_cast<size_t>(argument) * sizeof(uint64_t));
}

// Jumps to the return of an errno, placed after the whole program.
struct pending_refusal {
    size_t jump;
    int error;
    bool when_true;  // the jump is taken when the test holds (else when it fails)
};

void add_refused_call(std::vector<sock_filter>& program, std::vector<pending_refusal>& refusals,
                      const refused_call& call) {
    const size_t number_check = program.size();
    program.push_back(compare(call.number));
    if (call.argument < 0) {
        refusals.push_back({number_check, call.error, true});
        return;
    }
    // This call: its argument decides; any other: the next check, with
    // the number still loaded.
    program.push_back(statement(BPF_LD | BPF_W | BPF_ABS, argument_offset(call.argument)));
    if (call.mask != 0xffffffff) program.push_back(statement(BPF_ALU | BPF_AND | BPF_K, call.mask));
    for (uint32_t value : call.values) {
        refusals.push_back({program.size(), call.error, true});
        program.push_back(compare(value));
    }
    program.push_back(statement(BPF_RET | BPF_K, SECCOMP_RET_ALLOW));
    program[number_check].jf = offset(number_check, program.size());
}

// For each architecture: its refused calls fail with their errno, every
// other call is let through; a call of any other architecture ends the
// process.
std::vector<sock_filter> filter_program() {
    std::vector<sock_filter> program;
    std::vector<pending_refusal> refusals;
    program.push_back(statement(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, arch)));
    for (const filtered_architecture& filtered : filtered_architectures()) {
        const size_t architecture_check = program.size();
        program.push_back(compare(filtered.architecture));
        program.push_back(statement(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, nr)));
        if (filtered.refused_bits != 0) {
            refusals.push_back({program.size(), ENOSYS, true});
            program.push_back(BPF_JUMP(BPF_JMP | BPF_JSET | BPF_K, filtered.refused_bits, 0, 0));
        }
        for (const refused_call& call : filtered.calls) add_refused_call(program, refusals, call);
        program.push_back(statement(BPF_RET | BPF_K, SECCOMP_RET_ALLOW));
        // Another architecture: the next check, which still has it loaded.
        program[architecture_check].jf = offset(architecture_check, program.size());
    }
    program.push_back(statement(BPF_RET | BPF_K, SECCOMP_RET_KILL_PROCESS));
    for (int error : {ENOSYS, ENOLCK}) {
        const size_t refusal = program.size();
        program.push_back(statement(BPF_RET | BPF_K, SECCOMP_RET_ERRNO | static_cast<uint32_t>(error)));
        for (const pending_refusal& pending : refusals)
            if (pending.error == error) program[pending.jump].jt = offset(pending.jump, refusal);
    }
    return program;
}

}  // namespace

const std::vector<filtered_architecture>& filtered_architectures() {
#if defined(__x86_64__)
    // x32 programs use the 64-bit numbers with bit 30 set.
    static const std::vector<filtered_architecture> table = {{AUDIT_ARCH_X86_64, 0x40000000, native_calls()},
                                                             {AUDIT_ARCH_I386, 0, i386_calls()}};
#elif defined(__aarch64__)
    static const std::vector<filtered_architecture> table = {{AUDIT_ARCH_AARCH64, 0, native_calls()}};
#else
#error "no system call filter for this architecture"
#endif
    return table;
}

bool install_call_filter() {
    std::vector<sock_filter> program = filter_program();
    // A jump reaches at most 255 instructions ahead.
    if (program.size() > 256) return false;
    sock_fprog filter = {static_cast<unsigned short>(program.size()), program.data()};
    return prctl(PR_SET_SECCOMP, SECCOMP_MODE_FILTER, &filter, 0, 0) == 0;
}
