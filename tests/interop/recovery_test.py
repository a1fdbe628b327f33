#!/usr/bin/env python3
"""trimora-cut on the wave files other readers recover: recordings whose header was never
finished, 24-bit samples in 4-byte slots and G.711.

Usage: recovery_test.py PATH/TO/trimora-cut [unittest arguments]

The unfinished recordings are made here by the tools themselves: arecord, sox and ffmpeg
killed with -9 while they write, and Python's wave module writing frames without ever
updating its header. For each, --info counts the whole frames on disk, a cut holds them
byte for byte, and --repair writes a file that sox, ffprobe and libsndfile read with
those frames, its bext and iXML kept.
"""
import audioop
import io
import json
import math
import os
import re
import shutil
import signal
import struct
import subprocess
import sys
import tempfile
import time
import unittest
import wave

from wave_tools import ENV, must, run, walk_chunks

CUT = ""


def killed_while_writing(args, path, size, env=None):
    """Runs a writer until path holds at least size bytes, then kills it with -9."""
    process = subprocess.Popen(args, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL,
                               env=env or ENV)
    deadline = time.monotonic() + 60
    while not os.path.exists(path) or os.path.getsize(path) < size:
        if process.poll() is not None or time.monotonic() > deadline:
            raise RuntimeError(f"{args[0]} ended before writing {size} bytes")
        time.sleep(0.0005)
    process.send_signal(signal.SIGKILL)
    process.wait()


def data_chunk(path):
    """(offset of the data's first byte, its announced size) as the file's chunks say."""
    for cid, pos, length, _ in walk_chunks(path):
        if cid == "data":
            return pos + 8, length
    raise AssertionError(f"{path}: no data chunk")


def fmt_words(path):
    body = next(body for cid, _, _, body in walk_chunks(path) if cid == "fmt ")
    return struct.unpack_from("<HHIIHH", body, 0)


def info_json(path):
    return json.loads(must(CUT, "--info", "--json", path).stdout)


def tools_frames(path):
    """The frames sox, ffprobe and libsndfile count in a file."""
    probe = json.loads(must("ffprobe", "-v", "error", "-select_streams", "a:0", "-show_entries",
                            "stream=duration_ts", "-of", "json", path).stdout)
    sndfile = must("sndfile-info", path).stdout.decode(errors="replace")
    return [int(must("soxi", "-s", path).stdout), int(probe["streams"][0]["duration_ts"]),
            int(re.search(r"^Frames\s*:\s*(\d+)", sndfile, re.M).group(1))]


class Recovery(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.tmp = tempfile.TemporaryDirectory(prefix="trimora-recovery-")
        cls.dir = cls.tmp.name

    @classmethod
    def tearDownClass(cls):
        cls.tmp.cleanup()

    def path(self, name):
        return os.path.join(self.dir, name)

    # ---- the tools' unfinished files ----------------------------------------------

    def s24_source(self, seconds):
        """Raw S24_LE frames (stereo, 48 kHz) of two tones, for arecord to read."""
        raw = self.path("tones.raw")
        frames = bytearray()
        for i in range(48000 * seconds):
            left = int(8000000 * math.sin(i * 2 * math.pi * 440 / 48000))
            right = int(-3000000 * math.sin(i * 2 * math.pi * 660 / 48000))
            frames += struct.pack("<ii", left, right)
        with open(raw, "wb") as f:
            f.write(frames)
        # ALSA's file plugin feeds arecord from it, as a sound card would.
        home = self.path("alsa-home")
        os.makedirs(home, exist_ok=True)
        with open(os.path.join(home, ".asoundrc"), "w") as f:
            f.write('pcm.tones { type file slave.pcm "null" file "/dev/null" '
                    f'infile "{raw}" format "raw" }}\n')
        return dict(ENV, HOME=home)

    def make_unfinished(self):
        made = {}
        if shutil.which("arecord"):
            env = self.s24_source(10)
            path = self.path("arecord.wav")
            killed_while_writing(["arecord", "-q", "-D", "tones", "-f", "S24_LE", "-c", "2", "-r",
                                  "48000", "-t", "wav", path], path, 300000, env)
            made["arecord"] = path
        path = self.path("sox.wav")
        killed_while_writing(["sox", "-R", "-n", "-r", "48000", "-c", "2", "-b", "16", path,
                              "synth", "3600", "sine", "440"], path, 400000)
        made["sox"] = path
        # ffmpeg with bext and iXML-free metadata: its bext must survive the repair.
        path = self.path("ffmpeg.wav")
        killed_while_writing(["ffmpeg", "-v", "error", "-y", "-f", "lavfi", "-i",
                              "sine=f=440:r=48000:d=3600", "-c:a", "pcm_s24le", "-write_bext",
                              "1", "-metadata", "originator=Trimora test", path], path, 400000)
        made["ffmpeg"] = path
        # Python's wave: the header written before the first frame and never again (the
        # process ends without closing the file), with an iXML chunk spliced in before fmt
        # as a recorder writes it.
        path = self.path("python.wav")
        written = io.BytesIO()
        w = wave.open(written, "wb")
        w.setnchannels(1)
        w.setsampwidth(2)
        w.setframerate(22050)
        w.writeframesraw(b"")
        w.writeframesraw(os.urandom(2 * 22050 * 2 + 1))  # and half a frame
        raw = written.getvalue()
        ixml = b"<BWFXML><BEXT><BWF_TIME_REFERENCE_LOW>4800</BWF_TIME_REFERENCE_LOW>" \
               b"<BWF_TIME_REFERENCE_HIGH>0</BWF_TIME_REFERENCE_HIGH></BEXT></BWFXML>\n"
        assert len(ixml) % 2 == 0
        with open(path, "wb") as f:
            f.write(raw[:12] + b"iXML" + struct.pack("<I", len(ixml)) + ixml + raw[12:])
        made["python"] = path
        return made

    def test_unfinished_recordings_are_read_whole_cut_exactly_and_repaired(self):
        made = self.make_unfinished()
        if "arecord" not in made:
            print("arecord is not installed: its case is left out", file=sys.stderr)
        for name, path in made.items():
            with self.subTest(tool=name):
                offset, announced = data_chunk(path)
                _, channels, rate, _, align, _ = fmt_words(path)
                size = os.path.getsize(path)
                frames = (size - offset) // align
                self.assertIn(announced, (0, 0x7FFFF000, 0x80000000, 0xFFFFFFFF), "not unfinished")
                info = info_json(path)
                self.assertEqual(info["frames"], frames)
                self.assertTrue(info["sizes_lied"])
                self.assertEqual(info["unfinished"], announced == 0)
                if announced == 0:
                    self.assertEqual(info["header_sizes"],
                                     f"unfinished: the header announces 0 bytes; "
                                     f"{frames * align} bytes of whole frames follow")
                with open(path, "rb") as f:
                    f.seek(offset)
                    on_disk = f.read(frames * align)

                # A cut of everything and one of a middle range hold the frames on disk.
                out = self.path("cut.wav")
                must(CUT, "-q", "-y", path, out, "0", "999999")
                got_offset, got_size = data_chunk(out)
                with open(out, "rb") as f:
                    f.seek(got_offset)
                    self.assertTrue(f.read() [:got_size] == on_disk, "the cut differs")
                first, last = (500 * rate + 500) // 1000, min(frames, (1500 * rate + 500) // 1000)
                must(CUT, "-q", "-y", path, out, "500", "1500")
                got_offset, got_size = data_chunk(out)
                self.assertEqual(got_size, (last - first) * align)
                with open(out, "rb") as f:
                    f.seek(got_offset)
                    self.assertTrue(f.read(got_size) == on_disk[first * align:last * align])

                # The repair: every tool reads the frames on disk, metadata kept.
                repaired = self.path(f"{name}-repaired.wav")
                result = must(CUT, "-q", "-y", "--repair", path, repaired)
                self.assertIn("Mended: the data's size", result.stderr.decode())
                counted = tools_frames(repaired)
                if name == "arecord":
                    # Tag 1 with 24 bits in 4-byte slots: sox and ffmpeg take the samples
                    # as packed 3-byte ones; libsndfile detects the slots, as we do.
                    counted = counted[2:]
                self.assertEqual(counted, [frames] * len(counted))
                got_offset, got_size = data_chunk(repaired)
                with open(repaired, "rb") as f:
                    f.seek(got_offset)
                    self.assertTrue(f.read(got_size) == on_disk, "the repair's frames differ")
                self.assertEqual(fmt_words(repaired)[:5], fmt_words(path)[:5])
                kept = {cid: body for cid, _, _, body in walk_chunks(repaired)}
                for cid, _, _, body in walk_chunks(path):
                    if cid in ("bext", "iXML"):
                        self.assertEqual(kept.get(cid), body, f"{cid} not kept")
                again = must(CUT, "--repair", repaired, self.path("again.wav"))
                self.assertEqual(again.stderr.decode(), "nothing to repair\n")
                self.assertFalse(os.path.exists(self.path("again.wav")))
        self.assertIn("bext", [c for c, _, _, _ in walk_chunks(made["ffmpeg"])])

    # ---- 24 bits in 4-byte slots ------------------------------------------------------

    def test_s24_in_four_byte_slots_reads_as_libsndfile_does(self):
        if not shutil.which("arecord"):
            self.skipTest("arecord is not installed")
        env = self.s24_source(1)
        path = self.path("s24.wav")
        must_env = subprocess.run(["arecord", "-q", "-D", "tones", "-f", "S24_LE", "-c", "2",
                                   "-r", "48000", "-t", "wav", "-d", "1", path], env=env,
                                  capture_output=True, check=False)
        self.assertEqual(must_env.returncode, 0, must_env.stderr)
        self.assertEqual(fmt_words(path)[3:], (48000 * 8, 8, 24))
        self.assertIn("24-bit integer PCM in 32-bit samples", info_json(path)["format"])
        # libsndfile's own values: it takes the file as 32-bit integers.
        reference = self.path("s24-sndfile.wav")
        must("sndfile-convert", "-pcm32", path, reference)
        offset, size = data_chunk(reference)
        with open(reference, "rb") as f:
            f.seek(offset)
            values = struct.unpack(f"<{size // 4}i", f.read(size))
        out = self.path("s24-half.wav")
        must(CUT, "-q", "-y", "-c", "0.5", "-o", "3", path, out, "0", "1000")
        self.assertEqual(fmt_words(out), fmt_words(path))
        offset, size = data_chunk(out)
        with open(out, "rb") as f:
            f.seek(offset)
            got = struct.unpack(f"<{size // 4}i", f.read(size))
        # The change on the low 24 bits, written back with the sign in the top byte.
        self.assertEqual(list(got), [math.trunc(v * 0.5 + 3 * 256) for v in values])

    # ---- G.711 ------------------------------------------------------------------------

    def test_alaw_and_mulaw_level_change_is_a_decode_scale_encode(self):
        for encoding, decode, encode in (("a-law", audioop.alaw2lin, audioop.lin2alaw),
                                         ("u-law", audioop.ulaw2lin, audioop.lin2ulaw)):
            with self.subTest(encoding=encoding):
                path = self.path(f"{encoding}.wav")
                must("sox", "-R", "-n", "-r", "8000", "-c", "1", "-e", encoding, path, "synth",
                     "2", "sine", "300", "vol", "0.9")
                self.assertIn("G.711", info_json(path)["format"])
                offset, size = data_chunk(path)
                with open(path, "rb") as f:
                    f.seek(offset)
                    codes = f.read(size)
                out = self.path("g711-out.wav")
                result = must(CUT, "-y", "-c", "1.5", "-o", "-7", path, out, "0", "2000")
                linear = struct.unpack(f"<{size}h", decode(codes, 2))
                values = [math.trunc(v * 1.5 - 7) for v in linear]
                clipped = sum(1 for v in values if v < -32768 or v > 32767)
                expected = encode(struct.pack(f"<{size}h",
                                              *(max(-32768, min(32767, v)) for v in values)), 2)
                offset, got_size = data_chunk(out)
                with open(out, "rb") as f:
                    f.seek(offset)
                    self.assertTrue(f.read(got_size) == expected, "changed codes differ")
                self.assertGreater(clipped, 0)
                self.assertTrue(result.stderr.decode().endswith(f"{clipped} samples clipped\n"))
                self.assertEqual(tools_frames(out), [size] * 3)


if __name__ == "__main__":
    if len(sys.argv) < 2:
        sys.exit(__doc__)
    CUT = os.path.abspath(sys.argv.pop(1))
    unittest.main()
