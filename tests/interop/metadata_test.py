#!/usr/bin/env python3
"""trimora-cut -m, --align and --info on files that real tools write.

Usage: metadata_test.py PATH/TO/trimora-cut [unittest arguments]

bext comes from libsndfile's sndfile-metadata-set, LIST INFO from ffmpeg, iXML and cue
points with their labels from this script. Every output must read back in ffprobe, sox
and libsndfile without a warning, hold exactly the input's PCM of the range, and carry
the metadata as the cut moved it.
"""
import json
import os
import struct
import sys
import tempfile
import unittest

from wave_tools import must, run, walk_chunks

CUT = ""
RATE, ALIGN = 48000, 6  # the fixtures: 24-bit stereo at 48 kHz


def read_chunks(path):
    """[(id, header offset, body)] of every chunk after WAVE, data included."""
    return [(cid, pos, body) for cid, pos, _, body in walk_chunks(path)]


def body_of(path, cid):
    return next(body for i, _, body in read_chunks(path) if i == cid)


def data_offset(path):
    return next(pos + 8 for i, pos, _ in read_chunks(path) if i == "data")


def chunk(cid, body):
    return cid.encode("latin-1") + struct.pack("<I", len(body)) + body + b"\0" * (len(body) & 1)


def rewrite(path, before_data=(), after_data=()):
    """The file at path with more chunks before and after its data chunk."""
    out = b""
    for cid, _, body in read_chunks(path):
        if cid == "data":
            out += b"".join(before_data) + chunk(cid, body) + b"".join(after_data)
        else:
            out += chunk(cid, body)
    with open(path, "wb") as f:
        f.write(b"RIFF" + struct.pack("<I", len(out) + 4) + b"WAVE" + out)


def ixml(reference):
    high, low = reference >> 32, reference & 0xFFFFFFFF
    return (f'<?xml version="1.0" encoding="UTF-8"?>\n<BWFXML><PROJECT>Trimora</PROJECT>'
            f"<SPEED><TIMESTAMP_SAMPLE_RATE>{RATE}</TIMESTAMP_SAMPLE_RATE>"
            f"<TIMESTAMP_SAMPLES_SINCE_MIDNIGHT_HI>{high}</TIMESTAMP_SAMPLES_SINCE_MIDNIGHT_HI>"
            f"<TIMESTAMP_SAMPLES_SINCE_MIDNIGHT_LO>{low}</TIMESTAMP_SAMPLES_SINCE_MIDNIGHT_LO>"
            f"</SPEED><BEXT><BWF_TIME_REFERENCE_LOW>{low}</BWF_TIME_REFERENCE_LOW>"
            f"<BWF_TIME_REFERENCE_HIGH>{high}</BWF_TIME_REFERENCE_HIGH></BEXT></BWFXML>\n").encode()


def cue_chunks(points):
    """cue and LIST adtl for [(id, frame, label)]."""
    cue = struct.pack("<I", len(points)) + b"".join(
        struct.pack("<II4sIII", pid, frame, b"data", 0, 0, frame) for pid, frame, _ in points)
    adtl = b"adtl" + b"".join(chunk("labl", struct.pack("<I", pid) + label.encode() + b"\0")
                              for pid, _, label in points)
    return [chunk("cue ", cue), chunk("LIST", adtl)]


def parse_cue(body):
    count = struct.unpack_from("<I", body)[0]
    return [struct.unpack_from("<II4sIII", body, 4 + 24 * i) for i in range(count)]


def labels(list_body):
    found, pos = {}, 4
    while pos + 8 <= len(list_body):
        cid, length = struct.unpack_from("<4sI", list_body, pos)
        if cid == b"labl":
            found[struct.unpack_from("<I", list_body, pos + 8)[0]] = \
                list_body[pos + 12:pos + 8 + length].rstrip(b"\0").decode()
        pos += 8 + length + (length & 1)
    return found


class Metadata(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.tmp = tempfile.TemporaryDirectory()
        d = cls.tmp.name
        cls.plain = os.path.join(d, "plain.wav")
        must("sox", "-R", "-r", str(RATE), "-n", "-r", str(RATE), "-c", "2", "-b", "24",
             "-e", "signed-integer", cls.plain, "synth", "10", "whitenoise", "vol", "0.5")
        # bext by libsndfile, then iXML, cue points and labels by this script.
        cls.reference = 48000 * (13 * 3600 + 14 * 60 + 15)
        cls.bwf = os.path.join(d, "bwf.wav")
        must("sndfile-metadata-set", "--bext-originator", "Recorder X", "--bext-description",
             "Scene 4", "--bext-orig-date", "2024-05-06", "--bext-orig-time", "13:14:15",
             "--bext-time-ref", str(cls.reference), cls.plain, cls.bwf)
        cls.points = [(1, 24000, "before"), (2, 48000, "first frame"), (3, 200000, "middle"),
                      (4, 383999, "last frame"), (5, 384000, "end")]
        rewrite(cls.bwf, before_data=[chunk("iXML", ixml(cls.reference))],
                after_data=cue_chunks(cls.points))
        # LIST INFO by ffmpeg.
        cls.tagged = os.path.join(d, "tagged.wav")
        must("ffmpeg", "-v", "error", "-y", "-i", cls.plain, "-c:a", "pcm_s24le", "-metadata",
             "title=Take 7", "-metadata", "artist=Field crew", cls.tagged)

    @classmethod
    def tearDownClass(cls):
        cls.tmp.cleanup()

    def cut(self, src, *options, start="1000", end="8000"):
        out = os.path.join(self.tmp.name, f"out-{self.id().split('.')[-1]}.wav")
        result = run(CUT, "-q", "-y", *options, src, out, start, end)
        self.assertEqual(result.returncode, 0, result.stderr.decode(errors="replace"))
        return out, result.stderr.decode()

    def assert_reads_cleanly(self, path, frames):
        probe = run("ffprobe", "-v", "warning", "-show_entries", "stream=duration_ts",
                    "-of", "csv=p=0", path)
        self.assertEqual(probe.stderr.decode(), "", "ffprobe")
        self.assertEqual(probe.stdout.decode().strip(), str(frames))
        sox = run("sox", "-V2", path, "-n")
        self.assertEqual((sox.returncode, sox.stderr.decode()), (0, ""), "sox")
        info = run("sndfile-info", path).stdout.decode()
        self.assertNotIn("arning", info, "libsndfile")
        self.assertIn(f"Frames      : {frames}\n", info)

    def assert_range_pcm(self, src, out, first, last):
        pcm = body_of(src, "data")[first * ALIGN:last * ALIGN]
        self.assertEqual(body_of(out, "data"), pcm)
        # The data starts where the range stood within a 4096-byte block.
        self.assertEqual(data_offset(out) % 4096, (data_offset(src) + first * ALIGN) % 4096)

    def test_bext_ixml_and_cue_points_follow_the_range(self):
        out, warnings = self.cut(self.bwf, "-m")
        self.assertEqual(warnings.strip(), "Done")  # no warning
        first, last = 48000, 384000
        self.assert_range_pcm(self.bwf, out, first, last)
        self.assert_reads_cleanly(out, last - first)

        ids = lambda path: [i for i, _, _ in read_chunks(path) if i != "JUNK"]
        self.assertEqual(ids(out), ids(self.bwf))

        old, new = body_of(self.bwf, "bext"), body_of(out, "bext")
        moved = self.reference + first
        self.assertEqual(struct.unpack_from("<Q", new, 338)[0], moved)
        self.assertEqual(new[:338], old[:338])
        self.assertEqual(new[346:412], old[346:412])  # version, UMID
        self.assertEqual(new[412:422], b"\xff\x7f" * 5)  # version 2: loudness not known
        self.assertEqual(new[422:], old[422:])
        # libsndfile reads the same time reference back.
        shown = run("sndfile-info", "--broadcast", out).stdout.decode()
        self.assertIn(f"Time ref                 : 0x{moved:09x}", shown)

        self.assertEqual(body_of(out, "iXML"), ixml(moved))

        kept = [(pid, position, offset) for pid, position, _, _, _, offset in
                parse_cue(body_of(out, "cue "))]
        self.assertEqual(kept, [(2, 0, 0), (3, 152000, 152000), (4, 335999, 335999)])
        self.assertEqual(labels(body_of(out, "LIST")),
                         {2: "first frame", 3: "middle", 4: "last frame"})

    def test_list_info_is_copied_byte_for_byte(self):
        out, _ = self.cut(self.tagged, "-m", start="0:02.5", end="0:07")
        self.assertEqual(body_of(out, "LIST"), body_of(self.tagged, "LIST"))
        self.assert_range_pcm(self.tagged, out, 120000, 336000)
        self.assert_reads_cleanly(out, 216000)
        tags = run("ffprobe", "-v", "error", "-show_entries", "format_tags=title",
                   "-of", "csv=p=0", out).stdout.decode().strip()
        self.assertEqual(tags, "Take 7")

    def test_align_alone_keeps_no_metadata(self):
        for start in ("1000", "1001", "0"):
            with self.subTest(start=start):
                out, _ = self.cut(self.bwf, "--align", start=start)
                first = (int(start) * RATE + 500) // 1000
                self.assertEqual([i for i, _, _ in read_chunks(out) if i != "JUNK"],
                                 ["fmt ", "data"])
                self.assert_range_pcm(self.bwf, out, first, 384000)
                self.assert_reads_cleanly(out, 384000 - first)

    def test_info_describes_the_fixtures(self):
        text = run(CUT, "--info", self.bwf)
        self.assertEqual(text.returncode, 0, text.stderr)
        shown = text.stdout.decode()
        for expected in ("RIFF, 24-bit integer PCM, 2 channels (L R), 48000 Hz",
                         "0:00:10.000 (480000 frames)", "Recorder X", "2024-05-06 13:14:15",
                         f"13:14:15.000 ({self.reference} frames)", "0:00:04.166  (200000)  middle"):
            self.assertIn(expected, shown)

        parsed = json.loads(must(CUT, "--info", "--json", self.bwf).stdout)
        self.assertEqual(parsed["frames"], 480000)
        self.assertEqual([c["id"] for c in parsed["chunks"]],
                         [i for i, _, _ in read_chunks(self.bwf)])
        self.assertEqual(parsed["bext"]["time_reference"], self.reference)
        self.assertEqual([(p["frame"], p.get("label")) for p in parsed["cue"]],
                         [(frame, label) for _, frame, label in self.points])

    def test_info_on_the_formats_people_record(self):
        d = self.tmp.name
        made = {
            "six.wav": (["sox", "-n", "-r", "48000", "-c", "6", "-b", "24", "{}", "synth", "0.5",
                         "sine", "440"],
                        "RIFF, 24-bit integer PCM, 6 channels (L R C LFE Ls Rs), 48000 Hz"),
            "rf64.wav": (["ffmpeg", "-v", "error", "-y", "-f", "lavfi", "-i", "sine=d=0.5",
                          "-c:a", "pcm_f32le", "-rf64", "always", "{}"],
                         "RF64, 32-bit float, 1 channel (C), 44100 Hz"),
            "u8.wav": (["sox", "-n", "-r", "8000", "-c", "2", "-b", "8", "{}", "synth", "0.5",
                        "sine", "440"], "RIFF, 8-bit integer PCM, 2 channels (L R), 8000 Hz"),
        }
        for name, (command, line) in made.items():
            with self.subTest(name=name):
                path = os.path.join(d, name)
                must(*[path if part == "{}" else part for part in command])
                self.assertIn(line, must(CUT, "--info", path).stdout.decode())
                self.assertEqual(json.loads(must(CUT, "--info", "--json", path).stdout)["format"],
                                 line)

    def test_info_exit_statuses_for_bad_inputs(self):
        d = self.tmp.name
        not_wave = os.path.join(d, "notes.wav")
        with open(not_wave, "wb") as f:
            f.write(b"these are no samples at all")
        adpcm = os.path.join(d, "adpcm.wav")
        must("sox", "-n", "-r", "8000", "-c", "1", "-e", "ima-adpcm", adpcm, "synth", "0.1", "sine", "440")
        for path, status in ((not_wave, 5), (adpcm, 6), (d, 7)):
            with self.subTest(path=os.path.basename(path)):
                result = run(CUT, "--info", path)
                self.assertEqual(result.returncode, status, result.stderr)
                self.assertEqual(result.stdout, b"")
        if os.geteuid() == 0:
            # A file its user may not read, as that user sees it: it cannot be opened.
            private = os.path.join(d, "private.wav")
            must("cp", self.plain, private)
            os.chmod(private, 0o600)
            os.chmod(d, 0o755)
            result = run("setpriv", "--reuid=nobody", "--regid=nogroup", "--clear-groups",
                         CUT, "--info", private)
            self.assertEqual(result.returncode, 1, result.stderr)
            self.assertIn(b"open file", result.stderr)


if __name__ == "__main__":
    CUT = sys.argv.pop(1)
    unittest.main()
