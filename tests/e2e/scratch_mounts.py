"""Mounts and loop devices for the tests that need them (as root), made so
that none outlives its test, whatever way the test ends: failed, killed, or
its process ended from outside.

- A tmpfs is mounted inside a mount namespace of the test process's own
  (`in_private_mount_namespace`), whose mounts go away with the last process
  in it; the tests still unmount each one when they end as usual.
- A loop device is attached with auto-clear set at the same time
  (`attach_loop_device`): the kernel detaches it once the last descriptor
  open on it is closed, and a killed process's descriptors are closed by the
  kernel too.
"""

import ctypes
import ctypes.util
import errno
import fcntl
import os
import struct

CLONE_NEWNS = 0x00020000
MS_REC = 0x4000
MS_PRIVATE = 1 << 18

LOOP_CONTROL = "/dev/loop-control"
LOOP_CTL_GET_FREE = 0x4C82
LOOP_CONFIGURE = 0x4C0A
LO_FLAGS_AUTOCLEAR = 4
# struct loop_config: fd, block_size, struct loop_info64 (232 bytes, whose
# lo_flags is at byte 52), 8 reserved 64-bit words.
LOOP_INFO64_SIZE = 232
LO_FLAGS_OFFSET = 52
LOOP_CONFIG_RESERVED = 64
# Another process may take the free device between the question and the
# configuration: asked again this many times.
LOOP_ATTEMPTS = 8

_libc = ctypes.CDLL(ctypes.util.find_library("c"), use_errno=True)
_private = None


def in_private_mount_namespace() -> bool:
    """Moves this process (the calling thread, and every process it starts
    from now on) into a mount namespace of its own, once, with no mount
    shared back to the one it came from. False when that cannot be done
    (not root, no CAP_SYS_ADMIN)."""
    global _private
    if _private is None:
        _private = (_libc.unshare(CLONE_NEWNS) == 0
                    and _libc.mount(None, b"/", None, MS_REC | MS_PRIVATE, None) == 0)
    return _private


def attach_loop_device(image) -> tuple:
    """Attaches the file image to a free loop device with auto-clear:
    (the device's path, a descriptor open on it that keeps it attached).
    Close the descriptor, and every other one opened on the device, and the
    device is detached. OSError when no loop device can be had."""
    image_fd = os.open(image, os.O_RDWR)
    try:
        control = os.open(LOOP_CONTROL, os.O_RDWR)
        try:
            for _ in range(LOOP_ATTEMPTS):
                number = fcntl.ioctl(control, LOOP_CTL_GET_FREE)
                device = f"/dev/loop{number}"
                fd = os.open(device, os.O_RDWR)
                info = bytearray(LOOP_INFO64_SIZE)
                struct.pack_into("I", info, LO_FLAGS_OFFSET, LO_FLAGS_AUTOCLEAR)
                config = struct.pack("II", image_fd, 0) + bytes(info) + bytes(LOOP_CONFIG_RESERVED)
                try:
                    fcntl.ioctl(fd, LOOP_CONFIGURE, config)
                    return device, fd
                except OSError as e:
                    os.close(fd)
                    if e.errno != errno.EBUSY:
                        raise
            raise OSError(errno.EBUSY, "every free loop device was taken meanwhile")
        finally:
            os.close(control)
    finally:
        os.close(image_fd)
