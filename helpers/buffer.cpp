/*
 * Allocates zero-filled arrays of capacity plus one bytes and frees them on destruction.
 */
#include "helpers/buffer.h"

namespace helpers {

Buffer::Buffer() : Buffer(size) {}

Buffer::Buffer(unsigned long capacity) : data(new char[capacity + 1]()) {}

Buffer::~Buffer()
{
    delete[] data;
    data = nullptr;
}

} // namespace helpers
