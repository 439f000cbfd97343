#!/usr/bin/env bash
# The folder graph check (the test "module_graph").
#   cmake/check_layers.sh [SOURCE_DIR [MODULE_FILES]]
# Fails when a folder's code includes a header of, or links a symbol defined by, a folder that
# cmake/layers.txt does not let it use (directly or through the folders it names), when the edges found
# form a cycle, or when a folder with sources is not declared. Prints the graph it found.
# MODULE_FILES (written by CMake into the build folder) lists each module's library and kernel objects;
# without it only the includes are checked.
set -euo pipefail
src=$(cd "${1:-$(dirname "$0")/..}" && pwd)
files_map=${2:-}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
status=0
fail() {
    echo "FAIL: $*"
    status=1
}

# The declared graph: "folder uses..." lines, lowest first. allowed: "from to" for every folder a folder may
# use, through the folders it names.
sed 's/#.*//' "$src/cmake/layers.txt" | awk 'NF' >"$work/declared"
awk -v errors="$work/declared_errors" '{
        for (i = 2; i <= NF; i++)
            if (!($i in below)) print "cmake/layers.txt: " $1 " uses " $i ", which is not declared above it" >errors
        below[$1] = ""
        for (i = 2; i <= NF; i++) below[$1] = below[$1] " " $i " " below[$i]
        n = split(below[$1], b, " ")
        for (j = 1; j <= n; j++) print $1, b[j]
    }' "$work/declared" | sort -u >"$work/allowed"
if [ -s "$work/declared_errors" ]; then
    while read -r line; do fail "$line"; done <"$work/declared_errors"
fi
order=$(awk '{ print $1 }' "$work/declared")

# A top-level folder holding sources must be declared (build folders and cmake/ aside).
for d in "$src"/*/; do
    d=$(basename "$d")
    [ "$d" = cmake ] || [ -f "$src/$d/CMakeCache.txt" ] && continue
    if ! grep -qx "$d" <<<"$order" && [ -n "$(find "$src/$d" -name '*.cpp' -o -name '*.h' | head -1)" ]; then
        fail "folder $d/ holds sources but is not declared in cmake/layers.txt"
    fi
done

# Include edges, "from to include file:line": every #include "folder/..." naming another declared folder.
inc='[[:space:]]*#[[:space:]]*include[[:space:]]*"'
for from in $order; do
    [ -d "$src/$from" ] || continue
    (cd "$src" && grep -rnE "^$inc[A-Za-z0-9_]+/" --include='*.h' --include='*.cpp' "$from" || true) |
        sed -E "s/^([^:]+:[0-9]+):$inc([A-Za-z0-9_]+)\/.*/$from \2 include \1/"
done | awk 'NR == FNR { declared[$1] = 1; next } $2 != $1 && ($2 in declared)' <(echo "$order") - >"$work/edges"

# Link edges, "from to link symbol": a symbol that a module's library or kernels leave undefined and that
# exactly one other module defines (weak definitions, the inline code of headers, are left to the includes).
if [ -n "$files_map" ]; then
    awk '{ for (i = 2; i <= NF; i++) print $i, $1 }' "$files_map" >"$work/file_module"
    while read -r path _; do
        [ -f "$path" ] || fail "$path is not built: build everything before this check"
    done <"$work/file_module"
    awk '{ print $1 }' "$work/file_module" | xargs nm -A -P -g 2>/dev/null | awk '
        NR == FNR { module[$1] = $2; next }
        {
            file = $1; sub(/(\[[^]]*\])?:$/, "", file)
            m = module[file]
            if ($3 == "U") want[m SUBSEP $2] = 1
            else {
                own[m SUBSEP $2] = 1
                if ($3 ~ /^[TDBRC]$/ && !((m SUBSEP $2) in strong)) { strong[m SUBSEP $2] = 1; n[$2]++; def[$2] = m }
            }
        }
        END {
            for (k in want) {
                split(k, a, SUBSEP)
                if (!(k in own) && n[a[2]] == 1 && def[a[2]] != a[1]) print a[1], def[a[2]], "link", a[2]
            }
        }' "$work/file_module" - | sort -u -k1,2 >>"$work/edges"
fi

# Every edge must be allowed.
awk 'NR == FNR { ok[$1 " " $2] = 1; next } !(($1 " " $2) in ok)' "$work/allowed" "$work/edges" >"$work/bad"
while read -r from to kind where; do
    if [ "$kind" = link ]; then where=$(c++filt <<<"$where" 2>/dev/null || echo "$where"); fi
    fail "$from -> $to ($kind: $where) is not allowed by cmake/layers.txt"
done <"$work/bad"

# No cycle among the edges found (tsort names one if there is).
if ! awk '{ print $1, $2 }' "$work/edges" | sort -u | tsort >/dev/null 2>"$work/tsort"; then
    fail "the folder edges form a cycle: $(awk '/contains a loop/ { n++; next }
        n == 1 { sub(/^tsort: /, ""); loop = loop $0 " -> "; if (!first) first = $0 }
        END { print loop first }' "$work/tsort")"
fi

echo "Folder graph (cmake/layers.txt, lowest layer first): each folder, then the folders its code includes"
echo "or links (- for none); (absent) marks a declared folder that does not exist yet."
for m in $order; do
    if [ ! -d "$src/$m" ]; then
        printf '  %-10s (absent)\n' "$m"
        continue
    fi
    used=$(awk -v m="$m" '$1 == m { print $2 }' "$work/edges" | sort -u |
        awk 'NR == FNR { rank[$1] = FNR; next } { print rank[$1], $1 }' <(echo "$order") - | sort -n |
        awk '{ printf "%s%s", sep, $2; sep = " " }')
    printf '  %-10s %s\n' "$m" "${used:--}"
done
if [ $status -eq 0 ]; then
    echo "OK: $(awk '{ print $1, $2 }' "$work/edges" | sort -u | wc -l) folder edges, every one allowed; no cycle."
fi
exit $status
