#pragma once

namespace helpers {

// Owner of one zero-filled character array of capacity + 1 bytes (the extra
// byte keeps a full text terminated). Never copied: it lives inside a Pipe or
// is held by pointer.
class Buffer {
public:
    // Capacity of a default buffer, the line buffer of a Pipe.
    static constexpr unsigned long size = 1023;

    Buffer();
    // A buffer holding texts of up to `capacity` characters.
    explicit Buffer(unsigned long capacity);
    ~Buffer();

    Buffer(const Buffer&) = delete;
    Buffer& operator=(const Buffer&) = delete;

    char* data;
};

} // namespace helpers
