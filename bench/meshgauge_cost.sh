#!/usr/bin/env bash
# What a meshgauge run costs as the job grows, all processes on this host.
#
#   bench/meshgauge_cost.sh [build dir] [largest n]
#
# For n = 1 to the largest n (default: nproc), one meshgauge run under
# mpiexec.hydra with a machine file of n lines "localhost:1". Printed per n:
# the wall time of the whole job (start-up included), P (the smallest power
# of two not below n), the turns of the pairing schedule (P - 1; each turn
# measures every pair it holds at the same time), the time per turn (wall
# time less that of n = 1, which has no turn and is mostly job start-up,
# divided by the turns) and its ratio to that of n = 2, and the mean and
# largest latency of the matrix (off-diagonal entries, microseconds per
# zero-byte exchange). With more processes than cores the processes share
# cores and the latencies grow.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=$(cd "${1:-$root/build/release}" && pwd)
largest=${2:-$(nproc)}
meshgauge="$build/arvex64/bin/tune/meshgauge"

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

now() { date +%s.%N; }

printf '%3s %4s %6s %9s %12s %10s %10s %10s\n' n P turns wall_s per_turn_ms vs_n2 mean_us max_us
per_turn_2=""
wall_1=0
for n in $(seq 1 "$largest"); do
  : >"$work/machines"
  for _ in $(seq 1 "$n"); do echo "localhost:1" >>"$work/machines"; done
  start=$(now)
  mpiexec.hydra -machinefile "$work/machines" -n "$n" "$meshgauge" "$work/matrix.txt" >/dev/null
  end=$(now)

  P=1
  while [ "$P" -lt "$n" ]; do P=$((P * 2)); done
  turns=$((P - 1))
  wall=$(awk -v a="$start" -v b="$end" 'BEGIN { printf "%.3f", b - a }')
  [ "$n" -eq 1 ] && wall_1=$wall
  if [ "$turns" -gt 0 ]; then
    per_turn=$(awk -v w="$wall" -v w1="$wall_1" -v t="$turns" 'BEGIN { printf "%.2f", 1000 * (w - w1) / t }')
    [ "$n" -eq 2 ] && per_turn_2=$per_turn
    ratio=$(awk -v p="$per_turn" -v q="$per_turn_2" 'BEGIN { if (q > 0) printf "%.2f", p / q; else print "-" }')
  else
    per_turn="-"
    ratio="-"
  fi
  read -r mean max < <(awk 'NR > 1 { for (c = 1; c <= NF; ++c) if (c != NR - 1) { s += $c; k++; if ($c > m) m = $c } }
                            END { if (k) printf "%.1f %.1f\n", s / k, m; else print "- -" }' "$work/matrix.txt")
  printf '%3d %4d %6d %9s %12s %10s %10s %10s\n' "$n" "$P" "$turns" "$wall" "$per_turn" "$ratio" "$mean" "$max"
done
