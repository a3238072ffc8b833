#pragma once
// System calls a judged program is refused, by a seccomp filter that the
// run's init installs for itself and all it starts. No contest program needs
// any of them:
// - the key calls: the runs of one sandbox share the kernel's keyrings of
//   their user (the user keyring and the user session keyring), which
//   outlive every process, so a key one run added would be found by the next;
//   they fail with ENOSYS, as in a kernel built without keys;
// - memory that lies outside the address space, where neither the address
//   space limit nor the peak resident size sees it: memory files
//   (memfd_create, memfd_secret), System V shared memory and message queues
//   (their memory stays until the run's IPC namespace goes); ENOSYS;
// - file locks (flock, and the lock commands of fcntl): the read-only system
//   files are the same for every judgement, and two runs of the same user
//   could pass data through locks on them; ENOLCK;
// - every call of the x32 interface (ENOSYS, as in a kernel built without
//   it), which would otherwise need a table of its own.
// A 64-bit program can also make the 32-bit calls, numbered as on i386:
// they are refused alike. A call of any other architecture ends the process.
#include <cstdint>
#include <vector>

struct refused_call {
    uint32_t number;
    int error;  // the errno the call fails with
    // -1: the call is refused whatever its arguments; otherwise it is refused
    // when the low 32 bits of this argument, masked, are one of the values.
    int argument = -1;
    uint32_t mask = 0xffffffff;
    std::vector<uint32_t> values = {};
};

struct filtered_architecture {
    uint32_t architecture;  // AUDIT_ARCH_*
    // Calls whose number has any of these bits set are refused with ENOSYS
    // (the x32 calls among the 64-bit ones); 0: none.
    uint32_t refused_bits;
    std::vector<refused_call> calls;
};

// The architectures whose calls are let through, each with what it refuses.
const std::vector<filtered_architecture>& filtered_architectures();

// Installs the filter for the calling process and all it starts; needs
// no_new_privs set. False when it cannot be installed.
bool install_call_filter();
