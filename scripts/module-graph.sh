#!/usr/bin/env bash
# Prints which module calls which, read from the symbols of the static
# libraries of a build tree (nm), the calls CMake does not declare and the
# cycles among the modules.
#   scripts/module-graph.sh [build-dir] [--symbols]
# One line an edge, "caller -> callee  (n symbols)", with --symbols the
# symbols after it; "undeclared: a -> b" for each edge that the build tree's
# module_links.txt (written by CMake: "module: the modules it links") does
# not list; then "cycle: a b ..." for each group of modules that reach each
# other, or "no cycle". Exits 1 when an edge is undeclared or there is a cycle.
set -euo pipefail
build=${1:-build}
show_symbols=0
[[ ${2:-} == --symbols ]] && show_symbols=1
shopt -s nullglob
libs=("$build"/libamour_*.a)
if ((${#libs[@]} == 0)); then
  echo "module-graph: no libamour_*.a in $build" >&2
  exit 2
fi
links=$build/module_links.txt
if [ ! -f "$links" ]; then
  echo "module-graph: no module_links.txt in $build" >&2
  exit 2
fi
{
  awk -F': *' 'NF >= 1 && $1 != "" { n = split($2, to, " "); for (i = 1; i <= n; i++) print "L\t" $1 "\t" to[i] }' "$links"
  for lib in "${libs[@]}"; do
    name=$(basename "$lib" .a)
    name=${name#libamour_}
    # Strong definitions only: weak ones (inline functions, templates) are
    # copies every user has, not a dependency.
    nm -C --defined-only -g "$lib" 2>/dev/null | awk -v m="$name" 'NF >= 3 && $2 ~ /^[TDBR]$/ { $1 = ""; $2 = ""; sub(/^  /, ""); print "D\t" m "\t" $0 }'
    nm -C -u "$lib" 2>/dev/null | awk -v m="$name" 'NF >= 2 && $1 == "U" { $1 = ""; sub(/^ /, ""); print "U\t" m "\t" $0 }'
  done
} | awk -F'\t' -v show="$show_symbols" '
  $1 == "L" { declared[$2 SUBSEP $3] = 1; next }
  $1 == "D" { if (!($3 in owner)) owner[$3] = $2; defined[$2 SUBSEP $3] = 1; mods[$2] = 1; next }
  $1 == "U" { want[++n] = $2 SUBSEP $3; mods[$2] = 1 }
  END {
    for (i = 1; i <= n; i++) {
      split(want[i], p, SUBSEP); from = p[1]; sym = p[2]
      if ((from SUBSEP sym) in defined || !(sym in owner)) continue
      to = owner[sym]; if (to == from) continue
      key = from SUBSEP to
      if (!((key SUBSEP sym) in seen)) { seen[key SUBSEP sym] = 1; count[key]++; syms[key] = syms[key] "\n    " sym }
      edge[from, to] = 1
    }
    m = 0; for (a in mods) names[++m] = a
    # Sort the module names for a stable listing.
    for (i = 2; i <= m; i++) { v = names[i]; for (j = i - 1; j >= 1 && names[j] > v; j--) names[j + 1] = names[j]; names[j + 1] = v }
    for (i = 1; i <= m; i++) for (j = 1; j <= m; j++) {
      key = names[i] SUBSEP names[j]
      if (key in count) { printf "%s -> %s  (%d symbols)%s\n", names[i], names[j], count[key], show ? syms[key] : "" }
    }
    undeclared = 0
    for (i = 1; i <= m; i++) for (j = 1; j <= m; j++) {
      key = names[i] SUBSEP names[j]
      if ((key in count) && !(key in declared)) { printf "undeclared: %s -> %s\n", names[i], names[j]; undeclared++ }
    }
    # Reachability (Floyd-Warshall); modules that reach each other form a cycle.
    for (i = 1; i <= m; i++) for (j = 1; j <= m; j++) reach[i, j] = ((names[i], names[j]) in edge)
    for (k = 1; k <= m; k++) for (i = 1; i <= m; i++) for (j = 1; j <= m; j++)
      if (reach[i, k] && reach[k, j]) reach[i, j] = 1
    cycles = 0
    for (i = 1; i <= m; i++) {
      if (done[i] || !reach[i, i]) continue
      line = names[i]; done[i] = 1
      for (j = i + 1; j <= m; j++) if (reach[i, j] && reach[j, i]) { line = line " " names[j]; done[j] = 1 }
      print "cycle: " line; cycles++
    }
    if (!cycles) print "no cycle"
    exit (cycles || undeclared) ? 1 : 0
  }'
