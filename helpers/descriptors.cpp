/*
 * Closes or hands off the descriptor a Descriptor owns, and opens close-on-exec pipes whose ends
 * replace anything PipeEnds held.
 */
#include "helpers/descriptors.h"

#include <fcntl.h>
#include <unistd.h>

namespace helpers {

void Descriptor::reset(int fd)
{
    if (fd_ >= 0)
        ::close(fd_);
    fd_ = fd;
}

int Descriptor::release()
{
    const int fd = fd_;
    fd_ = -1;
    return fd;
}

bool PipeEnds::open()
{
    int fds[2];
    if (pipe2(fds, O_CLOEXEC) != 0)
        return false;
    read.reset(fds[0]);
    write.reset(fds[1]);
    return true;
}

} // namespace helpers
