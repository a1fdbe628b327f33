#!/usr/bin/env python3
"""trimora-cut against wave files written by other tools, and against sox's own cut.

Usage: interop_test.py PATH/TO/trimora-cut [unittest arguments]

Inputs come from sox, ffmpeg, libsndfile's sndfile-convert and Python's wave module,
each writing its header its own way (LIST chunks after fmt, pad bytes, extensible
headers, fact chunks, RF64). Every cut must hold exactly the bytes `sox ... trim
<start>s =<end>s` extracts (Python's own slice of the data where sox cannot read the
file), behind a canonical 44-byte header for 8 to 32-bit PCM in one or two channels and
the input's own fmt chunk otherwise, and read back in sox, ffprobe and libsndfile as the
input's format with the right length. Set TRIMORA_INTEROP_SKIP_BIG=1 to leave out the
cut that writes more than 4 GiB.
"""
import array
import json
import math
import os
import random
import re
import struct
import sys
import tempfile
import unittest
import wave

from wave_tools import must, run, sox_synth, walk_chunks

CUT = ""
# Dots as decimal separators whatever the machine's locale is.
# The time texts in the tables that are not plain milliseconds, and what they mean.
TIME_TEXT_MS = {"1:30": 90000, "1:35": 95000, "0:02.5": 2500, "0:00:01.250": 1250}


def ms_of(text):
    return TIME_TEXT_MS[text] if text in TIME_TEXT_MS else int(text)


def frame_at(ms, rate):
    # Half a frame rounds up; integer arithmetic keeps it exact.
    return (ms * rate + 500) // 1000


def chunk_ids(path):
    return [(cid, length) for cid, _, length, _ in walk_chunks(path)]


def canonical_header(frames, rate, bits, align, channels):
    data = frames * align
    return struct.pack("<4sI4s4sIHHIIHH4sI", b"RIFF", data + 36, b"WAVE", b"fmt ", 16, 1,
                       channels, rate, rate * align, align, bits, b"data", data)


def parse_wave(path):
    """The header as this test reads it, independently of the cutter: container, fmt
    body and its words, the data's offset and size (ds64's for RF64), the fact count."""
    with open(path, "rb") as f:
        head = f.read(1 << 16)
        size = os.fstat(f.fileno()).st_size
    form, riff_size, wave_id = struct.unpack_from("<4sI4s", head, 0)
    assert wave_id == b"WAVE", path
    info = {"container": form.decode(), "riff_size": riff_size, "size": size, "fact": None}
    ds64_data, pos = None, 12
    while pos + 8 <= len(head):
        cid, length = struct.unpack_from("<4sI", head, pos)
        if cid == b"ds64":
            info["ds64"] = struct.unpack_from("<QQQ", head, pos + 8)
            ds64_data = info["ds64"][1]
        elif cid == b"fmt ":
            body = head[pos + 8:pos + 8 + length]
            info["fmt"] = body
            (info["tag"], info["channels"], info["rate"], _, info["align"],
             info["bits"]) = struct.unpack_from("<HHIIHH", body, 0)
            info["float"] = info["tag"] == 3 or (info["tag"] == 0xFFFE and body[24] == 3)
        elif cid == b"fact":
            info["fact"] = struct.unpack_from("<I", head, pos + 8)[0]
        elif cid == b"data":
            info["data_offset"] = pos + 8
            info["data_size"] = ds64_data if length == 0xFFFFFFFF and ds64_data else length
            return info
        pos += 8 + length
        # An odd chunk's pad byte, unless the writer left it out: then the next chunk's
        # printable id starts right here, and the padded place holds none.
        printable = lambda b: len(b) == 4 and all(32 <= c < 127 for c in b)
        if length & 1 and not (printable(head[pos:pos + 4]) and
                               not printable(head[pos + 1:pos + 5])):
            pos += 1
    raise AssertionError(f"{path}: no data chunk in its first 64 KiB")


def is_canonical(info):
    return (info["container"] == "RIFF" and info["tag"] == 1 and info["channels"] <= 2
            and info["align"] <= 4)


# ---- the inputs ---------------------------------------------------------------------

def ffmpeg_noise(path, codec, *extra, channels=2):
    must("ffmpeg", "-v", "error", "-y", "-f", "lavfi", "-i",
         "anoisesrc=d=3:c=white:a=1:r=44100:seed=7", "-ac", str(channels), "-c:a", codec, *extra,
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
    must("sox", "-R", "-r", "48000", "-n", "-t", "raw", "-e", "signed-integer", "-b", "24", "-c",
         "1", raw, "synth", "2", "pinknoise")
    with open(raw, "rb") as f:
        python_wave(path, 48000, 1, 3, 0, f.read())


def sndfile_convert(path, *options):
    # libsndfile's own writing of a sox file; an .rf64 name makes it RF64.
    source = path + ".source.wav"
    sox_synth(source, 48000, 2, 16, "2", "whitenoise")
    target = path[:-4] + ".rf64" if "rf64" in os.path.basename(path) else path
    must("sndfile-convert", *options, source, target)
    if target != path:
        os.replace(target, path)


def field_recorder(path):
    # What field recorders write: JUNK, bext and an odd iXML chunk without its pad byte
    # before fmt, around 24-bit stereo samples from sox.
    source = path + ".source.wav"
    sox_synth(source, 48000, 2, 24, "2", "pinknoise")
    info = parse_wave(source)
    with open(source, "rb") as f:
        f.seek(info["data_offset"])
        data = f.read(info["data_size"])
    fmt = struct.pack("<HHIIHH", 1, 2, 48000, 48000 * 6, 6, 24)
    ixml = b"<BWFXML><NOTE>take</NOTE></BWFXML>\n"
    body = (b"WAVE" + b"JUNK" + struct.pack("<I", 28) + bytes(28) + b"bext" +
            struct.pack("<I", 602) + bytes(602) + b"iXML" + struct.pack("<I", len(ixml)) +
            ixml + b"fmt " + struct.pack("<I", 16) + fmt + b"data" +
            struct.pack("<I", len(data)) + data)
    assert len(ixml) % 2 == 1
    with open(path, "wb") as f:
        f.write(b"RIFF" + struct.pack("<I", len(body)) + body)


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
    "py_u8_stereo": lambda p: python_wave(p, 8000, 2, 1, 3 * 8000 + 1),
    # sox writes every sample size above 16 bits, and more than two channels, extensible.
    "sox_s24_stereo": lambda p: sox_synth(p, 48000, 2, 24, "3", "pinknoise"),
    "sox_s32_stereo": lambda p: sox_synth(p, 44100, 2, 32, "2", "whitenoise"),
    "sox_f32_stereo": lambda p: sox_synth(p, 44100, 2, 32, "2", "sine", "300",
                                          encoding="floating-point"),
    "sox_s16_6ch": lambda p: sox_synth(p, 48000, 6, 16, "2", "whitenoise"),
    "ffmpeg_s24": lambda p: ffmpeg_noise(p, "pcm_s24le"),
    "ffmpeg_s32": lambda p: ffmpeg_noise(p, "pcm_s32le"),
    "ffmpeg_f32": lambda p: ffmpeg_noise(p, "pcm_f32le"),
    "ffmpeg_f64": lambda p: ffmpeg_noise(p, "pcm_f64le"),
    "ffmpeg_6ch": lambda p: ffmpeg_noise(p, "pcm_s16le", channels=6),
    # G.711: whole bytes a sample, cut as they are, behind their fmt and a fact chunk.
    "ffmpeg_mulaw": lambda p: ffmpeg_noise(p, "pcm_mulaw"),
    "sox_alaw": lambda p: sox_synth(p, 8000, 1, 8, "2.5", "sine", "440", encoding="a-law"),
    "ffmpeg_rf64": lambda p: ffmpeg_noise(p, "pcm_s24le", "-rf64", "always", channels=6),
    "sndfile_s24": lambda p: sndfile_convert(p, "-pcm24"),
    "sndfile_float": lambda p: sndfile_convert(p, "-float32"),
    "sndfile_double": lambda p: sndfile_convert(p, "-float64"),
    "sndfile_rf64": lambda p: sndfile_convert(p, "-pcm24"),
    "field_recorder": field_recorder,
}

REJECTED = {
    # Compressed formats: the cutter would have to decode them.
    "ffmpeg_adpcm": lambda p: ffmpeg_noise(p, "adpcm_ms"),
    "sox_ima_adpcm": lambda p: sox_synth(p, 8000, 1, 4, "0.2", "sine", "440",
                                         encoding="ima-adpcm"),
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
    ("py_u8_stereo", "0", "5000"),
    ("py_u8_stereo", "1001", "2002"),
]
# Every other format: the whole file, a range in the middle, and one past the end.
for _name in ["sox_s24_stereo", "sox_s32_stereo", "sox_f32_stereo", "sox_s16_6ch",
              "ffmpeg_s24", "ffmpeg_s32", "ffmpeg_f32", "ffmpeg_f64", "ffmpeg_6ch",
              "ffmpeg_rf64", "sndfile_s24", "sndfile_float", "sndfile_double",
              "sndfile_rf64", "field_recorder", "ffmpeg_mulaw", "sox_alaw"]:
    CUTS += [(_name, "0", "10000"), (_name, "333", "1000"), (_name, "1500", "9000")]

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

# The level change at every other width, computed here from the samples: integers keep the
# integer part of s * c + o * 2^(bits - 16), clamped; floats s * c + o / 32768.
FORMAT_LEVELS = [(["-c", "2.5", "-o", "300"], 2.5, 300), (["-c", "-0.7"], -0.7, 0)]
FORMAT_LEVEL_INPUTS = ["sox_u8_mono", "py_u8_stereo", "sox_s24_stereo", "sox_s32_stereo",
                       "sox_s16_6ch", "ffmpeg_f32", "ffmpeg_f64", "ffmpeg_rf64"]


def decode(data, info):
    """The samples of raw frames as numbers: integers signed (8-bit less 128), floats."""
    width = info["align"] // info["channels"]
    if info["float"]:
        return list(struct.unpack(f"<{len(data) // width}{'f' if width == 4 else 'd'}", data))
    if width == 1:
        return [b - 128 for b in data]
    return [int.from_bytes(data[i:i + width], "little", signed=True)
            for i in range(0, len(data), width)]


def changed_level(samples, info, coefficient, offset):
    """The samples after the level change, encoded, and how many were clamped."""
    width = info["align"] // info["channels"]
    if info["float"]:
        values = [s * coefficient + offset / 32768 for s in samples]
        return struct.pack(f"<{len(values)}{'f' if width == 4 else 'd'}", *values), 0
    low, high = -(1 << (8 * width - 1)), (1 << (8 * width - 1)) - 1
    out, clipped = bytearray(), 0
    for s in samples:
        value = math.trunc(s * coefficient + offset * 2.0 ** (8 * width - 16))
        if value < low or value > high:
            clipped += 1
            value = min(high, max(low, value))
        out += (value + 128).to_bytes(1, "little") if width == 1 else \
            value.to_bytes(width, "little", signed=True)
    return bytes(out), clipped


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
        self.last_stderr = result.stderr.decode(errors="replace")
        with open(out, "rb") as f:
            return f.read(), out

    def params(self, name):
        info = parse_wave(self.inputs[name])
        frames = min(info["data_size"], info["size"] - info["data_offset"]) // info["align"]
        return (info["channels"], info["align"] // info["channels"], info["rate"], frames)

    def frame_range(self, name, start, end):
        _, _, rate, frames = self.params(name)
        first = frame_at(ms_of(start), rate)
        return first, min(frame_at(ms_of(end), rate), frames)

    def input_frames(self, name, first, last):
        """The raw frames first to last of an input: sox's cut where sox reads the file
        exactly, the data chunk's own bytes where it cannot (RF64; float, which sox
        takes through 32-bit integers)."""
        info = parse_wave(self.inputs[name])
        if info["container"] != "RIFF" or info["float"]:
            with open(self.inputs[name], "rb") as f:
                f.seek(info["data_offset"] + first * info["align"])
                return f.read((last - first) * info["align"])
        raw = os.path.join(self.dir, "sox.raw")
        must("sox", "-D", self.reference(name), "-t", "raw", raw, "trim", f"{first}s",
             f"={last}s")
        with open(raw, "rb") as f:
            return f.read()

    def reference(self, name):
        # The file the tools read for an input they cannot read themselves: the field
        # recorder's shape (an odd chunk without its pad byte before fmt) stumps sox,
        # so the sox file its samples come from stands in for it.
        path = self.inputs[name]
        return path + ".source.wav" if name == "field_recorder" else path

    def tool_view(self, path):
        """What sox, ffprobe and libsndfile say of a file's format, and the frames each
        counts (sox does not read RF64)."""
        probe = json.loads(run("ffprobe", "-v", "error", "-select_streams", "a:0",
                               "-show_entries",
                               "stream=codec_name,channels,sample_rate,bits_per_sample,duration_ts",
                               "-of", "json", path).stdout)["streams"][0]
        info = run("sndfile-info", path).stdout.decode(errors="replace")
        sndfile = {key: re.search(rf"^{key}\s*:\s*(\S+)", info, re.M).group(1)
                   for key in ("Sample Rate", "Frames", "Channels", "Format")}
        view = {
            "ffprobe": {k: probe[k] for k in ("codec_name", "channels", "sample_rate",
                                               "bits_per_sample")},
            # libsndfile's format word: the container above, the sample encoding below.
            "sndfile": (sndfile["Sample Rate"], sndfile["Channels"],
                        int(sndfile["Format"], 16) & 0xFFFF),
            "frames": [int(probe["duration_ts"]), int(sndfile["Frames"])],
        }
        if parse_wave(path)["container"] == "RIFF":
            sox = run("soxi", path).stdout.decode(errors="replace")
            view["sox"] = [re.search(rf"^{key}\s*:\s*(.+)$", sox, re.M).group(1)
                           for key in ("Channels", "Sample Rate", "Precision",
                                       "Sample Encoding")]
            view["frames"].append(int(run("soxi", "-s", path).stdout))
        return view

    def assert_reads_back(self, name, out, frames):
        if name not in self.views:
            self.views[name] = self.tool_view(self.reference(name))
        want, got = self.views[name], self.tool_view(out)
        self.assertEqual(got["ffprobe"], want["ffprobe"])
        self.assertEqual(got["sndfile"], want["sndfile"])
        if "sox" in want and "sox" in got:
            self.assertEqual(got["sox"], want["sox"])
        self.assertEqual(got["frames"], [frames] * len(got["frames"]), "tools count other lengths")

    def test_inputs_are_laid_out_as_intended(self):
        # Without these the cases below would no longer test what they are meant to.
        self.assertEqual([c for c, _ in chunk_ids(self.inputs["ffmpeg_list"])],
                         ["fmt ", "LIST", "data"])
        self.assertEqual([c for c, _ in chunk_ids(self.inputs["ffmpeg_bitexact"])],
                         ["fmt ", "data"])
        u8 = chunk_ids(self.inputs["sox_u8_mono"])
        self.assertEqual(u8[-1], ("data", 760001))
        self.assertEqual(os.path.getsize(self.inputs["sox_u8_mono"]) % 2, 0)  # pad byte there
        shapes = {name: parse_wave(self.inputs[name]) for name in ACCEPTED}
        self.assertEqual(shapes["sox_s24_stereo"]["tag"], 0xFFFE)
        self.assertEqual(shapes["sox_s16_6ch"]["tag"], 0xFFFE)
        self.assertEqual(shapes["ffmpeg_f32"]["tag"], 0xFFFE)
        self.assertEqual(shapes["sox_f32_stereo"]["tag"], 3)
        self.assertIsNotNone(shapes["sox_f32_stereo"]["fact"])
        self.assertEqual(shapes["ffmpeg_rf64"]["container"], "RF64")
        self.assertEqual(shapes["sndfile_rf64"]["container"], "RF64")
        self.assertEqual(shapes["sndfile_double"]["bits"], 64)
        self.assertEqual([c for c, _ in chunk_ids(self.inputs["field_recorder"])][:3],
                         ["JUNK", "bext", "iXML"])

    def test_cut_holds_what_sox_extracts_and_reads_back_in_every_tool(self):
        self.views = {}
        for name, start, end in CUTS:
            with self.subTest(input=name, start=start, end=end):
                channels, width, rate, _ = self.params(name)
                first, last = self.frame_range(name, start, end)
                frames = last - first
                expected = self.input_frames(name, first, last)
                self.assertEqual(len(expected), frames * channels * width)

                got, out = self.cut(name, start, end)
                info = parse_wave(self.inputs[name])
                if is_canonical(info):
                    self.assertEqual(got[:44], canonical_header(frames, rate, info["bits"],
                                                                channels * width, channels))
                    data = got[44:]
                else:
                    written = parse_wave(out)
                    self.assertEqual(written["container"], "RIFF")
                    self.assertEqual(written["fmt"], info["fmt"], "the fmt chunk is not copied")
                    self.assertEqual(written["fact"],
                                     frames if info["float"] or info["tag"] in (6, 7) else None)
                    self.assertEqual(written["data_size"], len(expected))
                    self.assertEqual(len(got), written["data_offset"] + len(expected) +
                                     len(expected) % 2)
                    self.assertEqual(written["riff_size"], len(got) - 8)
                    data = got[written["data_offset"]:written["data_offset"] + len(expected)]
                self.assertTrue(data == expected, "data differs from sox's cut")
                self.assert_reads_back(name, out, frames)

    def test_level_change_matches_doubles(self):
        for name in LEVEL_INPUTS:
            with wave.open(self.inputs[name], "rb") as w:
                rate = w.getframerate()
                first, last = frame_at(500, rate), frame_at(2500, rate)
                w.setpos(first)
                samples = array.array("h", w.readframes(last - first))
            for options, coefficient, offset in LEVELS:
                with self.subTest(input=name, options=options):
                    values = [math.trunc(s * coefficient + offset) for s in samples]
                    clipped = sum(1 for v in values if v < -32768 or v > 32767)
                    expected = array.array("h", (max(-32768, min(32767, v))
                                                 for v in values)).tobytes()
                    got, _ = self.cut(name, "500", "2500", *options)
                    self.assertTrue(got[44:] == expected, "changed samples differ")
                    self.assertEqual(self.last_stderr, "Done\n" + (
                        f"{clipped} samples clipped\n" if clipped else ""))

    def test_level_change_at_every_width_matches_doubles(self):
        for name in FORMAT_LEVEL_INPUTS:
            info = parse_wave(self.inputs[name])
            first, last = frame_at(500, info["rate"]), frame_at(1500, info["rate"])
            samples = decode(self.input_frames(name, first, last), info)
            for options, coefficient, offset in FORMAT_LEVELS:
                with self.subTest(input=name, options=options):
                    expected, clipped = changed_level(samples, info, coefficient, offset)
                    got, out = self.cut(name, "500", "1500", *options)
                    start = parse_wave(out)["data_offset"]
                    self.assertTrue(got[start:start + len(expected)] == expected,
                                    "changed samples differ")
                    self.assertEqual(self.last_stderr, "Done\n" + (
                        f"{clipped} samples clipped\n" if clipped else ""))
                    if coefficient == 2.5 and not info["float"]:
                        self.assertGreater(clipped, 0, "full-scale noise must clamp")

    def test_wider_and_float_samples_suggest_what_their_16_bit_conversion_does(self):
        def suggestion(path):
            result = run(CUT, "--suggest", path, "0", "1500")
            self.assertEqual(result.returncode, 0, result.stderr.decode(errors="replace"))
            words = dict(line.split("=") for line in result.stdout.decode().split())
            return float(words["coefficient"]), float(words["offset"])

        for name in ["sox_s24_stereo", "sox_f32_stereo", "ffmpeg_f64", "sox_s16_6ch"]:
            with self.subTest(input=name):
                converted = os.path.join(self.dir, "converted.wav")
                must("sox", "-D", self.inputs[name], "-b", "16", "-e", "signed-integer",
                     converted)
                coefficient, offset = suggestion(self.inputs[name])
                want_coefficient, want_offset = suggestion(converted)
                self.assertAlmostEqual(coefficient, want_coefficient,
                                       delta=want_coefficient * 1e-3)
                self.assertAlmostEqual(offset, want_offset, delta=1.5)

    def test_doubling_loud_noise_does_clamp(self):
        # The clamp case above only proves something if some samples do overflow.
        with wave.open(self.inputs["sox_s16_stereo"], "rb") as w:
            samples = array.array("h", w.readframes(w.getnframes()))
        self.assertTrue(any(abs(2 * s) > 32767 for s in samples))

    def test_rf64_past_four_gib(self):
        if os.environ.get("TRIMORA_INTEROP_SKIP_BIG"):
            self.skipTest("TRIMORA_INTEROP_SKIP_BIG is set")
        # A sparse RF64 input of 4.5 GiB of 16-bit stereo frames, silent but for noise in
        # its last two seconds.
        rate, align, data_size = 48000, 4, 9 << 29
        frames = data_size // align
        fmt = struct.pack("<HHIIHH", 1, 2, rate, rate * align, align, 16)
        head_size = 12 + 36 + 24 + 8
        header = (b"RF64" + struct.pack("<I", 0xFFFFFFFF) + b"WAVE" + b"ds64" +
                  struct.pack("<IQQQI", 28, head_size + data_size - 8, data_size, frames, 0) +
                  b"fmt " + struct.pack("<I", 16) + fmt + b"data" +
                  struct.pack("<I", 0xFFFFFFFF))
        self.assertEqual(len(header), head_size)
        noise = random.Random(5).randbytes(2 * rate * align)
        path = os.path.join(self.dir, "big.wav")
        with open(path, "wb") as f:
            f.write(header)
            f.truncate(head_size + data_size)
            f.seek(head_size + data_size - len(noise))
            f.write(noise)
        self.inputs["big"] = path
        length_ms = frames * 1000 // rate

        # A range near the end: 1.5 s of noise, behind the input's fmt in a RIFF file.
        got, out = self.cut("big", str(length_ms - 1500), str(length_ms))
        first = frame_at(length_ms - 1500, rate)
        expected = noise[len(noise) - (frames - first) * align:]
        written = parse_wave(out)
        self.assertEqual((written["container"], written["fmt"]), ("RIFF", fmt))
        self.assertTrue(got[written["data_offset"]:] == expected, "the end of the file differs")

        # The whole input: an output past 4 GiB must be RF64, with every size in ds64.
        big_out = os.path.join(self.dir, "big-out.wav")
        try:
            result = run(CUT, "-q", "-y", path, big_out, "0", str(length_ms + 1000))
            self.assertEqual(result.returncode, 0, result.stderr.decode(errors="replace"))
            written = parse_wave(big_out)
            size = os.path.getsize(big_out)
            self.assertEqual((written["container"], written["riff_size"]), ("RF64", 0xFFFFFFFF))
            self.assertEqual(written["ds64"], (size - 8, data_size, frames))
            self.assertEqual(written["data_offset"] + data_size, size)
            with open(big_out, "rb") as f:
                f.seek(size - len(noise))
                self.assertTrue(f.read() == noise, "the last frames differ")
            probe = json.loads(run("ffprobe", "-v", "error", "-select_streams", "a:0",
                                   "-show_entries", "stream=codec_name,channels,duration_ts",
                                   "-of", "json", big_out).stdout)["streams"][0]
            self.assertEqual((probe["codec_name"], probe["channels"], int(probe["duration_ts"])),
                             ("pcm_s16le", 2, frames))
            info = run("sndfile-info", big_out).stdout.decode(errors="replace")
            self.assertEqual(int(re.search(r"^Frames\s*:\s*(\d+)", info, re.M).group(1)), frames)
        finally:
            if os.path.exists(big_out):
                os.remove(big_out)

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
