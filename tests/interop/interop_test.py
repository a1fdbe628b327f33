#!/usr/bin/env python3
"""trimora-cut against wave files written by other tools, and against sox's own cut.

Usage: interop_test.py PATH/TO/trimora-cut [unittest arguments]

Inputs come from sox, ffmpeg and Python's wave module, each writing its header its own
way (LIST chunks after fmt, pad bytes, extensible headers). Every cut must hold exactly
the bytes `sox ... trim <start>s =<end>s` extracts, behind a canonical 44-byte header.
"""
import array
import os
import random
import struct
import subprocess
import sys
import tempfile
import unittest
import wave

CUT = ""
# Dots as decimal separators whatever the machine's locale is.
ENV = dict(os.environ, LC_ALL="C")

# The time texts in the tables that are not plain milliseconds, and what they mean.
TIME_TEXT_MS = {"1:30": 90000, "1:35": 95000, "0:02.5": 2500, "0:00:01.250": 1250}


def run(*args):
    return subprocess.run(args, capture_output=True, env=ENV, check=False)


def must(*args):
    result = run(*args)
    if result.returncode != 0:
        raise RuntimeError(f"{args[0]} failed: {result.stderr.decode(errors='replace')}")


def ms_of(text):
    return TIME_TEXT_MS[text] if text in TIME_TEXT_MS else int(text)


def frame_at(ms, rate):
    # Half a frame rounds up; integer arithmetic keeps it exact.
    return (ms * rate + 500) // 1000


def chunk_ids(path):
    with open(path, "rb") as f:
        raw = f.read()
    ids, pos = [], 12
    while pos + 8 <= len(raw):
        cid, length = struct.unpack_from("<4sI", raw, pos)
        ids.append((cid.decode("latin-1"), length))
        pos += 8 + length + (length & 1)
    return ids


def canonical_header(frames, rate, bits, align, channels):
    data = frames * align
    return struct.pack("<4sI4s4sIHHIIHH4sI", b"RIFF", data + 36, b"WAVE", b"fmt ", 16, 1,
                       channels, rate, rate * align, align, bits, b"data", data)


# ---- the inputs ---------------------------------------------------------------------

def sox_synth(path, rate, channels, bits, length, *effect, encoding="signed-integer"):
    # The rate before -n makes a length given in samples count output frames.
    must("sox", "-r", str(rate), "-n", "-r", str(rate), "-c", str(channels), "-b", str(bits),
         "-e", encoding, path, "synth", length, *effect)


def ffmpeg_noise(path, codec, *extra, channels=2):
    must("ffmpeg", "-v", "error", "-y", "-f", "lavfi", "-i",
         "anoisesrc=d=3:c=white:a=1:r=44100", "-ac", str(channels), "-c:a", codec, *extra,
         path)


def python_wave(path, rate, channels, width, frames, data=None):
    if data is None:
        rng = random.Random(path)
        data = rng.randbytes(frames * channels * width)
    with wave.open(path, "wb") as w:
        w.setnchannels(channels)
        w.setsampwidth(width)
        w.setframerate(rate)
        w.writeframes(data)


def python_wave_s24_mono(path):
    # sox writes 24 bits as an extensible header; its samples behind a plain PCM header
    # make the 24-bit mono file the cutter takes.
    raw = path + ".raw"
    must("sox", "-r", "48000", "-n", "-t", "raw", "-e", "signed-integer", "-b", "24", "-c",
         "1", raw, "synth", "2", "pinknoise")
    with open(raw, "rb") as f:
        python_wave(path, 48000, 1, 3, 0, f.read())


ACCEPTED = {
    "sox_s16_stereo": lambda p: sox_synth(p, 44100, 2, 16, "3", "whitenoise"),
    "sox_s16_mono": lambda p: sox_synth(p, 22050, 1, 16, "3", "sine", "1000"),
    # 760001 one-byte frames: an odd data chunk followed by its pad byte.
    "sox_u8_mono": lambda p: sox_synth(p, 8000, 1, 8, "760001s", "sine", "440",
                                       encoding="unsigned-integer"),
    "py_s24_mono": python_wave_s24_mono,
    # Without -bitexact ffmpeg adds its name to the LIST chunk it puts between fmt and data.
    "ffmpeg_list": lambda p: ffmpeg_noise(p, "pcm_s16le", "-metadata",
                                          "comment=metadata with data inside"),
    "ffmpeg_bitexact": lambda p: ffmpeg_noise(p, "pcm_s16le", "-bitexact"),
    "py_s16_stereo": lambda p: python_wave(p, 11025, 2, 2, 5 * 11025),
}

REJECTED = {
    # Compressed formats: the cutter would have to decode them.
    "ffmpeg_adpcm": lambda p: ffmpeg_noise(p, "adpcm_ms"),
    "ffmpeg_mulaw": lambda p: ffmpeg_noise(p, "pcm_mulaw"),
    "sox_alaw": lambda p: sox_synth(p, 8000, 1, 8, "0.2", "sine", "440", encoding="a-law"),
}

# (input, START, END): whole files, ranges whose ends fall on half frames (1005 ms at
# 44100 Hz is frame 44320.5, 1010 ms at 22050 Hz is 22270.5), ends past the file, and
# the M:SS and H:MM:SS.fff forms.
CUTS = [
    ("sox_s16_stereo", "0", "3000"),
    ("sox_s16_stereo", "1005", "2005"),
    ("sox_s16_stereo", "2500", "10000"),
    ("sox_s16_mono", "0", "99999"),
    ("sox_s16_mono", "1010", "0:02.5"),
    ("sox_u8_mono", "0", "100000"),
    ("sox_u8_mono", "1:30", "1:35"),
    ("sox_u8_mono", "0:00:01.250", "2000"),
    ("py_s24_mono", "0", "2000"),
    ("py_s24_mono", "333", "1777"),
    ("py_s24_mono", "1500", "5000"),
    ("ffmpeg_list", "0", "3000"),
    ("ffmpeg_list", "1005", "1995"),
    ("ffmpeg_list", "2000", "9000"),
    ("ffmpeg_bitexact", "0", "3000"),
    ("ffmpeg_bitexact", "7", "2993"),
    ("py_s16_stereo", "0", "5000"),
    ("py_s16_stereo", "7", "11"),
]

# (options, coefficient, offset as the cutter uses it). The offset is truncated toward
# zero; 2.0 on full-scale noise clamps, as does -1 on any -32768; 100000.25 takes results
# far outside 32 bits, which clamp too.
LEVELS = [
    (["-c", "0.5"], 0.5, 0),
    (["-c", "2.0", "-o", "0"], 2.0, 0),
    (["-o", "-10.7"], 1.0, -10),
    (["-c", "0.8", "-o", "3"], 0.8, 3),
    (["-c", "-1"], -1.0, 0),
    (["-c", "100000.25", "-o", "7"], 100000.25, 7),
]
LEVEL_INPUTS = ["sox_s16_stereo", "sox_s16_mono", "ffmpeg_list"]


class Interop(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.tmp = tempfile.TemporaryDirectory(prefix="trimora-interop-")
        cls.dir = cls.tmp.name
        cls.inputs = {}
        for name, make in {**ACCEPTED, **REJECTED}.items():
            path = os.path.join(cls.dir, name + ".wav")
            make(path)
            cls.inputs[name] = path

    @classmethod
    def tearDownClass(cls):
        cls.tmp.cleanup()

    def cut(self, name, start, end, *options):
        out = os.path.join(self.dir, "out.wav")
        result = run(CUT, "-q", "-y", *options, self.inputs[name], out, start, end)
        self.assertEqual(result.returncode, 0, result.stderr.decode(errors="replace"))
        with open(out, "rb") as f:
            return f.read(), out

    def params(self, name):
        with wave.open(self.inputs[name], "rb") as w:
            return w.getnchannels(), w.getsampwidth(), w.getframerate(), w.getnframes()

    def frame_range(self, name, start, end):
        _, _, rate, frames = self.params(name)
        first = frame_at(ms_of(start), rate)
        return first, min(frame_at(ms_of(end), rate), frames)

    def test_inputs_are_laid_out_as_intended(self):
        # Without these the cases below would no longer test what they are meant to.
        self.assertEqual([c for c, _ in chunk_ids(self.inputs["ffmpeg_list"])],
                         ["fmt ", "LIST", "data"])
        self.assertEqual([c for c, _ in chunk_ids(self.inputs["ffmpeg_bitexact"])],
                         ["fmt ", "data"])
        u8 = chunk_ids(self.inputs["sox_u8_mono"])
        self.assertEqual(u8[-1], ("data", 760001))
        self.assertEqual(os.path.getsize(self.inputs["sox_u8_mono"]) % 2, 0)  # pad byte there

    def test_cut_holds_what_sox_extracts(self):
        for name, start, end in CUTS:
            with self.subTest(input=name, start=start, end=end):
                channels, width, rate, _ = self.params(name)
                first, last = self.frame_range(name, start, end)
                raw = os.path.join(self.dir, "sox.raw")
                must("sox", "-D", self.inputs[name], "-t", "raw", raw, "trim", f"{first}s",
                     f"={last}s")
                with open(raw, "rb") as f:
                    expected = f.read()
                self.assertEqual(len(expected), (last - first) * channels * width)

                got, out = self.cut(name, start, end)
                self.assertEqual(got[:44], canonical_header(last - first, rate, width * 8,
                                                            channels * width, channels))
                self.assertTrue(got[44:] == expected, "data differs from sox's cut")
                with wave.open(out, "rb") as w:
                    self.assertEqual((w.getnchannels(), w.getsampwidth(), w.getframerate(),
                                      w.getnframes()), (channels, width, rate, last - first))

    def test_level_change_matches_doubles(self):
        for name in LEVEL_INPUTS:
            with wave.open(self.inputs[name], "rb") as w:
                rate = w.getframerate()
                first, last = frame_at(500, rate), frame_at(2500, rate)
                w.setpos(first)
                samples = array.array("h", w.readframes(last - first))
            for options, coefficient, offset in LEVELS:
                with self.subTest(input=name, options=options):
                    expected = array.array("h", (max(-32768, min(32767, int(s * coefficient + offset)))
                                                 for s in samples)).tobytes()
                    got, _ = self.cut(name, "500", "2500", *options)
                    self.assertTrue(got[44:] == expected, "changed samples differ")

    def test_doubling_loud_noise_does_clamp(self):
        # The clamp case above only proves something if some samples do overflow.
        with wave.open(self.inputs["sox_s16_stereo"], "rb") as w:
            samples = array.array("h", w.readframes(w.getnframes()))
        self.assertTrue(any(abs(2 * s) > 32767 for s in samples))

    def test_unsupported_formats_exit_6_and_write_nothing(self):
        for name in REJECTED:
            with self.subTest(input=name):
                folder = tempfile.mkdtemp(dir=self.dir)
                result = run(CUT, "-q", self.inputs[name], os.path.join(folder, "out.wav"),
                             "0", "100")
                self.assertEqual(result.returncode, 6, result.stderr.decode(errors="replace"))
                self.assertEqual(os.listdir(folder), [])


if __name__ == "__main__":
    if len(sys.argv) < 2:
        sys.exit(__doc__)
    CUT = os.path.abspath(sys.argv.pop(1))
    unittest.main()
