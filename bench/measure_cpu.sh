#!/usr/bin/env bash
# Measures the application's processor use with the main window open, the way ./run starts it
# (services stand-in with automatic sign-in, the stand-in daemon installed and started by the
# application's launch agent), under xvfb-run:
#   (a) the daemon idle, (s) the daemon simulating a remote device that connects and sends files
#   into the folders shared with it (as in the demo), (b) the daemon streaming events at a steady
#   rate, keeping enough of them (--event-buffer, default ten seconds' worth) that the application's
#   event poll, every few seconds, reads them all.
# Each phase starts from a fresh temporary home: sign-in, install, a configuration of shared
# folders and devices posted to the daemon, a settling time, then utime+stime of the application
# from /proc over the window. Prints the share of one core for each phase, with its user and system
# time apart, and the resident memory of the application and of all the processes it started
# (children and their children) at the end.
#
#   bench/measure_cpu.sh [--seconds S] [--settle S] [--rate N] [--event-buffer N] [--folders N]
#                        [--devices N] [--phase idle|sim|rate|both|all] [--keep] [--screenshots DIR]
#                        [--perf PREFIX] [--strace PREFIX] [--reads PREFIX] [--profile PREFIX] [--no-build]
#                        [--app PROGRAM] [--callgrind PREFIX] [--after-trace-cap]
# --phase both is idle and rate; all is idle, sim and rate.
# --perf PREFIX records a call-graph profile of the application over each window into
# PREFIX-rate-N.data (perf report -i ... --children); the simulating phase's is PREFIX-sim.data.
# It samples at TAVRIN_PERF_FREQ times a second (default 499).
# --strace PREFIX counts the application's system calls over each window into PREFIX-<phase>.txt.
# --reads PREFIX traces the application's reads and writes over each window into PREFIX-<phase>.log
# (in place of --strace) and prints the reads per answer on its connections to the daemon, and all
# its reads per second. Tracing every read and write slows the application down, so the shares
# of a core measured with --reads are not comparable with those of a plain run.
# --profile PREFIX has the application time its event deliveries by receiver (TAVRIN_EVENT_PROFILE)
# and writes the window's share of it to PREFIX-<phase>.txt.
# --app PROGRAM measures another build of the application (say the one before a change), copied
# next to build/tavrin so that it finds the same resources.
# --callgrind PREFIX runs the application under callgrind, counting nothing until the window opens,
# and prints the instructions it ran over the window (its dump goes to PREFIX-<phase>-app.out.1). Counts
# of instructions do not depend on the machine's load, so two builds compare on a busy machine;
# the kernel's share of a system call is not counted. The start-up waits are longer under it.
# --after-trace-cap opens the window only once the application's trace log has reached its cap
# of 5,000 lines and stopped growing.
# The events the application read are counted from the daemon's own record of each answer of its
# event stream (TAVRIND_TRACE_SERVED), with the events that the daemon had already dropped.
# Not part of ./test. Every process it starts is stopped at the end (also on Ctrl-C).
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
build="${TAVRIN_BUILD_DIR:-$root/build}"

seconds=60
settle=20
rate=1000
event_buffer=""
strace_prefix=""
reads_prefix=""
profile_prefix=""
folders=20
devices=5
phase=both
keep=0
screenshot_dir=""
perf_prefix=""
# The signed-in user; the first folder is this user's delivery folder, as after the first set-up,
# so the set-up window does not cover the main window.
email="measure@example.com"
do_build=1
app_program=""
callgrind_prefix=""
after_trace_cap=0
while [ $# -gt 0 ]; do
  case "$1" in
    --seconds) seconds="$2"; shift 2 ;;
    --settle) settle="$2"; shift 2 ;;
    --rate) rate="$2"; shift 2 ;;
    --event-buffer) event_buffer="$2"; shift 2 ;;
    --strace) strace_prefix="$2"; shift 2 ;;
    --reads) reads_prefix="$2"; shift 2 ;;
    --profile) profile_prefix="$2"; shift 2 ;;
    --folders) folders="$2"; shift 2 ;;
    --devices) devices="$2"; shift 2 ;;
    --phase) phase="$2"; shift 2 ;;
    --keep) keep=1; shift ;;
    --screenshots) screenshot_dir="$2"; shift 2 ;;
    --perf) perf_prefix="$2"; shift 2 ;;
    --no-build) do_build=0; shift ;;
    --app) app_program="$(realpath "$2")"; shift 2 ;;
    --callgrind) callgrind_prefix="$2"; shift 2 ;;
    --after-trace-cap) after_trace_cap=1; shift ;;
    *) echo "measure_cpu: unknown argument $1" >&2; exit 2 ;;
  esac
done
case "$phase" in idle|sim|rate|both|all) ;; *) echo "measure_cpu: unknown phase $phase" >&2; exit 2 ;; esac
[ "$do_build" = 1 ] && "$root/scripts/setup" >/dev/null
# Ten seconds of the load: the application's event poll comes every 3.7 s.
[ -n "$event_buffer" ] || event_buffer=$((rate * 10 > 1000 ? rate * 10 : 1000))

ticks="$(getconf CLK_TCK)"
[ -n "$app_program" ] || app_program="$build/tavrin"
# Another build is run from a copy beside build/tavrin, so that it finds the same resources folder
# (daemon program, keeper, web-view helper); the copy goes at the end.
app_copy=""
if [ "$(dirname "$app_program")" != "$build" ]; then
  app_copy="$build/tavrin-measured-$$"
  cp "$app_program" "$app_copy"
  app_program="$app_copy"
fi
# Waits for the application are this many times longer under callgrind.
slow=1
[ -n "$callgrind_prefix" ] && slow=6
pids_started=()
wrappers_started=()
work_dirs=()

# CPU ticks (user + system) of one process; empty when it is gone.
cpu_ticks() {
  # Fields after the parenthesised command name: utime and stime are the 12th and 13th.
  [ -r "/proc/$1/stat" ] || return 0
  sed 's/^.*) //' "/proc/$1/stat" | awk '{print $12 + $13}'
}

# The same apart: "<user ticks> <system ticks>".
cpu_ticks_apart() {
  [ -r "/proc/$1/stat" ] || return 0
  sed 's/^.*) //' "/proc/$1/stat" | awk '{print $12, $13}'
}

# Pids of processes whose program is the given file (also when a rebuild has replaced the file
# since they started).
pids_of_program() {
  local want="$1" p exe
  for p in /proc/[0-9]*; do
    exe="$(readlink "$p/exe" 2>/dev/null || true)"
    if [ "$exe" = "$want" ] || [ "$exe" = "$want (deleted)" ]; then echo "${p#/proc/}"; fi
  done
  return 0
}

# Pids of the application's processes: by program, or under callgrind by the program that
# valgrind runs.
pids_of_app() {
  if [ -z "$callgrind_prefix" ]; then pids_of_program "$app_program"; return 0; fi
  local p
  for p in /proc/[0-9]*; do
    case "$(readlink "$p/exe" 2>/dev/null || true)" in */callgrind-*) ;; *) continue ;; esac
    tr '\0' '\n' <"$p/cmdline" 2>/dev/null | grep -qxF "$app_program" && echo "${p#/proc/}"
  done
  return 0
}

# CPU ticks of every process below the application (its web-view helper and the web engine's
# processes under that).
helper_ticks() {
  local total=0 child t
  for child in $(descendants "$1"); do
    t="$(cpu_ticks "$child")"
    total=$((total + ${t:-0}))
  done
  echo "$total"
}

# Resident memory of one process in kB; 0 when it is gone.
rss_kb() {
  awk '/^VmRSS:/ {print $2; found=1} END {if (!found) print 0}' "/proc/$1/status" 2>/dev/null || echo 0
}

# Every process below the given one, children and their children.
descendants() {
  local child
  for child in $(ps -o pid= --ppid "$1" 2>/dev/null); do
    echo "$child"
    descendants "$child"
  done
  return 0
}

stop_pid() {
  local p="$1"
  kill -0 "$p" 2>/dev/null || return 0
  kill "$p" 2>/dev/null || true
  for _ in $(seq 1 30); do kill -0 "$p" 2>/dev/null || return 0; sleep 0.1; done
  kill -9 "$p" 2>/dev/null || true
}

# The installed daemon of one temporary home; it outlives the application by design.
installed_daemon() {
  pids_of_program "$1/.local/share/tavrin/Library/Application Support/com.tavrin.tavrind/bin/tavrind"
}

# The keeper that keeps that daemon running; stopped first, it stops its daemon too.
installed_keeper() {
  local p
  for p in $(pids_of_program "$build/resources/tavrin-keeper"); do
    tr '\0' '\n' <"/proc/$p/cmdline" 2>/dev/null | grep -qF "$1/" && echo "$p"
  done
  return 0
}

# xvfb-run ends by itself, with its X server, once the application has ended; stopped from
# outside first, it would leave the server behind.
stop_wrapper() {
  local p="$1" child
  for _ in $(seq 1 50); do kill -0 "$p" 2>/dev/null || return 0; sleep 0.1; done
  for child in $(ps -o pid= --ppid "$p"); do stop_pid "$child"; done
  stop_pid "$p"
}

cleanup() {
  local home p
  for home in "${work_dirs[@]}"; do
    [ -d "$home" ] || continue
    for p in $(pids_of_app); do
      # Only the application started with this home.
      if tr '\0' '\n' <"/proc/$p/environ" 2>/dev/null | grep -qx "HOME=$home"; then stop_pid "$p"; fi
    done
    for p in $(installed_keeper "$home"); do stop_pid "$p"; done
    for p in $(installed_daemon "$home"); do stop_pid "$p"; done
  done
  for p in "${wrappers_started[@]}"; do stop_wrapper "$p"; done
  for p in "${pids_started[@]}"; do stop_pid "$p"; done
  if [ "$keep" = 0 ]; then
    for home in "${work_dirs[@]}"; do rm -rf "$home"; done
  else
    echo "measure_cpu: kept ${work_dirs[*]}"
  fi
  [ -z "$app_copy" ] || rm -f "$app_copy"
}
trap cleanup EXIT
trap 'exit 130' INT TERM

wait_for() { # seconds, description, command...
  local limit="$1" what="$2"; shift 2
  for _ in $(seq 1 $((limit * 10))); do
    if "$@"; then return 0; fi
    sleep 0.1
  done
  echo "measure_cpu: timed out waiting for $what" >&2
  return 1
}

# Sums the daemon's SERVED lines from the given line on: "<events served> <events missed>".
served_since_line() { # log, first line
  tail -n "+$2" "$1" 2>/dev/null | awk '/^SERVED / {
      for (i = 2; i <= NF; i++) { split($i, kv, "="); v[kv[1]] = kv[2] }
      if (v["since"] > 0) { served += v["count"]; missed += v["missed"] } }
    END { printf "%d %d\n", served, missed }'
}

# One phase; sets phase_result to "<cpu%> <cpu% of the application's helper processes> <daemon
# events during the window> <event-stream answers the application read> <window in seconds>
# <application's resident kB> <its descendants' resident kB> <their count> <events the
# application read> <events it missed>".
run_phase() { # event rate (0: none), simulate (0/1), phase name
  local event_rate="$1" simulate="$2" name="$3"
  local home
  home="$(mktemp -d /tmp/tavrin-measure.XXXXXX)"
  work_dirs+=("$home")
  mkdir -p "$home/.config" "$home/.local/share" "$home/folders"
  export HOME="$home" XDG_DATA_HOME="$home/.local/share" XDG_CONFIG_HOME="$home/.config"
  export QTWEBENGINE_DISABLE_SANDBOX=1
  unset TAVRIND_SIMULATE TAVRIND_EVENT_BUFFER TAVRIN_EVENT_PROFILE
  [ "$simulate" = 1 ] && export TAVRIND_SIMULATE=1
  if [ "$event_rate" -gt 0 ]; then
    export TAVRIND_EVENT_RATE="$event_rate" TAVRIND_EVENT_BUFFER="$event_buffer"
  else
    unset TAVRIND_EVENT_RATE
  fi
  export TAVRIND_TRACE_SERVED=1
  [ -n "$profile_prefix" ] && export TAVRIN_EVENT_PROFILE="$home/event-profile.txt"

  "$build/standin/standin-services" --port 0 --auto-sign-in --email "$email" >"$home/services.log" 2>&1 &
  pids_started+=($!)
  local base_url=""
  wait_for 10 "the services stand-in" grep -q '^READY http' "$home/services.log"
  base_url="$(sed -n 's/^READY \(http:[^ ]*\)$/\1/p' "$home/services.log" | head -n 1)"
  export TAVRIN_SIGNIN_BASE_URL="$base_url"

  local support="$home/.local/share/tavrin/Library/Application Support/com.tavrin.tavrind"
  local trace="$home/.local/share/tavrin/Library/Logs/tavrind/tavrin_trace_log.log"
  local daemon_log="$home/.local/share/tavrin/Library/Logs/tavrind/tavrind.log"
  app_pid() { pids_of_app | while read -r p; do
      tr '\0' '\n' <"/proc/$p/environ" 2>/dev/null | grep -qx "HOME=$home" && echo "$p"; done; return 0; }
  has_app() { [ -n "$(app_pid)" ]; }
  start_app() { # log name
    # Each start of the application begins its trace log afresh.
    rm -f "$trace"
    local runner=()
    [ -n "$callgrind_prefix" ] && runner=(valgrind --tool=callgrind --instr-atstart=no
      "--callgrind-out-file=$callgrind_prefix-$name-${1%.log}.out")
    xvfb-run -a -s "-screen 0 1400x900x24" "${runner[@]}" "$app_program" >"$home/$1" 2>&1 &
    wrappers_started+=($!)
    wait_for $((30 * slow)) "the application" has_app
    app="$(app_pid | head -n 1)"
    # Signed in and installed: the daemon runs from the application's support folder.
    has_daemon() { [ -n "$(installed_daemon "$home")" ] && grep -q '<apikey>' "$support/config.xml" 2>/dev/null; }
    wait_for $((90 * slow)) "the signed-in application to start its daemon" has_daemon
    window_opened() { grep -q 'exiting MainWindow.Open' "$trace" 2>/dev/null; }
    wait_for $((60 * slow)) "the main window" window_opened
  }
  local app
  start_app app-first.log

  local key address url
  key="$(sed -n 's:.*<apikey>\(.*\)</apikey>.*:\1:p' "$support/config.xml" | head -n 1)"
  address="$(sed -n '/<gui/,/<\/gui>/s:.*<address>\(.*\)</address>.*:\1:p' "$support/config.xml" | head -n 1)"
  url="http://$address"
  api() { curl -sf --max-time 10 -H "X-API-Key: $key" "$@"; }
  wait_for 30 "the daemon's REST interface" api -o /dev/null "$url/rest/system/status"

  # Shared folders and remote devices, so that every event touches the lists.
  api "$url/rest/system/config" >"$home/config.json"
  # A simulating daemon's remote device is the first peer, so the folders shared with it sync.
  local simulated_peer=""
  if [ "$simulate" = 1 ]; then
    wait_for 10 "the simulated device" test -s "$support/simulated-peer-id"
    simulated_peer="$(tr -d '[:space:]' <"$support/simulated-peer-id")"
  fi
  python3 - "$home/config.json" "$home/folders" "$folders" "$devices" "$email" "$simulated_peer" \
    >"$home/config-post.json" <<'EOF'
import json, os, random, sys
config = json.load(open(sys.argv[1]))
base, nfolders, ndevices, email, simulated = sys.argv[2], int(sys.argv[3]), int(sys.argv[4]), sys.argv[5], sys.argv[6]
own = config["devices"][0]
rng = random.Random(13)
alphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZ234567"
def with_checks(data):
    # Four blocks of 13 characters, each followed by its check character.
    out = ""
    for b in range(4):
        block = data[b * 13:(b + 1) * 13]
        total = 0
        for i, c in enumerate(block):
            v = alphabet.index(c) * (1 if i % 2 == 0 else 2)
            total += v // 32 + v % 32
        out += block + alphabet[(32 - total % 32) % 32]
    return "-".join(out[i:i + 7] for i in range(0, 56, 7))
peers = []
for i in range(ndevices):
    peer = dict(own)
    peer["deviceID"] = with_checks("".join(rng.choice(alphabet) for _ in range(52)))
    peer["name"] = "Peer %d" % (i + 1)
    if i == 0 and simulated:
        peer["deviceID"], peer["name"] = simulated, "Studio Mac"
    peer["addresses"] = ["dynamic"]
    peers.append(peer)
config["devices"] = config["devices"] + peers
for i in range(nfolders):
    path = os.path.join(base, "Folder %02d" % (i + 1))
    os.makedirs(path, exist_ok=True)
    shared = [{"deviceID": own["deviceID"]}]
    if peers:
        shared.append({"deviceID": peers[i % len(peers)]["deviceID"]})
    label = email if i == 0 else "Folder %02d" % (i + 1)
    config["folders"].append({"id": "load-%02d" % (i + 1), "label": label, "path": path,
                              "type": "sendreceive", "paused": False, "devices": shared})
json.dump(config, sys.stdout)
EOF
  # The application restarts the daemon once after its first sign-in; a post refused while it
  # restarts is made again (the whole configuration, so once or twice is the same).
  wait_for 60 "the daemon to take the configuration" \
    api -o /dev/null -X POST -H 'Content-Type: application/json' --data-binary @"$home/config-post.json" \
    "$url/rest/system/config"

  # The application reads the configuration when it opens: a second start shows the new lists,
  # while the daemon it installed keeps running.
  stop_pid "$app"
  start_app app.log
  local loaded
  loaded="$(api "$url/rest/system/config" | python3 -c 'import json,sys; print(len(json.load(sys.stdin)["folders"]))')"
  [ "$loaded" = "$folders" ] || { echo "measure_cpu: the daemon has $loaded folders, not $folders" >&2; return 1; }

  sleep "$settle"
  if [ "$after_trace_cap" = 1 ]; then
    # The cap counts calls; a call's text may hold line ends, so the file has at least as many
    # lines. Capped once the file has stopped growing.
    local size=-1 same=0
    while [ "$same" -lt 15 ]; do
      sleep 1
      if [ "$(wc -l <"$trace")" -ge 5000 ] && [ "$(stat -c %s "$trace")" = "$size" ]; then
        same=$((same + 1))
      else
        same=0
      fi
      size="$(stat -c %s "$trace")"
    done
    echo "measure_cpu: trace log capped at $(wc -l <"$trace") lines" >&2
  fi
  if [ -n "$screenshot_dir" ]; then
    local display xauth
    display="$(tr '\0' '\n' <"/proc/$app/environ" | sed -n 's/^DISPLAY=//p')"
    xauth="$(tr '\0' '\n' <"/proc/$app/environ" | sed -n 's/^XAUTHORITY=//p')"
    DISPLAY="$display" XAUTHORITY="$xauth" import -window root "$screenshot_dir/main-window-$name.png" \
      || echo "measure_cpu: no screenshot" >&2
  fi
  last_event_id() { api "$url/rest/events?since=0&limit=1&timeout=0" | python3 -c \
      'import json,sys; a=json.load(sys.stdin); print(a[-1]["id"] if a else 0)'; }
  local polls0 id0 t0 t1 u0 s0 u1 s1 id1 polls1 h0 h1 w0 w1 log0 served strace_pid=""
  polls0="$(grep -c 'tavrin.Events.ParseEvents' "$trace" || true)"
  log0=$(($(wc -l <"$daemon_log") + 1))
  [ -n "$profile_prefix" ] && cp "$home/event-profile.txt" "$home/event-profile-start.txt" 2>/dev/null
  if [ -n "$strace_prefix" ]; then
    strace -c -f -p "$app" -o "$strace_prefix-$name.txt" 2>/dev/null &
    strace_pid=$!
  elif [ -n "$reads_prefix" ]; then
    # -yy names each socket's addresses, so the daemon's connections can be told apart.
    strace -f -yy -e trace=read,readv,recvfrom,recvmsg,write,writev,sendto,sendmsg -p "$app" \
      -o "$reads_prefix-$name.log" 2>/dev/null &
    strace_pid=$!
  fi
  id0="$(last_event_id)"
  [ -n "$callgrind_prefix" ] && callgrind_control -i on "$app" >/dev/null
  w0="$(date +%s.%N)"
  t0="$(cpu_ticks "$app")"
  read -r u0 s0 <<<"$(cpu_ticks_apart "$app")"
  h0="$(helper_ticks "$app")"
  if [ -n "$perf_prefix" ]; then
    # The profile covers the same window; perf's own work runs in its own process.
    local perf_name="rate-$event_rate"
    [ "$simulate" = 1 ] && perf_name=sim
    # The build keeps no frame pointers: the call stacks are taken from the stack copies (DWARF).
    perf record -q --call-graph dwarf,16384 -F ${TAVRIN_PERF_FREQ:-499} -p "$app" -o "$perf_prefix-$perf_name.data" -- sleep "$seconds" \
      >"$home/perf.log" 2>&1 \
      || echo "measure_cpu: perf record failed" >&2
  else
    sleep "$seconds"
  fi
  t1="$(cpu_ticks "$app")"
  read -r u1 s1 <<<"$(cpu_ticks_apart "$app")"
  h1="$(helper_ticks "$app")"
  w1="$(date +%s.%N)"
  instructions=""
  if [ -n "$callgrind_prefix" ]; then
    callgrind_control -d "$app" >/dev/null
    instructions="$(awk '/^summary:/ {n += $2} END {print n + 0}' "$callgrind_prefix-$name-app.out".*)"
  fi
  id1="$(last_event_id)"
  polls1="$(grep -c 'tavrin.Events.ParseEvents' "$trace" || true)"
  served="$(served_since_line "$daemon_log" "$log0")"
  if [ -n "$strace_pid" ]; then kill -INT "$strace_pid" 2>/dev/null || true; wait "$strace_pid" 2>/dev/null || true; fi
  if [ -n "$profile_prefix" ]; then
    python3 - "$home/event-profile-start.txt" "$home/event-profile.txt" >"$profile_prefix-$name.txt" <<'EOF'
import re, sys
def rows(path):
    out = {}
    try:
        lines = open(path).read().splitlines()[1:]
    except OSError:
        return out
    for line in lines:
        m = re.match(r"\s*(\d+) us\s+(\d+)x  (.*)$", line)
        if m:
            out[m.group(3)] = (int(m.group(1)), int(m.group(2)))
    return out
start, end = rows(sys.argv[1]), rows(sys.argv[2])
diff = {k: (v[0] - start.get(k, (0, 0))[0], v[1] - start.get(k, (0, 0))[1]) for k, v in end.items()}
diff = {k: v for k, v in diff.items() if v[1] > 0}
print("over the window (to ten seconds): %d us in events" % sum(v[0] for v in diff.values()))
for k, v in sorted(diff.items(), key=lambda kv: -kv[1][0]):
    print("%10d us %8dx  %s" % (v[0], v[1], k))
EOF
  fi
  if [ -z "$t1" ]; then echo "measure_cpu: the application ended during the measurement" >&2; return 1; fi
  local window
  window="$(echo "$w1 - $w0" | bc)"
  if [ -n "$reads_prefix" ]; then
    python3 - "$reads_prefix-$name.log" "${url##*:}" "$window" <<'EOF'
import re, sys
path, port, window = sys.argv[1], sys.argv[2], float(sys.argv[3])
reads = requests = all_reads = 0
call = re.compile(r"^(?:\d+\s+)?(\w+)\((\d+)<(TCP:\[[^\]]*\]|[^>]*)>")
for line in open(path, errors="replace"):
    m = call.match(line)
    if not m:
        continue
    name, target = m.group(1), m.group(3)
    is_read = name in ("read", "readv", "recvfrom", "recvmsg")
    all_reads += is_read
    if ("->127.0.0.1:%s]" % port) not in target:
        continue
    if is_read:
        reads += 1
    elif "EAGAIN" not in line:
        requests += 1
print("reads on the daemon's connections: %d for %d requests (%.1f per answer); all reads: %.0f/s"
      % (reads, requests, reads / max(requests, 1), all_reads / window))
EOF
  fi

  # The stream really flowed and the application really read it.
  if [ "$event_rate" -gt 0 ] && { [ $((id1 - id0)) -lt $((event_rate * seconds / 2)) ] || [ $((polls1 - polls0)) -lt 1 ]; }; then
    echo "measure_cpu: the events did not flow ($((id1 - id0)) served, $((polls1 - polls0)) answers read)" >&2
    return 1
  fi
  local percent user_percent system_percent helpers app_rss below_rss=0 below_count=0 d
  percent="$(echo "scale=3; ($t1 - $t0) * 100 / $ticks / $window" | bc)"
  user_percent="$(echo "scale=3; ($u1 - $u0) * 100 / $ticks / $window" | bc)"
  system_percent="$(echo "scale=3; ($s1 - $s0) * 100 / $ticks / $window" | bc)"
  helpers="$(echo "scale=3; ($h1 - $h0) * 100 / $ticks / $window" | bc)"
  app_rss="$(rss_kb "$app")"
  for d in $(descendants "$app"); do
    below_rss=$((below_rss + $(rss_kb "$d")))
    below_count=$((below_count + 1))
  done
  phase_result="$percent $helpers $((id1 - id0)) $((polls1 - polls0)) $window $app_rss $below_rss $below_count $served $user_percent $system_percent"
  if [ -n "$instructions" ]; then
    printf '%-22s %s instructions over %.1f s: %.0f a second (callgrind)\n' "$name:" "$instructions" "$window" \
      "$(echo "$instructions / $window" | bc -l)"
  fi

  # Stop this phase's processes before the next one starts.
  stop_pid "$app"
  for p in $(installed_keeper "$home"); do stop_pid "$p"; done
  for p in $(installed_daemon "$home"); do stop_pid "$p"; done
  for p in "${wrappers_started[@]}"; do stop_wrapper "$p"; done
  for p in "${pids_started[@]}"; do stop_pid "$p"; done
  pids_started=()
  wrappers_started=()
}

report() { # label, result line
  local percent helpers events polls window app_rss below_rss below_count read missed user_percent system_percent
  read -r percent helpers events polls window app_rss below_rss below_count read missed user_percent system_percent <<<"$2"
  printf '%-22s %7s%% of one core over %.1f s (processes it started %s%%; daemon events %s; event answers read %s)\n' \
    "$1" "$percent" "$window" "$helpers" "$events" "$polls"
  printf '%-22s of it user %s%%, system %s%%\n' "" "$user_percent" "$system_percent"
  printf '%-22s events the application read: %d (%.0f/s); dropped by the daemon before it asked: %d\n' \
    "" "$read" "$(echo "$read / $window" | bc -l)" "$missed"
  printf '%-22s resident memory: application %d MB; %d processes it started %d MB\n' \
    "" "$((app_rss / 1024))" "$below_count" "$((below_rss / 1024))"
}

echo "measure_cpu: load before: $(uptime)"
if [ "$phase" = idle ] || [ "$phase" = both ] || [ "$phase" = all ]; then
  run_phase 0 0 idle
  report "(a) daemon idle:" "$phase_result"
fi
if [ "$phase" = sim ] || [ "$phase" = all ]; then
  run_phase 0 1 sim
  report "(s) simulating daemon:" "$phase_result"
fi
if [ "$phase" = rate ] || [ "$phase" = both ] || [ "$phase" = all ]; then
  run_phase "$rate" 0 "rate-$rate"
  report "(b) $rate events/s:" "$phase_result"
  echo "                       (the daemon kept its last $event_buffer events)"
fi
echo "measure_cpu: load after: $(uptime)"
