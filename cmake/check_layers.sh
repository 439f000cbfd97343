#!/usr/bin/env bash
# The folder graph check (the test "module_graph").
#   cmake/check_layers.sh [SOURCE_DIR [MODULE_FILES]]
# Fails when a folder's code includes a header of, or links a symbol defined by, a folder that
# cmake/layers.txt does not let it use, when the edges found form a cycle, or when a folder with sources is
# not declared. Production files (everything outside test/ and test_support/ folders, kernels included) are
# held to the production column; test files to both columns. Prints the graph it found.
# MODULE_FILES (written by CMake into the build folder) lists, per module, its library and kernel objects
# ("module prod file..."), and its test objects and test support ("module test file..."); without it only
# the includes are checked.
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

# The declared graph: "folder uses... | tests add..." lines, lowest first. allowed: "kind from to", kind prod
# for every folder a folder's production code may use (through the folders its production column names),
# kind test for every folder its tests may use (through both columns, and what the tests of those may use).
sed 's/#.*//; s/|/ | /' "$src/cmake/layers.txt" | awk 'NF' >"$work/declared"
awk -v errors="$work/declared_errors" '{
        bar = 0
        for (i = 2; i <= NF; i++) {
            if ($i == "|") { bar = i; continue }
            if (!($i in below)) print "cmake/layers.txt: " $1 " uses " $i ", which is not declared above it" >errors
        }
        below[$1] = ""; tbelow[$1] = ""
        for (i = 2; i <= NF; i++) {
            if ($i == "|") continue
            if (!bar || i < bar) below[$1] = below[$1] " " $i " " below[$i]
            tbelow[$1] = tbelow[$1] " " $i " " tbelow[$i]
        }
        n = split(below[$1], b, " ")
        for (j = 1; j <= n; j++) print "prod", $1, b[j]
        n = split(tbelow[$1], b, " ")
        for (j = 1; j <= n; j++) print "test", $1, b[j]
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

# Include edges, "kind from to include file:line": every #include "folder/..." naming another declared folder;
# kind test for a file under a test/ or test_support/ folder, prod for every other file.
inc='[[:space:]]*#[[:space:]]*include[[:space:]]*"'
for from in $order; do
    [ -d "$src/$from" ] || continue
    (cd "$src" && grep -rnE "^$inc[A-Za-z0-9_]+/" --include='*.h' --include='*.cpp' "$from" || true) |
        sed -E "s/^([^:]+:[0-9]+):$inc([A-Za-z0-9_]+)\/.*/$from \2 include \1/"
done | awk 'NR == FNR { declared[$1] = 1; next }
    $2 != $1 && ($2 in declared) { print ($4 ~ /(^|\/)(test|test_support)\// ? "test" : "prod"), $0 }' \
    <(echo "$order") - >"$work/edges"

# Link edges, "kind from to link symbol": a symbol that a module's files of that kind leave undefined and
# that exactly one other module defines (weak definitions, the inline code of headers, are left to the
# includes). Production references are resolved against production definitions only; a test reference
# against production definitions, else against those of the test support.
if [ -n "$files_map" ]; then
    # A build without ccache precompiles GoogleTest's header: its .gch is among the test support's objects.
    awk '{ for (i = 3; i <= NF; i++) if ($i !~ /\.gch$/) print $i, $1, $2 }' "$files_map" >"$work/file_module"
    while read -r path _; do
        [ -f "$path" ] || fail "$path is not built: build everything before this check"
    done <"$work/file_module"
    awk '{ print $1 }' "$work/file_module" | xargs nm -A -P -g 2>/dev/null | awk '
        NR == FNR { module[$1] = $2; kind[$1] = $3; next }
        {
            file = $1; sub(/(\[[^]]*\])?:$/, "", file)
            m = module[file]; k = kind[file]
            if ($3 == "U") want[k SUBSEP m SUBSEP $2] = 1
            else {
                own[m SUBSEP $2] = 1
                if ($3 ~ /^[TDBRC]$/ && !((k SUBSEP m SUBSEP $2) in strong)) {
                    strong[k SUBSEP m SUBSEP $2] = 1; n[k SUBSEP $2]++; def[k SUBSEP $2] = m
                }
            }
        }
        END {
            for (w in want) {
                split(w, a, SUBSEP)
                if ((a[2] SUBSEP a[3]) in own) continue
                to = ""
                if (n["prod" SUBSEP a[3]] == 1) to = def["prod" SUBSEP a[3]]
                else if (a[1] == "test" && !(("prod" SUBSEP a[3]) in n) && n["test" SUBSEP a[3]] == 1)
                    to = def["test" SUBSEP a[3]]
                if (to != "" && to != a[2]) print a[1], a[2], to, "link", a[3]
            }
        }' "$work/file_module" - | sort -u -k1,3 >>"$work/edges"
fi

# Every edge must be allowed: production edges by the production column, test edges by both.
awk 'NR == FNR { ok[$1 " " $2 " " $3] = 1; next } !(($1 " " $2 " " $3) in ok)' "$work/allowed" "$work/edges" \
    >"$work/bad"
while read -r kind from to how where; do
    if [ "$how" = link ]; then where=$(c++filt <<<"$where" 2>/dev/null || echo "$where"); fi
    if [ "$kind" = prod ]; then
        fail "$from -> $to ($how: $where) is not allowed by the production column of cmake/layers.txt"
    else
        fail "$from -> $to (test $how: $where) is not allowed by cmake/layers.txt"
    fi
done <"$work/bad"

# No cycle among the edges found, production and test together (tsort names one if there is).
if ! awk '{ print $2, $3 }' "$work/edges" | sort -u | tsort >/dev/null 2>"$work/tsort"; then
    fail "the folder edges form a cycle: $(awk '/contains a loop/ { n++; next }
        n == 1 { sub(/^tsort: /, ""); loop = loop $0 " -> "; if (!first) first = $0 }
        END { print loop first }' "$work/tsort")"
fi

# The folders that edges of kind $1 lead to from folder $2, lowest first.
used_by() {
    awk -v k="$1" -v m="$2" '$1 == k && $2 == m { print $3 }' "$work/edges" | sort -u |
        awk 'NR == FNR { rank[$1] = FNR; next } { print rank[$1], $1 }' <(echo "$order") - | sort -n |
        awk '{ printf "%s%s", sep, $2; sep = " " }'
}
echo "Folder graph (cmake/layers.txt, lowest layer first): each folder, the folders its production code"
echo "includes or links (- for none), and after | those only its tests add; (absent) marks a declared folder"
echo "that does not exist yet."
for m in $order; do
    if [ ! -d "$src/$m" ]; then
        printf '  %-10s (absent)\n' "$m"
        continue
    fi
    used=$(used_by prod "$m")
    extra=$(comm -13 <(tr ' ' '\n' <<<"$used" | sort) <(used_by test "$m" | tr ' ' '\n' | sort) |
        awk 'NR == FNR { rank[$1] = FNR; next } { print rank[$1], $1 }' <(echo "$order") - | sort -n |
        awk '{ printf "%s%s", sep, $2; sep = " " }')
    printf '  %-10s %s%s\n' "$m" "${used:--}" "${extra:+ | $extra}"
done
if [ $status -eq 0 ]; then
    echo "OK: $(awk '$1 == "prod" { print $2, $3 }' "$work/edges" | sort -u | wc -l) production and" \
        "$(awk '{ print $2, $3 }' "$work/edges" | sort -u | wc -l) production or test folder edges," \
        "every one allowed ($(grep -c '^prod' "$work/allowed") and $(grep -c '^test' "$work/allowed") allowed);" \
        "no cycle."
fi
exit $status
