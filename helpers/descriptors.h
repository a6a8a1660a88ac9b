// Owners of the descriptors, spawn actions and spawn attributes that starting
// a child program needs: every end closes with its owner, and every pipe end
// is closed on exec, so a child keeps only what it is explicitly handed.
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

// One of posix_spawn's objects, made by `init` and destroyed by `destroy`
// when it goes out of scope.
template <typename Object, int (*init)(Object*), int (*destroy)(Object*)>
class SpawnObject {
public:
    SpawnObject() { init(&object_); }
    ~SpawnObject() { destroy(&object_); }
    SpawnObject(const SpawnObject&) = delete;
    SpawnObject& operator=(const SpawnObject&) = delete;

    Object* get() { return &object_; }

private:
    Object object_;
};

// posix_spawn's file actions.
using SpawnFileActions =
    SpawnObject<posix_spawn_file_actions_t, posix_spawn_file_actions_init, posix_spawn_file_actions_destroy>;
// posix_spawn's attributes.
using SpawnAttributes = SpawnObject<posix_spawnattr_t, posix_spawnattr_init, posix_spawnattr_destroy>;

} // namespace helpers
