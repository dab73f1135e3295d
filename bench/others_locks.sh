#!/usr/bin/env bash
# Shows that what a start, an unload and a keeper start cost does not grow with the locks other
# users hold. Each is timed (wall clock, --rounds times) twice: on a quiet machine, then beside a
# throwaway user that holds --locks flocks (on as many files of his) and takes one more lock of his
# own in a loop all along:
#   start    a second start of the real application (offscreen), which finds the first holding
#            the profile's lock and hands over to it, to its end
#   keeper   the real keeper (for /bin/sleep) until it holds its lock and has written its record
#   unload   the application's --unload-agent for a list of this profile, to its end (and once,
#            at the end, for the application's own agent, its keeper and daemon running)
# Then each is run once under strace, which tells whether any opened the kernel's list of locks.
#
#   bench/others_locks.sh [--locks N] [--rounds N] [--no-build]
#
# Needs root, to make the throwaway user (useradd); says so and ends otherwise. Not part of ./test.
# Every process it starts, the user and the folders it makes are removed at the end (also on Ctrl-C).
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
build="${TAVRIN_BUILD_DIR:-$root/build}"

locks=50000
rounds=5
do_build=1
while [ $# -gt 0 ]; do
  case "$1" in
    --locks) locks="$2"; shift 2 ;;
    --rounds) rounds="$2"; shift 2 ;;
    --no-build) do_build=0; shift ;;
    *) echo "others_locks: unknown argument $1" >&2; exit 2 ;;
  esac
done

if [ "$(id -u)" -ne 0 ]; then
  echo "others_locks: skipped: another user's locks need a user of their own, which only root may make (run it as root)"
  exit 0
fi
[ "$do_build" -eq 1 ] && "$root/scripts/setup" tavrin tavrin-keeper >/dev/null

work="$(mktemp -d /tmp/others-locks-XXXXXX)"
chmod 711 "$work"
user="tavrinbench$$"
holder=""
first=""
cleanup() {
  if [ -n "$first" ]; then close_profile >/dev/null 2>&1 || true; fi
  if [ -n "$holder" ]; then kill -TERM "$holder" 2>/dev/null || true; fi
  wait 2>/dev/null || true
  userdel "$user" 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT
trap 'exit 130' INT TERM

now() { date +%s%N; }
ms() { echo $(( ($2 - $1) / 1000000 )); }
# Waits up to 60 s for a command to succeed.
until_true() {
  local deadline=$(( $(date +%s) + 60 ))
  until "$@"; do
    [ "$(date +%s)" -lt "$deadline" ] || { echo "others_locks: gave up waiting for: $*" >&2; return 1; }
    sleep 0.005
  done
}

# The profile: its home, its row of private folders, and an agent's list that nothing runs.
profile_env=(-u XDG_DATA_HOME -u XDG_CONFIG_HOME HOME="$work/home" TAVRIN_RUNTIME_ROOT="$work/run"
             QT_QPA_PLATFORM=offscreen QTWEBENGINE_DISABLE_SANDBOX=1)
bench_list="$work/home/Library/LaunchAgents/com.example.bench.plist"
record_of() { # whether the file's first line (or its JSON "pid") names the process
  [ -s "$1" ] && grep -qE "^$2\$|\"pid\": *$2[,}]" "$1"
}
app_holds() {
  local lock
  lock=$(find "$work/run" -name 'profile-*.lock' 2>/dev/null | head -n1)
  [ -n "$lock" ] && record_of "$lock" "$1"
}
# The application runs in a fresh profile (it installs and starts its daemon under its keeper).
open_profile() {
  rm -rf "$work/home" "$work/run"
  mkdir -p "$work/home/Library/LaunchAgents" "$work/run"
  chmod 700 "$work/home"
  printf '%s\n' '<?xml version="1.0" encoding="UTF-8"?>' '<plist version="1.0"><dict>' \
    '<key>Label</key><string>com.example.bench</string>' \
    '<key>ProgramArguments</key><array><string>/bin/sleep</string><string>600</string></array>' \
    '<key>KeepAlive</key><true/>' '</dict></plist>' > "$bench_list"
  env "${profile_env[@]}" "$build/tavrin" >/dev/null 2>&1 &
  first=$!
  until_true app_holds "$first"
}
# Quits it, then times the unload of its agent, its keeper and daemon running.
close_profile() {
  local begin
  kill -TERM "$first"
  wait "$first" 2>/dev/null || true
  first=""
  begin=$(now)
  env "${profile_env[@]}" "$build/tavrin" --unload-agent "$(find "$work/home" -name com.tavrin.tavrind.plist)" >/dev/null 2>&1
  printf 'unload   of the running agent: %s ms\n' "$(ms "$begin" "$(now)")"
}

time_start() { # a second start, which finds the first holding the lock and hands over to it
  local begin
  begin=$(now)
  env "${profile_env[@]}" "$build/tavrin" tavrin://open >/dev/null 2>&1
  ms "$begin" "$(now)"
}
time_keeper() {
  local folder="$work/run/keeper" begin pid
  rm -rf "$folder"
  mkdir -m 700 "$folder"
  begin=$(now)
  "$build/tavrin-keeper" "$folder/com.example.bench.pid" "" "" / -- /bin/sleep 600 >/dev/null 2>&1 &
  pid=$!
  until_true record_of "$folder/com.example.bench.pid" "$pid"
  ms "$begin" "$(now)"
  kill -TERM "$pid"
  wait "$pid" 2>/dev/null || true
}
time_unload() {
  local begin
  begin=$(now)
  env "${profile_env[@]}" "$build/tavrin" --unload-agent "$bench_list" >/dev/null 2>&1
  ms "$begin" "$(now)"
}

measure() { # each the median of the rounds, and the slowest
  local what values sorted
  open_profile
  for what in start keeper unload; do
    values=()
    for _ in $(seq "$rounds"); do values+=("$(time_$what)"); done
    mapfile -t sorted < <(printf '%s\n' "${values[@]}" | sort -n)
    printf '%-8s median %6s ms  slowest %6s ms\n' "$what" "${sorted[$(( rounds / 2 ))]}" "${sorted[$(( rounds - 1 ))]}"
  done
  close_profile
}
reads_list() { # whether a start, a keeper or an unload opened /proc/locks
  local traced="$work/strace"
  open_profile
  env "${profile_env[@]}" strace -f -qq -e trace=open,openat -o "$traced.start" "$build/tavrin" tavrin://open >/dev/null 2>&1 || true
  env "${profile_env[@]}" strace -f -qq -e trace=open,openat -o "$traced.unload" "$build/tavrin" --unload-agent "$bench_list" >/dev/null 2>&1 || true
  mkdir -p -m 700 "$work/run/keeper"
  strace -f -qq -e trace=open,openat -o "$traced.keeper" "$build/tavrin-keeper" \
      "$work/run/keeper/com.example.bench.pid" "" "" / -- /bin/sleep 600 >/dev/null 2>&1 &
  local tracer=$! keeper
  until_true grep -qs '"programPid": *[1-9]' "$work/run/keeper/com.example.bench.pid"
  keeper=$(grep -oE '"pid": *[0-9]+' "$work/run/keeper/com.example.bench.pid" | grep -oE '[0-9]+')
  kill -TERM "$keeper"
  wait "$tracer" || true
  close_profile >/dev/null
  if grep -q '/proc/locks' "$traced".*; then echo "yes"; else echo "no"; fi
}

echo "others_locks: $rounds rounds each, $(nproc) cores"
echo "quiet machine:"
measure

useradd --system --no-create-home --shell /usr/sbin/nologin "$user"
mkdir -m 755 "$work/his"
chown "$user:" "$work/his"
# Each lock on a file of its own (many on one file take ever longer to take). Each of his
# processes holds up to 15,000 (a process may open 20,000 files here); the first takes another
# lock in a loop, and ends them all when it is ended.
setpriv --reuid="$user" --regid="$user" --clear-groups /usr/bin/python3 -c '
import ctypes, fcntl, os, signal, sys
left, children = int(sys.argv[1]), []
while left > 0:
    share = min(left, 15000)
    left -= share
    ready, told = os.pipe()
    child = os.fork()
    if child == 0:
        ctypes.CDLL(None).prctl(1, signal.SIGKILL)  # ends with the first
        for n in range(share):
            f = os.open(os.path.join(sys.argv[2], "held-%d-%d" % (left, n)), os.O_RDONLY | os.O_CREAT, 0o600)
            fcntl.flock(f, fcntl.LOCK_EX)
        os.write(told, b"r")
        signal.pause()
        os._exit(0)
    os.read(ready, 1)
    children.append(child)
def end(*_):
    for child in children:
        os.kill(child, signal.SIGKILL)
    os._exit(0)
signal.signal(signal.SIGTERM, end)
print("ready", flush=True)
again = os.path.join(sys.argv[2], "again")
while True:
    with open(again, "w") as f:
        fcntl.flock(f, fcntl.LOCK_EX)
        fcntl.flock(f, fcntl.LOCK_UN)
' "$locks" "$work/his" > "$work/holder.out" &
holder=$!
until_true grep -q ready "$work/holder.out"
echo "beside $locks flocks of user $user's, who takes another in a loop ($(grep -c FLOCK /proc/locks) flocks in the kernel's list of locks):"
measure
echo "the kernel's list of locks opened by a start, a keeper or an unload: $(reads_list)"
