// What the PSM-family plug-in tests share: providers loaded through libulma
// from the tests' configuration (one line per plug-in and version), and the
// plug-ins' entry points called directly.
#pragma once

#include "ulma/include/ulma.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

namespace psmtest {

// ulma_specific_provider_init for <name> <major>.<minor>; *out as the
// loader leaves it.
int load(const char *name, int major, int minor, ulma_provider **out);

// A plug-in library opened directly, for what the loader hides: *out after
// a failed ulmap_init, ulmap_fini on a handle of another family.
class PluginLibrary {
public:
  explicit PluginLibrary(const char *file);
  ~PluginLibrary();
  PluginLibrary(const PluginLibrary &) = delete;
  PluginLibrary &operator=(const PluginLibrary &) = delete;

  ulmap_init_fn init = nullptr;
  ulmap_fini_fn fini = nullptr;

private:
  void *library_;
};

// The file of the loaded library that defines symbol, or "" when none does.
std::string defining_library(void *library, const char *symbol);

// A record with guard bytes all around, to see which bytes an operation
// writes.
template <class Record> struct Guarded {
  static constexpr unsigned char guard = 0xA5;
  unsigned char before[8];
  Record record;
  unsigned char after[8];

  Guarded() { memset(this, guard, sizeof *this); }
  // Whether byte i of the record (or the guards around it) was left alone.
  bool untouched(size_t offset, size_t size) const
  {
    const auto *bytes = reinterpret_cast<const unsigned char *>(&record) + offset;
    for (size_t i = 0; i < size; ++i)
      if (bytes[i] != guard)
        return false;
    return true;
  }
  bool guards_intact() const
  {
    for (unsigned char b : before)
      if (b != guard)
        return false;
    for (unsigned char b : after)
      if (b != guard)
        return false;
    return true;
  }
};

// test and wait on a null request: the library reports it as complete
// without writing a status, so the plug-in refuses it, not done, and leaves
// the caller's status (Status: the plug-in's record) alone.
template <class Status>
void expect_null_request_refused(const ulma_provider_desc &ops, ulma_endpoint *ep)
{
  for (auto complete : {ops.test, ops.wait}) {
    int done = -1;
    Guarded<Status> status;
    EXPECT_EQ(complete(ep, nullptr, &done, &status.record), ULMA_ERR_INVALID_PARAM);
    EXPECT_EQ(done, 0);
    EXPECT_TRUE(status.untouched(0, sizeof(Status)) && status.guards_intact());
  }
}

} // namespace psmtest
