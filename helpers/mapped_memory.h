// Memory taken from the system directly and handed back to it whole.
#pragma once

#include <cstddef>

namespace helpers {

// One anonymous private mapping of at least `bytes` bytes, zero-filled,
// unmapped when its owner goes out of scope. Unlike the heap, which may keep
// what is freed for later requests of the process, the pages go back to the
// system at once: what a long-lived process uses for one large task does
// not stay with it afterwards. Mappings of 2 MiB or more are aligned to huge
// pages and advised to use them where the kernel offers them.
class MappedMemory {
public:
    // Throws std::bad_alloc when the system gives no such mapping.
    explicit MappedMemory(std::size_t bytes);
    ~MappedMemory();
    MappedMemory(const MappedMemory&) = delete;
    MappedMemory& operator=(const MappedMemory&) = delete;

    void* data() const { return data_; }
    std::size_t size() const { return size_; }

private:
    void* data_ = nullptr;
    std::size_t size_ = 0;
};

} // namespace helpers
