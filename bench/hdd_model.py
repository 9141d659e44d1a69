#!/usr/bin/env python3
"""Replays file reads against a model of a rotating disk and prints the modelled time.

    hdd_model.py trace TRACE              the reads of a recorded trace, in the order issued
    hdd_model.py dirorder TRACE VERSION BASE
                                          the files of that trace the way `hardlink -c` reads
                                          them: VERSION in directory order, for each of its files
                                          the trace read, the base file of that path, then it,
                                          each whole, one file at a time

A trace line is "path<TAB>offset<TAB>length<TAB>ns<TAB>thread" (dedup_bench --trace). Physical
places come from FIEMAP of the real files: every extent, so a fragmented file seeks too. The disk
serves one request at a time: a request that starts where the last one ended costs only its
transfer; a short forward gap (within about one track) costs the time the platter needs to turn
past it; anything else a seek (by distance, square root law between track-to-track and
full-stroke) plus half a revolution on average. Metadata reads (the walks, identities, inodes)
are not modelled: both orders make the same ones.

Prints one line: "model <seconds> requests <n> seeks <n> bytes <n>".
"""
import array
import fcntl
import math
import os
import struct
import sys

RATE = 150e6              # bytes per second
RPM = 7200
HALF_TURN = 0.5 * 60.0 / RPM
TRACK_TO_TRACK = 0.0008   # seconds
FULL_STROKE = 0.015
TRACK_BYTES = RATE * 60.0 / RPM   # what passes under the head in one revolution
CAPACITY = 2e12           # a 2 TB disk: distances are a share of it

FS_IOC_FIEMAP = 0xC020660B
FIEMAP_MAX_OFFSET = 0xFFFFFFFFFFFFFFFF
EXTENT_SIZE = 56
HEADER = struct.Struct("=QQIIII")
EXTENT = struct.Struct("=QQQQQIIII")

_extents = {}


def extents(path):
    """[(logical, physical, length)] of the file, sorted by logical offset."""
    got = _extents.get(path)
    if got is not None:
        return got
    out = []
    start = 0
    with open(path, "rb") as f:
        while True:
            count = 256
            buf = bytearray(HEADER.size + count * EXTENT_SIZE)
            HEADER.pack_into(buf, 0, start, FIEMAP_MAX_OFFSET - start, 0, 0, count, 0)
            fcntl.ioctl(f.fileno(), FS_IOC_FIEMAP, buf, True)
            mapped = HEADER.unpack_from(buf, 0)[3]
            last = False
            for i in range(mapped):
                lo, ph, ln, _, _, flags, _, _, _ = EXTENT.unpack_from(buf, HEADER.size + i * EXTENT_SIZE)
                out.append((lo, ph, ln))
                last = bool(flags & 1)
                start = lo + ln
            if mapped == 0 or last:
                break
    _extents[path] = out
    return out


def segments(path, offset, length):
    """Physical (start, length) pieces of a read."""
    end = offset + length
    for lo, ph, ln in extents(path):
        a, b = max(lo, offset), min(lo + ln, end)
        if a < b:
            yield ph + (a - lo), b - a


class Disk:
    def __init__(self):
        self.head = None
        self.time = 0.0
        self.requests = 0
        self.seeks = 0
        self.bytes = 0

    def read(self, start, length):
        self.requests += 1
        self.bytes += length
        if self.head is not None and start == self.head:
            pass
        elif self.head is not None and 0 < start - self.head <= TRACK_BYTES:
            self.time += (start - self.head) / RATE
        else:
            self.seeks += 1
            distance = abs(start - (self.head or 0))
            self.time += TRACK_TO_TRACK + (FULL_STROKE - TRACK_TO_TRACK) * math.sqrt(
                min(1.0, distance / CAPACITY)) + HALF_TURN
        self.time += length / RATE
        self.head = start + length


def read_trace(path):
    reads = []
    with open(path, encoding="utf-8", errors="surrogateescape") as f:
        for line in f:
            p, off, ln, ns, th = line.rstrip("\n").split("\t")
            reads.append((int(ns), p, int(off), int(ln), int(th)))
    reads.sort(key=lambda r: r[0])
    return reads


def replay(requests):
    disk = Disk()
    for path, off, ln in requests:
        for start, length in segments(path, off, ln):
            disk.read(start, length)
    return disk


def dir_order(root):
    """Files below root depth-first in readdir order, as nftw lists them."""
    stack = [root]
    while stack:
        d = stack.pop()
        subdirs = []
        with os.scandir(d) as it:
            for e in it:
                if e.is_dir(follow_symlinks=False):
                    subdirs.append(e.path)
                elif e.is_file(follow_symlinks=False):
                    yield e.path
        stack.extend(reversed(subdirs))


def main():
    if len(sys.argv) == 3 and sys.argv[1] == "trace":
        reqs = [(p, off, ln) for _, p, off, ln, _ in read_trace(sys.argv[2])]
    elif len(sys.argv) == 5 and sys.argv[1] == "dirorder":
        read = {os.path.realpath(r[1]) for r in read_trace(sys.argv[2])}
        version, base = os.path.realpath(sys.argv[3]), os.path.realpath(sys.argv[4])
        reqs = []
        for path in dir_order(version):
            path = os.path.realpath(path)
            if path not in read:
                continue
            other = os.path.join(base, os.path.relpath(path, version))
            for p in (other, path):
                reqs.append((p, 0, os.path.getsize(p)))
    else:
        print(__doc__, file=sys.stderr)
        return 2
    disk = replay(reqs)
    print("model %.3f requests %d seeks %d bytes %d" % (disk.time, disk.requests, disk.seeks, disk.bytes))
    return 0


if __name__ == "__main__":
    sys.exit(main())
