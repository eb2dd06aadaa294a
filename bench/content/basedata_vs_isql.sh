#!/usr/bin/env bash
# LoadBaseData against isql-fb on the same base-data script, in one run:
#   bench/content/basedata_vs_isql.sh [build folder] [--statements N] [--runs N] [--forced-writes]
# Our side is the whole basedata_load process (start-up, a loopback HTTP
# download of the script, the load, the installation values); isql's is the
# whole isql-fb process on the same script with a COMMIT after every
# statement. Both run on the embedded engine against fresh copies of one
# database. Forced writes are switched off on the copies unless asked for:
# with them every commit waits for the disk, on both sides alike, and the
# figures then mostly measure the disk. Prints the median of each side and
# the ratio ours / isql, of the wall-clock time and of the processor time
# (user + system): on a machine shared with other work the wall-clock time
# also measures how long each side waited for a core, which the processor
# time does not.
set -euo pipefail
cd "$(dirname "$0")/../.."
build=build
if [[ $# -gt 0 && $1 != --* ]]; then
  build=$1
  shift
fi
statements=20000
runs=3
forced=0
while [[ $# -gt 0 ]]; do
  case $1 in
    --statements) statements=$2; shift 2 ;;
    --runs) runs=$2; shift 2 ;;
    --forced-writes) forced=1; shift ;;
    *) echo "unknown option $1" >&2; exit 2 ;;
  esac
done
driver=$build/bench/content/basedata_load
[[ -x $driver ]] || { echo "build $driver first (cmake --build $build --target basedata_load)" >&2; exit 1; }
command -v isql-fb >/dev/null || { echo "isql-fb is missing (firebird3.0-utils)" >&2; exit 1; }

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
"$driver" script "$statements" "$work/basedata.sql" "$work/basedata-commits.sql"
"$driver" database "$work/template.fdb"
cp "$work/template.fdb" "$work/source.fdb"

fresh() {
  rm -f "$1"
  cp "$work/template.fdb" "$1"
  if [[ $forced == 0 ]]; then
    gfix -write async "$1" -user SYSDBA -password masterkey
  fi
}
# timed OUT command...: runs the command and writes its wall-clock, user and
# system seconds to OUT; the command's own output goes where it says.
timed() {
  local out=$1
  shift
  local TIMEFORMAT='%R %U %S'
  { time "$@" 2>&3; } 3>&2 2>"$out"
}
rows() {
  echo "select count(*) from BASE_ITEMS; select ITEMS from BASE_TOTALS;" |
    isql-fb -q -user SYSDBA -password masterkey "$1" | tr -s ' \n' ' '
}

ours=()
theirs=()
ours_cpu=()
theirs_cpu=()
for ((i = 1; i <= runs; i++)); do
  fresh "$work/ours.fdb"
  fresh "$work/isql.fdb"
  timed "$work/ours.time" \
    "$driver" run "$work/basedata.sql" "$work/ours.fdb" "$work/source.fdb" >"$work/ours.log"
  timed "$work/isql.time" \
    isql-fb -q -user SYSDBA -password masterkey -i "$work/basedata-commits.sql" "$work/isql.fdb" \
    >"$work/isql.log" 2>&1
  read -r wall user sys <"$work/ours.time"
  ours+=("$wall")
  ours_cpu+=("$(awk "BEGIN { print $user + $sys }")")
  read -r wall user sys <"$work/isql.time"
  theirs+=("$wall")
  theirs_cpu+=("$(awk "BEGIN { print $user + $sys }")")
  printf 'run %d: LoadBaseData %.2f s (processor %.2f s), isql-fb %.2f s (processor %.2f s)   (%s)\n' \
    "$i" "${ours[-1]}" "${ours_cpu[-1]}" "${theirs[-1]}" "${theirs_cpu[-1]}" "$(cat "$work/ours.log")"
  if [[ -s $work/isql.log ]]; then
    echo "isql-fb reported:" >&2
    head -n 5 "$work/isql.log" >&2
  fi
  a=$(rows "$work/ours.fdb")
  b=$(rows "$work/isql.fdb")
  [[ $a == "$b" ]] || { echo "the two databases differ: ours [$a], isql [$b]" >&2; exit 1; }
done

median() { printf '%s\n' "$@" | sort -g | awk '{ v[NR] = $1 } END { print v[int((NR + 1) / 2)] }'; }
m_ours=$(median "${ours[@]}")
m_theirs=$(median "${theirs[@]}")
c_ours=$(median "${ours_cpu[@]}")
c_theirs=$(median "${theirs_cpu[@]}")
echo "statements: $statements, runs: $runs, forced writes: $([[ $forced == 1 ]] && echo on || echo off)"
printf 'median LoadBaseData %.2f s, isql-fb %.2f s, ratio ours/isql %.3f\n' "$m_ours" "$m_theirs" \
  "$(awk "BEGIN { print $m_ours / $m_theirs }")"
printf 'median processor time LoadBaseData %.2f s, isql-fb %.2f s, ratio ours/isql %.3f\n' \
  "$c_ours" "$c_theirs" "$(awk "BEGIN { print $c_ours / $c_theirs }")"
