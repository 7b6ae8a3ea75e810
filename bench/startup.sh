#!/usr/bin/env bash
# The fixed cost of starting the server: CPU (task-clock) and wall time of one start, for each
# build named on the command line, measured in turns so that a busy machine weighs on all alike.
#
#   bench/startup.sh OLD_BINARY NEW_BINARY [MORE...]
#
# Environment: ROUNDS (turns, default 6), REPEAT (starts per turn, default 10).
# Each turn runs every build REPEAT times under `perf stat` for each case:
#   version       `-version` (an unknown flag: prints the usage and exits)
#   serve         `-root EMPTY </dev/null` (memory tools only; input ends at once)
#   experimental  `-experimental -root EMPTY </dev/null` (outline tools too)
#   tuned         the same with the allocator settings already in the environment
# and prints, per build and case, the median over the turns of the mean per start.
set -euo pipefail
((${#@} >= 1)) || { sed -n '2,14p' "$0"; exit 2; }
rounds=${ROUNDS:-6}
repeat=${REPEAT:-10}
empty="$(mktemp -d)"
out="$(mktemp)"
trap 'rm -rf "$empty" "$out"' EXIT
tuned='glibc.malloc.hugetlb=1:glibc.malloc.top_pad=67108864'

run() {  # build case -> "cpu_ms wall_ms" for one start
  local bin=$1 case=$2 env=() args=()
  case $case in
    version) args=(-version) ;;
    serve) args=(-root "$empty") ;;
    experimental) args=(-experimental -root "$empty") ;;
    tuned) args=(-experimental -root "$empty"); env=(GLIBC_TUNABLES=$tuned) ;;
  esac
  env "${env[@]}" perf stat -x, -r "$repeat" -e task-clock "$bin" "${args[@]}" </dev/null 2>&1 >/dev/null |
    awk -F, '/task-clock/ {print $1}'
}
wall() {  # build case -> mean wall ms per start
  local bin=$1 case=$2 t0 t1
  t0=$(date +%s%N)
  for ((i = 0; i < repeat; i++)); do run1 "$bin" "$case"; done
  t1=$(date +%s%N)
  echo "scale=2; ($t1 - $t0) / 1000000 / $repeat" | bc
}
run1() {
  local bin=$1 case=$2
  case $case in
    version) "$bin" -version >/dev/null 2>&1 || true ;;
    serve) "$bin" -root "$empty" </dev/null >/dev/null 2>&1 ;;
    experimental) "$bin" -experimental -root "$empty" </dev/null >/dev/null 2>&1 ;;
    tuned) GLIBC_TUNABLES=$tuned "$bin" -experimental -root "$empty" </dev/null >/dev/null 2>&1 ;;
  esac
}

cases=(version serve experimental tuned)
for ((r = 0; r < rounds; r++)); do
  for c in "${cases[@]}"; do
    for b in "$@"; do
      echo "$b $c $(run "$b" "$c") $(wall "$b" "$c")" >>"$out"
    done
  done
done

median() { sort -n | awk '{a[NR]=$1} END {if (NR%2) print a[(NR+1)/2]; else printf "%.2f\n", (a[NR/2]+a[NR/2+1])/2}'; }
printf '%-14s' case
for b in "$@"; do printf '  %22s' "$(basename "$(dirname "$b")")/$(basename "$b")"; done
echo
for c in "${cases[@]}"; do
  printf '%-14s' "$c"
  first=
  for b in "$@"; do
    cpu=$(awk -v b="$b" -v c="$c" '$1==b && $2==c {print $3}' "$out" | median)
    w=$(awk -v b="$b" -v c="$c" '$1==b && $2==c {print $4}' "$out" | median)
    [ -z "$first" ] && first=$cpu
    printf '  %7.2f ms cpu %6.2f ms wall (x%.2f)' "$cpu" "$w" "$(echo "$cpu / $first" | bc -l)"
  done
  echo
done
