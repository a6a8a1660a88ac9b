// libulmap_psm2 over the system's libpsm2, which does not start without its
// hardware (psm2_init returns 8): the load fails cleanly, without a call
// of psm2_finalize (which crashes that library) and without a leak.
#include "tests/ulma/psm/plugin_access.h"

#include <gtest/gtest.h>

#include <dlfcn.h>

namespace {

TEST(Psm2SystemLibrary, LoadFailsWithTheLibraryCode)
{
  void *library = dlopen("libpsm2.so.2", RTLD_NOW);
  ASSERT_NE(library, nullptr) << dlerror();
  bool is_double = dlsym(library, "psm2_double_fail") != nullptr;
  std::string file = psmtest::defining_library(library, "psm2_init");
  dlclose(library);
  ASSERT_FALSE(is_double) << "the test double was found: " << file;

  auto *const kept = reinterpret_cast<ulma_provider *>(0x1);
  ulma_provider *out = kept;
  int rc = psmtest::load("psm2", 1, 3, &out);
  if (rc == 0) {
    ulma_provider_fini(out);
    GTEST_SKIP() << "libpsm2 starts on this machine";
  }
  EXPECT_EQ(rc, 8);
  EXPECT_EQ(out, nullptr);

  out = kept;
  EXPECT_EQ(ulma_provider_init("psm2", nullptr, &out), ULMA_ERR_NO_PROVIDER);
  EXPECT_EQ(out, nullptr);
}

} // namespace
