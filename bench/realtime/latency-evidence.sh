#!/usr/bin/env bash
# What real-time scheduling buys the clamp loop on this machine, measured rather than assumed.
#
# Four cases: with and without real-time scheduling, with and without a load (stress-ng) on
# the CPUs other than the loop's. In each case, one after the other and for the same time:
#   - cyclictest: the machine's own scheduling latency, for a thread that sleeps and wakes
#     (SCHED_FIFO on the loop's CPU, memory locked -- or SCHED_OTHER);
#   - loop_latency: the four-cell clamp loop on the simulated rig, every element on, under the
#     scheduling the programs choose (or --no-realtime), and the distribution of its step.
# Then one table: the loop's median, p99, p99.99 and maximum step, cyclictest's maximum
# latency, their ratio, and whether the real-time loop met its goal: worst step within
# 1.2 x the machine's worst latency plus one pass (the median step).
#
#   bench/realtime/latency-evidence.sh [-d SECONDS_PER_RUN] [-b BUILD_DIR]
#
# Needs rt-tests and stress-ng (scripts/setup.sh), the loop_latency target (built here if
# missing) and, for the real-time rows, root or cap_sys_nice. It changes no system setting:
# cyclictest runs with --default-system (it leaves /dev/cpu_dma_latency alone), and the
# kernel's real-time throttling stays as it is. Not part of ctest: it takes minutes and,
# under real-time scheduling, a whole CPU.
set -euo pipefail
cd "$(dirname "$0")/../.."

duration=30
build_dir=build
while getopts "d:b:h" opt; do
  case "$opt" in
    d) duration="$OPTARG" ;;
    b) build_dir="$OPTARG" ;;
    *) sed -n '2,20p' "$0" | sed 's/^# \{0,1\}//'; exit 2 ;;
  esac
done
[[ "$duration" =~ ^[0-9]+$ && "$duration" -gt 0 ]] || { echo "-d wants whole seconds" >&2; exit 2; }

for tool in cyclictest stress-ng; do
  command -v "$tool" >/dev/null || { echo "$tool is missing: run scripts/setup.sh" >&2; exit 1; }
done
loop_latency="$build_dir/bench/realtime/loop_latency"
if [[ ! -x "$loop_latency" ]]; then
  cmake --build "$build_dir" --target loop_latency -j "$(nproc)" >/dev/null
fi

# The CPUs this shell may use ("0-3,6" expanded), the loop's (the last, as the programs
# choose), and the others, where the load goes.
expand() {
  local part out=()
  IFS=, read -ra parts <<<"$1"
  for part in "${parts[@]}"; do
    if [[ "$part" == *-* ]]; then out+=($(seq "${part%-*}" "${part#*-}")); else out+=("$part"); fi
  done
  echo "${out[@]}"
}
allowed=($(expand "$(awk '/^Cpus_allowed_list/ {print $2}' /proc/self/status)"))
loop_cpu="${allowed[-1]}"
others=()
for c in "${allowed[@]}"; do [[ "$c" != "$loop_cpu" ]] && others+=("$c"); done
if [[ ${#others[@]} -eq 0 ]]; then
  echo "one CPU only: the loop never runs real-time here, nothing to compare" >&2
  exit 1
fi
others_list="$(IFS=,; echo "${others[*]}")"
rt_allowed=yes
chrt -f 1 true 2>/dev/null || rt_allowed=no

log="${TMPDIR:-/tmp}/vireo-latency-evidence.$(date -u +%Y%m%dT%H%M%SZ).log"
: >"$log"
stress_pid=""
cleanup() {
  if [[ -n "$stress_pid" ]]; then
    kill "$stress_pid" 2>/dev/null || true
    wait "$stress_pid" 2>/dev/null || true
  fi
  stress_pid=""
}
trap cleanup EXIT

start_load() {
  # CPU and memory pressure on every other CPU; the loop's CPU is left to the loop.
  stress-ng --cpu "${#others[@]}" --vm 1 --vm-bytes 128M --taskset "$others_list" \
    --timeout "$((2 * duration + 30))s" >/dev/null 2>&1 &
  stress_pid=$!
  sleep 2
}

rows=()
run_case() {  # name realtime(yes|no) load(yes|no)
  local name="$1" rt="$2" load="$3"
  if [[ "$rt" == yes && "$rt_allowed" == no ]]; then
    rows+=("$name|no right to real-time: not run")
    return
  fi
  echo "== $name: cyclictest ${duration}s, then the loop ${duration}s" | tee -a "$log" >&2
  [[ "$load" == yes ]] && start_load
  local cyc_args=(-q --default-system -t 1 -i 200 -D "${duration}s")
  local loop_args=(--seconds "$duration" --cpu "$loop_cpu")
  if [[ "$rt" == yes ]]; then
    cyc_args+=(-m -p 80 -a "$loop_cpu")
  else
    cyc_args+=(--policy=other)
    loop_args+=(--no-realtime)
  fi
  local cyc loop
  cyc="$(cyclictest "${cyc_args[@]}" 2>/dev/null | tee -a "$log" | grep -o 'Max: *[0-9]*' |
    awk '{print $2}' | tail -1)"
  loop="$("$loop_latency" "${loop_args[@]}" | tee -a "$log" | grep '^result ')"
  [[ "$load" == yes ]] && cleanup
  local field
  field() { sed -n "s/.* $1=\([^ ]*\).*/\1/p" <<<"$loop"; }
  rows+=("$name|$(field rate_hz)|$(field median_us)|$(field p99_us)|$(field p9999_us)|$(field max_us)|$(field over1ms)|${cyc:-?}|$rt|$(sed -n 's/.*sched="\(.*\)"/\1/p' <<<"$loop")")
}

run_case "real-time, idle" yes no
run_case "real-time, load" yes yes
run_case "normal, idle" no no
run_case "normal, load" no yes

echo
echo "Clamp loop (four cells, 26 elements, simulated rig) against cyclictest, ${duration} s each"
echo "kernel $(uname -r), $(nproc) CPUs, loop on CPU $loop_cpu, load (stress-ng --cpu ${#others[@]} --vm 1) on CPU $others_list"
echo "steps and latencies in microseconds"
echo
printf '%-16s %9s %7s %7s %9s %9s %6s %10s %6s %-6s %s\n' \
  case passes/s median p99 p99.99 max '>=1ms' cyclic-max ratio goal scheduling
for row in "${rows[@]}"; do
  IFS='|' read -r name rate median p99 p9999 max over cyc rt sched <<<"$row"
  if [[ -z "${median:-}" ]]; then printf '%-16s %s\n' "$name" "$rate"; continue; fi
  awk -v n="$name" -v rate="$rate" -v med="$median" -v p99="$p99" -v p4="$p9999" -v mx="$max" \
      -v ov="$over" -v cyc="$cyc" -v rt="$rt" -v s="$sched" 'BEGIN {
    ratio = (cyc > 0) ? sprintf("%.1f", mx / cyc) : "?"
    goal = "-"
    if (rt == "yes") goal = (cyc > 0 && mx <= 1.2 * cyc + med) ? "met" : "missed"
    printf "%-16s %9d %7.2f %7.2f %9.2f %9.1f %6d %10d %6s %-6s %s\n", n, rate, med, p99, p4, mx, ov, cyc, ratio, goal, s
  }'
done
echo
echo "ratio: the loop's worst step / cyclictest's worst latency; goal (real-time rows): worst step"
echo "<= 1.2 x cyclictest's worst + the median step. Full output, with each run's stalls: $log"
