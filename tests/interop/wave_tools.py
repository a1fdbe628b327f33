"""What the interop tests share: running the tools, walking a wave file's chunks, and
sox's noise and tones made the same way every run."""
import os
import struct
import subprocess

ENV = dict(os.environ, LC_ALL="C")


def run(*args, **kwargs):
    return subprocess.run(args, capture_output=True, env=ENV, check=False, **kwargs)


def must(*args):
    result = run(*args)
    if result.returncode != 0:
        raise RuntimeError(f"{args[0]} failed: {result.stderr.decode(errors='replace')}")
    return result


def walk_chunks(path):
    """(id, header offset, declared length, body) of every chunk after WAVE, data
    included; a body is what the file holds of it."""
    with open(path, "rb") as f:
        raw = f.read()
    pos = 12
    while pos + 8 <= len(raw):
        cid, length = struct.unpack_from("<4sI", raw, pos)
        yield cid.decode("latin-1"), pos, length, raw[pos + 8:pos + 8 + length]
        pos += 8 + length + (length & 1)


def sox_synth(path, rate, channels, bits, length, *effect, encoding="signed-integer"):
    # The rate before -n makes a length given in samples count output frames. -R seeds
    # the noise the same way every run: the suggestion compared with sox's 16-bit
    # conversion counts only windows whose centre lies within 5000, and a random input
    # now and then has one right at that edge, where a rounding of one unit moves it
    # across and the mean offset by several units.
    must("sox", "-R", "-r", str(rate), "-n", "-r", str(rate), "-c", str(channels), "-b",
         str(bits), "-e", encoding, path, "synth", length, *effect)
