#!/usr/bin/env python3
"""./run on a tiny clone whose build folder holds stand-ins for the programs the demo starts: a
second ./run while a demo runs says so, ends with a failure and leaves the first demo, its profile
and its daemon alone; a demo whose ./run was killed keeps its application; the daemon a gone demo
left running is stopped before its profile is made afresh; a demo whose Library was removed
leaves nothing of it running (the real keeper and the real application's unload); the services
stand-in a killed ./run left is ended by the next only when proved that one; Ctrl+C, with a display
or without one at any moment of the virtual screen's start, ends ./run having cleared up; the
virtual screen's number is signalled only while the server runs."""
import os
import re
import shutil
import signal
import stat
import subprocess
import tempfile
import threading
import time
import unittest

ROOT = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
RUN = os.path.join(ROOT, 'run')
# Each wait only guards against a hang. A ./run starts some two hundred short processes: beside a
# busy machine's other work (load 80 on eight cores) that alone takes it a minute. A wait that
# expires fails at once, saying what it waited for, and every wait ends in time for that before
# the program's time limit (ctest's TIMEOUT, given in TAVRIN_TEST_TIME_LIMIT) would kill it.
HANG = 240
LIMIT = int(os.environ.get('TAVRIN_TEST_TIME_LIMIT') or 0)
MARGIN = 30
STARTED = time.monotonic()


def guard():
    """The seconds a wait that starts now may last."""
    if not LIMIT:
        return HANG
    return max(0.0, min(HANG, LIMIT - MARGIN - (time.monotonic() - STARTED)))

# The real programs, where the build made them.
BUILT = os.environ.get('TAVRIN_BUILT') or os.path.join(ROOT, 'build')

# The application as the demo sees it: it installs its launch agent, holds its claim of the profile
# while it runs (in the user's private folder of the row, named from its Library's device and inode
# as the application names it, its record ending with the profile's path; its keeper's folder
# beside it), says that it started and runs until the test lets it go. --unload-agent notes that it was
# asked (and unloads as the real application does, given TST_REAL_TAVRIN). Given TST_REAL_KEEPER,
# its agent's daemon runs under the real keeper, as the application's loader starts it.
APP = r'''#!/usr/bin/env bash
set -eu
library="$XDG_DATA_HOME/tavrin/Library"
if [ "${1:-}" = --unload-agent ]; then
  echo "$2" >>"$TST_DIR/unloads"
  [ -z "${TST_REAL_TAVRIN:-}" ] || exec "$TST_REAL_TAVRIN" "$@"
  exit 0
fi
own="$(python3 -c 'import hashlib, os, stat, sys
stem = os.path.join(os.environ["TAVRIN_RUNTIME_ROOT"], "tavrin-%d" % os.getuid())
rows = [stem] + ["%s.%d" % (stem, i) for i in range(1, 8)]
def private(row):
    info = os.lstat(row)
    return stat.S_ISDIR(info.st_mode) and info.st_uid == os.getuid() and stat.S_IMODE(info.st_mode) == 0o700
row = next((r for r in rows if os.path.lexists(r) and private(r)), None)
for row in [row] if row else rows:
    try:
        os.mkdir(row, 0o700)
    except FileExistsError:
        pass
    if private(row):
        break
print(os.path.join(row, "tavrin-" + hashlib.sha256(os.fsencode(os.path.realpath(sys.argv[1]))).hexdigest()[:16]))' "$library")"
mkdir -p -m 0700 "$own"
mkdir -p "$library/LaunchAgents"
: >"$library/LaunchAgents/com.tavrin.tavrind.plist"
if [ -n "${TST_REAL_KEEPER:-}" ]; then
  daemon="$library/Application Support/com.tavrin.tavrind/bin/tavrind"
  mkdir -p "$(dirname "$daemon")"
  printf '#!/bin/sh\necho $$ >>"$TST_DIR/daemons"\nexec sleep 600\n' >"$daemon"
  chmod 700 "$daemon"
  "$TST_REAL_KEEPER" "$own/com.tavrin.tavrind.pid" "" "" / -- "$daemon" </dev/null >/dev/null 2>&1 8>&- 9>&- &
  echo $! >>"$TST_DIR/keepers"
fi
claim="$(dirname "$own")/$(python3 -c 'import hashlib, os, sys
folder = os.stat(sys.argv[1])
print("profile-" + hashlib.sha256(b"%d:%d:" % (folder.st_dev, folder.st_ino)).hexdigest()[:32] + ".lock")' "$library")"
exec 8>>"$claim"
flock -n 8
# Its record: who holds it, then where it listens and the profile's path as it was given.
printf '%s\n' $$ tavrin here "instance-0123456789abcdef.sock $(python3 -c 'import sys, urllib.parse
print(urllib.parse.quote(sys.argv[1], safe="/~"))' "$library")" >"$claim"
echo "$HOME" >>"$TST_DIR/apps"
echo $$ >>"$TST_DIR/app-pids"
echo started >"$TST_DIR/started"
read -r _ <"$TST_DIR/release"
exec 8>&-
echo ended >"$TST_DIR/ended"
'''

SERVICES = '''#!/bin/sh
echo $$ >>"$TST_DIR/services"
echo "READY http://127.0.0.1:9"
exec sleep 600
'''

SETUP = '''#!/bin/sh
echo "$*" >>"$TST_DIR/setups"
'''

# A program of its own for where ./run knows a process by the program file it runs (its
# /proc/PID/exe), which a script's process never is (that is its interpreter): as the services
# stand-in (--port) it says it is ready, as the application it says it started; either then
# waits for a signal. As the application does, it ends on SIGINT, SIGTERM or SIGHUP with 128 and
# the signal's number, whatever it inherited. --unload-agent is noted, and succeeds.
PROGRAM = r'''
#include <signal.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

static void note(const char *name, const char *text)
{
    char path[8192];
    snprintf(path, sizeof path, "%s/%s", getenv("TST_DIR"), name);
    FILE *file = fopen(path, "a");
    if (file) {
        fprintf(file, "%s\n", text);
        fclose(file);
    }
}

static void end(int number)
{
    _exit(128 + number);
}

int main(int argc, char **argv)
{
    signal(SIGINT, end);
    signal(SIGTERM, end);
    signal(SIGHUP, end);
    char pid[32];
    snprintf(pid, sizeof pid, "%ld", (long)getpid());
    if (argc > 2 && strcmp(argv[1], "--unload-agent") == 0) {
        note("unloads", argv[2]);
        return 0;
    }
    if (argc > 1 && strcmp(argv[1], "--port") == 0) {
        note("services", pid);
        printf("READY http://127.0.0.1:9\n");
        fflush(stdout);
    } else {
        note("app-pids", pid);
        note("started", "started");
    }
    for (;;)
        pause();
}
'''


# The virtual screen's server that never answers: it notes that it runs, and waits to be ended.
SILENT_SERVER = '''#!/bin/sh
echo $$ >>"$TST_DIR/screens"
exec sleep 600
'''


# The virtual screen's server that takes clients at once (display 7) and ends on TERM; as it ends,
# a process that ignores TERM takes its number (the pid namespace's next number set to it) and
# says so through the named pipe "taken": what ./run signals after the server has gone reaches it.
NUMBER_TAKEN_SERVER = r'''#!/bin/sh
echo $$ >>"$TST_DIR/screens"
# In a session of its own: a number stays taken while it names a session that has members.
take='
while [ -e "/proc/$1" ]; do :; done
echo $(($1 - 1)) >/proc/sys/kernel/ns_last_pid
{ trap "" TERM; exec sh -c "echo \$\$ >\"\$TST_DIR/taken\"; exec sleep 600"; } &
'
trap 'kill $idle; wait $idle; setsid sh -c "$take" sh $$ </dev/null >/dev/null 2>&1 & exit 0' TERM
echo 7 >&3
exec 3>&-
sleep 600 &
idle=$!
wait $idle
'''

# The first process of the pid namespace ./run runs in: it outlives ./run, and once ./run has
# ended notes ./run's status and the state of the process that took the server's number.
NAMESPACE_FIRST = r'''
(read -r taker <"$TST_DIR/taken"; echo "$taker" >"$TST_DIR/taker") &
reader=$!
"$@"
echo $? >"$TST_DIR/run-status"
wait $reader
taker="$(cat "$TST_DIR/taker")"
state="$(sed 's/^.*) //' "/proc/$taker/stat" 2>/dev/null | cut -d' ' -f1)"
echo "${state:-gone}" >"$TST_DIR/taker-state"
'''

def write_program(path, text):
    os.makedirs(os.path.dirname(path), exist_ok=True)
    with open(path, 'w') as f:
        f.write(text)
    os.chmod(path, os.stat(path).st_mode | stat.S_IXUSR)


class Run(unittest.TestCase):
    def setUp(self):
        if shutil.which('flock') is None:
            self.skipTest('no flock program')
        self.base = tempfile.mkdtemp(prefix='tst_run.')
        self.addCleanup(shutil.rmtree, self.base, True)
        self.clone = os.path.join(self.base, 'clone')
        os.makedirs(self.clone)
        shutil.copy2(RUN, os.path.join(self.clone, 'run'))
        write_program(os.path.join(self.clone, 'scripts', 'setup'), SETUP)
        self.build = os.path.join(self.clone, 'build')
        write_program(os.path.join(self.build, 'tavrin'), APP)
        write_program(os.path.join(self.build, 'standin', 'standin-services'), SERVICES)
        self.profile = os.path.join(self.build, 'demo-profile')
        self.dir = os.path.join(self.base, 'talk')
        os.makedirs(self.dir)
        for fifo in ('started', 'release', 'ended'):
            os.mkfifo(os.path.join(self.dir, fifo))
        # The row of private folders in a folder of the test's own in place of /tmp, as the real
        # programs find it too: the user's own row is never touched. Short, so a socket's path fits.
        row = tempfile.mkdtemp(prefix='tst_run-row.', dir='/tmp')
        self.addCleanup(shutil.rmtree, row, True)
        os.chmod(row, 0o1777)
        # A display of some name: the demo does not go through xvfb-run.
        self.env = dict(os.environ, TST_DIR=self.dir, DISPLAY=':tst-run', TAVRIN_RUNTIME_ROOT=row)
        for name in ('TAVRIN_BUILD_DIR', 'TAVRIN_SERVICES_PORT', 'WAYLAND_DISPLAY'):
            self.env.pop(name, None)
        self.addCleanup(self.stop_leftovers)

    def stop_leftovers(self):
        """Ends what a failed test left running: only a process that still carries this test's
        TST_DIR, never another that got its number since."""
        mark = ('TST_DIR=%s' % self.dir).encode()
        for pid in (self.lines('services') + self.lines('app-pids') + self.lines('keepers') + self.lines('daemons')
                    + self.lines('screens')):
            try:
                with open('/proc/%s/environ' % pid, 'rb') as f:
                    if mark not in f.read().split(b'\0'):
                        continue
                os.kill(int(pid), signal.SIGKILL)
            except (FileNotFoundError, ProcessLookupError, PermissionError):
                pass

    def lines(self, name):
        try:
            with open(os.path.join(self.dir, name)) as f:
                return f.read().split()
        except FileNotFoundError:
            return []

    def fifo(self, name, mode, text='', demo=None):
        """Reads or writes one line through a named pipe, giving up after a hang guard (saying
        what the demo's ./run said, when given)."""
        done = []

        def talk():
            with open(os.path.join(self.dir, name), mode) as f:
                done.append(f.write(text) if mode == 'w' else f.readline())
        thread = threading.Thread(target=talk, daemon=True)
        thread.start()
        thread.join(guard())
        self.assertTrue(done, 'nobody at the other end of %s%s' % (name, '; ./run said:\n' + self.said(demo) if demo else ''))

    def release(self):
        """Lets the demo's application end, and waits until it has let its lock go."""
        self.fifo('release', 'w', 'go\n')
        self.fifo('ended', 'r')

    def start(self):
        """Starts ./run and waits until its application runs; what it says goes to demo.said."""
        said = tempfile.TemporaryFile('w+', dir=self.dir)
        self.addCleanup(said.close)
        demo = subprocess.Popen([os.path.join(self.clone, 'run')], env=self.env, stdout=said, stderr=said, text=True)
        self.addCleanup(lambda: demo.poll() is not None or demo.kill())
        demo.said = said
        self.fifo('started', 'r', demo=demo)
        return demo

    @staticmethod
    def said(demo):
        demo.said.seek(0)
        return demo.said.read()

    def run_again(self):
        return subprocess.run([os.path.join(self.clone, 'run')], env=self.env, capture_output=True, text=True,
                              timeout=guard())

    def profile_files(self):
        found = {}
        for folder, _, files in os.walk(self.profile):
            for name in files:
                path = os.path.join(folder, name)
                with open(path, 'rb') as f:
                    found[os.path.relpath(path, self.profile)] = f.read()
        return found

    def test_a_second_run_leaves_the_running_demo_alone(self):
        first = self.start()
        before = self.profile_files()
        config = os.path.join('.local', 'share', 'tavrin', 'Library', 'Application Support', 'com.tavrin.tavrind',
                              'config.xml')
        self.assertIn(config, before)
        # The demo daemon's port is one the kernel never hands to a connection as its local port.
        with open('/proc/sys/net/ipv4/ip_local_port_range') as f:
            local_first = int(f.read().split()[0])
        port = int(re.search(rb'<address>127\.0\.0\.1:(\d+)</address>', before[config]).group(1))
        self.assertTrue(1024 <= port < local_first, port)

        # What an earlier demo may have left was stopped before the first started.
        plist = os.path.join(self.profile, '.local/share/tavrin/Library/LaunchAgents/com.tavrin.tavrind.plist')
        self.assertEqual(self.lines('unloads'), [plist])

        second = self.run_again()
        self.assertNotEqual(second.returncode, 0, second.stdout + second.stderr)
        self.assertIn('run: a demo is already running from %s' % self.build, second.stderr)
        self.assertIn('Quit', second.stderr)
        # Not built, not touched, nothing started or stopped.
        self.assertEqual(self.lines('setups'), ['demo'])
        self.assertEqual(self.profile_files(), before)
        self.assertEqual(self.lines('unloads'), [plist])
        self.assertEqual(len(self.lines('services')), 1)
        self.assertIsNone(first.poll())

        # The first demo ends as it would have: its daemon is stopped as it closes.
        self.release()
        self.assertEqual(first.wait(guard()), 0, self.said(first))
        self.assertEqual(self.lines('unloads'), [plist, plist])

    def test_a_killed_run_keeps_its_application_and_a_gone_demos_daemon_is_stopped(self):
        first = self.start()
        plist = os.path.join(self.profile, '.local/share/tavrin/Library/LaunchAgents/com.tavrin.tavrind.plist')
        os.kill(first.pid, signal.SIGKILL)
        first.wait(guard())
        # Its application runs on: the lock of the killed ./run went with it, the application's did
        # not; found in the user's private folder of the row also with the profile's Library removed.
        shutil.rmtree(os.path.join(self.profile, '.local/share/tavrin/Library'))
        before = self.profile_files()
        second = self.run_again()
        self.assertNotEqual(second.returncode, 0, second.stdout + second.stderr)
        self.assertIn("run: the demo's application is still running in %s" % self.profile, second.stderr)
        self.assertEqual(self.profile_files(), before)
        self.assertEqual(self.lines('unloads'), [plist])

        # Once it has quit, its daemon (left under its agent, as nobody unloaded it) is stopped
        # before the profile is made afresh, and the new demo starts.
        self.release()
        third = self.start()
        self.assertEqual(self.lines('unloads'), [plist, plist])
        self.assertEqual(self.lines('apps'), [self.profile, self.profile])
        self.release()
        self.assertEqual(third.wait(guard()), 0, self.said(third))
        self.assertEqual(self.lines('unloads'), [plist, plist, plist])

    def test_a_demo_whose_library_was_removed_leaves_nothing_running(self):
        tavrin = os.path.join(BUILT, 'tavrin')
        keeper = os.path.join(BUILT, 'resources', 'tavrin-keeper')
        if not (os.access(tavrin, os.X_OK) and os.access(keeper, os.X_OK)):
            self.skipTest('the application and the keeper are not built in %s' % BUILT)
        self.env.update(TST_REAL_TAVRIN=tavrin, TST_REAL_KEEPER=keeper)
        demo = self.start()
        self.wait_for(lambda: len(self.lines('daemons')) == 1, 'the demo daemon did not start')
        keepers, daemons = self.lines('keepers'), self.lines('daemons')
        shutil.rmtree(os.path.join(self.profile, '.local/share/tavrin/Library'))
        self.release()
        self.assertEqual(demo.wait(guard()), 0, self.said(demo))
        self.assertNotIn('could not unload', self.said(demo))
        for pid in keepers + daemons:
            self.assertFalse(self.runs(pid), 'process %s of the demo still runs' % pid)

    def program(self):
        """PROGRAM, built in the test's folder; the test is skipped without a C compiler."""
        compiler = shutil.which('cc')
        if compiler is None:
            self.skipTest('no C compiler')
        source, built = os.path.join(self.base, 'program.c'), os.path.join(self.base, 'program')
        with open(source, 'w') as f:
            f.write(PROGRAM)
        made = subprocess.run([compiler, '-o', built, source], capture_output=True, text=True)
        self.assertEqual(made.returncode, 0, made.stderr)
        return built

    @staticmethod
    def place(program, path):
        """Puts the program at path as a build does: a new file renamed over the name (a process
        that runs the one before then runs a deleted file)."""
        shutil.copy2(program, path + '.new')
        os.replace(path + '.new', path)

    @staticmethod
    def started_at(pid):
        """A process's start in clock ticks since boot, as ./run reads it."""
        with open('/proc/%s/stat' % pid) as f:
            return int(f.read().rsplit(')', 1)[1].split()[19])

    def test_a_services_stand_in_left_by_a_killed_run_is_ended_only_when_proved_its(self):
        program = self.program()
        services = os.path.join(self.build, 'standin', 'standin-services')
        self.place(program, services)
        pid_file = os.path.join(self.build, 'demo-services.pid')
        demo = self.start()
        # Each row's ./run is killed in turn by the next: what its pid file names when the next
        # starts, and whether that one ends it.
        for row, named, ended in (('the stand-in the killed ./run started', 'left', True),
                                  ('that stand-in, its program since replaced by a rebuild', 'rebuilt', True),
                                  ('another program of ours, at the number and start the file says', 'other', False),
                                  ('the stand-in, started at another time than the file says', 'restarted', False)):
            with self.subTest(row):
                left = self.lines('services')[-1]
                with open(pid_file) as f:
                    self.assertEqual(f.read().split(), [left, str(self.started_at(left))])
                os.kill(demo.pid, signal.SIGKILL)
                demo.wait(guard())
                # Its application is quit by hand, as the next ./run asks; its stand-in runs on.
                self.release()
                self.assertTrue(self.runs(left))

                other = None
                if named == 'rebuilt':
                    self.place(program, services)
                elif named == 'other':
                    other = subprocess.Popen(['sleep', '600'])
                    self.addCleanup(lambda process=other: process.poll() is not None or (process.kill(), process.wait()))
                    with open(pid_file, 'w') as f:
                        f.write('%d %d\n' % (other.pid, self.started_at(other.pid)))
                elif named == 'restarted':
                    with open(pid_file, 'w') as f:
                        f.write('%s %d\n' % (left, self.started_at(left) + 1))

                demo = self.start()
                said = 'run: ending the services stand-in (pid %s) that an earlier ./run from %s left running' % (
                    left, self.build)
                self.assertEqual(said in self.said(demo), ended, self.said(demo))
                self.assertEqual(self.runs(left), not ended)
                if other:
                    self.assertIsNone(other.poll())
                    other.kill()
                    other.wait()
                if not ended:
                    os.kill(int(left), signal.SIGKILL)
                # The pid file names the new ./run's own stand-in.
                own = self.lines('services')[-1]
                self.assertNotEqual(own, left)
                with open(pid_file) as f:
                    self.assertEqual(f.read().split(), [own, str(self.started_at(own))])
        # The last ends as a demo does, its stand-in and pid file with it.
        self.release()
        self.assertEqual(demo.wait(guard()), 0, self.said(demo))
        self.assertFalse(os.path.exists(pid_file))
        self.wait_for(lambda: not self.runs(self.lines('services')[-1]), 'the services stand-in still runs')

    def test_ctrl_c_ends_run_having_cleared_up(self):
        program = self.program()
        # A server that never answers: ./run waits for its screen when Ctrl+C comes.
        servers = os.path.join(self.base, 'servers')
        write_program(os.path.join(servers, 'Xvfb'), SILENT_SERVER)
        plist = os.path.join(self.profile, '.local/share/tavrin/Library/LaunchAgents/com.tavrin.tavrind.plist')
        for row, display, server in (('while the virtual screen starts', None, 'silent'),
                                     ('on the virtual screen, once the application runs', None, 'real'),
                                     ('with a display', ':tst-run', None)):
            with self.subTest(row):
                if server == 'real' and not shutil.which('Xvfb'):
                    self.skipTest('no Xvfb')
                if display is None and not shutil.which('xauth'):
                    self.skipTest('no xauth')
                # Known by its program file: the application as ./run finds it on the virtual screen.
                self.place(program, os.path.join(self.build, 'tavrin'))
                env = dict(self.env)
                env.pop('DISPLAY', None)
                if display:
                    env['DISPLAY'] = display
                if server == 'silent':
                    env['PATH'] = servers + os.pathsep + env.get('PATH', '')
                said = tempfile.TemporaryFile('w+', dir=self.dir)
                self.addCleanup(said.close)
                # In a process group of its own, as a terminal's foreground job is.
                demo = subprocess.Popen([os.path.join(self.clone, 'run')], env=env, stdout=said, stderr=said, text=True,
                                        start_new_session=True)
                self.addCleanup(lambda: demo.poll() is not None or demo.kill())
                demo.said = said
                apps = len(self.lines('app-pids'))
                if server == 'silent':
                    self.wait_for(lambda: self.lines('screens'), 'the virtual screen was not started')
                else:
                    self.fifo('started', 'r')
                services = self.lines('services')[-1]
                os.killpg(demo.pid, signal.SIGINT)
                # Ended by Ctrl+C: the application's 130, or the signal itself where it came first.
                self.assertIn(demo.wait(guard()), (130, -signal.SIGINT), self.said(demo))
                self.assertEqual(len(self.lines('app-pids')), apps + (server != 'silent'))
                for app in self.lines('app-pids')[apps:]:
                    self.assertFalse(self.runs(app))
                # The demo's agent unloaded after it as before it, its stand-in and screen ended.
                self.assertEqual(self.lines('unloads')[-2:], [plist, plist])
                self.wait_for(lambda: not self.runs(services), 'the services stand-in still runs')
                self.assertFalse(os.path.exists(os.path.join(self.build, 'demo-services.pid')))
                if server == 'silent':
                    self.wait_for(lambda: not self.runs(self.lines('screens')[-1]), 'the virtual screen still runs')

    def test_the_virtual_screen_is_signalled_only_while_it_runs(self):
        # The virtual screen's server ends at the first TERM, and another process takes its number
        # at once: ./run, at its end, sends that one nothing (no TERM again, no KILL).
        if not shutil.which('xauth'):
            self.skipTest('no xauth')
        unshare = ['unshare'] + ([] if os.geteuid() == 0 else ['--user', '--map-root-user']) + [
            '--pid', '--fork', '--mount-proc']
        probe = subprocess.run(unshare + ['sh', '-c', 'echo 5 >/proc/sys/kernel/ns_last_pid'], capture_output=True, text=True)
        if probe.returncode != 0:
            self.skipTest('no pid namespace of its own whose next number can be set: ' + probe.stderr.strip())
        servers = os.path.join(self.base, 'servers')
        write_program(os.path.join(servers, 'Xvfb'), NUMBER_TAKEN_SERVER)
        os.mkfifo(os.path.join(self.dir, 'taken'))
        env = dict(self.env, PATH=servers + os.pathsep + self.env.get('PATH', ''))
        env.pop('DISPLAY', None)
        said = tempfile.TemporaryFile('w+', dir=self.dir)
        self.addCleanup(said.close)
        first = subprocess.Popen(unshare + ['sh', '-c', NAMESPACE_FIRST, 'sh', os.path.join(self.clone, 'run')], env=env,
                                 stdout=said, stderr=said, text=True)
        self.addCleanup(lambda: first.poll() is not None or first.kill())
        self.fifo('started', 'r')
        self.release()
        self.assertEqual(first.wait(guard()), 0)
        said.seek(0)
        with open(os.path.join(self.dir, 'run-status')) as f:
            self.assertEqual(f.read().strip(), '0', said.read())
        if self.lines('taker') != self.lines('screens'):
            self.skipTest('another process took the server\'s number first')
        # Neither killed (gone) nor waiting to be reaped (Z): it runs on.
        with open(os.path.join(self.dir, 'taker-state')) as f:
            self.assertEqual(f.read().strip(), 'S')

    def wait_for(self, fact, why):
        """Waits for the fact, looking every tenth of a second, until a hang guard ends."""
        deadline = time.monotonic() + guard()
        while not fact():
            if time.monotonic() > deadline:
                self.fail(why)
            threading.Event().wait(0.1)

    @staticmethod
    def runs(pid):
        """Whether the process still runs (a zombie does not)."""
        try:
            with open('/proc/%s/stat' % pid) as f:
                return f.read().rsplit(')', 1)[1].split()[0] not in ('Z', 'X')
        except FileNotFoundError:
            return False


if __name__ == '__main__':
    unittest.main(verbosity=2)
