#!/usr/bin/env python3
"""scripts/setup on a tiny clone: a build folder copied with its clone, or made for another
folder, is configured afresh for the clone it is in; a build folder of its own is only built;
targets named on the command line are built alone."""
import os
import shutil
import stat
import subprocess
import tempfile
import unittest

ROOT = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
SETUP = os.path.join(ROOT, 'scripts', 'setup')

# The build writes the source folder it compiled into its own build folder.
PROJECT = '''cmake_minimum_required(VERSION 3.25)
project(tiny NONE)
add_custom_command(OUTPUT built-from.txt
                   COMMAND ${CMAKE_COMMAND} -E echo ${CMAKE_SOURCE_DIR} > built-from.txt
                   DEPENDS ${CMAKE_SOURCE_DIR}/CMakeLists.txt)
add_custom_target(tiny ALL DEPENDS built-from.txt)
add_custom_command(OUTPUT part.txt COMMAND ${CMAKE_COMMAND} -E touch part.txt)
add_custom_target(part ALL DEPENDS part.txt)
'''

# Every package counts as installed: the test never installs anything.
DPKG_QUERY = '#!/bin/sh\nprintf "install ok installed"\n'


class Setup(unittest.TestCase):
    def setUp(self):
        self.base = tempfile.mkdtemp(prefix='tst_setup.')
        self.addCleanup(shutil.rmtree, self.base)
        tools = os.path.join(self.base, 'tools')
        os.makedirs(tools)
        fake = os.path.join(tools, 'dpkg-query')
        with open(fake, 'w') as f:
            f.write(DPKG_QUERY)
        os.chmod(fake, os.stat(fake).st_mode | stat.S_IXUSR)
        self.env = dict(os.environ, PATH=tools + os.pathsep + os.environ['PATH'], TAVRIN_BUILD_JOBS='1')
        for name in ('TAVRIN_BUILD_DIR', 'TAVRIN_CMAKE_ARGS'):
            self.env.pop(name, None)

    def clone(self, name):
        folder = os.path.join(self.base, name)
        os.makedirs(os.path.join(folder, 'scripts'))
        shutil.copy2(SETUP, os.path.join(folder, 'scripts', 'setup'))
        with open(os.path.join(folder, 'CMakeLists.txt'), 'w') as f:
            f.write(PROJECT)
        return folder

    def setup(self, clone, *targets, **env):
        done = subprocess.run([os.path.join(clone, 'scripts', 'setup'), *targets], capture_output=True, text=True,
                              env=dict(self.env, **env), timeout=120)
        self.assertEqual(done.returncode, 0, done.stdout + done.stderr)
        return done.stdout + done.stderr

    @staticmethod
    def built_from(build):
        with open(os.path.join(build, 'built-from.txt')) as f:
            return f.read().strip()

    def test_a_copied_clone_builds_its_own_sources(self):
        original = self.clone('original')
        first = self.setup(original)
        self.assertNotIn('afresh', first)
        self.assertIn('Build files have been written', first)
        original_build = os.path.join(original, 'build')
        before = os.stat(os.path.join(original_build, 'built-from.txt')).st_mtime_ns

        copy = os.path.join(self.base, 'copy')
        shutil.copytree(original, copy, symlinks=True)
        out = self.setup(copy)
        said = [line for line in out.splitlines() if 'afresh' in line]
        self.assertEqual(said, ['setup: %s/build was configured for %s; configuring it afresh for %s'
                                % (copy, original, copy)], out)
        self.assertNotIn('CMake Error', out)
        self.assertEqual(self.built_from(os.path.join(copy, 'build')), copy)
        # The original clone's build folder is left alone.
        self.assertEqual(self.built_from(original_build), original)
        self.assertEqual(os.stat(os.path.join(original_build, 'built-from.txt')).st_mtime_ns, before)

        # A build folder of its own is only built.
        again = self.setup(copy)
        self.assertNotIn('afresh', again)
        self.assertNotIn('Build files have been written', again)

    def test_a_build_folder_made_elsewhere_for_the_same_clone_is_configured_afresh(self):
        clone = self.clone('clone')
        self.setup(clone)
        moved = os.path.join(self.base, 'moved-build')
        shutil.copytree(os.path.join(clone, 'build'), moved, symlinks=True)
        out = self.setup(clone, TAVRIN_BUILD_DIR=moved)
        self.assertIn('setup: %s was configured for %s; configuring it afresh for %s' % (moved, clone, clone), out)
        self.assertEqual(self.built_from(moved), clone)

    def test_named_targets_are_built_alone(self):
        # ./run names only what the demo runs; ./test names nothing and gets everything.
        clone = self.clone('clone')
        build = os.path.join(clone, 'build')
        self.setup(clone, 'part')
        self.assertTrue(os.path.exists(os.path.join(build, 'part.txt')))
        self.assertFalse(os.path.exists(os.path.join(build, 'built-from.txt')))
        self.setup(clone)
        self.assertEqual(self.built_from(build), clone)


if __name__ == '__main__':
    unittest.main(verbosity=2)
