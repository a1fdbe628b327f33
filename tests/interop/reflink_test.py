#!/usr/bin/env python3
"""trimora-cut --align on a copy-on-write file system: the output shares the input's blocks.

Usage: reflink_test.py PATH/TO/trimora-cut

Makes a small XFS image with reflink on (mkfs.xfs -m reflink=1), mounts it through a
loop device, and cuts the middle of a 64 MiB wave file there with --align, with -m and
without either. Needs root and a free loop device; where the machine has neither, it
says so and reports itself skipped (exit status 77).
"""
import os
import shutil
import struct
import subprocess
import sys
import tempfile

SKIP = 77
RATE, ALIGN = 48000, 4
DATA_BYTES = 64 << 20


def skip(why):
    print(f"SKIPPED: {why}")
    sys.exit(SKIP)


def used_bytes(folder):
    os.sync()
    stat = os.statvfs(folder)
    return (stat.f_blocks - stat.f_bfree) * stat.f_frsize


def main():
    cut = sys.argv[1]
    if os.geteuid() != 0:
        skip("mounting a file-system image needs root")
    if not shutil.which("mkfs.xfs"):
        skip("mkfs.xfs (xfsprogs) is not installed")
    work = tempfile.mkdtemp(prefix="trimora-reflink-")
    image, mount = os.path.join(work, "xfs.img"), os.path.join(work, "mnt")
    os.mkdir(mount)
    mounted = False
    try:
        with open(image, "wb") as f:
            f.truncate(512 << 20)
        subprocess.run(["mkfs.xfs", "-q", "-m", "reflink=1", image], check=True)
        result = subprocess.run(["mount", "-o", "loop", image, mount], capture_output=True)
        if result.returncode != 0:
            skip("no loop device could be set up: " + result.stderr.decode().strip())
        mounted = True

        source = os.path.join(mount, "in.wav")
        header = struct.pack("<4sI4s4sIHHIIHH4sI", b"RIFF", DATA_BYTES + 36, b"WAVE", b"fmt ", 16,
                             1, 2, RATE, RATE * ALIGN, ALIGN, 16, b"data", DATA_BYTES)
        with open(source, "wb") as f:
            f.write(header)
            block = os.urandom(1 << 20)
            for _ in range(DATA_BYTES >> 20):
                f.write(block)
        frames = DATA_BYTES // ALIGN
        length_ms = frames * 1000 // RATE
        start_ms, end_ms = length_ms // 10, length_ms * 9 // 10
        first = (start_ms * RATE + 500) // 1000
        last = (end_ms * RATE + 500) // 1000
        with open(source, "rb") as f:
            f.seek(44 + first * ALIGN)
            expected = f.read((last - first) * ALIGN)

        failures = []
        for options, shares in ((["--align"], True), (["-m"], True), ([], False)):
            out = os.path.join(mount, "out.wav")
            before = used_bytes(mount)
            result = subprocess.run([cut, "-q", "-y", *options, source, out, str(start_ms),
                                     str(end_ms)], capture_output=True)
            grown = used_bytes(mount) - before
            name = " ".join(options) or "plain cut"
            if result.returncode != 0:
                failures.append(f"{name}: exit status {result.returncode}")
                continue
            with open(out, "rb") as f:
                raw = f.read()
            offset = raw.index(b"data", 12) + 8 if options else 44
            if raw[offset:offset + len(expected)] != expected:
                failures.append(f"{name}: the PCM differs from the range")
            share = 1 - grown / len(expected)
            print(f"{name}: {grown >> 10} KiB of new blocks for {len(expected) >> 10} KiB of "
                  f"data ({share:.1%} shared)")
            # Shared: only the blocks where progress steps meet are copied.
            if shares and share < 0.9:
                failures.append(f"{name}: only {share:.1%} of the blocks are shared")
            if not shares and share > 0.1:
                failures.append(f"{name}: {share:.1%} shared without alignment?")
            os.remove(out)
        for failure in failures:
            print("FAILED:", failure)
        return 1 if failures else 0
    finally:
        if mounted:
            subprocess.run(["umount", mount], check=False)
        shutil.rmtree(work, ignore_errors=True)


if __name__ == "__main__":
    sys.exit(main())
