#!/usr/bin/env bash
# The folders under src/ are layers: each uses only the folders before it in
# the dependency order of src/layers.txt, and the core (every folder but the GUI ones)
# builds without Qt Widgets, so that it never comes to need a window.
#
#   check-layering.sh ROOT [WIDGETS_INCLUDE_DIRS [TARGET=LIB,LIB,... ...]]
#
# ROOT is the source tree. WIDGETS_INCLUDE_DIRS (':'-separated) are Qt
# Widgets' include folders; the headers in the one named QtWidgets may not
# be included by a core source (found on the usual Debian paths when not
# given). Each TARGET=LIBS names a library target and the libraries it links
# as CMake has them; no core target may reach Qt Widgets through them.
set -euo pipefail
root=${1:-$(dirname "$0")/..}
widgetsDirs=${2:-}
shift $(($# < 2 ? $# : 2))

# The order and the GUI folders come from src/layers.txt, which CMake reads too.
order=()
gui=" "
while read -r name mark _; do
  [[ $name =~ ^[a-z]+$ ]] || continue
  order+=("$name")
  [[ ${mark:-} == widgets ]] && gui+="$name "
done <"$root/src/layers.txt"
if ((${#order[@]} == 0)); then
  echo "no folders listed in $root/src/layers.txt" >&2
  exit 2
fi

declare -A rankOf=()
for i in "${!order[@]}"; do rankOf[${order[$i]}]=$i; done
rank() { echo "${rankOf[$1]:--1}"; }
isCore() { [[ $gui != *" $1 "* ]]; }

faults=()

# ---- Qt Widgets' header names ------------------------------------------------
declare -A widgetsHeader=()
widgetsDir=
IFS=: read -r -a dirs <<<"$widgetsDirs"
for d in "${dirs[@]}" /usr/include/*/qt6/QtWidgets /usr/include/qt6/QtWidgets; do
  if [[ -n $d && $(basename "$d") == QtWidgets && -d $d ]]; then
    widgetsDir=$d
    break
  fi
done
if [[ -z $widgetsDir ]]; then
  echo "Qt Widgets' include folder not found; pass it as the second argument" >&2
  exit 2
fi
for h in "$widgetsDir"/*; do widgetsHeader[$(basename "$h")]=1; done

# ---- includes ------------------------------------------------------------------
srcDir=$(realpath -m "$root/src")
while IFS= read -r hit; do
  file=${hit%%:*}
  rest=${hit#*:}
  lineNo=${rest%%:*}
  line=${rest#*:}
  rel=${file#"$srcDir"/}
  folder=${rel%%/*}
  own=${rankOf[$folder]:--1}
  ((own >= 0)) || continue
  [[ $line =~ ^[[:space:]]*#[[:space:]]*include[[:space:]]*([\<\"])([^\>\"]+)[\>\"] ]] || continue
  bracket=${BASH_REMATCH[1]}
  inc=${BASH_REMATCH[2]}
  # A relative include that climbs out of the folder names its target.
  if [[ $inc == ../* ]]; then
    resolved=$(realpath -m "$(dirname "$file")/$inc")
    [[ $resolved == "$srcDir"/* ]] && inc=${resolved#"$srcDir"/}
  fi
  target=${inc%%/*}
  if [[ $inc == */* ]]; then
    theirs=${rankOf[$target]:--1}
    if ((theirs > own)); then
      faults+=("src/$rel:$lineNo: $folder includes $inc, but $target comes after $folder")
    fi
  fi
  if isCore "$folder"; then
    base=${inc##*/}
    if [[ $target == QtWidgets || ($bracket == '<' && $inc != */* && -n ${widgetsHeader[$base]:-}) ]]; then
      faults+=("src/$rel:$lineNo: $folder is a core folder and includes the Qt Widgets header $inc")
    fi
  fi
done < <(grep -rnE --include='*.h' --include='*.cpp' '^[[:space:]]*#[[:space:]]*include' "$srcDir" | sort -t: -k1,1 -k2,2n)

# ---- what the libraries link -------------------------------------------------
declare -A links=()
for arg in "$@"; do
  links[${arg%%=*}]=${arg#*=}
done

# Every library a target reaches through the project's own libraries, as
# "via" chains so that the message shows the way.
reach() {
  local start=$1 queue=("$1") seen=" $1 " t dep
  declare -A via=([$1]=$1)
  while ((${#queue[@]})); do
    t=${queue[0]}
    queue=("${queue[@]:1}")
    IFS=, read -r -a deps <<<"${links[$t]:-}"
    for dep in "${deps[@]}"; do
      [[ -z $dep || $seen == *" $dep "* ]] && continue
      seen+="$dep "
      via[$dep]="${via[$t]} -> $dep"
      echo "${via[$dep]}"
      [[ -n ${links[$dep]+x} ]] && queue+=("$dep")
    done
  done
}

for folder in "${order[@]}"; do
  isCore "$folder" || continue
  cm=$root/src/$folder/CMakeLists.txt
  if [[ -f $cm ]] && grep -nE 'Widgets' "$cm" >/dev/null; then
    faults+=("src/$folder/CMakeLists.txt: the core library nrv_$folder names Qt Widgets")
  fi
  [[ -n ${links[nrv_$folder]+x} ]] || continue
  own=$(rank "$folder")
  while IFS= read -r chain; do
    lib=${chain##* -> }
    if [[ $lib == *Widgets* ]]; then
      faults+=("nrv_$folder links Qt Widgets: $chain")
    elif [[ $lib == nrv_* ]]; then
      theirs=$(rank "${lib#nrv_}")
      if ((theirs > own)); then
        faults+=("nrv_$folder links $lib, which comes after it: $chain")
      fi
    fi
  done < <(reach "nrv_$folder")
done

if ((${#faults[@]})); then
  echo "layering broken (order: ${order[*]}; GUI folders:${gui% })"
  printf '  %s\n' "${faults[@]}"
  exit 1
fi
echo "layering holds: each folder uses only those before it; the core links no Qt Widgets"
