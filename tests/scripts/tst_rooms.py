#!/usr/bin/env python3
"""scripts/rooms on the real source tree (it must pass) and on small trees that break each rule."""
import os
import subprocess
import sys
import tempfile
import unittest

ROOT = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
SCRIPT = os.path.join(ROOT, 'scripts', 'rooms')


def run(src, *extra):
    done = subprocess.run([sys.executable, SCRIPT, '--src', src, *extra], capture_output=True, text=True,
                          timeout=60)
    return done.returncode, done.stdout


def make_tree(base, files):
    for path, text in files.items():
        full = os.path.join(base, path)
        os.makedirs(os.path.dirname(full), exist_ok=True)
        with open(full, 'w', encoding='utf-8') as f:
            f.write(text)


class Rooms(unittest.TestCase):
    def test_the_source_tree_keeps_its_rooms(self):
        code, out = run(os.path.join(ROOT, 'src'))
        self.assertEqual(code, 0, out)
        self.assertIn('in loops: 0, arrows inside loops: 0', out)

    def test_a_clean_tree_passes_and_counts_every_include(self):
        with tempfile.TemporaryDirectory() as src:
            make_tree(src, {
                'low/ROOM': 'The floor; may use: nothing\n',
                'low/A.h': '#pragma once\n',
                'high/ROOM': 'Above; may use: low\n',
                # Two includes of the same room count twice; an own-room include and a system
                # include count not at all; a file at the top belongs to no room.
                'high/B.cpp': '#include "high/B.h"\n#include "low/A.h"\n#include <QString>\n',
                'high/B.h': '#pragma once\n  #  include "low/A.h"\n',
                'main.cpp': '#include "high/B.h"\n',
            })
            code, out = run(src)
            self.assertEqual(code, 0, out)
            self.assertIn('  high -> low 2\n', out)
            self.assertNotIn('low ->', out)

    def test_each_broken_rule_is_reported_and_fails(self):
        cases = {
            'loop': ({'a/ROOM': 'may use: b\n', 'b/ROOM': 'may use: a\n',
                      'a/X.cpp': '#include "b/Y.h"\n', 'b/Y.cpp': '#include "a/X.h"\n'},
                     'loop: a b'),
            'disallowed arrow': ({'a/ROOM': 'may use: nothing\n', 'b/ROOM': 'may use: nothing\n',
                                  'a/X.cpp': '#include "b/Y.h"\n', 'b/Y.h': ''},
                                 'arrows not allowed by the ROOM files: 1\n  a -> b 1'),
            'missing ROOM file': ({'a/X.cpp': '', 'b/ROOM': 'may use: nothing\n'},
                                  'a has no ROOM file'),
            'long source': ({'a/ROOM': 'may use: nothing\n', 'a/Long.cpp': 'x\n' * 11},
                            'sources over 10 lines: 1\n  a/Long.cpp 11'),
        }
        for name, (files, expected) in cases.items():
            with self.subTest(name), tempfile.TemporaryDirectory() as src:
                make_tree(src, files)
                code, out = run(src, '--max-lines', '10')
                self.assertEqual(code, 1, out)
                self.assertIn(expected, out)


if __name__ == '__main__':
    unittest.main()
