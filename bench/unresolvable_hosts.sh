#!/usr/bin/env bash
# A whole `orvane_app -f` run on native statistics of a cluster whose node
# names this machine cannot resolve: by default 2,000 ranks, four per node,
# on the 500 names node0 to node499, which go to the system's resolver and
# fail there. Prints the time of a failing look-up here, then the run's wall
# time, its exit status and its error lines.
#   bash bench/unresolvable_hosts.sh [build-dir] [ranks]
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=$(cd "${1:-$root/build/test}" && pwd)
ranks=${2:-2000}
# shellcheck source=/dev/null
source "$build/testbed-env.sh"

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cd "$work"
"$build/bench/native_stats_gen" "$root/tests/data/stats/pipeline_4ranks.txt" "$ranks" stats.txt
nodes=$(sed -n 's/^~~~~ Process .* on node \([^ ]*\) .*/\1/p' stats.txt | sort -u)

now() { date +%s.%N; }
elapsed() { awk -v a="$1" -v b="$2" 'BEGIN { printf "%.3f", b - a }'; }

# getent ahosts asks getaddrinfo, as the tuner does.
probes=$(head -n 20 <<< "$nodes")
start=$(now)
for node in $probes; do
  if getent ahosts "$node" > /dev/null; then
    echo "unresolvable_hosts.sh: $node resolves on this machine: the figures mean nothing" >&2
    exit 1
  fi
done
end=$(now)
echo "failing look-up here: $(awk -v t="$(elapsed "$start" "$end")" -v n="$(wc -w <<< "$probes")" \
  'BEGIN { printf "%.3f", t / n }') s on average over $(wc -w <<< "$probes") names (with getent's start-up)"

start=$(now)
status=0
"$build/arvex64/bin/orvane_app" -f stats.txt > out.txt 2> err.txt || status=$?
end=$(now)
echo "orvane_app -f on $ranks ranks, $(wc -l <<< "$nodes") node names: $(elapsed "$start" "$end") s wall, exit status $status"
grep '^Error: .*cannot resolve' err.txt || true
