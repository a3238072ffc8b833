#include "checker/compiler_run.h"

#include "platform/core/checker_terms.h"

namespace {

// All a compilation may write, its temporary files, the object files and the
// program included: room for a program with large initialised arrays, and a
// bound on a source that makes the assembler or the linker fill the disk
// (asm(".fill ...")), once for each judgement that compiles at the same
// time. In the sandbox, the compiler's folder (compiler_folder_bytes) and
// its /tmp (compiler_tmp_bytes) are in memory and go with it; only the
// program comes back to the disk, copied out of that folder. Without the
// sandbox, each file is bounded alone.
constexpr uint64_t compilation_bytes = 256ULL << 20;

// The compiler driver starts the compiler proper, the assembler and the
// linker, one after another.
constexpr uint64_t compiler_processes = 64;

// The address space of each of them, and so its resident memory: a program
// that includes <bits/stdc++.h> needs about 200 MiB, a source that includes
// an endless file (/dev/zero) would take all the machine has.
constexpr uint64_t compiler_memory_bytes = 512ULL << 20;

// The compilers' temporary files go to their own folder; /tmp is kept small.
constexpr uint64_t compiler_tmp_bytes = 16ULL << 20;
constexpr uint64_t compiler_folder_bytes = compilation_bytes - compiler_tmp_bytes;

}  // namespace

run_request compiler_request(const std::string& box, bool sandboxed) {
    run_request request;
    request.directory = box;
    request.sandboxed = sandboxed;
    request.limits.wall_seconds = checker_compile_seconds;
    // In the sandbox, its folder fills first: the compiler says so.
    request.limits.file_size_bytes = compilation_bytes;
    request.limits.processes = compiler_processes;
    request.limits.address_space_bytes = compiler_memory_bytes;
    request.tmp_bytes = compiler_tmp_bytes;
    request.environment = {"TMPDIR=/sandbox"};
    if (sandboxed) request.folder_bytes = compiler_folder_bytes;
    return request;
}
