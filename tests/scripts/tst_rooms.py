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

    # A tree built room by room: a library per room, linking what its ROOM file allows.
    BUILT = {
        'CMakeLists.txt': 'add_subdirectory(low)\nadd_subdirectory(high)\n',
        'low/ROOM': 'The floor; may use: nothing\n',
        'low/A.h': '#pragma once\n',
        'low/CMakeLists.txt': 'add_library(tavrin_low STATIC A.h)\ntarget_link_libraries(tavrin_low PUBLIC Qt6::Core)\n',
        'high/ROOM': 'Above; may use: low\n',
        'high/B.cpp': '#include "low/A.h"\n',
        'high/CMakeLists.txt': 'add_library(tavrin_high STATIC B.cpp)\n'
                               'target_link_libraries(tavrin_high\n  PUBLIC tavrin_low # the floor\n  Qt6::Widgets)\n',
    }

    def test_link_lines_that_agree_with_the_rooms_pass(self):
        with tempfile.TemporaryDirectory() as src:
            make_tree(src, self.BUILT)
            code, out = run(src)
            self.assertEqual(code, 0, out)
            self.assertIn('link lines that disagree with the ROOM files: 0', out)

    def test_each_link_line_that_disagrees_is_reported_and_fails(self):
        cases = {
            'a link the ROOM file does not allow': (
                {'low/CMakeLists.txt': 'add_library(tavrin_low STATIC A.h)\n'
                                       'target_link_libraries(tavrin_low PRIVATE tavrin_high)\n'},
                'low links high, which its ROOM file does not allow'),
            'an include from a room not linked': (
                {'high/CMakeLists.txt': 'add_library(tavrin_high STATIC B.cpp)\n'
                                        '# target_link_libraries(tavrin_high PUBLIC tavrin_low)\n'
                                        'target_link_libraries(tavrin_high PUBLIC Qt6::Core)\n'},
                'high includes from low but does not link it'),
            'a room without a library': (
                {'high/CMakeLists.txt': 'add_library(tavrin_other STATIC B.cpp)\n'},
                'high has no library tavrin_high in high/CMakeLists.txt'),
            'a source the library does not list': (
                {'high/C.cpp': '#include "low/A.h"\n'},
                'high/C.cpp is not listed in high/CMakeLists.txt'),
            'a link to no room': (
                {'low/CMakeLists.txt': 'add_library(tavrin_low STATIC A.h)\n'
                                       'target_link_libraries(tavrin_low PUBLIC tavrin_attic)\n'},
                'low links tavrin_attic, which is no room'),
        }
        for name, (changed, expected) in cases.items():
            with self.subTest(name), tempfile.TemporaryDirectory() as src:
                make_tree(src, {**self.BUILT, **changed})
                code, out = run(src)
                self.assertEqual(code, 1, out)
                self.assertIn(expected, out)


if __name__ == '__main__':
    unittest.main()
