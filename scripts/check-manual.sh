#!/usr/bin/env bash
# Checks the manual page and the bash completion against the program:
# every option that --help shows has its own paragraph in the manual's
# OPTIONS and is completed, and neither names an option --help does not; the
# manual's EXIT STATUS lists the statuses --help gives; its ENVIRONMENT names
# every variable the program reads; man renders it without a warning.
#
#   check-manual.sh PROGRAM MANPAGE COMPLETION SOURCE_DIR
set -euo pipefail
program=$1
manpage=$2
completion=$3
sources=$4
status=0
fail() {
  echo "$*" >&2
  status=1
}

# Options as words: a dash or two and a letter, after a blank, a bracket, a
# bar or the start of a line (so that YYYYMMDD-HHMMSS is not one).
options() { grep -oE '(^|[][ |,(])--?[A-Za-z][A-Za-z0-9-]*' | sed -E 's/^[][ |,(]//' | sort -u; }
# One section of the manual's source, with fonts and escaped dashes plain.
section() {
  sed -e 's/\\-/-/g' -e 's/\\f[BIRP]//g' -e 's/\\(aq/'"'"'/g' "$manpage" |
    awk -v name="$1" '/^\.SH / { on = ($0 == ".SH " name || $0 == ".SH \"" name "\"") ; next } on'
}
# The tags of the .TP paragraphs of a section.
tags() { section "$1" | awk 'tag { print; tag = 0 } /^\.(TP|TQ)/ { tag = 1 }' | sed -E 's/^\.[A-Z]+ +//'; }
differ() {
  # $1 what, $2 and $3 the two lists, $4 and $5 their names
  local only
  only=$(comm -23 <(echo "$2") <(echo "$3") | tr '\n' ' ')
  [[ -z ${only// /} ]] || fail "$1 in $4 but not in $5: $only"
}

help=$("$program" --help)
helpOptions=$(options <<<"$help")
[[ -n $helpOptions ]] || fail "--help shows no option"

manOptions=$(tags OPTIONS | options)
differ "options" "$helpOptions" "$manOptions" "--help" "the manual's OPTIONS"
differ "options" "$manOptions" "$helpOptions" "the manual's OPTIONS" "--help"
synopsisOptions=$(section SYNOPSIS | options)
differ "options" "$synopsisOptions" "$helpOptions" "the manual's SYNOPSIS" "--help"

# What the completion offers where an option may go: first, and after each
# first option with and without a value.
library=/usr/share/bash-completion/bash_completion
[[ -f $library ]] || fail "bash-completion is not installed (scripts/install-deps.sh installs it)"
completes() {
  bash --norc --noprofile -c 'source "$1" && source "$2" && shift 2 && COMP_WORDS=("$@") &&
    COMP_CWORD=$(($# - 1)) && COMP_LINE="$*" && COMP_POINT=${#COMP_LINE}
    _norvaneconfig; printf "%s\n" "${COMPREPLY[@]}"' bash "$library" "$completion" "$program" "$@"
}
first=$(completes -)
completed=$({
  echo "$first"
  for option in $first; do
    completes "$option" -
    completes "$option" value -
    completes "$option" --all -
  done
} | grep -E '^-' | sort -u)
differ "options" "$helpOptions" "$completed" "--help" "the completion"
differ "options" "$completed" "$helpOptions" "the completion" "--help"

# "Exit status: 0 success, 1 ..., 2 ..." up to the end of its paragraph.
helpStatuses=$(awk '/^Exit status/ { on = 1 } on && /^$/ { on = 0 } on' <<<"$help" |
  grep -oE '(^|[ :,;(])[0-9]+ ' | tr -dc '0-9\n' | sort -u)
[[ -n $helpStatuses ]] || fail "--help gives no exit status"
manStatuses=$(tags "EXIT STATUS" | grep -oE '^[0-9]+' | sort -u)
differ "exit statuses" "$helpStatuses" "$manStatuses" "--help" "the manual's EXIT STATUS"
differ "exit statuses" "$manStatuses" "$helpStatuses" "the manual's EXIT STATUS" "--help"

# The variables the program reads, by name or through a named constant.
read=$(grep -rhoE '(getenv|qgetenv|qEnvironmentVariable[A-Za-z]*)\("[A-Z][A-Z0-9_]*"' "$sources" |
  grep -oE '"[A-Z][A-Z0-9_]*"' | tr -d '"'
grep -rhoE 'k[A-Za-z]*Env(\[\])? = "[A-Z][A-Z0-9_]*"' "$sources" | grep -oE '"[A-Z][A-Z0-9_]*"' | tr -d '"')
read=$(sort -u <<<"$read")
documented=$(tags ENVIRONMENT | grep -oE '^[A-Z][A-Z0-9_]*' | sort -u)
differ "environment variables" "$read" "$documented" "the program" "the manual's ENVIRONMENT"
for name in $documented; do
  grep -rqF "\"$name\"" "$sources" || fail "the manual's ENVIRONMENT names $name, which the program does not read"
done

for name in NAME SYNOPSIS DESCRIPTION OPTIONS "EXIT STATUS" ENVIRONMENT FILES EXAMPLES; do
  grep -qE "^\.SH \"?$name\"?$" "$manpage" || fail "the manual has no section $name"
done
grep -qE '^\.TH NORVANECONFIG 1 ' "$manpage" || fail "the manual is not norvaneconfig(1)"
version=$("$program" --version | awk '{ print $2 }')
grep -qE "^\.TH .*\"norvaneconfig ${version}\"" "$manpage" ||
  fail "the manual's title does not name version ${version}"
warnings=$(LC_ALL=C.UTF-8 MANWIDTH=80 man --warnings -E UTF-8 -l -Tutf8 -Z "$manpage" 2>&1 >/dev/null) ||
  fail "man cannot render the manual"
[[ -z $warnings ]] || fail "man warns: $warnings"

bash -n "$completion" || fail "the completion is not valid bash"
exit $status
