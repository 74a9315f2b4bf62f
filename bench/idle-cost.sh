#!/bin/sh
# What idling costs: the wall time of a headless `wait 1000` script on virtual time, and the
# share of a core that an idle window uses under Xvfb with the synthetic camera at 30 frames
# a second and --scale 2 (main thread and whole process, from /proc), over SECONDS per run.
#
#   bench/idle-cost.sh [PROGRAM [RUNS [BASELINE [SECONDS]]]]
#       PROGRAM   default build/rel/src/app/lumivane
#       RUNS      default 5
#       BASELINE  another build of the program, measured in the same run, interleaved
#       SECONDS   default 10
#
# Prints every run, then the median and the range (lowest–highest) of each figure; with a
# baseline, its figures the same way and the program's median as a ratio to the baseline's.
# Quote the figures with the machine line it prints (and whether the machine was shared);
# run it under `taskset -c N` too. Results: bench/idle-cost.md.
set -eu
program=${1:-build/rel/src/app/lumivane}
runs=${2:-5}
baseline=${3:-}
seconds=${4:-10}
work=$(mktemp -d)
xvfb=
cleanup() {
    [ -n "$xvfb" ] && kill "$xvfb" 2>/dev/null
    rm -rf "$work"
}
trap cleanup EXIT
printf 'wait 1000\nquit\n' > "$work/wait.lvs"
ticks=$(getconf CLK_TCK)
avx512=$(grep -q avx512f /proc/cpuinfo && echo "AVX-512" || echo "no AVX-512")
echo "Machine: $(grep -m1 'model name' /proc/cpuinfo | cut -d: -f2 | sed 's/^ //'), $(nproc) processors allowed, $avx512, load average $(cut -d' ' -f1-3 /proc/loadavg)"

cpu() { # utime + stime of a /proc stat file, in ticks
    awk '{ sub(/^.*\) /, ""); print $12 + $13 }' "$1"
}

# median and range of the numbers in a file, one a line
summary() {
    sort -n "$1" | awk '{ v[NR] = $1 } END {
        m = (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2
        printf "median %.3f, range %.3f–%.3f (%d runs)", m, v[1], v[NR], NR }'
}
median() {
    sort -n "$1" | awk '{ v[NR] = $1 } END { print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2 }'
}

programs="candidate"
[ -n "$baseline" ] && programs="baseline candidate"
path_of() { if [ "$1" = baseline ]; then echo "$baseline"; else echo "$program"; fi; }

i=0
while [ $i -lt "$runs" ]; do
    for which in $programs; do
        mkdir -p "$work/media-$which-$i"
        start=$(date +%s.%N)
        "$(path_of $which)" --headless --camera synthetic --script "$work/wait.lvs" --media "$work/media-$which-$i" \
            --settings "$work/settings-$which-$i" --log "$work/log-$which-$i" >/dev/null 2>&1
        end=$(date +%s.%N)
        wall=$(echo "$end - $start" | bc)
        echo "$wall" >> "$work/wait-$which"
        echo "$which: wait 1000 (virtual time): $wall s"
    done
    i=$((i + 1))
done

if ! command -v Xvfb >/dev/null; then
    echo "no Xvfb: the window figure is skipped"
else
    display=:$((90 + $$ % 100))
    Xvfb "$display" -screen 0 1280x1024x24 >/dev/null 2>&1 &
    xvfb=$!
    sleep 1
    i=0
    while [ $i -lt "$runs" ]; do
        for which in $programs; do
            mkdir -p "$work/window-$which-$i"
            DISPLAY=$display "$(path_of $which)" --camera synthetic --scale 2 --media "$work/window-$which-$i" \
                --settings "$work/wsettings-$which-$i" --log "$work/wlog-$which-$i" >/dev/null 2>&1 &
            pid=$!
            sleep 3 # launched, the first frames shown
            main0=$(cpu /proc/$pid/task/$pid/stat); all0=$(cpu /proc/$pid/stat)
            sleep "$seconds"
            main1=$(cpu /proc/$pid/task/$pid/stat); all1=$(cpu /proc/$pid/stat)
            kill "$pid"; wait "$pid" 2>/dev/null || true
            main=$(echo "scale=3; ($main1 - $main0) / $ticks / $seconds" | bc)
            all=$(echo "scale=3; ($all1 - $all0) / $ticks / $seconds" | bc)
            echo "$main" >> "$work/main-$which"
            echo "$all" >> "$work/process-$which"
            echo "$which: idle window, $seconds s: main thread $main of a core, process $all"
        done
        i=$((i + 1))
    done
fi

echo
for which in $programs; do
    echo "$which ($(path_of $which)):"
    echo "  wait 1000, wall seconds: $(summary "$work/wait-$which")"
    if [ -f "$work/main-$which" ]; then
        echo "  idle window, main thread, share of a core: $(summary "$work/main-$which")"
        echo "  idle window, process, share of a core: $(summary "$work/process-$which")"
    fi
done
if [ -n "$baseline" ] && [ -f "$work/main-candidate" ]; then
    ratio() { echo "scale=2; $(median "$work/$1-candidate") / $(median "$work/$1-baseline")" | bc; }
    echo "candidate / baseline (medians): main thread $(ratio main), process $(ratio process), wait 1000 $(ratio wait)"
fi
