"""Compares the file base ZUB compiled for the fixture board with the one the board's own
Unix-port compiler wrote (fixture/fb-output), through the fixture's unchanged compare.py.

    masked_compare.py FIXTURE OTHER

FIXTURE is the folder of compare.py; OTHER is the board tree after ZUB's run (what /srv/bbs was).
compare.py already masks the compiler's own quirks that ZUB is not to copy. The differences that
follow from ZUB's own catalogue rules are masked here as well, each with its reason: record
fields through compare.py's own mask table, index entries by leaving them out of both sides
before compare.py lines the indexes up. Everything else (record size and length byte, file
names, the other fields, the index layouts and orders) must match.

Exit code 0 when compare.py finds no difference outside the masks and every mask was needed.
"""
import contextlib
import io
import os
import re
import struct
import sys

sys.dont_write_bytecode = True  # nothing is written into the fixture folder

# ZUB's catalogue rules that read a catalogue differently from the board's Unix-port compiler.
# Each reason names the record fields it masks.
REASONS = {
    # ZUB finds a catalogue's names in any letter case, as on DOS: LOWER.ZIP is lower.zip on
    # disk, so it is there with its size and dates (the board's compiler calls it offline).
    "found in any case": ("flag", "fdate", "udate", "fsize"),
    # ZUB stores every name upper-cased, a name given with a path too (pathlow.zip).
    "upper-cased": ("name",),
    # A line that begins with "+" is an entry of its own for ZUB (continuation lines are the
    # indented ones that MultiLineDesc describes): "+continued with plus" becomes the missing
    # file +CONTINUED, and every later record of the area moves down one place.
    "plus line": ("name", "flag", "fdate", "fsize", "desc"),
    # ZUB keeps a wildcard entry as the one entry it is (*.TXT, not found) instead of one record
    # per matching file.
    "wildcard": ("name", "flag", "fdate", "fsize"),
    # ZUB matches each catalogue entry with one file: the second line naming PKZ204G.EXE finds
    # it taken and is missing.
    "listed twice": ("flag", "fdate", "fsize"),
    # The area's free-time and free-bytes attributes are the board's business at download time;
    # ZUB sets the /t and /b flags from the catalogue line only.
    "free area": ("flag",),
    # The area is marked "no dates": ZUB looks neither for sizes and dates nor for the files
    # themselves (the board's compiler ignores that mark and looks the files up).
    "no dates": ("flag", "fdate", "fsize"),
    # ZUB reads a list-dated line as size then date; a date first (DATEFST.ZIP) is no column.
    "date first": ("fdate", "udate", "fsize", "desc"),
    # A list-dated line without a valid size and date gives no size and no date, the description
    # keeps the whole text, and the disk is not consulted (NODATE.ZIP, BADDATE.ZIP).
    "no list columns": ("flag", "fdate", "fsize", "desc"),
}

# Records masked: .dat (relative path), record number, name in the board compiler's record,
# reason.
RECORD_MASKS = [
    ("files/dir/files.dat", 3, "LOWER.ZIP", "found in any case"),
    ("files/dir/files.dat", 11, "LONGFILENAME", "plus line"),   # ZUB: +CONTINUED
    ("files/dir/files.dat", 12, "NOTES.TXT", "plus line"),      # ZUB: LONGFILENAME
    ("files/dir/files.dat", 13, "README.TXT", "wildcard"),      # ZUB: *.TXT
    ("files/dir/files.dat", 15, "pathlow.zip", "upper-cased"),
    ("files/dir/files.dat", 17, "PKZ204G.EXE", "listed twice"),
    ("files/free/files.dat", 0, "FREE.ZIP", "free area"),
    ("files/none/files.dat", 0, "NONE1.ZIP", "no dates"),
    ("files/none/files.dat", 1, "NONE2.ZIP", "no dates"),
    ("lists/list.dat", 1, "DATEFST.ZIP", "date first"),
    ("lists/list.dat", 2, "NODATE.ZIP", "no list columns"),
    ("lists/list.dat", 4, "BADDATE.ZIP", "no list columns"),
]

# Index entries left out of the comparison: the entries of the masked records above, on the side
# that has them ("fb" the board's compiler, "zub" ours), as (name, area, record).
AREA0_ENTRIES = [
    ("fb", ("LONGFILENAME", 0, 11), "plus line"),
    ("zub", ("LONGFILENAME", 0, 12), "plus line"),
    ("zub", ("+CONTINUED", 0, 11), "plus line"),
    ("fb", ("NOTES.TXT", 0, 12), "wildcard"),
    ("fb", ("README.TXT", 0, 13), "wildcard"),
    ("zub", ("*.TXT", 0, 13), "wildcard"),
    ("fb", ("pathlow.zip", 0, 15), "upper-cased"),
    ("zub", ("PATHLOW.ZIP", 0, 15), "upper-cased"),
]
INDEX_MASKS = {
    "files/dir/files.idx": AREA0_ENTRIES,
    "MAX/maxfiles.idx": AREA0_ENTRIES + [
        # Area "upper" names no catalogue; ZUB finds its FILES.BBS in any letter case.
        ("zub", ("UPPER.ZIP", 11, 0), "found in any case"),
    ],
}
# The master index orders equal names by ascending area number (so UniFiles.Idx keeps the
# lowest-numbered area); the board's compiler happens to put the higher area first.
EQUAL_NAMES_BY_AREA = "MAX/maxfiles.idx"


def entry_key(entry):
    return (entry[0].rstrip(b"\0").decode("latin-1"), entry[1], entry[2])


def masked_index(data, relative, side, removed):
    """The bytes of index `relative` of `side` without its masked entries."""
    entries = compare.decode_index(data)
    masks = {key: reason for who, key, reason in INDEX_MASKS.get(relative, []) if who == side}
    kept = []
    for entry in entries:
        key = entry_key(entry)
        if key in masks:
            removed.add((relative, side, key))
        else:
            kept.append(entry)
    if side == "fb" and relative == EQUAL_NAMES_BY_AREA:
        kept.sort(key=lambda entry: (entry[0], entry[1]))
    return b"".join(name + struct.pack("<HH", area, record) for name, area, record in kept)


def main(argv):
    global compare
    if len(argv) != 2:
        sys.stderr.write("usage: masked_compare.py FIXTURE OTHER\n")
        return 2
    fixture, other = (os.path.abspath(a) for a in argv)
    sys.path.insert(0, fixture)
    import compare

    ref = os.path.join(fixture, "fb-output")
    for dat, number, name, reason in RECORD_MASKS:
        compare.MASKS.append((dat, number, name, "zub: " + reason))
    for reason, fields in REASONS.items():
        compare.MASKED_FIELDS["zub: " + reason] = fields

    removed = set()
    plain_read = compare.read

    def read(path):
        data = plain_read(path)
        for root, side in ((ref, "fb"), (other, "zub")):
            relative = os.path.relpath(path, root)
            if not relative.startswith("..") and relative.lower().endswith(".idx"):
                return masked_index(data, relative, side, removed)
        return data

    compare.read = read
    output = io.StringIO()
    with contextlib.redirect_stdout(output):
        differences = compare.compare(ref, other)
    text = output.getvalue()
    print(text)

    # A mask that nothing needed any more hides nothing and must go.
    stale = []
    for dat, number, name, reason in RECORD_MASKS:
        fields = "|".join(re.escape(f) for f in REASONS[reason])
        if not re.search(r"^   \[%d\] %s: masked (%s):" % (number, re.escape(name), fields), text,
                         re.MULTILINE):
            stale.append("%s record %d %s (%s)" % (dat, number, name, reason))
    for relative, masks in INDEX_MASKS.items():
        for side, key, reason in masks:
            if (relative, side, key) not in removed:
                stale.append("%s %s entry %s (%s)" % (relative, side, key, reason))
    for item in stale:
        print("STALE MASK  %s" % item)
    return 1 if differences or stale else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
