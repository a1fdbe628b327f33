#!/usr/bin/env python3
"""trimora-cut against texts, numbers and names an attacker would hand it: hostile lists
and cue sheets, metadata with terminal escapes and broken UTF-8, numbers at the edge of
64 bits, and titles that try to leave the folder of the pattern.

Usage: hostile_test.py PATH/TO/trimora-cut [unittest arguments]
"""
import json
import os
import signal
import struct
import subprocess
import sys
import tempfile
import unittest

from wave_tools import ENV, run as run_tool, walk_chunks

CUT = ""
RATE = 8000


def run(*args, **kwargs):
    return run_tool(CUT, *args, **kwargs)


def chunk(cid, body):
    return cid + struct.pack("<I", len(body)) + body + b"\0" * (len(body) & 1)


def bext(description=b"", originator=b"", time_reference=0):
    body = description.ljust(256, b"\0")[:256] + originator.ljust(32, b"\0")[:32]
    body += b"\0" * 32 + b"2024-05-06" + b"13:14:15"
    body += struct.pack("<QH", time_reference, 1) + b"\0" * (602 - 348)
    return chunk(b"bext", body)


def cue_and_labels(points):
    """points: (id, frame, label bytes or None)."""
    cue = struct.pack("<I", len(points)) + b"".join(
        struct.pack("<II4sIII", i, pos, b"data", 0, 0, pos) for i, pos, _ in points)
    adtl = b"adtl"
    for i, _, label in points:
        if label is not None:
            adtl += chunk(b"labl", struct.pack("<I", i) + label + b"\0")
    return chunk(b"cue ", cue) + chunk(b"LIST", adtl)


def write_wave(path, frames=RATE * 3, before=b"", after=b""):
    """16-bit mono at RATE with chunks before and after the data."""
    fmt = chunk(b"fmt ", struct.pack("<HHIIHH", 1, 1, RATE, RATE * 2, 2, 16))
    data = chunk(b"data", bytes((i * 37) & 0xFF for i in range(frames * 2)))
    body = b"WAVE" + fmt + before + data + after
    with open(path, "wb") as f:
        f.write(b"RIFF" + struct.pack("<I", len(body)) + body)


AS_NOBODY = ["setpriv", "--reuid=nobody", "--regid=nogroup", "--clear-groups"]
# Who runs the cutter: the test's own user, and nobody where the test runs as root (root
# writes into folders nobody may write to, and so hides what an ordinary user meets).
USERS = [("self", [])] + ([("nobody", AS_NOBODY)] if os.getuid() == 0 else [])


def run_as(prefix, *args, stop=None, at_stop=None):
    """Runs the cutter as the user prefix names. With stop, the cutter stops itself at that
    point each time it passes it; at_stop(n) runs at the n-th stop, then it goes on."""
    env = dict(ENV, TRIMORA_TEST_STOP=stop) if stop else ENV
    proc = subprocess.Popen(prefix + [CUT, *args], stdin=subprocess.DEVNULL,
                            stdout=subprocess.PIPE, stderr=subprocess.PIPE, env=env)
    stops = 0
    while stop:
        _, status = os.waitpid(proc.pid, os.WUNTRACED)
        if not os.WIFSTOPPED(status):
            proc.returncode = os.waitstatus_to_exitcode(status)
            break
        stops += 1
        at_stop(stops)
        os.kill(proc.pid, signal.SIGCONT)
    out, err = proc.communicate()
    return subprocess.CompletedProcess(proc.args, proc.returncode, out, err)


def no_controls(test, raw):
    """No byte that a terminal obeys: C0 but the line feed, DEL, C1 (raw or as UTF-8)."""
    text = raw.decode("utf-8")  # strict: invalid UTF-8 fails here
    for c in text:
        test.assertFalse((ord(c) < 0x20 and c != "\n") or 0x7F <= ord(c) <= 0x9F,
                         f"{c!r} in {text!r}")


class HostileTest(unittest.TestCase):
    def setUp(self):
        self.tmp = tempfile.TemporaryDirectory()
        self.dir = self.tmp.name
        os.chmod(self.dir, 0o777)  # nobody writes here too
        self.src = self.path("in.wav")
        write_wave(self.src)

    def tearDown(self):
        self.tmp.cleanup()

    def path(self, name):
        return os.path.join(self.dir, name)

    def write(self, name, data):
        with open(self.path(name), "wb") as f:
            f.write(data.encode() if isinstance(data, str) else data)
        return self.path(name)

    def listing(self):
        return sorted(os.listdir(self.dir))

    def dry_run(self, source):
        """(start, file name) of each piece a --dry-run prints."""
        r = run("--split", source, "--dry-run", self.src, self.path("p%n %t.wav"))
        self.assertEqual(r.returncode, 0, r.stderr)
        rows = [line.split(None, 4) for line in r.stdout.decode("utf-8").splitlines()[1:]]
        return [(row[1], os.path.basename(row[4])) for row in rows]

    def fresh(self, name):
        """An empty folder for one case, that nobody may write to too."""
        folder = self.path(name)
        os.mkdir(folder)
        os.chmod(folder, 0o777)
        return folder

    # Case 1: a title can not turn the pattern into a path outside its folders.
    def test_titles_stay_inside_the_pattern(self):
        titles = self.write("t.txt", '0 ..\n1000 " . "\n2000\n')
        os.chmod(titles, 0o644)
        for user, prefix in USERS:
            with self.subTest(user=user):
                folder = self.fresh("out-" + user)
                os.mkdir(os.path.join(folder, "untitled"))
                os.chmod(os.path.join(folder, "untitled"), 0o777)
                r = run_as(prefix, "--split", titles, "--dry-run", self.src, folder + "/%t/%n.wav")
                self.assertEqual(r.returncode, 0, r.stderr)
                files = [line.split(None, 4)[4] for line in r.stdout.decode().splitlines()[1:]]
                self.assertEqual(files, [f"{folder}/untitled/{n}.wav" for n in (1, 2, 3)])
                r = run_as(prefix, "--split", titles, "-q", self.src, folder + "/%t/%n.wav")
                self.assertEqual(r.returncode, 0, r.stderr)
                self.assertEqual(sorted(os.listdir(os.path.join(folder, "untitled"))),
                                 ["1.wav", "2.wav", "3.wav"])
                self.assertFalse(any(os.path.exists(f"/{n}.wav") for n in (1, 2, 3)))
                # Up a folder only where the pattern says so.
                inner = os.path.join(folder, "inner")
                os.mkdir(inner)
                r = run_as(prefix, "--split", titles, "--dry-run", self.src, inner + "/../%t%n.wav")
                files = [line.split(None, 4)[4] for line in r.stdout.decode().splitlines()[1:]]
                self.assertEqual(files, [f"{inner}/../{n}.wav" for n in (1, 2, 3)])

    # Case 6: names that cannot work are found before anything is written.
    def test_names_that_cannot_work_refuse_the_split_first(self):
        long_title = "x" * 300
        titles = self.write("t.txt", f"0 short\n1000 {long_title}\n")
        os.chmod(titles, 0o644)
        for user, prefix in USERS:
            with self.subTest(user=user, case="a title past the name limit"):
                folder = self.fresh("long-" + user)
                r = run_as(prefix, "--split", titles, self.src, folder + "/%n %t.wav")
                self.assertEqual(r.returncode, 4, r.stderr)
                self.assertIn(f"piece 2 ({folder}/2 {long_title}.wav): the name is 306 bytes long"
                              .encode(), r.stderr)
                self.assertEqual(os.listdir(folder), [])
        prefix = AS_NOBODY if os.getuid() == 0 else []
        if os.getuid() != 0 or os.path.exists("/usr/bin/setpriv"):
            folder = self.fresh("closed")
            os.mkdir(os.path.join(folder, "short"))
            os.chmod(os.path.join(folder, "short"), 0o777)
            os.mkdir(os.path.join(folder, "shut"), 0o555)
            titles = self.write("u.txt", "0 short\n1000 shut\n")
            os.chmod(titles, 0o644)
            r = run_as(prefix, "--split", titles, self.src, folder + "/%t/%n.wav")
            self.assertEqual(r.returncode, 1, r.stderr)
            self.assertIn(f"Cannot create a temporary file in {folder}/shut for piece 2".encode(),
                          r.stderr)
            self.assertEqual(os.listdir(os.path.join(folder, "short")), [])
            self.assertEqual(os.listdir(os.path.join(folder, "shut")), [])

    # Case 7: no file is replaced without the answer, however late it comes.
    def test_a_file_that_appears_meanwhile_is_kept(self):
        times = self.write("t.txt", "0\n1000\n2000\n")
        os.chmod(times, 0o644)
        for user, prefix in USERS:
            with self.subTest(user=user, job="split"):
                folder = self.fresh("race-" + user)
                late = os.path.join(folder, "p2.wav")

                def appear(stop):
                    if stop == 1:  # piece 1 is about to take its place
                        with open(late, "w") as f:
                            f.write("mine")

                r = run_as(prefix, "--split", times, "-q", self.src, folder + "/p%n.wav",
                           stop="rename", at_stop=appear)
                self.assertEqual(r.returncode, 12, r.stderr)
                self.assertIn(f"{late} appeared while the split ran: it is kept as it is, and "
                              "piece 2 is not written".encode(), r.stderr)
                with open(late) as f:
                    self.assertEqual(f.read(), "mine")
                self.assertEqual(sorted(os.listdir(folder)), ["p1.wav", "p2.wav", "p3.wav"])
            with self.subTest(user=user, job="cut, the file comes just before the rename"):
                out = os.path.join(self.fresh("cut-" + user), "out.wav")

                def appear_now(stop):
                    with open(out, "w") as f:
                        f.write("mine")

                r = run_as(prefix, "-q", self.src, out, "0", "1000", stop="rename",
                           at_stop=appear_now)
                self.assertEqual(r.returncode, 12, r.stderr)
                with open(out) as f:
                    self.assertEqual(f.read(), "mine")
                self.assertEqual(os.listdir(os.path.dirname(out)), ["out.wav"])

    # Case 2 and 3: the description of a file must not be a way into the terminal or
    # out of JSON.
    def test_info_of_hostile_metadata(self):
        hostile = self.path("hostile.wav")
        write_wave(hostile,
                   before=bext(b"line\nTime reference: fake\x1b[2J\x7f\xc2\x9b",
                               b"\x1b]0;owned\x07", 1 << 63),
                   after=cue_and_labels([(1, 0, b"surrogate \xed\xa0\x80"),
                                         (2, 100, b"overlong \xe0\x80\x80"),
                                         (3, 200, b"past \xf4\x90\x80\x80 \x1b[31m")]))
        r = run("--info", "--json", hostile)
        self.assertEqual(r.returncode, 0, r.stderr)
        info = json.loads(r.stdout.decode("utf-8"))  # strict UTF-8, strict JSON
        self.assertEqual(info["bext"]["originator"], "\x1b]0;owned\x07")
        self.assertEqual(info["bext"]["time_reference"], 1 << 63)
        self.assertEqual(info["cue"][0]["label"], "surrogate \ufffd\ufffd\ufffd")
        self.assertEqual(info["cue"][2]["label"], "past \ufffd\ufffd\ufffd\ufffd \x1b[31m")
        no_controls(self, r.stdout)

        r = run("--info", hostile)
        self.assertEqual(r.returncode, 0, r.stderr)
        no_controls(self, r.stdout)
        out = r.stdout.decode()
        self.assertIn("Originator:     \\x1b]0;owned\\x07\n", out)
        self.assertIn("line\\x0aTime reference: fake\\x1b[2J", out)
        # 2^63 frames is some six million years, not midnight.
        self.assertIn("Time reference: 320255973501:54:06.976 (9223372036854775808 frames)", out)

    def test_split_messages_show_labels_escaped(self):
        marked = self.path("marked.wav")
        # A marker past the end: the refusal names it by its label.
        write_wave(marked, after=cue_and_labels([(1, 0, b"one"),
                                                 (2, RATE * 10, b"\x1b]2;pwned\x07")]))
        r = run("--split", "markers", marked, self.path("p%n.wav"))
        self.assertEqual(r.returncode, 2, r.stderr)
        no_controls(self, r.stderr)
        self.assertIn(b"\\x1b]2;pwned\\x07", r.stderr)
        self.assertEqual(self.listing(), ["in.wav", "marked.wav"])

    # Case 4: every number read is checked; an overflow is a refusal, never a wrap.
    def test_cue_sheet_numbers_past_64_bits(self):
        for index in ("854015929:20:23", "99999999999999999999:00:00", "00:99999999999999999999:00"):
            with self.subTest(index):
                sheet = self.write("a.cue", f'FILE "in.wav" WAVE\nTRACK 01 AUDIO\n'
                                            f'INDEX 01 00:00:00\nTRACK 02 AUDIO\nINDEX 01 {index}\n')
                r = run("--split", sheet, "-y", self.src, self.path("p%n.wav"))
                self.assertEqual(r.returncode, 2, r.stderr)
                self.assertTrue(r.stderr.startswith(b"line 5: "), r.stderr)
                self.assertEqual(self.listing(), ["a.cue", "in.wav"])

    # Case 5: a typo is no time, on the command line and in a list.
    def test_garbage_times_are_refused(self):
        for typo in ("l:05", "O:05", "1h:05", "0x10", "$3E8", "1:", "1:2:", "0:01.", "1.5",
                     "-5", "+5", "1:2:3:4", "٣"):
            with self.subTest(typo):
                r = run("-y", self.src, self.path("out.wav"), "0", typo)
                self.assertEqual(r.returncode, 2, r.stderr)
                self.assertTrue(r.stderr.startswith(b"Trimora: Invalid time specification.\n"),
                                r.stderr)
                self.assertIn(f"'{typo}'".encode(), r.stderr)
                times = self.write("t.txt", f"0\n{typo} two\n")
                r = run("--split", times, "-y", self.src, self.path("p%n.wav"))
                self.assertEqual(r.returncode, 2, r.stderr)
                self.assertTrue(
                    r.stderr.startswith(f"line 2: '{typo}': Invalid time specification".encode()),
                    r.stderr)
                self.assertEqual(self.listing(), ["in.wav", "t.txt"])

    # Case 8: lists and cue sheets as people save them.
    def test_text_files_in_every_form_read_alike(self):
        sources = {
            "txt": ("0 Eins\r\n0:01 Zwei Größe\r\n16000s \"Drei\"\r\n",
                    [("0:00:00.000", "p1 Eins.wav"), ("0:00:01.000", "p2 Zwei Größe.wav"),
                     ("0:00:02.000", "p3 Drei.wav")]),
            "cue": ('FILE "in.wav" WAVE\r\nTRACK 01 AUDIO\r\nINDEX 01 00:00:00\r\n'
                    'TRACK 02 AUDIO\r\nTITLE "Zwei Größe"\r\nINDEX 01 00:01:00\r\n',
                    [("0:00:00.000", "p1 .wav"), ("0:00:01.000", "p2 Zwei Größe.wav")]),
        }
        forms = {
            "UTF-8, LF": lambda t: t.replace("\r\n", "\n").encode(),
            "UTF-8, CR": lambda t: t.replace("\r\n", "\r").encode(),
            "UTF-8 with BOM, CRLF": lambda t: b"\xef\xbb\xbf" + t.encode(),
            "UTF-16LE, CRLF": lambda t: b"\xff\xfe" + t.encode("utf-16-le"),
            "UTF-16BE, CR": lambda t: b"\xfe\xff" + t.replace("\r\n", "\r").encode("utf-16-be"),
        }
        for kind, (text, expected) in sources.items():
            for name, encode in forms.items():
                with self.subTest(kind=kind, form=name):
                    self.assertEqual(self.dry_run(self.write("s." + kind, encode(text))), expected)

    def test_text_in_other_forms_is_refused_by_line(self):
        cases = {
            "utf-16 without a byte order mark": "0\n1000\n".encode("utf-16-le"),
            "a NUL byte on line 2": b"0\n1000\0 x\n",
            "Latin-1 on line 3": b"0\n1000\n2000 Caf\xe9\n",
            "half a UTF-16 pair": b"\xff\xfe" + "0\n1000 ".encode("utf-16-le") + b"\x00\xd8\n\x00",
            "odd UTF-16": b"\xff\xfe" + "0\n1".encode("utf-16-le") + b"1",
        }
        for name, data in cases.items():
            with self.subTest(name):
                times = self.write("t.txt", data)
                r = run("--split", times, "-y", self.src, self.path("p%n.wav"))
                self.assertEqual(r.returncode, 2, r.stderr)
                self.assertNotIn(b"\0", r.stderr)
                self.assertRegex(r.stderr.decode(), r"^line [0-9]+: ")
                self.assertEqual(self.listing(), ["in.wav", "t.txt"])

    # Case 9: iXML pairs in any order, time references at the edge of 64 bits.
    def test_time_references_under_keep_metadata(self):
        ixml = (b"<BWFXML><SPEED>"
                b"<TIMESTAMP_SAMPLES_SINCE_MIDNIGHT_HI>0</TIMESTAMP_SAMPLES_SINCE_MIDNIGHT_HI>"
                b"<TIMESTAMP_SAMPLES_SINCE_MIDNIGHT_HI>9</TIMESTAMP_SAMPLES_SINCE_MIDNIGHT_HI>"
                b"<TIMESTAMP_SAMPLES_SINCE_MIDNIGHT_LO>4294967295</TIMESTAMP_SAMPLES_SINCE_MIDNIGHT_LO>"
                b"<TIMESTAMP_SAMPLES_SINCE_MIDNIGHT_LO>4294967295</TIMESTAMP_SAMPLES_SINCE_MIDNIGHT_LO>"
                b"</SPEED></BWFXML>")
        src = self.path("take.wav")
        write_wave(src, before=bext(time_reference=(1 << 64) - 1) + chunk(b"iXML", ixml))
        out = self.path("out.wav")
        r = run("-m", "-y", src, out, "1000", "2000")
        self.assertEqual(r.returncode, 0, r.stderr)
        self.assertIn(b"bext: time reference left as it was", r.stderr)
        got = {cid: body for cid, _, _, body in walk_chunks(out)}
        self.assertEqual(struct.unpack_from("<Q", got["bext"], 338)[0], (1 << 64) - 1)
        xml = got["iXML"].decode()
        # Each pair moved on by 8000 frames, the low words carrying into the high ones.
        self.assertEqual(xml, ixml.decode().replace("_HI>0<", "_HI>1<").replace(
            "_HI>9<", "_HI>10<").replace("_LO>4294967295<", "_LO>7999<"))

    # Case 10: the prefix on every message; empty names are a command line that cannot run.
    def test_prefix_and_empty_names(self):
        text = self.write("text.wav", "no wave")
        times = self.write("t.txt", "0\n1000\n")
        r = run("--split", times, text, self.path("p%n.wav"))
        self.assertEqual(r.returncode, 5, r.stderr)
        self.assertTrue(r.stderr.startswith(b"Trimora: Invalid Wave-File.\n"), r.stderr)
        for args in (("--split", "", self.src, self.path("p%n.wav")),
                     ("--split", times, "", self.path("p%n.wav")),
                     ("--split", times, self.src, "")):
            with self.subTest(args):
                r = run(*args)
                self.assertEqual(r.returncode, 10, r.stderr)
                self.assertTrue(r.stderr.startswith(b"Trimora: Invalid syntax.\n"), r.stderr)


if __name__ == "__main__":
    if len(sys.argv) < 2:
        sys.exit(__doc__)
    CUT = os.path.abspath(sys.argv.pop(1))
    unittest.main()
