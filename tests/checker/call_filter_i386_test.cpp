// The 32-bit calls that a 64-bit program can make are numbered as on i386,
// not as the C library of this build names them. A kernel without i386
// emulation cannot make them, so the filter's table is held against the
// kernel's own numbers here.
#include "checker/launcher/call_filter.h"

#include <linux/audit.h>
#include <linux/ipc.h>

#include <gtest/gtest.h>

#include <cerrno>
#include <map>
#include <set>
#include <tuple>

// Last: the system headers above bring the 64-bit numbers under the same
// names, which these replace.
#include <asm/unistd_32.h>

namespace {

// The kernel's fcntl lock commands on i386: the plain, the 64-bit and the
// open file description forms.
const std::set<uint32_t> i386_lock_commands = {5, 6, 7, 12, 13, 14, 36, 37, 38};

using call_view = std::tuple<int, int, uint32_t, std::set<uint32_t>>;  // errno, argument, mask, values

std::map<uint32_t, call_view> expected_i386_calls() {
    const call_view unknown = {ENOSYS, -1, 0xffffffff, {}};
    const call_view lock = {ENOLCK, -1, 0xffffffff, {}};
    const call_view lock_command = {ENOLCK, 1, 0xffffffff, i386_lock_commands};
    return {
        {__NR_add_key, unknown},
        {__NR_request_key, unknown},
        {__NR_keyctl, unknown},
        {__NR_memfd_create, unknown},
        {__NR_memfd_secret, unknown},
        {__NR_shmget, unknown},
        {__NR_shmat, unknown},
        {__NR_msgget, unknown},
        {__NR_ipc, {ENOSYS, 0, 0xffff, {SHMAT, SHMGET, MSGGET}}},
        {__NR_flock, lock},
        {__NR_fcntl, lock_command},
        {__NR_fcntl64, lock_command},
    };
}

TEST(CallFilter, I386CallsAreRefusedByTheKernelsNumbers) {
    const filtered_architecture* i386 = nullptr;
    for (const filtered_architecture& filtered : filtered_architectures())
        if (filtered.architecture == AUDIT_ARCH_I386) i386 = &filtered;
#if defined(__x86_64__)
    ASSERT_NE(i386, nullptr) << "a 64-bit program could make the 32-bit calls unfiltered";
#else
    GTEST_SKIP() << "no i386 calls on this architecture";
#endif
    EXPECT_EQ(i386->refused_bits, 0u);
    std::map<uint32_t, call_view> found;
    for (const refused_call& call : i386->calls) {
        EXPECT_EQ(found.count(call.number), 0u) << "call " << call.number << " twice";
        found[call.number] = {call.error, call.argument, call.mask,
                              std::set<uint32_t>(call.values.begin(), call.values.end())};
    }
    EXPECT_EQ(found, expected_i386_calls());
}

TEST(CallFilter, EveryX32CallIsRefused) {
#if defined(__x86_64__)
    for (const filtered_architecture& filtered : filtered_architectures())
        if (filtered.architecture == AUDIT_ARCH_X86_64) {
            EXPECT_EQ(filtered.refused_bits, 0x40000000u);
            return;
        }
    FAIL() << "no filter for the 64-bit calls";
#else
    GTEST_SKIP() << "no x32 calls on this architecture";
#endif
}

}  // namespace
