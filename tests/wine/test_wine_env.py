#!/usr/bin/env python3
"""The Wine runner's list of a prefix's processes, which restart() kills:
it holds the prefix's other processes, never the runner or what started
it, also when the runner itself carries WINEPREFIX set to that prefix (as
when it is started from a shell that works in the prefix).  No Wine runs."""
import os
import subprocess
import sys
import tempfile
import unittest

HERE = os.path.dirname(os.path.abspath(__file__))

CHILD = r'''
import os, sys
sys.path.insert(0, sys.argv[1])
import wine_env
wine = object.__new__(wine_env.Wine)
wine.prefix = sys.argv[2]
listed = {int(line.split()[0]) for line in wine.processes()}
print("self" if os.getpid() in listed or os.getppid() in listed else "spared")
print(int(sys.argv[3]) in listed)
'''


class Processes(unittest.TestCase):
    def test_the_runner_is_spared_and_the_prefixs_others_are_listed(self):
        prefix = tempfile.mkdtemp(prefix="sfx-wine-env-")
        env = dict(os.environ, WINEPREFIX=prefix)
        other = subprocess.Popen(["sleep", "30"], env=env)
        try:
            done = subprocess.run([sys.executable, "-c", CHILD, HERE, prefix, str(other.pid)], env=env,
                                  capture_output=True, text=True, timeout=60)
        finally:
            other.kill()
            other.wait()
            os.rmdir(prefix)
        self.assertEqual(done.returncode, 0, done.stderr)
        self.assertEqual(done.stdout.split(), ["spared", "True"])


if __name__ == "__main__":
    unittest.main()
