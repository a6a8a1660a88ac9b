#!/usr/bin/env bash
# Times every algorithm number of Bcast, Allreduce and Alltoall on 4 ranks
# with KBX-MPI1 over a few message sizes and prints one table per operation
# (t_avg in microseconds; 0 is MPICH's own operation).
#   bash bench/candidate_times.sh [build-dir] [iterations]
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-$root/build/test}
iterations=${2:-200}
source "$build/testbed-env.sh"

sizes=(8 1024 65536 1048576)
lengths=$(mktemp)
trap 'rm -f "$lengths"' EXIT
printf '%s\n' "${sizes[@]}" > "$lengths"

# An operation's highest algorithm number: the last number in the brackets
# of its line under orvane_app's "Supported parameters"
# ("KMQ_ADJUST_BCAST  [ 1, 2, ..., 8 ]").
supported=$("$build/arvex64/bin/orvane_app" --help)
candidates() {
  local count
  count=$(sed -n "s/^ *$1 *\[.* \([0-9][0-9]*\) *\]\$/\1/p" <<< "$supported")
  if [ -z "$count" ]; then
    echo "candidate_times.sh: orvane_app --help lists no numbers for $1" >&2
    exit 1
  fi
  echo "$count"
}

for op in Bcast Allreduce Alltoall; do
  variable=KMQ_ADJUST_$(echo "$op" | tr '[:lower:]' '[:upper:]')
  last=$(candidates "$variable")
  echo "$op on 4 ranks, t_avg [usec], $iterations repetitions"
  printf '%-24s' "$variable"
  printf '%12s' "${sizes[@]}"
  echo
  for value in $(seq 0 "$last"); do
    setting=$value
    [ "$value" = 0 ] && setting=""
    printf '%-24s' "$value"
    env "$variable=$setting" mpiexec.hydra -n 4 KBX-MPI1 "$op" -iter "$iterations" \
        -msglen "$lengths" -npmin 4 |
      awk '/^ *[0-9]+ +[0-9]+ +[0-9.]+ +[0-9.]+ +[0-9.]+$/ { printf "%12s", $5 } END { print "" }'
  done
  echo
done
