#!/usr/bin/env bash
# Sets up the machine, builds everything with AddressSanitizer and
# UndefinedBehaviorSanitizer, and runs every test (the one that measures
# resident memory in a build of its own without sanitizers). A compiler warning fails
# the build (ORVANE_WERROR), so that a new one is seen when it appears.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
bash "$root/scripts/setup.sh"

build="$root/build/test"
cmake -S "$root" -B "$build" \
  -DCMAKE_BUILD_TYPE=Debug \
  -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ \
  -DORVANE_SANITIZE=ON \
  -DORVANE_WERROR=ON
cmake --build "$build" -j "$(nproc)"

# What a sanitizer's own allocator would hide is measured in a build without
# sanitizers: the resident memory of a caller placing job after job.
plain="$root/build/plain"
cmake -S "$root" -B "$plain" \
  -DCMAKE_BUILD_TYPE=Release \
  -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ \
  -DORVANE_WERROR=ON
cmake --build "$plain" -j "$(nproc)" --target placement_get_topology_test
(cd "$plain" && ctest --output-on-failure --timeout 900 -R '^GetTopology\.AJobStarterPlacingJobAfterJobDoesNotGrow$')

export ASAN_OPTIONS=${ASAN_OPTIONS:-detect_leaks=1:abort_on_error=0}
export UBSAN_OPTIONS=${UBSAN_OPTIONS:-halt_on_error=1:print_stacktrace=1}
cd "$build"
ctest --output-on-failure -j "$(nproc)" --timeout 900
