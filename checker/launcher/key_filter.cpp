#include "checker/launcher/key_filter.h"

#include <linux/audit.h>
#include <linux/filter.h>
#include <linux/seccomp.h>
#include <stddef.h>
#include <sys/prctl.h>
#include <sys/syscall.h>

#include <cerrno>
#include <cstdint>
#include <vector>

namespace {

// The numbers of add_key, request_key and keyctl under one architecture.
struct key_calls {
    uint32_t architecture;
    uint32_t numbers[3];
    uint32_t ignored_bits;  // bits of the number that select a variant of the same call
};

#if defined(__x86_64__)
// x32 programs use the 64-bit numbers with bit 30 set, and a 64-bit program
// can still make the 32-bit system calls, numbered as on i386.
const key_calls filtered[] = {{AUDIT_ARCH_X86_64, {SYS_add_key, SYS_request_key, SYS_keyctl}, 0x40000000},
                              {AUDIT_ARCH_I386, {286, 287, 288}, 0}};
#elif defined(__aarch64__)
const key_calls filtered[] = {{AUDIT_ARCH_AARCH64, {SYS_add_key, SYS_request_key, SYS_keyctl}, 0}};
#else
#error "no key system call filter for this architecture"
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

// For each architecture: the key calls are refused, every other call is
// let through; a call of any other architecture ends the process.
std::vector<sock_filter> filter_program() {
    std::vector<sock_filter> program;
    std::vector<size_t> refusing;
    program.push_back(statement(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, arch)));
    for (const key_calls& calls : filtered) {
        const size_t architecture_check = program.size();
        program.push_back(compare(calls.architecture));
        program.push_back(statement(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, nr)));
        if (calls.ignored_bits != 0) program.push_back(statement(BPF_ALU | BPF_AND | BPF_K, ~calls.ignored_bits));
        for (uint32_t number : calls.numbers) {
            refusing.push_back(program.size());
            program.push_back(compare(number));
        }
        program.push_back(statement(BPF_RET | BPF_K, SECCOMP_RET_ALLOW));
        // Another architecture: the next check, which still has it loaded.
        program[architecture_check].jf = offset(architecture_check, program.size());
    }
    program.push_back(statement(BPF_RET | BPF_K, SECCOMP_RET_KILL_PROCESS));
    const size_t refusal = program.size();
    program.push_back(statement(BPF_RET | BPF_K, SECCOMP_RET_ERRNO | ENOSYS));
    for (size_t jump : refusing) program[jump].jt = offset(jump, refusal);
    return program;
}

}  // namespace

bool forbid_keyrings() {
    std::vector<sock_filter> program = filter_program();
    sock_fprog filter = {static_cast<unsigned short>(program.size()), program.data()};
    return prctl(PR_SET_SECCOMP, SECCOMP_MODE_FILTER, &filter, 0, 0) == 0;
}
