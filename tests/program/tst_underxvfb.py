#!/usr/bin/env python3
"""under-xvfb: the X server a test program runs on ends with the program, however it ends: by
itself with its own status, or killed by a time limit's SIGKILL, which no clean-up of its own
outlives; and it leaves nothing in /tmp that keeps its display number from the next server."""
import os
import select
import signal
import subprocess
import sys
import unittest

WRAPPER = os.path.join(os.path.dirname(os.path.abspath(__file__)), 'under-xvfb')

# The program run: it says which display it has, then waits for a word on its input and ends
# with the status named there.
PROGRAM = ("import os, sys\n"
           "print(os.environ['DISPLAY'], flush=True)\n"
           "sys.exit(int(sys.stdin.readline() or 0))\n")


def children(pid):
    found = []
    for name in os.listdir('/proc'):
        if not name.isdigit():
            continue
        try:
            with open('/proc/%s/stat' % name) as stat:
                fields = stat.read().rsplit(')', 1)[1].split()
        except OSError:
            continue
        if int(fields[1]) == pid:
            found.append(int(name))
    return found


def program_name(pid):
    with open('/proc/%d/comm' % pid) as comm:
        return comm.read().strip()


class UnderXvfb(unittest.TestCase):
    def start(self):
        """The program under the wrapper, once it runs on its display, a pidfd of the server and
        the server's pid and display number."""
        program = subprocess.Popen([sys.executable, WRAPPER, sys.executable, '-c', PROGRAM],
                                   stdin=subprocess.PIPE, stdout=subprocess.PIPE, text=True)
        self.addCleanup(program.stdout.close)
        self.addCleanup(program.stdin.close)
        self.addCleanup(lambda: program.poll() is None and (program.kill(), program.wait()))
        display = program.stdout.readline().strip()
        self.assertRegex(display, r'^:\d+$')
        # The program is the wrapper's own process; the server is its one child.
        servers = children(program.pid)
        self.assertEqual(len(servers), 1, servers)
        server = os.pidfd_open(servers[0])
        self.addCleanup(os.close, server)
        self.assertEqual(program_name(servers[0]), 'Xvfb')
        return program, server, servers[0], display[1:]

    def assertEnds(self, pidfd, pid, display):
        # Readable once the process has ended; the time is only a guard against a hang.
        poller = select.poll()
        poller.register(pidfd, select.POLLIN)
        self.assertTrue(poller.poll(120 * 1000), 'the X server outlived the program')
        # Its socket and lock are gone with it (or are another server's, which took the number since).
        lock = '/tmp/.X%s-lock' % display
        try:
            with open(lock) as f:
                holder = f.read().strip()
        except FileNotFoundError:
            holder = None
        self.assertNotEqual(holder, str(pid), 'the server left ' + lock)
        if holder is None:
            self.assertFalse(os.path.lexists('/tmp/.X11-unix/X' + display), 'the server left its socket')

    def test_killed_by_sigkill(self):
        program, server, pid, display = self.start()
        program.kill()
        self.assertEqual(program.wait(), -signal.SIGKILL)
        self.assertEnds(server, pid, display)

    def test_ended_by_itself(self):
        program, server, pid, display = self.start()
        program.stdin.write('3\n')
        program.stdin.close()
        self.assertEqual(program.wait(), 3)
        self.assertEnds(server, pid, display)


if __name__ == '__main__':
    unittest.main()
