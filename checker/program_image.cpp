/*
 * Reads the 64-bit ELF header and program header table with pread and returns the distance from
 * the page-aligned lowest PT_LOAD address to the highest end of a PT_LOAD segment's memory size; a
 * failed check, or no PT_LOAD segment, gives 0.
 */
#include "checker/program_image.h"

#include "platform/core/descriptor_guard.h"

#include <elf.h>
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <vector>

namespace {

constexpr uint64_t page_bytes = 4096;

bool read_at(int fd, void* into, size_t size, off_t offset) {
    return pread(fd, into, size, offset) == static_cast<ssize_t>(size);
}

}  // namespace

uint64_t program_image_bytes(const std::string& path) {
    platform::descriptor_guard file(open(path.c_str(), O_RDONLY | O_CLOEXEC));
    Elf64_Ehdr header;
    if (file.fd < 0 || !read_at(file.fd, &header, sizeof header, 0) ||
        std::memcmp(header.e_ident, ELFMAG, SELFMAG) != 0 || header.e_ident[EI_CLASS] != ELFCLASS64 ||
        header.e_phentsize != sizeof(Elf64_Phdr) || header.e_phnum == 0)
        return 0;
    std::vector<Elf64_Phdr> segments(header.e_phnum);
    if (!read_at(file.fd, segments.data(), segments.size() * sizeof(Elf64_Phdr), static_cast<off_t>(header.e_phoff)))
        return 0;
    uint64_t low = UINT64_MAX, high = 0;
    for (const Elf64_Phdr& segment : segments) {
        if (segment.p_type != PT_LOAD) continue;
        if (segment.p_vaddr > UINT64_MAX - segment.p_memsz) return 0;
        // Loads at 0x401000 of size 0x2000 and at 0x403e10 of size 0x500 give low 0x401000, high
        // 0x404310, a span of 0x3310.
        low = std::min(low, segment.p_vaddr & ~(page_bytes - 1));
        high = std::max(high, segment.p_vaddr + segment.p_memsz);
    }
    return high > low ? high - low : 0;
}
