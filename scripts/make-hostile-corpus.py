#!/usr/bin/env python3
"""Writes the seed corpora of the fuzz targets for hostile texts (split_sources, pattern,
metadata, info) under fuzz/corpus/<target>/: lists and cue sheets in every encoding and
line ending, the times people mistype, numbers past 64 bits, titles that try to leave
the pattern's folder, time references at the edge of 2^64, iXML pairs in any order, and
wave files whose metadata holds terminal escapes and broken UTF-8. The info corpus also
takes the wave_header seeds. Run by hand when the corpus should change, then commit it."""
import os
import shutil
import struct

ROOT = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "fuzz", "corpus")


def put(target, name, data):
    folder = os.path.join(ROOT, target)
    os.makedirs(folder, exist_ok=True)
    with open(os.path.join(folder, name), "wb") as f:
        f.write(data.encode() if isinstance(data, str) else data)


def chunk(cid, body):
    return cid + struct.pack("<I", len(body)) + body + b"\0" * (len(body) & 1)


def bext(description=b"", originator=b"", reference=0):
    body = description.ljust(256, b"\0")[:256] + originator.ljust(32, b"\0")[:32]
    body += b"\0" * 32 + b"2024-05-0613:14:15" + struct.pack("<QH", reference, 2)
    return chunk(b"bext", body + b"\0" * (602 - len(body)))


def ixml(text):
    return chunk(b"iXML", text.encode())


def cue_and_labels(points):
    cue = struct.pack("<I", len(points)) + b"".join(
        struct.pack("<II4sIII", i, pos, b"data", 0, 0, pos) for i, pos, _ in points)
    adtl = b"adtl" + b"".join(chunk(b"labl", struct.pack("<I", i) + label + b"\0")
                              for i, _, label in points)
    return chunk(b"cue ", cue) + chunk(b"LIST", adtl)


def wave(before=b"", after=b""):
    fmt = chunk(b"fmt ", struct.pack("<HHIIHH", 1, 1, 8000, 16000, 2, 16))
    body = b"WAVE" + fmt + before + chunk(b"data", bytes(64)) + after
    return b"RIFF" + struct.pack("<I", len(body)) + body


# split_sources: the first byte picks list (even) or cue sheet (odd), the decimal comma
# (bit 1) and the sample rate (bits 2 to 4: 8000, 44100, 48000, ...).
LIST, CUE, AT_44100 = 0, 1, 4
lists = {
    "list-every-syntax": "# c\n0 Opening\n1500\tTwo\r\n0:03 \"1999\"\n0:00:04.250 35000s Four\n",
    "list-typos": "0\nl:05 L\nO:05 O\n1h:05 h\n0x10 hex\n$3E8 dollar\n1: empty\n1:2: trailing\n",
    "list-cr-only": "0 One\r1000 Two\r2000 Three\r",
    "list-titles-leaving": '0 ..\n1000 " . "\n2000 ""\n3000 ../../etc\n',
    "list-escapes": "0 \x1b]0;owned\x07\n1000 \x1b[2J\n",
    "list-huge-frames": "999999999999999s\n9999999999999999s\n2147483647\n2147483648\n",
}
for name, text in lists.items():
    put("split_sources", name, bytes([LIST | AT_44100]) + text.encode())
put("split_sources", "list-utf16le-bom", bytes([LIST]) + b"\xff\xfe" + "0 Eins\r\n1000 Größe\r\n".encode("utf-16-le"))
put("split_sources", "list-utf16be-bom", bytes([LIST]) + b"\xfe\xff" + "0 Eins\r1000 Zwei\r".encode("utf-16-be"))
put("split_sources", "list-utf16-no-bom", bytes([LIST]) + "0\n1000\n".encode("utf-16-le"))
put("split_sources", "list-latin1", bytes([LIST]) + b"0 Caf\xe9\n")
put("split_sources", "list-half-surrogate", bytes([LIST]) + b"\xff\xfe0\x00 \x00\x00\xd8")
put("split_sources", "list-comma", bytes([LIST | 2]) + b"0:01,5 Komma\n")
sheet = ('\ufeffREM GENRE Jazz\r\nPERFORMER "Trio"\r\nFILE "a.wav" WAVE\r\n  TRACK 01 AUDIO\r\n'
         '    TITLE "Intro"\r\n    INDEX 01 00:00:00\r\n  TRACK 02 AUDIO\r\n    PREGAP 00:02:00\r\n'
         '    INDEX 00 01:58:50\r\n    INDEX 01 02:00:37\r\n')
put("split_sources", "cue-sheet", bytes([CUE | AT_44100]) + sheet.encode())
put("split_sources", "cue-utf16le", bytes([CUE]) + b"\xff\xfe" + sheet.lstrip("\ufeff").encode("utf-16-le"))
put("split_sources", "cue-overflow", bytes([CUE | AT_44100]) +
    b"TRACK 01 AUDIO\nINDEX 01 00:00:00\nTRACK 02 AUDIO\nINDEX 01 854015929:20:23\n")
put("split_sources", "cue-overflow-fast-rate", bytes([CUE | 4 << 2]) +
    b"TRACK 01 AUDIO\nINDEX 01 4294967295:59:74\n")
put("split_sources", "cue-no-index", bytes([CUE]) + b"TRACK 01 AUDIO\nINDEX 00 00:00:00\n")

# pattern: PATTERN \0 TITLE \0 INPUT'S BASE NAME
patterns = {
    "title-dotdot": ("%t/%n.wav", ".."), "title-dot-blank": ("%t/%n.wav", " . "),
    "title-empty": ("%t/%n.wav", ""), "parent": ("../%t.wav%n", ".."),
    "absolute": ("/tmp/x/%t/%2n.wav", "a/b"), "base": ("%b/%b %3n.wav", "x"),
    "percent": ("100%% %n %t.wav", "AC/DC: \"Live\"?"), "escapes": ("%n %t", "\x1b[2J\x07"),
}
for name, (pattern, title) in patterns.items():
    put("pattern", name, f"{pattern}\0{title}\0take".encode())
put("pattern", "base-dotdot", b"%b/%n\0t\0..")

# metadata: range start and end (64 bits each), then chunks: id, after-data flag,
# 16-bit size, body.
def entry(cid, body, after=False):
    return cid + bytes([after]) + struct.pack("<H", len(body)) + body


def bext_body(reference):
    return bext(reference=reference)[8:]


def range_(start, end):
    return struct.pack("<QQ", start, end)


hi_hi_lo_lo = ("<BWFXML><SPEED><TIMESTAMP_SAMPLES_SINCE_MIDNIGHT_HI>0</TIMESTAMP_SAMPLES_SINCE_MIDNIGHT_HI>"
               "<TIMESTAMP_SAMPLES_SINCE_MIDNIGHT_HI>9</TIMESTAMP_SAMPLES_SINCE_MIDNIGHT_HI>"
               "<TIMESTAMP_SAMPLES_SINCE_MIDNIGHT_LO>4294967295</TIMESTAMP_SAMPLES_SINCE_MIDNIGHT_LO>"
               "<TIMESTAMP_SAMPLES_SINCE_MIDNIGHT_LO>4294967295</TIMESTAMP_SAMPLES_SINCE_MIDNIGHT_LO>"
               "</SPEED><BEXT><BWF_TIME_REFERENCE_LOW>4294967295</BWF_TIME_REFERENCE_LOW>"
               "<BWF_TIME_REFERENCE_HIGH>4294967295</BWF_TIME_REFERENCE_HIGH></BEXT></BWFXML>")
cue_list = cue_and_labels([(1, 10, b"a"), (2, 5000, b"b"), (3, 4294967295, b"c")])
put("metadata", "bext-near-2-64", range_(48000, 96000) + entry(b"bext", bext_body(2**64 - 1)))
put("metadata", "ixml-hi-hi-lo-lo", range_(1, 2) + entry(b"iXML", hi_hi_lo_lo.encode()))
put("metadata", "cue-adtl-smpl", range_(5, 6000) + entry(b"cue ", cue_list[8:8 + 76], True) +
    entry(b"LIST", cue_list[8 + 76 + 8:], True) +
    entry(b"smpl", b"\0" * 28 + struct.pack("<II", 1, 0) + struct.pack("<IIIIII", 0, 0, 10, 5000, 0, 0)))
put("metadata", "everything", range_(2**63, 2**64 - 1) + entry(b"fmt ", bytes(16)) +
    entry(b"bext", bext_body(2**63)) + entry(b"iXML", hi_hi_lo_lo.encode()) +
    entry(b"md5 ", bytes(16)) + entry(b"JUNK", bytes(8)))

# info: wave files with hostile metadata, and every wave_header seed.
put("info", "hostile-bext", wave(bext(b"line\nTime reference: fake\x1b[2J\x7f\xc2\x9b",
                                      b"\x1b]0;owned\x07", 1 << 63)))
put("info", "hostile-labels", wave(after=cue_and_labels([
    (1, 0, b"surrogate \xed\xa0\x80"), (2, 10, b"overlong \xe0\x80\x80"),
    (3, 20, b"past \xf4\x90\x80\x80 \x1b[31m"), (4, 30, b"C1 \xc2\x9b2J raw \x9b")])))
put("info", "bext-2-64", wave(bext(reference=2**64 - 1) + ixml(hi_hi_lo_lo)))
headers = os.path.join(ROOT, "wave_header")
for name in sorted(os.listdir(headers)):
    shutil.copy(os.path.join(headers, name), os.path.join(ROOT, "info", name))
