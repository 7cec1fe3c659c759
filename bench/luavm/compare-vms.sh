#!/usr/bin/env bash
# Lua 5.1 against LuaJIT on this machine: the game-script benchmarks (bench_luavm) and the binding
# benchmarks (bench_lua) of both builds, one after the other on one core, several runs.
#   bench/luavm/compare-vms.sh [RUNS]      (default 5; CORE=N picks the core, default 2)
# Needs build/ (Lua 5.1) and build-luajit/ (./scripts/build --luajit). Prints, per figure, the min/median/
# max over the runs of each VM's ratio to its reference in the same run, and of LuaJIT's speed-up (the Lua
# 5.1 ratio over the LuaJIT ratio of the same run: above 1, LuaJIT is faster).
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

# figure = numerator / denominator, both benchmark names.
cat > "$tmp/figures" <<'EOF'
fib FibScript/0 FibCpp
fib(watchdog) FibScript/1 FibCpp
strings StringsScript/0 StringsCpp
strings(watchdog) StringsScript/1 StringsCpp
sort SortScript/0 SortCpp
sort(watchdog) SortScript/1 SortCpp
closures ClosuresScript/0 ClosuresCpp
closures(watchdog) ClosuresScript/1 ClosuresCpp
method-call MethodBound MethodHand
property-get PropertyGetBound PropertyGetHand
property-set PropertySetBound PropertySetHand
host-calls-script CallbackTyped CallbackRawPcall
userdata-push UserdataBound UserdataHand
create-object CreateBound CreateHand
EOF

awk '
function sortn(a, n,   i, j, t) { for (i = 2; i <= n; i++) { t = a[i]; for (j = i - 1; j >= 1 && a[j] > t; j--) a[j + 1] = a[j]; a[j + 1] = t } }
function show(list, n,   a, i) { for (i = 1; i <= n; i++) a[i] = list[i]; sortn(a, n); return sprintf("%.2f/%.2f/%.2f", a[1], a[int((n + 1) / 2)], a[n]) }
FNR == NR { time[$1, $2, "BM_" $3] = $4; if ($2 > maxrun) maxrun = $2; next }
FNR == 1 { printf "%-20s %-18s %-18s %-18s\n", "figure (min/med/max)", "Lua 5.1", "LuaJIT", "LuaJIT speed-up" }
{
    num = "BM_" $2; den = "BM_" $3; n = 0;
    for (r = 1; r <= maxrun; r++) {
        if (!(("build", r, num) in time) || !(("build-luajit", r, num) in time)) continue;
        n++;
        lua[n] = time["build", r, num] / time["build", r, den];
        jit[n] = time["build-luajit", r, num] / time["build-luajit", r, den];
        up[n] = lua[n] / jit[n];
    }
    if (n) printf "%-20s %-18s %-18s %-18s\n", $1, show(lua, n), show(jit, n), show(up, n);
}' "$tmp/times" "$tmp/figures"
