// Owners of the descriptors and spawn actions that starting a child program
// needs: every end closes with its owner, and every pipe end is closed on
// exec, so a child keeps only what it is explicitly handed.
#pragma once

#include <spawn.h>

namespace helpers {

// One open descriptor, closed when its owner goes out of scope.
class Descriptor {
public:
    Descriptor() = default;
    explicit Descriptor(int fd) : fd_(fd) {}
    ~Descriptor() { reset(); }
    Descriptor(Descriptor&& other) noexcept : fd_(other.release()) {}
    Descriptor& operator=(Descriptor&& other) noexcept
    {
        reset(other.release());
        return *this;
    }
    Descriptor(const Descriptor&) = delete;
    Descriptor& operator=(const Descriptor&) = delete;

    int get() const { return fd_; }
    // Closes the held descriptor (if any) and holds `fd` instead.
    void reset(int fd = -1);
    // Gives up ownership without closing.
    int release();

private:
    int fd_ = -1;
};

// Both ends of a pipe, each closed on exec.
struct PipeEnds {
    Descriptor read;
    Descriptor write;

    // False when the pipe cannot be made; the ends are then left empty.
    bool open();
};

// posix_spawn's file actions, destroyed when they go out of scope.
class SpawnFileActions {
public:
    SpawnFileActions() { posix_spawn_file_actions_init(&actions_); }
    ~SpawnFileActions() { posix_spawn_file_actions_destroy(&actions_); }
    SpawnFileActions(const SpawnFileActions&) = delete;
    SpawnFileActions& operator=(const SpawnFileActions&) = delete;

    posix_spawn_file_actions_t* get() { return &actions_; }

private:
    posix_spawn_file_actions_t actions_;
};

} // namespace helpers
