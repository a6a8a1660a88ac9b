#include "helpers/file_writing.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <system_error>

#include "helpers/descriptors.h"

namespace helpers {

namespace {

[[noreturn]] void fail(const boost::filesystem::path& path, int error)
{
    throw unwritable(path.string(), error);
}

} // namespace

UnwritableFile unwritable(const std::string& what, int error)
{
    return UnwritableFile("cannot write " + what + ": " + std::generic_category().message(error));
}

// Written through the descriptor, not a stream: a stream says that a write
// failed, but not why.
void writeFile(const boost::filesystem::path& path, const std::string& content)
{
    Descriptor file(::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666));
    if (file.get() == -1)
        fail(path, errno);
    for (std::size_t done = 0; done < content.size();) {
        const ssize_t written = ::write(file.get(), content.data() + done, content.size() - done);
        if (written == -1 && errno == EINTR)
            continue;
        if (written == -1)
            fail(path, errno);
        // A regular file takes at least one byte of a write or fails it;
        // nothing written must not loop for ever.
        if (written == 0)
            fail(path, ENOSPC);
        done += static_cast<std::size_t>(written);
    }
    // Some file systems report a write that did not reach the disk only here.
    if (::close(file.release()) != 0)
        fail(path, errno);
}

} // namespace helpers
