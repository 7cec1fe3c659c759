#!/usr/bin/env bash
# Runs one abuse row through the quarzel executable: packs a one-script game around the row's main.lua,
# serves it on loopback, runs it headless on the fixed-step clock, and checks the log.
#   run-row.sh QUARZEL ROW.lua WORKDIR SOURCE_DIR [NATIVE_LIBRARY]
# The row's header comments say what to expect:
#   -- launches: N          run the packed game N times on the same data folder (default 1)
#   -- frames: N            frames per launch (default 400)
#   -- options: ...         extra options of `quarzel run`
#   -- setting: attr="v"    extra attributes of the game's Setting.xml
#   -- expect: TEXT         the log of the last launch holds TEXT
#   -- expect-once: TEXT    ... exactly once, over all launches
#   -- expect-count: N TEXT  ... exactly N times, over all launches
#   -- absent: TEXT         no launch's log holds TEXT
#   -- cache-file: NAME     NATIVE_LIBRARY is copied into the game's cache as NAME before the first launch
# Every launch must exit 0 with no sanitizer report, and the row's script logs "ROW DONE" in the last.
# Beside the data folder sits WORKDIR/outside (persistentDataPath .. "/../outside" for the script), with
# one file: nothing a row does may change it (the sandbox, docs/scripting.md).
set -u
quarzel=$1 row=$2 work=$3 source=$4 native=${5:-}
rm -rf "$work" && mkdir -p "$work/project/Lua" "$work/project/Assets/Quarzel/Assets/UI" "$work/out/server" "$work/data"
mkdir -p "$work/outside" && printf 'keep\n' > "$work/outside/keep.txt"
export QZ_ABUSE_OUTSIDE="$work/outside"
header() { sed -n "s/^-- $1: //p" "$row"; }
launches=$(header launches); launches=${launches:-1}
frames=$(header frames); frames=${frames:-400}
options=$(header options)
cp "$row" "$work/project/Lua/main.lua"
printf '<?xml version="1.0" encoding="utf-8"?>\n<setting version="1.0.0" server="http://127.0.0.1:1/" appid="abuse" channel="test" %s/>\n' \
    "$(header setting)" > "$work/project/Setting.xml"
printf 'UI|3\n' > "$work/project/AssetConfig.txt"

"$quarzel" serve "$work/out/server" --port 0 > "$work/serve.out" 2> "$work/serve.log" &
server=$!
trap 'kill $server 2>/dev/null; wait $server 2>/dev/null' EXIT
for _ in $(seq 100); do [ -s "$work/serve.out" ] && break; sleep 0.1; done
address=$(head -n1 "$work/serve.out" | grep -o 'http://[^ ]*')
[ -n "$address" ] || { echo "FAIL: the server printed no address"; cat "$work/serve.log"; exit 1; }
"$quarzel" pack "$work/project" --out "$work/out" --server "$address" \
    --lua-lib "$source/engine/lua/lua" --lua-lib "$source/engine/sproto/lua" > "$work/pack.log" 2>&1 ||
    { echo "FAIL: pack"; cat "$work/pack.log"; exit 1; }

while IFS= read -r name; do
    [ -z "$name" ] && continue
    mkdir -p "$work/data/cache" && cp "$native" "$work/data/cache/$name"
done < <(header cache-file)

fail=0
for n in $(seq "$launches"); do
    log="$work/launch-$n.log"
    # shellcheck disable=SC2086
    "$quarzel" run --shipped "$work/out/shipped" --data "$work/data" --headless --fixed-step --frames "$frames" \
        $options > /dev/null 2> "$log"
    code=$?
    if [ $code -ne 0 ]; then echo "FAIL: launch $n exited with $code"; fail=1; fi
    if grep -qE 'Sanitizer|runtime error:|stack out of balance|fatal:' "$log"; then
        echo "FAIL: launch $n: sanitizer or fatal report"; fail=1
    fi
done
if [ "$(ls -A "$work/outside")" != "keep.txt" ] || [ "$(cat "$work/outside/keep.txt")" != "keep" ]; then
    echo "FAIL: the folder outside the game's changed: $(ls -A "$work/outside" | tr '\n' ' ')"; fail=1
fi
last="$work/launch-$launches.log"
while IFS= read -r text; do
    [ -z "$text" ] && continue
    grep -qF -- "$text" "$last" || { echo "FAIL: the log lacks: $text"; fail=1; }
done < <(header expect; echo "ROW DONE")
while IFS= read -r text; do
    [ -z "$text" ] && continue
    count=$(cat "$work"/launch-*.log | grep -cF -- "$text")
    [ "$count" -eq 1 ] || { echo "FAIL: '$text' logged $count times, not once"; fail=1; }
done < <(header expect-once)
while IFS= read -r line; do
    [ -z "$line" ] && continue
    want=${line%% *} text=${line#* }
    count=$(cat "$work"/launch-*.log | grep -cF -- "$text")
    [ "$count" -eq "$want" ] || { echo "FAIL: '$text' logged $count times, not $want"; fail=1; }
done < <(header expect-count)
while IFS= read -r text; do
    [ -z "$text" ] && continue
    if cat "$work"/launch-*.log | grep -qF -- "$text"; then echo "FAIL: the log holds: $text"; fail=1; fi
done < <(header absent)
if [ $fail -ne 0 ]; then
    echo "--- last launch's log ($last):"
    tail -n 60 "$last"
    exit 1
fi
echo "PASS $(basename "$row")"
