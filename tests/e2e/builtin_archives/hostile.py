#!/usr/bin/env python3
"""Writes the hostile uploads of the built-in archive test that no archiver makes on request:

    hostile.py bomb OUT     a zip whose FILE_ID.DIZ unpacks to 1 GiB: "Bomb 1.0" and a line
                            end, then zero bytes (about 1 MB packed)
    hostile.py many OUT     a zip of 100,000 entries, FILE_ID.DIZ the last of them
    hostile.py device OUT   a tar whose FILE_ID.DIZ is a character device and whose DESC.SDI
                            is a FIFO
"""
import io
import struct
import sys
import tarfile
import zipfile
import zlib

MIB = 1 << 20


def bomb(out):
    head = b"Bomb 1.0\r\n"
    size = 1024 * MIB
    packer = zlib.compressobj(9, zlib.DEFLATED, -15)
    # After a full flush the packer starts afresh, so each further MiB of zeros packs to the
    # same bytes: pack one and repeat it.
    first = packer.compress(head + bytes(MIB - len(head))) + packer.flush(zlib.Z_FULL_FLUSH)
    zeros = packer.compress(bytes(MIB)) + packer.flush(zlib.Z_FULL_FLUSH)
    data = first + zeros * (size // MIB - 1) + packer.flush(zlib.Z_FINISH)
    crc = zlib.crc32(head + bytes(MIB - len(head)))
    block = bytes(MIB)
    for _ in range(size // MIB - 1):
        crc = zlib.crc32(block, crc)
    name = b"FILE_ID.DIZ"
    local = struct.pack("<IHHHHHIIIHH", 0x04034B50, 20, 0, 8, 0, 0x2821, crc, len(data), size,
                        len(name), 0) + name
    central = struct.pack("<IHHHHHHIIIHHHHHII", 0x02014B50, 20, 20, 0, 8, 0, 0x2821, crc,
                          len(data), size, len(name), 0, 0, 0, 0, 0x20, 0) + name
    end = struct.pack("<IHHHHIIH", 0x06054B50, 0, 0, 1, 1, len(central),
                      len(local) + len(data), 0)
    with open(out, "wb") as f:
        f.write(local + data + central + end)


def many(out):
    with zipfile.ZipFile(out, "w", zipfile.ZIP_STORED) as archive:
        for i in range(100000 - 1):
            archive.writestr("F%06d.TXT" % i, b"")
        archive.writestr("FILE_ID.DIZ", b"Found past 100,000 entries\r\n")


def device(out):
    with tarfile.open(out, "w", format=tarfile.USTAR_FORMAT) as archive:
        for name, kind in (("FILE_ID.DIZ", tarfile.CHRTYPE), ("DESC.SDI", tarfile.FIFOTYPE)):
            info = tarfile.TarInfo(name)
            info.type = kind
            info.devmajor, info.devminor = 1, 3
            archive.addfile(info)
        text = b"Plain file beside the devices\r\n"
        info = tarfile.TarInfo("README.TXT")
        info.size = len(text)
        archive.addfile(info, io.BytesIO(text))


{"bomb": bomb, "many": many, "device": device}[sys.argv[1]](sys.argv[2])
