#!/usr/bin/env python3
"""Writes the archive fixtures that Debian has no tool to make: an LHA archive (level-0 headers,
method -lh0-, stored), a cabinet (one folder, no compression) and a RAR archive (version 4
headers, method "store"), each holding a FILE_ID.DIZ and a README.TXT. Run once; the files it
writes are kept beside it:

    tests/e2e/builtin_archives/make_fixtures.py

Check them with `lha t desc.lzh` (Debian lhasa), `cabextract -t desc.cab` (Debian cabextract)
and the end-to-end test, which reads all three through zub.
"""
import os
import struct
import zlib

HERE = os.path.join(os.path.dirname(os.path.abspath(__file__)), "fixtures")

# 1996-04-01 12:00:00 in the DOS packed form: date high word, time low word.
DOS_DATE = ((1996 - 1980) << 9) | (4 << 5) | 1
DOS_TIME = (12 << 11) | (0 << 5) | 0

MEMBERS = [
    ("FILE_ID.DIZ", b"Desc Kit 1.0 - sample archive\r\nwith a FILE_ID.DIZ inside\r\n"),
    ("README.TXT", b"Read me first.\r\n"),
]


def crc16_arc(data):
    """CRC-16 with polynomial 0xA001 (reflected 0x8005), initial 0: the checksum of LHA."""
    crc = 0
    for byte in data:
        crc ^= byte
        for _ in range(8):
            crc = (crc >> 1) ^ 0xA001 if crc & 1 else crc >> 1
    return crc


def lha(members, suffix):
    """Level-0 headers: size, checksum, method, sizes, DOS time, attribute, level, name, CRC-16."""
    out = bytearray()
    for name, data in members:
        raw = name.encode("ascii")
        body = b"-lh0-" + struct.pack("<IIHHBBB", len(data), len(data), DOS_TIME, DOS_DATE,
                                      0x20, 0, len(raw)) + raw + struct.pack("<H", crc16_arc(data))
        out += bytes([len(body), sum(body) & 0xFF]) + body + data
    out += b"\0"  # end of the archive
    return bytes(out) + suffix


def cab_checksum(data, seed):
    """The cabinet checksum: 32-bit little-endian words XORed, a short tail taken high byte first."""
    csum = seed
    whole = len(data) // 4 * 4
    for (word,) in struct.iter_unpack("<I", data[:whole]):
        csum ^= word
    tail = data[whole:]
    value = 0
    for i, byte in enumerate(tail):
        value |= byte << (8 * (len(tail) - 1 - i))
    return csum ^ value


def cab(members):
    """CFHEADER, one CFFOLDER (no compression), a CFFILE per member, one CFDATA block."""
    header_size, folder_size = 36, 8
    files = bytearray()
    offset = 0
    for name, data in members:
        files += struct.pack("<IIHHHH", len(data), offset, 0, DOS_DATE, DOS_TIME, 0x20)
        files += name.encode("ascii") + b"\0"
        offset += len(data)
    data = b"".join(d for _, d in members)
    data_start = header_size + folder_size + len(files)
    sizes = struct.pack("<HH", len(data), len(data))
    block = struct.pack("<I", cab_checksum(sizes, cab_checksum(data, 0))) + sizes + data
    total = data_start + len(block)
    header = b"MSCF" + struct.pack("<IIIIIBBHHHHH", 0, total, 0, header_size + folder_size, 0,
                                   3, 1, 1, len(members), 0, 0x1234, 0)
    folder = struct.pack("<IHH", data_start, 1, 0)
    return header + folder + bytes(files) + block


def rar_block(head_type, flags, rest):
    """A RAR 4 block: CRC (low 16 bits of the CRC-32 of the rest of the header), type, flags,
    size, the remaining fields."""
    body = struct.pack("<BHH", head_type, flags, 7 + len(rest)) + rest
    return struct.pack("<H", zlib.crc32(body) & 0xFFFF) + body


def rar(members):
    """Marker, main header, a stored file header and data per member, end of archive."""
    out = bytearray(b"Rar!\x1a\x07\x00")
    out += rar_block(0x73, 0, struct.pack("<HI", 0, 0))
    for name, data in members:
        raw = name.encode("ascii")
        fields = struct.pack("<IIBIIBBHI", len(data), len(data), 0, zlib.crc32(data),
                             (DOS_DATE << 16) | DOS_TIME, 20, 0x30, len(raw), 0x20) + raw
        out += rar_block(0x74, 0x8000, fields) + data
    out += rar_block(0x7B, 0x4000, b"")
    return bytes(out)


def write(name, content):
    with open(os.path.join(HERE, name), "wb") as f:
        f.write(content)


os.makedirs(HERE, exist_ok=True)
write("desc.lzh", lha(MEMBERS, b""))
write("desc.cab", cab(MEMBERS))
write("desc.rar", rar(MEMBERS))
