// libulmap_psm2 over the system's libpsm2, which does not start without its
// hardware (psm2_init returns 8): the load fails cleanly, without a call
// of psm2_finalize (which crashes that library) and without a leak.
//
// The library is kept loaded, so that the leak checker knows its own
// allocations; it then lets a second psm2_init in the process pass, so each
// case runs in a process of its own, with one configuration line.
#include "tests/ulma/psm/plugin_access.h"

#include <gtest/gtest.h>

#include <dlfcn.h>

#include <cstdlib>

namespace {

bool case_ran = false;

class Psm2SystemLibrary : public ::testing::Test {
protected:
  void SetUp() override
  {
    if (case_ran)
      GTEST_SKIP() << "the library is started once per process: run this case alone";
    case_ran = true;
    setenv("ULMA_CONFIG", PSM2_SYSTEM_CONF, 1);
    void *library = dlopen("libpsm2.so.2", RTLD_NOW);
    ASSERT_NE(library, nullptr) << dlerror();
    ASSERT_EQ(dlsym(library, "psm2_double_fail"), nullptr)
        << "the test double was found: " << psmtest::defining_library(library, "psm2_init");
  }

  ulma_provider *const kept_ = reinterpret_cast<ulma_provider *>(0x1);
  ulma_provider *out_ = kept_;
};

TEST_F(Psm2SystemLibrary, SpecificLoadReturnsTheLibraryCode)
{
  int rc = psmtest::load("psm2", 1, 3, &out_);
  if (rc == 0) {
    ulma_provider_fini(out_);
    GTEST_SKIP() << "libpsm2 starts on this machine";
  }
  EXPECT_EQ(rc, 8);
  EXPECT_EQ(out_, nullptr);
}

TEST_F(Psm2SystemLibrary, LoadByNameFindsNoProvider)
{
  int rc = ulma_provider_init("psm2", nullptr, &out_);
  if (rc == 0) {
    ulma_provider_fini(out_);
    GTEST_SKIP() << "libpsm2 starts on this machine";
  }
  EXPECT_EQ(rc, ULMA_ERR_NO_PROVIDER);
  EXPECT_EQ(out_, nullptr);
}

} // namespace
