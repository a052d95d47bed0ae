#!/usr/bin/env python3
"""Writes the zip archives of the unpacking tests into the folder given.

The archives are put together byte by byte, so that names, flags, sizes, CRCs
and counts can say whatever a hostile archive would say.
    make_zip_fixtures.py <folder>
"""

import struct
import sys
import zlib
from dataclasses import dataclass
from pathlib import Path

STORED, DEFLATED, BZIP2 = 0, 8, 12
HOST_DOS, HOST_UNIX = 0, 3
# 2020-06-15 12:34:56 local time, the DOS time of every entry.
DOS_TIME = (12 << 11) | (34 << 5) | (56 // 2)
DOS_DATE = ((2020 - 1980) << 9) | (6 << 5) | 15
# Unix seconds of the extended timestamps: write, access, creation.
WRITE_TIME, ACCESS_TIME, CREATION_TIME = 1_000_000_000, 1_100_000_000, 1_200_000_000


@dataclass
class Entry:
    name: bytes
    data: bytes  # as stored in the archive
    crc: int
    size: int  # declared uncompressed size
    method: int = DEFLATED
    flag: int = 0
    host: int = HOST_DOS
    external: int = 0
    central_extra: bytes = b""
    local_extra: bytes = b""


def deflate(content):
    packer = zlib.compressobj(9, zlib.DEFLATED, -15)
    return packer.compress(content) + packer.flush()


def entry(name, content, **fields):
    """An entry whose data, CRC and size are right unless fields say otherwise."""
    method = fields.get("method", DEFLATED)
    stored = deflate(content) if method == DEFLATED else content
    values = dict(name=name.encode("latin-1") if isinstance(name, str) else name,
                  data=stored, crc=zlib.crc32(content), size=len(content))
    values.update(fields)
    return Entry(**values)


def unix_mode(mode):
    return dict(host=HOST_UNIX, external=mode << 16)


def timestamp(*times):
    """An extended-timestamp block announcing write, access and creation time
    and holding the times given (the central record often holds fewer)."""
    body = struct.pack("<B", 0b111) + b"".join(struct.pack("<I", t) for t in times)
    return struct.pack("<HH", 0x5455, len(body)) + body


def archive(entries, claimed_count=None):
    out = bytearray()
    central = bytearray()
    for item in entries:
        offset = len(out)
        out += struct.pack("<IHHHHHIIIHH", 0x04034B50, 20, item.flag, item.method, DOS_TIME,
                           DOS_DATE, item.crc, len(item.data), item.size, len(item.name),
                           len(item.local_extra))
        out += item.name + item.local_extra + item.data
        central += struct.pack("<IHHHHHHIIIHHHHHII", 0x02014B50, item.host << 8 | 20, 20,
                               item.flag, item.method, DOS_TIME, DOS_DATE, item.crc,
                               len(item.data), item.size, len(item.name),
                               len(item.central_extra), 0, 0, 0, item.external, offset)
        central += item.name + item.central_extra
    count = len(entries) if claimed_count is None else claimed_count
    end = struct.pack("<IHHHHIIH", 0x06054B50, 0, 0, count, count, len(central), len(out), 0)
    return bytes(out + central + end)


def zeros_bomb(size_mib):
    """size_mib MiB of zeros, deflated without ever holding them: one MiB
    compressed after a full flush does not refer back, so it can be repeated."""
    mib = bytes(1 << 20)
    packer = zlib.compressobj(9, zlib.DEFLATED, -15)
    block = packer.compress(mib) + packer.flush(zlib.Z_FULL_FLUSH)
    last = zlib.compressobj(9, zlib.DEFLATED, -15).flush()
    crc = 0
    for _ in range(size_mib):
        crc = zlib.crc32(mib, crc)
    return Entry(name=b"zeros.bin", data=block * size_mib + last, crc=crc,
                 size=size_mib << 20)


def hostile_entries():
    bad_crc = entry("badcrc.txt", b"bad crc")
    bad_crc.crc ^= 0xFFFFFFFF
    short = entry("short.txt", b"declares more than it holds")
    short.size += 100
    garbage = b"\x17\x99\x02\xfe encrypted bytes"
    return [
        entry("../up.txt", b"up"),
        entry("..\\up2.txt", b"up2"),
        entry("a/../../b.txt", b"b"),
        entry("..\\..\\evil.exe", b"evil, rewritten"),
        entry("C:\\Windows\\evil.exe", b"evil, from a drive"),
        entry("C:..\\c.txt", b"c"),
        entry("/abs.txt", b"abs"),
        entry("bin/x64/tool.dll", b"tool"),
        entry("docs/", b"", method=STORED, **unix_mode(0o40755)),
        entry("readonly.txt", b"read only", **unix_mode(0o100444)),
        entry("writable.txt", b"writable", **unix_mode(0o100644)),
        # Read-only, hidden and archive from a DOS host.
        entry("dos-attributes.txt", b"dos", external=0x23),
        # Right CRC over the stored bytes: only the flag tells.
        entry("encrypted.txt", garbage, method=STORED, flag=1),
        bad_crc,
        short,
        entry("bzip2.txt", b"not really bzip2", method=BZIP2),
        entry("n" * 296 + ".txt", b"long"),
        entry("NUL.txt", b"device"),
        entry("ctl\x01.txt", b"control"),
        entry("LPT1/inner.txt", b"device folder"),
        entry("stream.txt:hidden", b"stream"),
        entry("tail/..", b"up one"),
        entry("stamped.txt", b"stamped",
              central_extra=timestamp(WRITE_TIME, ACCESS_TIME, CREATION_TIME),
              local_extra=timestamp(WRITE_TIME, ACCESS_TIME, CREATION_TIME)),
        entry("stamped-write.txt", b"stamped write",
              central_extra=timestamp(WRITE_TIME),
              local_extra=timestamp(WRITE_TIME, ACCESS_TIME, CREATION_TIME)),
        entry("Software-1.0.0.4.exe", b"MZ the new version"),
    ]


def main():
    folder = Path(sys.argv[1])
    folder.mkdir(parents=True, exist_ok=True)
    fixtures = {
        "hostile.zip": archive(hostile_entries()),
        "bomb.zip": archive([zeros_bomb(1024), entry("after-bomb.txt", b"after")]),
        "count.zip": archive([entry("one.txt", b"one"), entry("two.txt", b"two")],
                             claimed_count=40000),
        "readonly-first.zip": archive(
            [entry("Software-1.0.0.4.exe", b"first", **unix_mode(0o100444))]),
        "readonly-second.zip": archive(
            [entry("Software-1.0.0.4.exe", b"second", **unix_mode(0o100644))]),
        "not-a-zip.zip": b"<html><body>404 Not Found</body></html>\n",
    }
    for name, content in fixtures.items():
        (folder / name).write_bytes(content)


if __name__ == "__main__":
    main()
