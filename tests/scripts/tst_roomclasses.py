#!/usr/bin/env python3
"""scripts/room-classes on the real build (it must pass) and on small built trees."""
import os
import shutil
import subprocess
import sys
import tempfile
import unittest

ROOT = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
SCRIPT = os.path.join(ROOT, 'scripts', 'room-classes')
COMPILER = shutil.which('c++')


def run(*args):
    done = subprocess.run([sys.executable, SCRIPT, *args], capture_output=True, text=True, timeout=60)
    return done.returncode, done.stdout


def build_tree(base, rooms):
    """rooms: room -> {file name: C++ text}; each room's sources become build/src/ROOM/libtavrin_ROOM.a."""
    for room, files in rooms.items():
        src = os.path.join(base, 'src', room)
        out = os.path.join(base, 'build', 'src', room)
        os.makedirs(src)
        os.makedirs(out)
        with open(os.path.join(src, 'ROOM'), 'w') as f:
            f.write('may use: nothing\n')
        objects = []
        for name, text in files.items():
            path = os.path.join(src, name)
            with open(path, 'w') as f:
                f.write(text)
            if name.endswith('.cpp'):
                obj = os.path.join(out, name + '.o')
                subprocess.run([COMPILER, '-std=c++20', '-c', path, '-o', obj], check=True)
                objects.append(obj)
        subprocess.run(['ar', 'rcs', os.path.join(out, f'libtavrin_{room}.a'), *objects], check=True)


SHARED_HEADER = ('namespace shop {\nstruct Till { static int Open(); static int Close(); '
                 'int Inline() { return 1; } };\nint Free();\n}\n')


@unittest.skipUnless(COMPILER, 'no C++ compiler')
class RoomClasses(unittest.TestCase):
    def test_the_build_defines_each_class_in_one_room(self):
        build = os.environ.get('TAVRIN_BUILD_DIR', os.path.join(ROOT, 'build'))
        if not os.path.isdir(os.path.join(build, 'src')):
            self.skipTest('no build of the rooms')
        code, out = run('--build', build, '--src', os.path.join(ROOT, 'src'))
        self.assertEqual(code, 0, out)

    def test_classes_and_namespaces_across_rooms(self):
        cases = {
            # A namespace's free functions, inline members and templates may be in every room.
            'one room per class': ({
                'low': {'Till.h': SHARED_HEADER,
                        'Till.cpp': '#include "Till.h"\nint shop::Till::Open() { return 1; }\n'
                                    'int shop::Till::Close() { return 0; }\nint shop::Free() { return 2; }\n'},
                'high': {'Use.cpp': '#include "../low/Till.h"\nnamespace shop { int Other() { Till t; '
                                    'return t.Inline(); } }\n'},
            }, 0, 'defined in more than one room: 0'),
            'a class split over two rooms': ({
                'low': {'Till.h': SHARED_HEADER,
                        'Till.cpp': '#include "Till.h"\nint shop::Till::Open() { return 1; }\n'},
                'high': {'TillClose.cpp': '#include "../low/Till.h"\nint shop::Till::Close() { return 0; }\n'},
            }, 1, '  shop::Till: high low'),
        }
        for name, (rooms, code_wanted, expected) in cases.items():
            with self.subTest(name), tempfile.TemporaryDirectory() as base:
                build_tree(base, rooms)
                code, out = run('--build', os.path.join(base, 'build'), '--src', os.path.join(base, 'src'))
                self.assertEqual(code, code_wanted, out)
                self.assertIn(expected, out)

    def test_a_room_without_its_library_fails(self):
        with tempfile.TemporaryDirectory() as base:
            build_tree(base, {'low': {'A.cpp': 'int a() { return 1; }\n'}})
            os.makedirs(os.path.join(base, 'src', 'high'))
            with open(os.path.join(base, 'src', 'high', 'ROOM'), 'w') as f:
                f.write('may use: low\n')
            code, out = run('--build', os.path.join(base, 'build'), '--src', os.path.join(base, 'src'))
            self.assertEqual(code, 1, out)
            self.assertIn('missing library', out)


if __name__ == '__main__':
    unittest.main()
