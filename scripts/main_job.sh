#!/usr/bin/env bash
# Sets up the machine, builds the system and runs the main job: a tuning run
# of a sample MPI application of the testbed on 4 ranks of this host.
#
# orvane_app runs the application once under mpiexec.hydra with the native
# statistics collection switched on, selects its most intensive MPI
# operations, benchmarks every candidate value of each with KBX-MPI1 and
# prints the tuned configuration ("Tuned config:" and the -genv lines), also
# kept in tuned.conf of the run directory.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
bash "$root/scripts/setup.sh"

# Only what the run needs: the tuner, and the testbed's benchmark and sample
# application (with the statistics layer they link). The build tree has the
# layout of an installation, so orvane_app runs from it as installed.
build="$root/build/release"
cmake -S "$root" -B "$build" -DCMAKE_BUILD_TYPE=Release
cmake --build "$build" -j "$(nproc)" --target orvane_app KBX-MPI1 sample_pipeline

# The testbed's KBX-MPI1 and sample applications beside MPICH's mpiexec.hydra.
# shellcheck source=/dev/null
source "$build/testbed-env.sh"

# The tuner keeps its temporary files below its working directory.
run="$build/main_job"
rm -rf "$run"
mkdir -p "$run"
cd "$run"

# 400 batches of the pipeline sample: an all-to-all dominates, a broadcast
# follows; every operation with at least 1% of the run is tuned.
"$build/arvex64/bin/orvane_app" -a "mpiexec.hydra -n 4 sample_pipeline 400" -v 1 -o tuned.conf
