#!/usr/bin/env bash
# What a tuning run gains and what it costs, on a sample application of the
# testbed on 4 ranks of this host.
#
#   bench/tuning_gain.sh [build dir] [sample command] [runs]
#
# 1. orvane_app tunes the sample (native statistics, every operation with at
#    least 1% of the run) and writes the tuned configuration.
# 2. The sample runs `runs` times with the library's defaults and `runs` times
#    with the tuned -genv lines exactly as printed, alternately; the ratio of
#    the mean wall times is printed (below 1: the tuned settings are faster).
#    The default sample runs about 1.5 s on 4 ranks, mostly in its all-to-all
#    exchanges, against about 0.35 s of job start-up, so that the ratio
#    reflects the communication; the whole bench takes one to one and a half
#    minutes.
# 3. The tuner's own time: its total wall time minus the wall times of the
#    benchmark runs it reports, and the wall time of runs on the collected
#    statistics file (-f) with a stand-in launcher that answers at once.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=$(cd "${1:-$root/build/release}" && pwd)
sample=${2:-sample_pipeline 6000}
runs=${3:-5}

app="$build/arvex64/bin/orvane_app"
[ -x "$build/install/arvex64/bin/orvane_app" ] && app="$build/install/arvex64/bin/orvane_app"
# shellcheck source=/dev/null
source "$build/testbed-env.sh"

work="$build/bench_tuning_gain"
rm -rf "$work"
mkdir -p "$work"
cd "$work"

now() { date +%s.%N; }
elapsed() { awk -v a="$1" -v b="$2" 'BEGIN { printf "%.3f", b - a }'; }
mean() { awk '{ s += $1 } END { printf "%.3f", s / NR }'; }

# 1. Tuning run.
start=$(now)
"$app" -a "mpiexec.hydra -n 4 $sample" -v 1 -o tuned.conf > tune.log 2> tune.err
tune_wall=$(elapsed "$start" "$(now)")
benchmark_wall=$(grep -o 'timing:  [0-9.]*s wall' tune.log | awk '{ s += $2 } END { printf "%.3f", s }')
benchmark_runs=$(grep -c 'timing: ' tune.log || true)

# The tuned configuration is applied exactly as printed: every line
# `-genv VARIABLE "value"` is passed to the launcher as it stands (rule lists
# included; an empty value leaves the library's default).
genv=()
while IFS= read -r line; do
  genv+=(-genv "${line%% *}" "${line#* }")
done < <(sed -n 's/^-genv \([^ ]*\) "\(.*\)"$/\1 \2/p' tuned.conf)

# 2. Defaults against the tuned settings.
: > default.times
: > tuned.times
for _ in $(seq "$runs"); do
  start=$(now)
  # shellcheck disable=SC2086
  mpiexec.hydra -n 4 $sample > /dev/null
  elapsed "$start" "$(now)" >> default.times; echo >> default.times
  start=$(now)
  # shellcheck disable=SC2086
  mpiexec.hydra "${genv[@]}" -n 4 $sample > /dev/null
  elapsed "$start" "$(now)" >> tuned.times; echo >> tuned.times
done
default_mean=$(mean < default.times)
tuned_mean=$(mean < tuned.times)

# 3. The tuner on the collected statistics with a launcher that answers at once.
# shellcheck disable=SC2086
KMQ_STATS=10 KMQ_STATS_FILE="$work/stats.txt" mpiexec.hydra -n 4 $sample > /dev/null
mkdir -p instant
cat > instant/mpiexec.hydra <<'SCRIPT'
#!/bin/sh
echo "  0  1  0.00  0.00  1.00"
SCRIPT
chmod +x instant/mpiexec.hydra
: > instant.times
for _ in $(seq "$runs"); do
  start=$(now)
  PATH="$work/instant:$PATH" "$app" -f "$work/stats.txt" -v 1 > instant.log 2>&1
  elapsed "$start" "$(now)" >> instant.times; echo >> instant.times
done

echo "sample: mpiexec.hydra -n 4 $sample"
echo "tuned configuration:"
sed 's/^/  /' tuned.conf
if [ ${#genv[@]} -eq 0 ]; then
  echo "applied as: (nothing)"
else
  echo "applied as: $(printf '%q ' "${genv[@]}")"
fi
echo "runs: $runs each, alternating"
echo "default mean wall: ${default_mean}s  ($(paste -sd' ' default.times))"
echo "tuned mean wall:   ${tuned_mean}s  ($(paste -sd' ' tuned.times))"
echo "tuned/default ratio: $(awk -v t="$tuned_mean" -v d="$default_mean" 'BEGIN { printf "%.3f", t / d }')"
echo "tuning run: ${tune_wall}s wall, of which ${benchmark_wall}s in $benchmark_runs benchmark runs;" \
     "the rest (application run, probes, tuner): $(elapsed "$benchmark_wall" "$tune_wall")s"
echo "tuner on the statistics file with an instant launcher: mean $(mean < instant.times)s wall" \
     "($(paste -sd' ' instant.times))"
