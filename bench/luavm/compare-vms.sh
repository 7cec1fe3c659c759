#!/usr/bin/env bash
# Lua 5.1 against LuaJIT on this machine: the game-script benchmarks (bench_luavm) and the binding
# benchmarks (bench_lua) of both builds, one after the other on one core, several runs.
#   bench/luavm/compare-vms.sh [RUNS]      (default 5; CORE=N picks the core, default 2)
# Needs build/ (Lua 5.1) and build-luajit/ (./scripts/build --luajit). Prints min/median/max over the runs:
#   scripts   each VM's script time over the same work in C++ in its run, and LuaJIT's speed-up (the
#             Lua 5.1 ratio over the LuaJIT ratio of the same round: above 1, LuaJIT is faster);
#   bindings  each VM's bound time over its hand-written reference (the binding's own figure, on both
#             VMs), and the bound path's Lua 5.1 time over its LuaJIT time (two processes, one after the
#             other).
set -euo pipefail
cd "$(dirname "$0")/../.."
runs=${1:-5}
core=${CORE:-2}
for dir in build build-luajit; do
    for b in luavm/bench_luavm lua/bench_lua; do
        [ -x "$dir/bench/$b" ] || { echo "compare-vms: $dir/bench/$b is missing: build it first" >&2; exit 1; }
    done
done
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT

for run in $(seq "$runs"); do
    for dir in build build-luajit; do
        for b in luavm/bench_luavm lua/bench_lua; do
            taskset -c "$core" "$dir/bench/$b" --benchmark_format=csv 2>/dev/null |
                awk -F, -v vm="$dir" -v run="$run" 'NR > 1 { gsub(/"/, "", $1); print vm, run, $1, $4 }' \
                    >> "$tmp/times"
        done
    done
done

# figure, numerator and denominator (benchmark names without BM_), and its table.
cat > "$tmp/figures" <<'FIGURES'
fib FibScript/0 FibCpp script
fib(watchdog) FibScript/1 FibCpp script
strings StringsScript/0 StringsCpp script
strings(watchdog) StringsScript/1 StringsCpp script
sort SortScript/0 SortCpp script
sort(watchdog) SortScript/1 SortCpp script
closures ClosuresScript/0 ClosuresCpp script
closures(watchdog) ClosuresScript/1 ClosuresCpp script
method-call MethodBound MethodHand binding
property-get PropertyGetBound PropertyGetHand binding
property-set PropertySetBound PropertySetHand binding
host-calls-script CallbackTyped CallbackRawPcall binding
userdata-push UserdataBound UserdataHand binding
create-object CreateBound CreateHand binding
FIGURES

awk '
function sortn(a, n,   i, j, t) { for (i = 2; i <= n; i++) { t = a[i]; for (j = i - 1; j >= 1 && a[j] > t; j--) a[j + 1] = a[j]; a[j + 1] = t } }
function show(list, n,   a, i) { for (i = 1; i <= n; i++) a[i] = list[i]; sortn(a, n); return sprintf("%.2f/%.2f/%.2f", a[1], a[int((n + 1) / 2)], a[n]) }
FNR == NR { time[$1, $2, $3] = $4; if ($2 > maxrun) maxrun = $2; next }
$4 != table {
    table = $4
    if (table == "script")
        printf "%-20s %-18s %-18s %-18s\n", "script (min/med/max)", "Lua 5.1 / C++", "LuaJIT / C++", "LuaJIT speed-up"
    else
        printf "\n%-20s %-18s %-18s %-18s\n", "binding", "Lua 5.1 bound/hand", "LuaJIT bound/hand", "bound, 5.1/LuaJIT"
}
{
    num = "BM_" $2; den = "BM_" $3; n = 0
    for (r = 1; r <= maxrun; r++) {
        if (!(("build", r, num) in time) || !(("build-luajit", r, num) in time)) continue
        n++
        lua[n] = time["build", r, num] / time["build", r, den]
        jit[n] = time["build-luajit", r, num] / time["build-luajit", r, den]
        up[n] = $4 == "script" ? lua[n] / jit[n] : time["build", r, num] / time["build-luajit", r, num]
    }
    if (n) printf "%-20s %-18s %-18s %-18s\n", $1, show(lua, n), show(jit, n), show(up, n)
}' "$tmp/times" "$tmp/figures"
