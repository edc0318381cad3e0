#!/usr/bin/env bash
# Soak run of the command-line tool against varnok-sim over a noisy line (pseudo-terminals,
# 115200 baud, --noise FLIP:DROP: about one byte in FLIP with a flipped bit and one in DROP
# lost, both directions). Without -n it runs the two lines of the figures, 2000:5000 (a mildly
# noisy line) and 500:1000 (a bad one), and judges them against their goals.
# Counts, for READS "read --save" runs and WRITES "write" runs:
#   clean successes  exit 0 and the image equals the unit's memory
#   clean failures   exit 1 with an "error:" line
#   unclean          any other ending (no "error:" line, another exit code)
#   wrong images     exit 0 although the image differs from the unit's memory: must stay 0
#
# usage: bench/noisy_soak.sh [-b BUILD_DIR] [-j LANES] [-n FLIP:DROP] [READS [WRITES]]
# Goals (clean successes): 2000:5000 reads >= 99 %, writes >= 98 %; 500:1000 reads >= 80 %,
# writes >= 70 %; wrong images always 0.
# The runs are shared out over LANES pairs of simulator and tool (default 4). Everything is
# written into a temporary folder that is removed at the end.
set -uo pipefail

build=build
lanes=4
noises="2000:5000 500:1000"
while getopts "b:j:n:" opt; do
    case $opt in
        b) build=$OPTARG ;;
        j) lanes=$OPTARG ;;
        n) noises=$OPTARG ;;
        *) sed -n 2,17p "$0"; exit 2 ;;
    esac
done
shift $((OPTIND - 1))
reads=${1:-200}
writes=${2:-100}

for program in varnok-sim velsetup-cli; do
    if [ ! -x "$build/$program" ]; then
        echo "noisy_soak: $build/$program not found; build first or give -b BUILD_DIR" >&2
        exit 2
    fi
done

work=$(mktemp -d /tmp/velsetup-soak-XXXXXX)
pids=()
cleanup() {
    for pid in "${pids[@]}"; do kill "$pid" 2>/dev/null; done
    wait 2>/dev/null
    rm -rf "$work"
}
trap cleanup EXIT
trap 'exit 130' INT TERM

# The programs run from the temporary folder, so their setup logs and backups land there.
mkdir -p "$work/bin"
cp "$build/varnok-sim" "$build/velsetup-cli" "$work/bin/"
export HOME=$work XDG_STATE_HOME=$work/state XDG_CONFIG_HOME=$work/config

# The 400 image bytes of a configuration file: they follow "<EEPROM>" CR LF.
image_of_file() {
    python3 - "$1" <<'PY'
import sys
data = open(sys.argv[1], 'rb').read()
at = data.find(b'<EEPROM>\r\n')
sys.stdout.write(data[at + 10:at + 410].hex() if at >= 0 else 'none')
PY
}
image_of_unit() { head -c 400 "$1" | od -An -v -tx1 | tr -d ' \n'; }

# A copy of a configuration file with some bytes the tool only carries changed (seeded by n).
changed_file() {
    python3 - "$1" "$2" "$3" <<'PY'
import sys
src, dst, n = sys.argv[1], sys.argv[2], int(sys.argv[3])
data = bytearray(open(src, 'rb').read())
at = data.find(b'<EEPROM>\r\n') + 10
for offset in (5, 104, 150, 310, 399):
    data[at + offset] = (data[at + offset] + 17 * n + 1) & 0xFF
open(dst, 'wb').write(data)
PY
}

# The unit's image as a file, and a configuration file of it, made over a clean line: every lane
# starts from them, so the simulator's image file always mirrors the unit's memory.
prepare() {
    local dir=$work/clean
    mkdir -p "$dir"
    "$work/bin/varnok-sim" --image "$work/factory.img" --link "$dir/unit" >"$dir/sim.out" &
    local sim=$!
    for _ in $(seq 50); do [ -s "$dir/sim.out" ] && break; sleep 0.1; done
    "$work/bin/velsetup-cli" --port "$dir/unit" read --save "$work/base.sscfg" >/dev/null 2>&1 &&
        "$work/bin/velsetup-cli" --port "$dir/unit" write "$work/base.sscfg" >/dev/null 2>&1
    local code=$?
    kill "$sim"
    wait "$sim" 2>/dev/null
    if [ $code != 0 ] || [ ! -f "$work/factory.img" ]; then
        echo "noisy_soak: could not read and write the unit over a clean line" >&2
        exit 1
    fi
}

# One lane: its own simulator, then its share of reads and writes. Prints one line per run:
# "read|write success|failure|unclean|wrong SECONDS".
lane() {
    local id=$1 nreads=$2 nwrites=$3 dir=$work/lane$1
    mkdir -p "$dir"
    cp "$work/factory.img" "$dir/unit.img"
    cp "$work/base.sscfg" "$dir/base.sscfg"
    "$work/bin/varnok-sim" --noise "$noise" --image "$dir/unit.img" --link "$dir/unit" \
        >"$dir/sim.out" 2>"$dir/sim.err" &
    local sim=$!
    for _ in $(seq 50); do [ -s "$dir/sim.out" ] && break; sleep 0.1; done
    run() {  # kind, then the tool's arguments
        local kind=$1 start end code
        shift
        start=$(date +%s.%N)
        "$work/bin/velsetup-cli" --port "$dir/unit" "$@" >"$dir/out" 2>"$dir/err"
        code=$?
        end=$(date +%s.%N)
        echo "$code" >"$dir/code"
        printf '%s %s\n' "$(awk -v s="$start" -v e="$end" 'BEGIN { printf "%.1f", e - s }')" \
            "$code" >"$dir/time"
    }
    classify() {  # kind, image expected, image found
        local kind=$1 code
        code=$(cat "$dir/code")
        if [ "$code" = 0 ]; then
            if [ "$2" = "$3" ]; then echo "$kind success $(cut -d' ' -f1 "$dir/time")"
            else echo "$kind wrong $(cut -d' ' -f1 "$dir/time")"; cp "$dir/err" "$work/wrong-$kind-$id-$RANDOM.err"; fi
        elif [ "$code" = 1 ] && grep -q '^error: ' "$dir/err"; then
            echo "$kind failure $(cut -d' ' -f1 "$dir/time") $(grep -m1 '^error: ' "$dir/err" | cut -c1-100)"
        else
            echo "$kind unclean $(cut -d' ' -f1 "$dir/time") exit=$code $(tail -n1 "$dir/err" | cut -c1-80)"
        fi
    }
    for i in $(seq "$nreads"); do
        rm -f "$dir/r.sscfg"
        run read read --save "$dir/r.sscfg"
        classify read "$(image_of_unit "$dir/unit.img")" \
            "$( [ -f "$dir/r.sscfg" ] && image_of_file "$dir/r.sscfg" || echo none)"
    done
    for i in $(seq "$nwrites"); do
        changed_file "$dir/base.sscfg" "$dir/w.sscfg" "$((id * 1000 + i))"
        run write write "$dir/w.sscfg"
        classify write "$(image_of_file "$dir/w.sscfg")" "$(image_of_unit "$dir/unit.img")"
    done
    kill "$sim" 2>/dev/null
    wait "$sim" 2>/dev/null
}

# The goal of a noise level and kind, in percent of clean successes ("" when none is set).
goal() {
    case "$1 $2" in
        "2000:5000 read") echo 99 ;;
        "2000:5000 write") echo 98 ;;
        "500:1000 read") echo 80 ;;
        "500:1000 write") echo 70 ;;
        *) echo "" ;;
    esac
}

prepare
wrong_total=0
table=()
for noise in $noises; do
    echo "noisy soak: $reads reads, $writes writes, noise $noise, $lanes lanes" >&2
    pids=()
    for id in $(seq 0 $((lanes - 1))); do
        r=$(( reads / lanes + (id < reads % lanes ? 1 : 0) ))
        w=$(( writes / lanes + (id < writes % lanes ? 1 : 0) ))
        lane "$id" "$r" "$w" >"$work/results$id" &
        pids+=($!)
    done
    wait "${pids[@]}"
    pids=()

    cat "$work"/results* >"$work/all"
    for kind in read write; do
        line=$(awk -v k="$kind" -v noise="$noise" -v goal="$(goal "$noise" "$kind")" '
            $1 == k { n[$2]++; t[$2] += $3; all++ }
            END {
                pct = all ? 100 * n["success"] / all : 0
                verdict = goal == "" ? "" : (pct >= goal && n["wrong"] == 0 ? "ok" : "missed")
                printf "| %-9s | %-5s | %4d | %4d (%5.1f %%, %4.1f s each) | %4d | %4d | %4d | %-9s | %-6s |\n",
                    noise, k, all, n["success"], pct, n["success"] ? t["success"] / n["success"] : 0,
                    n["failure"], n["unclean"], n["wrong"], goal == "" ? "" : ">= " goal " %", verdict
            }' "$work/all")
        table+=("$line")
    done
    wrong_total=$((wrong_total + $(grep -c ' wrong ' "$work/all")))
    echo "first error lines of the failures at $noise:"
    grep -E ' (failure|unclean) ' "$work/all" | cut -d' ' -f4- | sed 's/[0-9A-F]\{2\} //g' | sort | uniq -c | sort -rn | head -12
    rm -f "$work"/results* "$work/all"
done
echo
echo "| noise     | kind  | runs | clean successes             | clean failures | unclean | wrong images | goal      | verdict |"
echo "|---|---|---|---|---|---|---|---|---|"
printf '%s\n' "${table[@]}"
[ "$wrong_total" = 0 ]
