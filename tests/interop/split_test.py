#!/usr/bin/env python3
"""trimora-cut --split on files other tools write: the pieces joined are the source, the
silences and markers are found where they are, and every refusal leaves nothing behind.

Usage: split_test.py PATH/TO/trimora-cut [unittest arguments]
"""
import math
import os
import signal
import struct
import subprocess
import sys
import tempfile
import unittest
import wave

from wave_tools import ENV, must, run as run_tool, sox_synth, walk_chunks

CUT = ""


def run(*args, **kwargs):
    return run_tool(CUT, *args, **kwargs)


def chunks(path):
    """{id: body} of a RIFF/WAVE file (the last of each id), and the data chunk's body."""
    return {cid: body for cid, _, _, body in walk_chunks(path)}


def fmt_of(path):
    channels, rate, _, align, bits = struct.unpack_from("<HIIHH", chunks(path)["fmt "], 2)
    return channels, rate, align, bits


def pcm(path):
    return chunks(path)["data"]


def samples16(path):
    data = pcm(path)
    return struct.unpack(f"<{len(data) // 2}h", data)


# The join property on what real tools write, in the formats people record: 8 and 16
# bits, 24-bit and float (extensible headers from sox), 6 channels.
JOIN_INPUTS = {
    "sox_s16_stereo": lambda p: sox_synth(p, 44100, 2, 16, "4", "whitenoise"),
    "sox_u8_mono": lambda p: sox_synth(p, 8000, 1, 8, "32001s", "sine", "440",
                                       encoding="unsigned-integer"),
    "ffmpeg_s16_list": lambda p: must("ffmpeg", "-v", "error", "-y", "-f", "lavfi", "-i",
                                      "anoisesrc=d=4:c=white:r=44100", "-ac", "2", "-c:a",
                                      "pcm_s16le", "-metadata", "title=x", p),
    "sox_s24_stereo": lambda p: sox_synth(p, 48000, 2, 24, "4", "pinknoise"),
    "sox_f32_stereo": lambda p: sox_synth(p, 44100, 2, 32, "4", "sine", "440",
                                          encoding="floating-point"),
    "ffmpeg_s16_6ch": lambda p: must("ffmpeg", "-v", "error", "-y", "-f", "lavfi", "-i",
                                     "anoisesrc=d=4:c=pink:r=48000", "-ac", "6", "-c:a",
                                     "pcm_s16le", p),
}


class SplitTest(unittest.TestCase):
    def setUp(self):
        self.tmp = tempfile.TemporaryDirectory()
        self.dir = self.tmp.name

    def tearDown(self):
        self.tmp.cleanup()

    def path(self, name):
        return os.path.join(self.dir, name)

    def write(self, name, text):
        with open(self.path(name), "w", encoding="utf-8") as f:
            f.write(text)
        return self.path(name)

    def pieces(self, prefix="p"):
        return sorted(n for n in os.listdir(self.dir) if n.startswith(prefix))

    def test_pieces_join_to_the_source(self):
        times = self.path("times.txt")
        for name, make in JOIN_INPUTS.items():
            with self.subTest(name):
                for n in self.pieces():
                    os.remove(self.path(n))
                src = self.path(name + ".wav")
                make(src)
                _, rate, align, _ = fmt_of(src)
                frames = len(pcm(src)) // align
                # Times in three syntaxes, one boundary on a half millisecond's frame.
                with open(times, "w") as f:
                    f.write(f"{rate // 10}s\n0:01.005 \"one\"\n2000 two\n{frames - rate // 3}s\n")
                r = run("--split", times, "-q", src, self.path("p%2n.wav"))
                self.assertEqual(r.returncode, 0, r.stderr)
                self.assertEqual(self.pieces(), ["p01.wav", "p02.wav", "p03.wav", "p04.wav"])
                joined = b"".join(pcm(self.path(n)) for n in self.pieces())
                self.assertEqual(joined, pcm(src)[rate // 10 * align:])
                second = (1005 * rate + 500) // 1000 - rate // 10
                self.assertEqual(len(pcm(self.path("p01.wav"))), second * align)
                for n in self.pieces():
                    self.assertEqual(fmt_of(self.path(n)), fmt_of(src))

    def test_dry_run_prints_the_table_and_writes_nothing(self):
        src = self.path("in.wav")
        sox_synth(src, 8000, 1, 16, "10", "sine", "300")
        cue = self.write("album.cue", 'TITLE "A"\nFILE "in.wav" WAVE\n'
                         '  TRACK 01 AUDIO\n    TITLE "Up/Down"\n    INDEX 01 00:00:00\n'
                         '  TRACK 02 AUDIO\n    TITLE "Two"\n    PREGAP 00:01:00\n'
                         '    INDEX 01 00:04:30\n')
        r = run("--split", cue, "--dry-run", src, self.path("%2n %t.wav"))
        self.assertEqual(r.returncode, 0, r.stderr)
        lines = r.stdout.decode().splitlines()
        self.assertEqual(lines[0].split(), ["#", "start", "end", "length", "file"])
        self.assertEqual(lines[1].split(), ["1", "0:00:00.000", "0:00:04.400", "0:00:04.400",
                                            self.path("01"), "Up_Down.wav"])
        self.assertEqual(lines[2].split(), ["2", "0:00:04.400", "0:00:10.000", "0:00:05.600",
                                            self.path("02"), "Two.wav"])
        self.assertEqual(sorted(os.listdir(self.dir)), ["album.cue", "in.wav"])

    def test_markers_written_by_a_script(self):
        src = self.path("marked.wav")
        rate = 16000
        with wave.open(src, "wb") as w:
            w.setnchannels(2)
            w.setsampwidth(2)
            w.setframerate(rate)
            w.writeframes(os.urandom(rate * 3 * 4))
        # Cue points (one without a label) and their labels after the data, as editors
        # that add markers to an existing file put them.
        points = [(1, 0, "Start"), (2, 24000, "Middle: part"), (3, 40000, None)]
        cue = struct.pack("<I", len(points)) + b"".join(
            struct.pack("<II4sIII", i, pos, b"data", 0, 0, pos) for i, pos, _ in points)
        adtl = b"adtl"
        for i, _, label in points:
            if label:
                body = struct.pack("<I", i) + label.encode() + b"\0"
                adtl += b"labl" + struct.pack("<I", len(body)) + body + b"\0" * (len(body) & 1)
        with open(src, "ab") as f:
            f.write(b"cue " + struct.pack("<I", len(cue)) + cue)
            f.write(b"LIST" + struct.pack("<I", len(adtl)) + adtl)
        with open(src, "r+b") as f:
            f.seek(0, 2)
            size = f.tell()
            f.seek(4)
            f.write(struct.pack("<I", size - 8))
        r = run("--split", "markers", "-q", src, self.path("p%n %t.wav"))
        self.assertEqual(r.returncode, 0, r.stderr)
        # An unlabelled marker's title is empty.
        self.assertEqual(self.pieces(), ["p1 Start.wav", "p2 Middle_ part.wav", "p3 .wav"])
        self.assertEqual([len(pcm(self.path(n))) // 4 for n in self.pieces()],
                         [24000, 16000, 8000])
        self.assertEqual(b"".join(pcm(self.path(n)) for n in self.pieces()), pcm(src))

    def test_silences_between_three_tones(self):
        src = self.path("tones.wav")
        rate = 8000
        # tone 1 s, pause 2.5 s, tone 1.5 s, pause 3 s, tone 1 s (and a short dip that is
        # no pause: 0.5 s inside the second tone, below the 2 s default).
        must("sox", "-n", "-r", str(rate), "-c", "1", "-b", "16", src,
             "synth", "1", "sine", "440", ":", "synth", "2.5", "sine", "0", ":",
             "synth", "0.5", "sine", "660", ":", "synth", "0.5", "sine", "0", ":",
             "synth", "0.5", "sine", "660", ":", "synth", "3", "sine", "0", ":",
             "synth", "1", "sine", "880")
        samples = samples16(src)
        loud = [i for i, s in enumerate(samples) if abs(s) >= 32768 * 10 ** (-50 / 20)]
        # Where the tones really are: runs of sound separated by at least 2 s.
        tones, start = [], loud[0]
        for a, b in zip(loud, loud[1:]):
            if b - a > 2 * rate:
                tones.append((start, a + 1))
                start = b
        tones.append((start, loud[-1] + 1))
        self.assertEqual(len(tones), 3)
        r = run("--split", "silence", "--dry-run", src, self.path("p%n.wav"))
        self.assertEqual(r.returncode, 0, r.stderr)
        r = run("--split", "silence", "-q", src, self.path("p%n.wav"))
        self.assertEqual(r.returncode, 0, r.stderr)
        self.assertEqual(self.pieces(), ["p1.wav", "p2.wav", "p3.wav"])
        bounds = [0]
        for n in self.pieces():
            bounds.append(bounds[-1] + len(pcm(self.path(n))) // 2)
        self.assertEqual(bounds[-1], len(samples))
        for k in (1, 2):
            # In the middle of the pause between tone k and tone k + 1.
            middle = tones[k - 1][1] + (tones[k][0] - tones[k - 1][1]) // 2
            self.assertLessEqual(abs(bounds[k] - middle), 1, (bounds, tones))
        # A threshold above the tones' level finds no sound to separate: one piece.
        for n in self.pieces():
            os.remove(self.path(n))
        r = run("--split", "silence:-0.1:100", "-q", src, self.path("p%n.wav"))
        self.assertEqual((r.returncode, self.pieces()), (0, ["p1.wav"]))
        self.assertEqual(run("--split", "silence:5", src, self.path("q%n.wav")).returncode, 4)
        self.assertEqual(run("--split", "silence:-40:0", src, self.path("q%n.wav")).returncode, 4)

    def test_snap_puts_every_boundary_on_a_zero_crossing(self):
        src = self.path("sine.wav")
        rate = 44100
        sox_synth(src, rate, 2, 16, "3", "sine", "97")
        times = self.write("times.txt", "0:00.333\n1234\n0:01.7\n0:02.9\n")
        r = run("--split", times, "--snap", "10", "-q", src, self.path("p%n.wav"))
        self.assertEqual(r.returncode, 0, r.stderr)
        s = samples16(src)
        left, right = s[0::2], s[1::2]
        start = None
        bounds = []
        for n in self.pieces():
            data = pcm(self.path(n))
            position = pcm(src).find(data[:4000])
            self.assertEqual(position % 4, 0)
            bounds.append(position // 4)
            if start is not None:
                self.assertEqual(bounds[-1], start, "the pieces still join")
            start = bounds[-1] + len(data) // 4
        for b, wanted in zip(bounds, (0.333, 1.234, 1.7, 2.9)):
            self.assertLessEqual(abs(b - wanted * rate), 0.010 * rate)

            def crossing(i, ch):
                return ch[i] == 0 or (ch[i - 1] < 0) != (ch[i] < 0)
            self.assertTrue(any(crossing(i, left) and crossing(i, right)
                                for i in (b - 1, b, b + 1)), b)

    def test_metadata_travels_with_every_piece(self):
        src = self.path("take.wav")
        sox_synth(src, 48000, 2, 24, "3", "whitenoise")
        found = chunks(src)
        # A broadcast wave's bext, as a recorder writes it: 13:14:15 at 48000 Hz.
        reference = (13 * 3600 + 14 * 60 + 15) * 48000
        bext = (b"Scene 4".ljust(256, b"\0") + b"Recorder X".ljust(32, b"\0") +
                b"".ljust(32, b"\0") + b"2024-05-06" + b"13:14:15" +
                struct.pack("<QH", reference, 1) + b"\0" * 64 + b"\0" * 190)
        fmt = found["fmt "]
        body = (b"WAVE" + b"bext" + struct.pack("<I", len(bext)) + bext +
                b"fmt " + struct.pack("<I", len(fmt)) + fmt +
                b"data" + struct.pack("<I", len(found["data"])) + found["data"])
        with open(src, "wb") as f:
            f.write(b"RIFF" + struct.pack("<I", len(body)) + body)
        times = self.write("times.txt", "0\n1000\n48001s\n0:02.5\n")
        for options in (["-m"], ["-m", "--align"], ["--align"]):
            with self.subTest(options):
                r = run("--split", times, "-y", "-q", *options, src, self.path("p%n.wav"))
                self.assertEqual(r.returncode, 0, r.stderr)
                starts = [0, 48000, 48001, 120000]
                joined = b""
                for n, start in enumerate(starts, 1):
                    piece = self.path(f"p{n}.wav")
                    got = chunks(piece)
                    joined += got["data"]
                    if "-m" in options:
                        self.assertEqual(struct.unpack_from("<Q", got["bext"], 338)[0],
                                         reference + start)
                        self.assertEqual(got["bext"][:7], b"Scene 4")
                    else:
                        self.assertNotIn("bext", got)
                    with open(piece, "rb") as f:
                        data_at = f.read().find(got["data"][:64])
                    # The piece's data at the place within a 4096-byte block that its
                    # first frame has in the input (6-byte frames from an even offset:
                    # a JUNK chunk can always get it there).
                    source_at = len(body) + 8 - len(found["data"]) + start * 6
                    self.assertEqual(data_at % 4096, source_at % 4096, (n, options))
                self.assertEqual(joined, found["data"])

    def test_level_change_per_piece_as_a_cut_would(self):
        src = self.path("in.wav")
        # A loud first second and a quiet second one: -n suggests each its own change.
        must("sox", "-n", "-r", "8000", "-c", "2", "-b", "16", src, "synth", "1", "sine", "300",
             "vol", "0.6", ":", "synth", "1", "sine", "500", "vol", "0.1")
        times = self.write("times.txt", "0\n1000\n")
        for options in (["-n"], ["-c", "0.5", "-o", "7"], ["-n", "-c", "1.5"]):
            with self.subTest(options):
                r = run("--split", times, "-y", "-q", *options, src, self.path("p%n.wav"))
                self.assertEqual(r.returncode, 0, r.stderr)
                for n, (start, end) in ((1, ("0", "1000")), (2, ("1000", "2000"))):
                    cut = self.path(f"cut{n}.wav")
                    r = run("-y", "-q", *options, src, cut, start, end)
                    self.assertEqual(r.returncode, 0, r.stderr)
                    self.assertEqual(pcm(self.path(f"p{n}.wav")), pcm(cut))
                self.assertNotEqual(pcm(self.path("p1.wav")), pcm(src)[:len(pcm(self.path("p1.wav")))])

    def test_refusals_write_nothing(self):
        src = self.path("in1.wav")
        sox_synth(src, 8000, 1, 16, "5", "sine", "300")
        self.write("taken.wav", "keep me")
        eleven = '0 "1"\n' + "".join(f"{i * 100}\n" for i in range(1, 11))
        cases = [
            # (times, pattern, options, status, message starts)
            ("0\n1000\n500\n", "p%n.wav", [], 2, "line 3: the piece does not start"),
            ("0\n1000 6000\n", "p%n.wav", [], 2, "line 2: the piece ends past the end"),
            ("0\n# five\n5000\n", "p%n.wav", [], 2, "line 3: the piece starts past the end"),
            ("0\n1:0x\n", "p%n.wav", [], 2, "line 2: '1:0x': Invalid time specification"),
            ("0\n1000\n", "piece.wav", [], 4, "The pattern "),
            (eleven, "p%n%t.wav", [], 4, "Two pieces are named"),
            ("0\n1000\n", "in%n.wav", ["-y"], 4, "in1.wav is the input file"),
            ("0\n1000\n2000\n", "p%n.wav", [], 12, "p2.wav already exists: not replaced"),
        ]
        for times, pattern, options, status, starts in cases:
            with self.subTest(starts):
                if status == 12:
                    self.write("p2.wav", "keep me")
                self.write("times.txt", times)
                before = sorted(os.listdir(self.dir))
                r = run("--split", self.path("times.txt"), *options, src, self.path(pattern))
                self.assertEqual(r.returncode, status, r.stderr)
                first = r.stderr.decode().splitlines()[0]
                self.assertTrue(first.startswith(starts) or
                                first.startswith(self.path(starts)), first)
                self.assertEqual(sorted(os.listdir(self.dir)), before)
        with open(self.path("p2.wav")) as f:
            self.assertEqual(f.read(), "keep me")
        # With -y the existing piece is replaced.
        r = run("--split", self.path("times.txt"), "-y", "-q", src, self.path("p%n.wav"))
        self.assertEqual(r.returncode, 0, r.stderr)
        self.assertEqual(len(pcm(self.path("p2.wav"))), 8000 * 2)

    @unittest.skipUnless(os.getuid() == 0, "needs root to run as another user")
    def test_a_folder_the_user_may_not_write_to(self):
        # As an ordinary user: root would write into the folder regardless.
        os.chmod(self.dir, 0o755)
        src = self.path("in.wav")
        sox_synth(src, 8000, 1, 16, "3", "sine", "300")
        os.chmod(src, 0o644)
        times = self.write("times.txt", "0\n1000\n")
        os.chmod(times, 0o644)
        os.mkdir(self.path("ro"), 0o555)
        r = subprocess.run(["setpriv", "--reuid=nobody", "--regid=nogroup", "--clear-groups",
                            CUT, "--split", times, src, self.path("ro/%n.wav")],
                           capture_output=True, env=ENV, check=False)
        self.assertEqual(r.returncode, 1, r.stderr)
        self.assertIn(self.path("ro").encode(), r.stderr)
        self.assertEqual(os.listdir(self.path("ro")), [])

    def test_ctrl_c_during_the_third_of_five_pieces(self):
        src = self.path("in.wav")
        sox_synth(src, 44100, 2, 16, "50", "whitenoise")
        times = self.write("times.txt", "0\n0:10\n0:20\n0:30\n0:40\n")
        # The third piece's name is a pipe we read slowly: the split is surely inside it
        # when Ctrl+C comes.
        os.mkfifo(self.path("p3.wav"))
        proc = subprocess.Popen([CUT, "--split", times, "-y", src, self.path("p%n.wav")],
                                stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                                stderr=subprocess.PIPE, env=ENV)
        with open(self.path("p3.wav"), "rb") as pipe:
            self.assertGreater(len(pipe.read(65536)), 0)
            proc.send_signal(signal.SIGINT)
            drained = len(pipe.read())
        err = proc.stderr.read().decode()
        proc.stderr.close()
        self.assertEqual(proc.wait(), 130, err)
        self.assertLess(drained, 10 * 44100 * 4, "the third piece stopped early")
        self.assertTrue(err.endswith("Canceled\n"), err)
        self.assertEqual(len(pcm(self.path("p1.wav"))), 10 * 44100 * 4)
        self.assertEqual(len(pcm(self.path("p2.wav"))), 10 * 44100 * 4)
        self.assertEqual(sorted(os.listdir(self.dir)),
                         ["in.wav", "p1.wav", "p2.wav", "p3.wav", "times.txt"])


if __name__ == "__main__":
    if len(sys.argv) < 2:
        sys.exit(__doc__)
    CUT = os.path.abspath(sys.argv.pop(1))
    unittest.main()
