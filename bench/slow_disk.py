#!/usr/bin/python3
"""The bench's slow disk: a folder passed through FUSE with every write and
every flush (fsync) delayed, as device-mapper's delay target would delay a
disk's (this machine's kernel has no device-mapper). bench.py puts an ext4
image in the folder and attaches it to a loop device: the loop device's
writes and its flushes (each fsync on the ext4 above sends one) then reach
this file system and wait. Requests run on threads of their own, so that
several wait at once, as on a disk.

    slow_disk.py FOLDER MOUNTPOINT DELAY_FILE

DELAY_FILE holds the delay in milliseconds, read at each write and flush:
the same stack runs undelayed and delayed in turn. Runs until unmounted.
Needs python3-fusepy.
"""

import os
import sys
import time

from fusepy import FUSE, Operations


class DelayedFolder(Operations):
    def __init__(self, root, delay_file):
        self.root = root
        self.delay_file = delay_file

    def _wait(self):
        try:
            with open(self.delay_file) as f:
                ms = int(f.read().strip() or 0)
        except (OSError, ValueError):
            ms = 0
        if ms > 0:
            time.sleep(ms / 1000)

    def _path(self, path):
        return os.path.join(self.root, path.lstrip("/"))

    def getattr(self, path, fh=None):
        st = os.lstat(self._path(path))
        return {key: getattr(st, key) for key in
                ("st_atime", "st_ctime", "st_gid", "st_mode", "st_mtime", "st_nlink",
                 "st_size", "st_uid", "st_blocks")}

    def readdir(self, path, fh):
        return [".", ".."] + os.listdir(self._path(path))

    def open(self, path, flags):
        return os.open(self._path(path), flags)

    def read(self, path, size, offset, fh):
        return os.pread(fh, size, offset)

    def write(self, path, data, offset, fh):
        self._wait()
        return os.pwrite(fh, data, offset)

    def fsync(self, path, datasync, fh):
        self._wait()
        if datasync:
            os.fdatasync(fh)
        else:
            os.fsync(fh)
        return 0

    def flush(self, path, fh):
        return 0

    def release(self, path, fh):
        os.close(fh)
        return 0

    def truncate(self, path, length, fh=None):
        os.truncate(self._path(path), length)

    def statfs(self, path):
        st = os.statvfs(self._path(path))
        return {key: getattr(st, key) for key in
                ("f_bavail", "f_bfree", "f_blocks", "f_bsize", "f_favail", "f_ffree", "f_files",
                 "f_flag", "f_frsize", "f_namemax")}


def main():
    if len(sys.argv) != 4:
        print(__doc__, file=sys.stderr)
        return 2
    folder, mountpoint, delay_file = sys.argv[1:]
    FUSE(DelayedFolder(os.path.abspath(folder), os.path.abspath(delay_file)), mountpoint,
         foreground=True, nothreads=False, big_writes=True, max_write=131072)
    return 0


if __name__ == "__main__":
    sys.exit(main())
