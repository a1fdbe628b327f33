#!/usr/bin/env python3
"""trimora-cut --measure and -L: the test signals of EBU Tech 3341 and 3342 that can be
made from their descriptions, each within the documents' tolerance; agreement with
ffmpeg's ebur128 filter on speech, noise and music-like signals in several formats; -L's
outputs as ffmpeg measures them; bext's loudness fields with -m.

Usage: loudness_test.py PATH/TO/trimora-cut [unittest arguments]
"""
import json
import math
import os
import re
import struct
import sys
import tempfile
import unittest
import wave

from wave_tools import must, run as run_tool, walk_chunks

CUT = ""


def run(*args):
    return run_tool(CUT, *args)


def measure(path, *range_):
    result = run("--measure", "--json", "-q", path, *range_)
    if result.returncode != 0:
        raise RuntimeError(result.stderr.decode(errors="replace"))
    values = json.loads(result.stdout)
    return {k: (-math.inf if v is None else v) for k, v in values.items()}


def ffmpeg_measure(path):
    """ffmpeg's summary: integrated, range and true peak, to a tenth."""
    err = must("ffmpeg", "-nostats", "-hide_banner", "-i", path, "-af",
               "ebur128=peak=true", "-f", "null", "-").stderr.decode()
    summary = err[err.rindex("Summary:"):]

    def value(label):
        return float(re.search(label + r":\s+(-?[\d.]+|-inf)", summary).group(1))
    return {"integrated": value("I"), "range": value("LRA"), "true_peak": value("Peak")}


def sine(path, seconds, level_db, channels=2, rate=48000, freq=1000):
    must("sox", "-n", "-r", str(rate), "-c", str(channels), "-b", "24", path, "synth",
         str(seconds), "sine", str(freq), "vol", f"{level_db}dB")


def sequence(path, parts, channels=2):
    """Stereo 1 kHz sines, (seconds, dBFS) after one another."""
    names = []
    for i, (seconds, level) in enumerate(parts):
        names.append(f"{path}.{i}.wav")
        sine(names[-1], seconds, level, channels)
    must("sox", *names, path)
    for name in names:
        os.remove(name)


def write_wave(path, frames, channels, rate, bits=24):
    """frames: a list of tuples of samples in [-1, 1]."""
    scale = 2 ** (bits - 1)
    data = bytearray()
    for frame in frames:
        for x in frame:
            value = max(-scale, min(scale - 1, round(x * scale)))
            data += value.to_bytes(bits // 8, "little", signed=True)
    with wave.open(path, "wb") as out:
        out.setnchannels(channels)
        out.setsampwidth(bits // 8)
        out.setframerate(rate)
        out.writeframes(bytes(data))


class Tech3341(unittest.TestCase):
    """The integrated, momentary and short-term loudness within 0.1 LU, the true peak
    within +0.2/-0.4 dB."""

    def setUp(self):
        self.dir = tempfile.TemporaryDirectory()
        self.path = os.path.join(self.dir.name, "signal.wav")

    def tearDown(self):
        self.dir.cleanup()

    def test_steady_and_gated_sines(self):
        cases = [
            ("1: -23 dBFS", [(20, -23)], -23.0),
            ("2: -33 dBFS", [(20, -33)], -33.0),
            ("3: gated -36/-23/-36", [(10, -36), (60, -23), (10, -36)], -23.0),
            ("4: gated -72/-36/-23/-36/-72",
             [(10, -72), (10, -36), (60, -23), (10, -36), (10, -72)], -23.0),
            ("5: -26/-20/-26", [(20, -26), (20.1, -20), (20, -26)], -23.0),
        ]
        for name, parts, integrated in cases:
            with self.subTest(name):
                sequence(self.path, parts)
                got = measure(self.path)
                self.assertAlmostEqual(got["integrated"], integrated, delta=0.1)
                if len(parts) == 1:
                    self.assertAlmostEqual(got["momentary_max"], integrated, delta=0.1)
                    self.assertAlmostEqual(got["short_term_max"], integrated, delta=0.1)

    def test_five_channel_sine(self):
        # L, R at -28, C at -24, Ls, Rs at -30 dBFS (and a silent LFE): -23 LUFS.
        names = []
        for i, level in enumerate([-28, -28, -24, None, -30, -30]):
            names.append(os.path.join(self.dir.name, f"c{i}.wav"))
            sine(names[-1], 20, level if level is not None else -200, channels=1)
        must("sox", "-M", *names, self.path)
        self.assertAlmostEqual(measure(self.path)["integrated"], -23.0, delta=0.1)

    def test_short_term_of_alternating_levels(self):
        # 1.34 s at -20 and 1.66 s at -30 dBFS, twenty times: every 3 s window -23 LUFS.
        sequence(self.path, [(1.34, -20), (1.66, -30)] * 20)
        self.assertAlmostEqual(measure(self.path)["short_term_max"], -23.0, delta=0.1)

    def test_true_peak_of_quarter_rate_sines(self):
        # A sine at a quarter of 48 kHz peaking at -6 dBFS, its samples at several phases
        # (at 45 degrees the largest sample is 3 dB below the peak).
        for degrees in (0, 45, 60, 67.5, 88.2):
            with self.subTest(degrees=degrees):
                phase = math.radians(degrees)
                amplitude = 10 ** (-6 / 20)
                frames = [(amplitude * math.sin(math.pi / 2 * n + phase),) * 2
                          for n in range(48000)]
                write_wave(self.path, frames, 2, 48000)
                got = measure(self.path)
                self.assertGreaterEqual(got["true_peak"], -6.4)
                self.assertLessEqual(got["true_peak"], -5.8)


class Tech3342(unittest.TestCase):
    """The loudness range within 1 LU."""

    def test_loudness_range_pairs(self):
        cases = [
            ([(20, -20), (20, -30)], 10),
            ([(20, -20), (20, -15)], 5),
            ([(20, -40), (20, -20)], 20),
            ([(20, -50), (20, -35), (20, -20), (20, -35), (20, -50)], 15),
        ]
        with tempfile.TemporaryDirectory() as folder:
            path = os.path.join(folder, "signal.wav")
            for parts, expected in cases:
                with self.subTest(parts=parts):
                    sequence(path, parts)
                    self.assertAlmostEqual(measure(path)["range"], expected, delta=1.0)


class AgainstFfmpeg(unittest.TestCase):
    """Integrated loudness within 0.1 LU of ffmpeg's, true peak within 0.3 dB (ffmpeg
    prints tenths: half of one more); and -L -16's outputs at -16.0 +- 0.1 as ffmpeg
    measures them, or at the ceiling. The loudness range is libebur128's, whose
    short-term blocks come every second where ffmpeg's come ten times a second: on
    signals this short they differ by up to about a unit, so it is held to Tech 3342's
    signals above instead."""

    @classmethod
    def setUpClass(cls):
        cls.dir = tempfile.TemporaryDirectory()
        d = cls.dir.name
        speech = os.path.join(d, "speech.wav")
        must("espeak-ng", "-w", speech, "-s", "150",
             "The quick brown fox jumps over the lazy dog. Loudness is measured in "
             "units relative to full scale, gated so that pauses do not count. "
             "A podcast aims at minus sixteen, a broadcaster at minus twenty three.")
        music = ["synth", "24", "sine", "220-880", "sine", "330-660", "tremolo", "1.7", "70",
                 "vol", "-6dB"]
        cls.files = {
            "speech mono 16-bit": speech,
            "speech stereo 24-bit": cls.convert(speech, "speech24.wav", "-b", "24", "-c", "2"),
            "speech stereo float": cls.convert(speech, "speechf.wav", "-e", "floating-point",
                                               "-b", "32", "-c", "2"),
        }
        # (name, file, sox's output options, its synth); -R seeds the noise.
        for name, file, options, synth in [
            ("noise stereo 16-bit", "noise16.wav", ["-r", "44100", "-c", "2", "-b", "16"],
             ["synth", "20", "pinknoise", "tremolo", "0.3", "80", "vol", "-10dB"]),
            ("noise mono float", "noisef.wav",
             ["-r", "44100", "-c", "1", "-e", "floating-point", "-b", "32"],
             ["synth", "20", "brownnoise", "tremolo", "0.5", "60", "vol", "-8dB"]),
            ("music stereo 24-bit", "music24.wav", ["-r", "48000", "-c", "2", "-b", "24"], music),
            ("music 5.1 24-bit", "surround.wav", ["-r", "48000", "-c", "6", "-b", "24"],
             ["synth", "20", "sine", "220-880", "sine", "330", "pinknoise", "sine", "50",
              "brownnoise", "sine", "440-660", "tremolo", "1.1", "60", "vol", "-8dB"]),
        ]:
            cls.files[name] = os.path.join(d, file)
            must("sox", "-R", "-n", *options, cls.files[name], *synth)

    @classmethod
    def convert(cls, source, name, *args):
        path = os.path.join(cls.dir.name, name)
        must("sox", source, *args, path)
        return path

    @classmethod
    def tearDownClass(cls):
        cls.dir.cleanup()

    def test_measurement_agrees(self):
        for name, path in self.files.items():
            with self.subTest(name):
                ours = measure(path)
                theirs = ffmpeg_measure(path)
                self.assertAlmostEqual(ours["integrated"], theirs["integrated"], delta=0.15)
                self.assertAlmostEqual(ours["true_peak"], theirs["true_peak"], delta=0.35)

    def test_loudness_target(self):
        for name, path in self.files.items():
            with self.subTest(name):
                out = os.path.join(self.dir.name, "out.wav")
                result = run("-q", "-y", "-L", "-16", path, out, "0", "9:59:59")
                self.assertEqual(result.returncode, 0, result.stderr)
                said = result.stderr.decode()
                self.assertRegex(said, r"Done\nloudness=-?[\d.]+ LUFS, true peak -?[\d.]+ dBTP")
                theirs = ffmpeg_measure(out)
                if "limited by the peak" in said:
                    self.assertAlmostEqual(theirs["true_peak"], -1.0, delta=0.35)
                    self.assertLess(theirs["integrated"], -16.0)
                else:
                    self.assertAlmostEqual(theirs["integrated"], -16.0, delta=0.15)
                    self.assertIn("loudness=-16.0 LUFS", said)


def bext_body(version, time_reference=0):
    body = bytearray(602)
    body[0:5] = b"Take1"
    body[338:346] = struct.pack("<Q", time_reference)
    body[346:348] = struct.pack("<H", version)
    return bytes(body)


class BextLoudness(unittest.TestCase):
    def test_kept_bext_holds_the_outputs_loudness(self):
        with tempfile.TemporaryDirectory() as folder:
            source = os.path.join(folder, "noise.wav")
            must("sox", "-R", "-n", "-r", "48000", "-c", "2", "-b", "16", source, "synth", "12",
                 "pinknoise", "vol", "-20dB")
            chunks = {cid: body for cid, _, _, body in walk_chunks(source)}
            for version in (1, 2):
                with self.subTest(version=version):
                    take = os.path.join(folder, f"take{version}.wav")
                    body = (b"WAVE" + b"fmt " + struct.pack("<I", 16) + chunks["fmt "][:16]
                            + b"bext" + struct.pack("<I", 602) + bext_body(version)
                            + b"data" + struct.pack("<I", len(chunks["data"])) + chunks["data"])
                    with open(take, "wb") as f:
                        f.write(b"RIFF" + struct.pack("<I", len(body)) + body)
                    out = os.path.join(folder, "out.wav")
                    result = run("-q", "-y", "-m", "-L", "-18", take, out, "1000", "11000")
                    self.assertEqual(result.returncode, 0, result.stderr)
                    bext = {cid: b for cid, _, _, b in walk_chunks(out)}["bext"]
                    self.assertEqual(struct.unpack_from("<H", bext, 346)[0], 2)
                    fields = [v / 100 for v in struct.unpack_from("<5h", bext, 412)]
                    got = measure(out)
                    for field, key in zip(fields, ("integrated", "range", "true_peak",
                                                   "momentary_max", "short_term_max")):
                        # The output measured anew: its own blocks, its samples truncated.
                        self.assertAlmostEqual(field, got[key], delta=0.1 if key != "range"
                                               else 0.5, msg=key)
                    info = run("--info", out).stdout.decode()
                    self.assertRegex(info, r"Loudness:\s+-18\.\d\d LUFS, range [\d.]+ LU, true "
                                           r"peak -?[\d.]+ dBTP")
                    info_json = json.loads(run("--info", "--json", out).stdout)
                    self.assertAlmostEqual(info_json["bext"]["loudness"], fields[0])


class Split(unittest.TestCase):
    def test_each_piece_or_the_album_to_the_target(self):
        with tempfile.TemporaryDirectory() as folder:
            source = os.path.join(folder, "two.wav")
            loud, quiet = (os.path.join(folder, n) for n in ("loud.wav", "quiet.wav"))
            for path, level in ((loud, "-20dB"), (quiet, "-32dB")):
                must("sox", "-R", "-n", "-r", "48000", "-c", "2", "-b", "24", path, "synth",
                     "10", "pinknoise", "vol", level)
            must("sox", loud, quiet, source)
            times = os.path.join(folder, "times.txt")
            with open(times, "w") as f:
                f.write("0\n10000\n")
            inputs = [measure(source, "0", "10000"), measure(source, "10000", "20000")]
            for album in (False, True):
                with self.subTest(album=album):
                    pattern = os.path.join(folder, "album%n.wav" if album else "own%n.wav")
                    result = run("--split", times, "-y", "-q", "-L", "-18",
                                 *(["--album"] if album else []), source, pattern)
                    self.assertEqual(result.returncode, 0, result.stderr)
                    said = result.stderr.decode()
                    pieces = [measure(pattern.replace("%n", str(n))) for n in (1, 2)]
                    gains = [p["sample_peak"] - i["sample_peak"] for p, i in zip(pieces, inputs)]
                    if album:
                        # One gain: the pieces keep their difference.
                        self.assertAlmostEqual(gains[0], gains[1], delta=0.05)
                    else:
                        for n, piece in enumerate(pieces, 1):
                            self.assertAlmostEqual(piece["integrated"], -18.0, delta=0.1)
                            self.assertIn(f"piece {n}: loudness=-18.0 LUFS", said)
                        self.assertAlmostEqual(gains[1] - gains[0], 12.0, delta=0.3)


class Refusals(unittest.TestCase):
    def test_loudness_goes_with_no_other_level_change(self):
        for args, status in [
            (["-L", "-16", "-c", "2"], 10),
            (["-L", "-16", "-n"], 10),
            (["-L", "-16", "-o", "3"], 10),
            (["-L", "-80"], 4),
            (["-L", "-16:3"], 4),
            (["-L", "loud"], 4),
        ]:
            with self.subTest(args=args):
                result = run(*args, "in.wav", "out.wav", "0", "1000")
                self.assertEqual(result.returncode, status, result.stderr)
                result = run("--split", "times.txt", *args, "in.wav", "%n.wav")
                self.assertEqual(result.returncode, status, result.stderr)
        result = run("--split", "times.txt", "--album", "in.wav", "%n.wav")
        self.assertEqual(result.returncode, 10, result.stderr)


if __name__ == "__main__":
    CUT = os.path.abspath(sys.argv.pop(1))
    unittest.main()
