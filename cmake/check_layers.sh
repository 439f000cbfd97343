#!/usr/bin/env bash
# The folder graph check (run by the test command as the test "module_graph").
#   cmake/check_layers.sh [SOURCE_DIR [MODULE_FILES]]
# Fails when a folder's code includes a header of, or links a symbol defined by, a folder that
# cmake/layers.txt does not let it use (directly or through the folders it names), when the edges found
# form a cycle, or when a folder with sources is not declared. Prints the graph it found.
# MODULE_FILES (written by CMake into the build folder) lists each module's library and kernel objects;
# without it only the includes are checked.
set -euo pipefail
src=$(cd "${1:-$(dirname "$0")/..}" && pwd)
files_map=${2:-}
layers=$src/cmake/layers.txt
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# Declared graph: "folder uses..." lines; allowed.txt gets "from to" for every folder a folder may use.
sed 's/#.*//' "$layers" | awk 'NF' >"$work/declared"
awk '
    { for (i = 2; i <= NF; i++) if (!($i in seen)) { print "cmake/layers.txt: " $1 " uses " $i ", which is not declared above it" > "/dev/stderr"; bad = 1 }
      seen[$1] = 1; below[$1] = ""
      for (i = 2; i <= NF; i++) { below[$1] = below[$1] " " $i " " below[$i] }
      n = split(below[$1], b, " "); for (j = 1; j <= n; j++) if (b[j] != "") print $1, b[j] }
    END { exit bad }' "$work/declared" | sort -u >"$work/allowed"
order=$(awk '{ print $1 }' "$work/declared")

status=0
fail() { echo "FAIL: $*"; status=1; }

# A top-level folder holding sources must be declared.
for d in "$src"/*/; do
    d=$(basename "$d")
    case $d in build* | cmake) continue ;; esac
    if ! grep -qx "$d" <<<"$order" && [ -n "$(find "$src/$d" -name '*.cpp' -o -name '*.h' | head -1)" ]; then
        fail "folder $d/ holds sources but is not declared in cmake/layers.txt"
    fi
done

# Include edges: "from to include file:line" for every #include "folder/..." of another declared folder.
for from in $order; do
    [ -d "$src/$from" ] || continue
    (cd "$src" && grep -rnE '^[[:space:]]*#[[:space:]]*include[[:space:]]*"[A-Za-z0-9_]+/' --include='*.h' --include='*.cpp' "$from" || true) |
        sed -E "s/^([^:]+:[0-9]+):[[:space:]]*#[[:space:]]*include[[:space:]]*\"([A-Za-z0-9_]+)\/.*/$from \2 include \1/"
done | awk 'NR == FNR { declared[$1] = 1; next } $2 != $1 && ($2 in declared)' <(echo "$order") - >"$work/edges"

# Link edges: a symbol a module leaves undefined and exactly one other module defines (not weakly).
if [ -n "$files_map" ]; then
    while read -r module paths; do
        for p in $paths; do
            [ -f "$p" ] || { fail "$p (module $module) is not built: build everything before this check"; continue; }
            nm -P -g "$p" 2>/dev/null | awk -v m="$module" 'NF >= 2 && $NF !~ /:$/ {
                if ($2 == "U") print m, "U", $1; else if ($2 ~ /^[TDBRC]$/) print m, "D", $1; else if ($2 ~ /^[WVwvu]$/) print m, "W", $1 }'
        done
    done <"$files_map" | sort -u >"$work/symbols"
    awk '$2 == "D" || $2 == "W" { own[$1 SUBSEP $3] = 1 }
         $2 == "D" { n[$3]++; def[$3] = $1 }
         $2 == "U" { want[$1 SUBSEP $3] = 1 }
         END { for (k in want) { split(k, a, SUBSEP); m = a[1]; s = a[2]
                   if (!((m SUBSEP s) in own) && n[s] == 1 && def[s] != m) print m, def[s], "link", s } }' \
        "$work/symbols" | sort -u -k1,2 >>"$work/edges"
fi

# Every edge must be allowed.
awk 'NR == FNR { ok[$1 " " $2] = 1; next } !(($1 " " $2) in ok)' "$work/allowed" "$work/edges" >"$work/bad"
while read -r from to kind where; do
    if [ "$kind" = link ]; then where=$(c++filt <<<"$where" 2>/dev/null || echo "$where"); fi
    fail "$from -> $to ($kind: $where) is not allowed by cmake/layers.txt"
done <"$work/bad"

# No cycle among the edges found (tsort names one if there is).
if ! awk '{ print $1, $2 }' "$work/edges" | sort -u | tsort >/dev/null 2>"$work/tsort"; then
    fail "the folder edges form a cycle: $(tr '\n' ' ' <"$work/tsort")"
fi

echo "Folder graph (cmake/layers.txt, lowest layer first): each folder, then the folders its code includes"
echo "or links (- for none); (absent) marks a declared folder that does not exist yet."
for m in $order; do
    if [ ! -d "$src/$m" ]; then printf '  %-10s (absent)\n' "$m"; continue; fi
    used=$(awk -v m="$m" '$1 == m { print $2 }' "$work/edges" | sort -u |
        awk 'NR == FNR { rank[$1] = FNR; next } { print rank[$1], $1 }' <(echo "$order") - | sort -n | awk '{ printf "%s ", $2 }')
    printf '  %-10s %s\n' "$m" "${used:--}"
done
if [ $status -eq 0 ]; then
    echo "OK: $(awk '{ print $1, $2 }' "$work/edges" | sort -u | wc -l) folder edges, every one allowed; no cycle."
fi
exit $status
