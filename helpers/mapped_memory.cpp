#include "helpers/mapped_memory.h"

#include <sys/mman.h>
#include <unistd.h>

#include <cstdint>
#include <new>

namespace helpers {

namespace {

// A task touches every new page of its memory once; on 4 KiB pages the
// faults can weigh more than the task itself.
constexpr std::size_t kHugePage = std::size_t(2) << 20;

std::size_t roundUp(std::size_t bytes, std::size_t unit)
{
    return (bytes + unit - 1) / unit * unit;
}

void* mapAnonymous(std::size_t bytes)
{
    void* block = ::mmap(nullptr, bytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (block == MAP_FAILED)
        throw std::bad_alloc();
    return block;
}

// `bytes` (a multiple of the huge page) at a huge-page boundary: one huge
// page more is mapped and what lies outside the aligned part is unmapped.
void* mapAligned(std::size_t bytes)
{
    auto* const raw = static_cast<unsigned char*>(mapAnonymous(bytes + kHugePage));
    const auto address = reinterpret_cast<std::uintptr_t>(raw);
    const std::size_t head = roundUp(address, kHugePage) - address;
    if (head != 0)
        ::munmap(raw, head);
    const std::size_t tail = kHugePage - head;
    if (tail != 0)
        ::munmap(raw + head + bytes, tail);
    ::madvise(raw + head, bytes, MADV_HUGEPAGE);  // advice only
    return raw + head;
}

} // namespace

MappedMemory::MappedMemory(std::size_t bytes)
{
    const auto page = static_cast<std::size_t>(::sysconf(_SC_PAGESIZE));
    const bool huge = bytes >= kHugePage;
    size_ = roundUp(bytes == 0 ? 1 : bytes, huge ? kHugePage : page);
    data_ = huge ? mapAligned(size_) : mapAnonymous(size_);
}

MappedMemory::~MappedMemory()
{
    ::munmap(data_, size_);
}

} // namespace helpers
