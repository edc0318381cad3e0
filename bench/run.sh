#!/usr/bin/env bash
# Builds Release into build-bench/ and prints the figures as one table:
#   bash bench/run.sh [--quick]      (--quick: 10 MB hostile files instead of 100 MB)
# Everything it writes goes into a temporary folder it removes at the end.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${BENCH_BUILD_DIR:-$root/build-bench}
hostile_mb=100
[ "${1:-}" = "--quick" ] && hostile_mb=10
reader_limit_s=60

cmake -S "$root" -B "$build" -DCMAKE_BUILD_TYPE=Release -DVELSETUP_BENCH=ON >/dev/null
cmake --build "$build" -j2 --target link_bench calibration_bench decoder_bench file_reader startup_bench \
    velsetup-cli varnok-sim >/dev/null

tmp=$(mktemp -d)
sim_pid=""
cleanup() {
    [ -n "$sim_pid" ] && kill "$sim_pid" 2>/dev/null && wait "$sim_pid" 2>/dev/null
    rm -rf "$tmp"
}
trap cleanup EXIT
# The programs run from the temporary folder, so the setup logs and backups they keep beside
# themselves land there; the options go to a temporary configuration folder.
cp "$build/velsetup-cli" "$build/varnok-sim" "$tmp/"
export XDG_CONFIG_HOME=$tmp/config XDG_STATE_HOME=$tmp/state HOME=$tmp

row() { printf '| %-46s | %-32s | %-12s | %-6s |\n' "$1" "$2" "$3" "$4"; }
now_ms() { date +%s%3N; }
median() { sort -n | awk '{a[NR]=$1} END {print a[int((NR+1)/2)]}'; }

echo "Velsetup figures, $(date -u '+%Y-%m-%d %H:%M UTC'), $(nproc) cores, load $(cut -d' ' -f1 /proc/loadavg)"
row "what" "figure" "goal" "result"
row "----" "------" "----" "------"

# --- the link on the virtual clock ---------------------------------------------------------------
link_out=$("$build/bench/link_bench")
echo "$link_out" | grep '^|'
floor_ms=$(echo "$link_out" | sed -n 's/^floor_ms=//p')
"$build/bench/calibration_bench" || true

# --- the command-line tool against varnok-sim on a pseudo-terminal (real clock) -------------------
"$tmp/varnok-sim" --link "$tmp/varnok" >"$tmp/sim.out" 2>&1 &
sim_pid=$!
for _ in $(seq 50); do [ -e "$tmp/varnok" ] && break; sleep 0.1; done
cli() { "$tmp/velsetup-cli" --port "$tmp/varnok" "$@" >/dev/null 2>"$tmp/cli.err"; }
time_runs() {  # time_runs N ARGS...: median wall time in ms of N runs, or "failed"
    local n=$1; shift
    local times=()
    for _ in $(seq "$n"); do
        local t0; t0=$(now_ms)
        if ! cli "$@"; then echo failed; return; fi
        times+=($(( $(now_ms) - t0 )))
    done
    printf '%s\n' "${times[@]}" | median
}
read_ms=$(time_runs 3 read)
if [ "$read_ms" = failed ]; then
    row "connect+read, pseudo-terminal, real clock" "failed: $(tail -1 "$tmp/cli.err")" "" "FAILED"
else
    ratio=$(awk -v a="$read_ms" -v b="$floor_ms" 'BEGIN {printf "%.3f", a / b}')
    verdict=$(awk -v r="$ratio" 'BEGIN {print (r <= 1.05 ? "ok" : "missed")}')
    row "connect+read, pseudo-terminal, real clock" "$read_ms ms / floor $floor_ms = ${ratio}x" \
        "<= 1.05x" "$verdict"
fi
if cli read --save "$tmp/unit.sscfg"; then
    write_ms=$(time_runs 3 write "$tmp/unit.sscfg")
    if [ "$write_ms" = failed ] || [ "$read_ms" = failed ]; then
        row "velsetup-cli write / read, pseudo-terminal" "failed: $(tail -1 "$tmp/cli.err")" \
            "<= 1.25x" "FAILED"
    else
        ratio=$(awk -v a="$write_ms" -v b="$read_ms" 'BEGIN {printf "%.2f", a / b}')
        verdict=$(awk -v r="$ratio" 'BEGIN {print (r <= 1.25 ? "ok" : "missed")}')
        row "velsetup-cli write / read, pseudo-terminal" "$write_ms / $read_ms ms = ${ratio}x" \
            "<= 1.25x" "$verdict"
    fi
fi
kill "$sim_pid" 2>/dev/null; wait "$sim_pid" 2>/dev/null || true; sim_pid=""

# --- the live decoder -------------------------------------------------------------------------------
"$build/bench/decoder_bench" --benchmark_format=json --benchmark_min_time=1 >"$tmp/decoder.json" 2>/dev/null
python3 - "$tmp/decoder.json" <<'PY'
import json, sys
for b in json.load(open(sys.argv[1]))["benchmarks"]:
    mbs = b["bytes_per_second"] / 1e6
    what = {"DecoderFeed": "live decoder, bytes at hand, one core",
            "DecoderThroughPort": "live decoder through the port handler"}[b["name"]]
    print("| %-46s | %-32s | %-12s | %-6s |" % (what, "%.1f MB/s" % mbs, ">= 92 MB/s",
                                              "ok" if mbs >= 92 else "missed"))
PY

# --- file readers on hostile files --------------------------------------------------------------------
make_file() {  # make_file NAME PATTERN: hostile_mb megabytes of PATTERN repeated
    local unit="$tmp/unit.$1"
    printf '%b' "$2" >"$unit"
    while [ "$(stat -c %s "$unit")" -lt 1048576 ]; do cat "$unit" "$unit" >"$unit.2"; mv "$unit.2" "$unit"; done
    head -c 1048576 "$unit" >"$unit.mb"
    for _ in $(seq "$hostile_mb"); do cat "$unit.mb"; done >"$tmp/$1"
    rm -f "$unit" "$unit.mb"
}
reader_row() {  # reader_row KIND FILE LABEL
    local out
    # A reader that would take more than 1 GB stops with bad_alloc instead of starving the machine.
    if out=$(ulimit -v 1048576; timeout "$reader_limit_s" "$build/bench/file_reader" "$1" "$2" 2>&1); then
        local peak secs result
        peak=$(echo "$out" | sed -n 's/.*peak_mb=\([0-9.]*\).*/\1/p')
        secs=$(echo "$out" | sed -n 's/.*seconds=\([0-9.]*\).*/\1/p')
        result=$(echo "$out" | sed -n 's/.*result=//p' | cut -c1-24)
        local verdict=ok
        awk -v p="$peak" 'BEGIN {exit !(p > 64)}' && verdict=missed
        row "  $1 reader, $3" "$peak MB, $secs s ($result)" "flat" "$verdict"
    elif [ $? -eq 124 ]; then
        row "  $1 reader, $3" "stopped after ${reader_limit_s} s" "flat" "missed"
    else
        row "  $1 reader, $3" "crashed: $(echo "$out" | tail -1 | cut -c1-20)" "flat" "missed"
    fi
}
row "peak memory, ${hostile_mb} MB hostile files" "" "" ""
for shape in "one-line:1" "line-ends:\n" "short-lines:1\r\n"; do
    name=${shape%%:*}
    make_file "$name" "${shape#*:}"
    ln -sf "$tmp/$name" "$tmp/$name.spl"
    for kind in sscfg cal stream image results; do reader_row "$kind" "$tmp/$name" "$name"; done
    reader_row split "$tmp/$name.spl" "$name"
    rm -f "$tmp/$name" "$tmp/$name.spl"
done
# A results file that is not a file at all: endless, or a FIFO nobody writes to.
ln -sf /dev/zero "$tmp/zero.txt"
mkfifo "$tmp/fifo.txt"
reader_row results "$tmp/zero.txt" "link to /dev/zero"
reader_row results "$tmp/fifo.txt" "FIFO"
rm -f "$tmp/zero.txt" "$tmp/fifo.txt"

# --- the window's start-up, offscreen ---------------------------------------------------------------------
starts=()
for _ in 1 2 3 4 5; do
    t0=$(now_ms)
    if ! QT_QPA_PLATFORM=offscreen "$build/bench/startup_bench" >/dev/null 2>&1; then starts=(); break; fi
    starts+=($(( $(now_ms) - t0 )))
done
if [ ${#starts[@]} -eq 0 ]; then
    row "window start-up to a usable main window" "failed" "< 1500 ms" "FAILED"
else
    start_ms=$(printf '%s\n' "${starts[@]}" | median)
    row "window start-up to a usable main window" "$start_ms ms (median of 5)" "< 1500 ms" \
        "$([ "$start_ms" -lt 1500 ] && echo ok || echo missed)"
fi
