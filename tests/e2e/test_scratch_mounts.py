"""The mounts and loop devices that the fault tests make as root do not
outlive a test process that is killed: a process that has mounted a tmpfs
and attached a loop device through scratch_mounts is killed with SIGKILL,
and neither is left."""

import os
import signal
import subprocess
import sys
import tempfile
import time
import unittest
from pathlib import Path

DEADLINE = 20  # seconds for the child to get ready, and for the kernel to detach
POLL = 0.05

# The child: mounts, attaches, says where, and waits to be killed.
CHILD = r"""
import sys, time
from pathlib import Path
import subprocess
from scratch_mounts import attach_loop_device, in_private_mount_namespace
work = Path(sys.argv[1])
if not in_private_mount_namespace():
    print("no-namespace", flush=True)
    sys.exit(0)
(work / "disk").mkdir()
subprocess.run(["mount", "-t", "tmpfs", "-o", "size=8k", "tmpfs", str(work / "disk")], check=True)
with open(work / "disk.img", "wb") as f:
    f.truncate(65536)
device, holder = attach_loop_device(work / "disk.img")
print("ready", device, flush=True)
while True:
    time.sleep(3600)
"""


def mount_points():
    """The mount points this process sees (in its own namespace)."""
    with open("/proc/self/mountinfo") as table:
        return {line.split()[4] for line in table}


def backing_file(device):
    """The file behind a loop device, or None once it is detached."""
    try:
        return Path(f"/sys/block/{Path(device).name}/loop/backing_file").read_text().strip()
    except FileNotFoundError:
        return None


@unittest.skipUnless(os.geteuid() == 0, "mounts and loop devices need root")
class KilledTestLeavesNothing(unittest.TestCase):
    def test_a_killed_process_leaves_no_mount_and_no_loop_device(self):
        with tempfile.TemporaryDirectory() as work:
            child = subprocess.Popen([sys.executable, "-c", CHILD, work], stdout=subprocess.PIPE,
                                     stderr=subprocess.PIPE, cwd=Path(__file__).parent)
            try:
                line = child.stdout.readline().decode().split()
                if line == ["no-namespace"]:
                    self.skipTest("no mount namespace of the test's own can be made here")
                self.assertEqual(line[:1], ["ready"], child.stderr.read().decode() if not line else line)
                device = line[1]
                # The mount is the child's: this process does not see it.
                self.assertNotIn(str(Path(work, "disk")), mount_points())
                self.assertEqual(backing_file(device), str(Path(work, "disk.img")))
            finally:
                child.send_signal(signal.SIGKILL)
                child.wait(DEADLINE)
                child.stdout.close()
                child.stderr.close()
            deadline = time.monotonic() + DEADLINE
            while backing_file(device) is not None and time.monotonic() < deadline:
                time.sleep(POLL)
            self.assertIsNone(backing_file(device), f"{device} still attached")
            self.assertNotIn(str(Path(work, "disk")), mount_points())


if __name__ == "__main__":
    unittest.main()
