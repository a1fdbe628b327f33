#!/usr/bin/env bash
# Writes the fuzz targets' seed corpora under fuzz/corpus/<target>/ from wave files made
# by real tools (sox, ffmpeg, libsndfile, Python's wave module, espeak-ng, arecord), so
# the fuzzers start from the layouts found in the wild: 8 to 32-bit PCM, 32 and 64-bit
# float, extensible, many channels, RF64 and BW64, LIST, bext, iXML and fact chunks,
# chunks before fmt, odd chunk lengths, data lengths past the end of the file, chunks
# after the data. Every file holds a few hundredths of a second.
# Run by hand when the corpus should change, then commit fuzz/corpus.
set -euo pipefail
cd "$(dirname "$0")/.."

packages=(sox ffmpeg sndfile-programs python3 espeak-ng alsa-utils)
source "$(dirname "${BASH_SOURCE[0]}")/lib/install-missing.sh"
install_missing "${packages[@]}"

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
tools="$work/tools"
mkdir -p "$tools"

# sox: plain PCM of every sample size, extensible above 16 bits unless told otherwise,
# float and a-law with a fact chunk, ADPCM.
sine=(synth 0.02 sine 440)
sox -n -r 8000 -c 1 -b 8 -e unsigned "$tools/sox-u8-mono.wav" "${sine[@]}"
sox -n -r 8000 -c 2 -b 16 "$tools/sox-s16-stereo.wav" "${sine[@]}"
sox -n -r 8000 -c 1 -b 24 "$tools/sox-s24-extensible.wav" "${sine[@]}"
sox -n -r 8000 -c 1 -b 24 -t wavpcm "$tools/sox-s24-mono-pcm.wav" "${sine[@]}"
sox -n -r 8000 -c 1 -b 32 -e float "$tools/sox-float-fact.wav" "${sine[@]}"
sox -n -r 8000 -c 1 -e a-law "$tools/sox-alaw-fact.wav" "${sine[@]}"
sox -n -r 8000 -c 1 -e ima-adpcm "$tools/sox-ima-adpcm.wav" "${sine[@]}"
sox -n -r 8000 -c 6 -b 16 "$tools/sox-s16-6ch-extensible.wav" synth 0.005 sine 440
sox -n -r 8000 -c 2 -b 64 -e float "$tools/sox-double-stereo.wav" synth 0.005 sine 440

# ffmpeg: a LIST INFO chunk before the data, bext, extensible float with fact, mu-law
# with an 18-byte fmt, RF64, and a file written to a pipe, whose lengths say 0xFFFFFFFF.
ff() { ffmpeg -nostdin -loglevel error -f lavfi -i "sine=f=440:r=8000:d=0.02" "$@"; }
ff -c:a pcm_s16le "$tools/ffmpeg-s16-list.wav"
ff -c:a pcm_u8 -ac 2 "$tools/ffmpeg-u8-stereo.wav"
ff -c:a pcm_f32le "$tools/ffmpeg-float-extensible.wav"
ff -c:a pcm_mulaw "$tools/ffmpeg-mulaw-fmt18.wav"
ff -c:a pcm_s16le -write_bext 1 -metadata description="seed" -metadata originator=trimora \
  "$tools/ffmpeg-bext.wav"
ff -c:a pcm_s16le -ac 3 "$tools/ffmpeg-s16-3ch.wav"
ff -c:a pcm_s16le -rf64 always "$tools/ffmpeg-rf64.wav"
ff -c:a pcm_s16le -f wav - >"$tools/ffmpeg-piped.wav"
ff -c:a pcm_f64le "$tools/ffmpeg-double.wav"
ff -c:a pcm_s32le -ac 6 -t 0.005 "$tools/ffmpeg-s32-6ch.wav"
ff -c:a pcm_f32le -rf64 always -t 0.01 "$tools/ffmpeg-float-rf64.wav"

# libsndfile: its own RF64 and extensible layouts.
sndfile-convert -pcm24 "$tools/sox-s16-stereo.wav" "$tools/sndfile-s24.wav"
sndfile-convert "$tools/sox-s16-stereo.wav" "$tools/sndfile.rf64"
mv "$tools/sndfile.rf64" "$tools/sndfile-rf64.wav"

# Python's wave module: an odd number of 8-bit frames (a pad byte after the data), no
# frames at all, 24-bit stereo (six bytes a frame), 32-bit mono.
python3 - "$tools" <<'EOF'
import math, struct, sys, wave
folder = sys.argv[1]
def write(name, channels, width, frames, rate=8000):
    with wave.open(f"{folder}/{name}", "wb") as w:
        w.setnchannels(channels)
        w.setsampwidth(width)
        w.setframerate(rate)
        data = bytearray()
        for i in range(frames):
            value = int(0.5 * math.sin(i / 5) * (2 ** (8 * width - 1) - 1))
            sample = (value + 128 if width == 1 else value).to_bytes(width, "little", signed=width > 1)
            data += sample * channels
        w.writeframes(bytes(data))
write("python-u8-odd-frames.wav", 1, 1, 161)
write("python-no-frames.wav", 2, 2, 0)
write("python-s24-stereo.wav", 2, 3, 100)
write("python-s32-mono.wav", 1, 4, 100)
EOF

espeak-ng -w "$tools/espeak-ng.wav" "cut"

# arecord from the null device, where there is an ALSA configuration that allows it.
for format in S16_LE:1 S24_3LE:1; do
  if timeout 10 arecord -q -D null -r 8000 -f "${format%:*}" -c "${format#*:}" -s 160 \
      "$tools/arecord-${format%:*}-${format#*:}ch.wav" 2>/dev/null; then :; else
    echo "arecord -D null does not work here: its seeds are left out" >&2
    rm -f "$tools"/arecord-*.wav
    break
  fi
done

python3 - "$tools" fuzz/corpus <<'EOF'
import os, shutil, struct, sys
tools, corpus = sys.argv[1], sys.argv[2]

def chunks(data):
    """(tag, body) pairs after the WAVE tag, walking stated lengths and pad bytes."""
    result, pos = [], 12
    while pos + 8 <= len(data):
        tag, length = data[pos:pos + 4], struct.unpack("<I", data[pos + 4:pos + 8])[0]
        result.append((tag, data[pos + 8:pos + 8 + length]))
        pos += 8 + length + (length & 1)
    return result

def chunk(tag, body, pad=True, length=None):
    out = tag + struct.pack("<I", len(body) if length is None else length) + body
    return out + (b"\0" if pad and len(body) % 2 else b"")

def riff(parts, form=b"RIFF"):
    body = b"WAVE" + b"".join(parts)
    return form + struct.pack("<I", len(body)) + body

def tool(name):
    with open(os.path.join(tools, name), "rb") as f:
        return f.read()

def tool_chunks(name):
    return dict(chunks(tool(name)))

def shorten(data, max_data):
    """The tool's file with its data chunk cut to max_data bytes, lengths made true."""
    parts = [chunk(t, b[:max_data] if t == b"data" else b) for t, b in chunks(data)]
    return riff(parts)

seeds = {}
for name in sorted(os.listdir(tools)):
    data = tool(name)
    if name.startswith("arecord-"):
        # The null device hands back whatever was in arecord's buffer: keep its header,
        # make the audio silence.
        head = data.index(b"data") + 8
        data = data[:head] + bytes(len(data) - head)
    if name == "espeak-ng.wav":
        seeds["espeak-ng-shortened.wav"] = shorten(data, 882)
        # The same file cut short on disk: its header announces far more than is there.
        seeds["espeak-ng-cut-short.wav"] = data[:44 + 441]
        continue
    seeds[name] = data

# Layouts no tool here writes by itself, built from the tools' own chunks.
fs16 = tool_chunks("ffmpeg-s16-list.wav")
fmt, info, pcm = fs16[b"fmt "], fs16[b"LIST"], fs16[b"data"]
seeds["list-before-fmt.wav"] = riff([chunk(b"LIST", info), chunk(b"fmt ", fmt), chunk(b"data", pcm)])
seeds["list-odd-before-fmt.wav"] = riff([chunk(b"LIST", info + b"x"), chunk(b"fmt ", fmt), chunk(b"data", pcm)])
seeds["junk-before-fmt.wav"] = riff([chunk(b"JUNK", bytes(28)), chunk(b"fmt ", fmt), chunk(b"data", pcm)])
seeds["odd-chunk-padded.wav"] = riff([chunk(b"fmt ", fmt), chunk(b"note", b"odd"), chunk(b"data", pcm)])
seeds["odd-chunk-unpadded.wav"] = riff([chunk(b"fmt ", fmt), chunk(b"note", b"odd", pad=False), chunk(b"data", pcm)])
seeds["chunks-after-data.wav"] = riff([chunk(b"fmt ", fmt), chunk(b"data", pcm), chunk(b"LIST", info), chunk(b"id3 ", b"ID3\x04" + bytes(9))])
seeds["data-not-whole-frames.wav"] = riff([chunk(b"fmt ", fmt), chunk(b"data", pcm[:-1])])
seeds["data-longer-than-file.wav"] = riff([chunk(b"fmt ", fmt), chunk(b"data", pcm, length=100000)])
seeds["no-data-chunk.wav"] = riff([chunk(b"fmt ", fmt), chunk(b"LIST", info)])
seeds["ends-inside-fmt.wav"] = tool("ffmpeg-s16-list.wav")[:26]
# Field recorders: JUNK, bext and iXML before fmt, one of them odd and written without
# its pad byte; BW64, RF64's broadcast twin; an RF64 whose ds64 announces more than is
# there.
ixml = b"<BWFXML><NOTE>take 1</NOTE></BWFXML>"
seeds["field-recorder.wav"] = riff([chunk(b"JUNK", bytes(52)), chunk(b"bext", bytes(602)),
                                    chunk(b"iXML", ixml + b"x", pad=False), chunk(b"fmt ", fmt),
                                    chunk(b"data", pcm)])
rf64 = tool("ffmpeg-rf64.wav")
seeds["bw64.wav"] = b"BW64" + rf64[4:]
ds64 = rf64.index(b"ds64") + 8
seeds["rf64-ds64-past-the-end.wav"] = rf64[:ds64 + 8] + struct.pack("<Q", 1 << 40) + rf64[ds64 + 16:]

def fresh(folder):
    path = os.path.join(corpus, folder)
    shutil.rmtree(path, ignore_errors=True)
    os.makedirs(path)
    return path

def write(folder, name, data):
    with open(os.path.join(folder, name), "wb") as f:
        f.write(data)

folder = fresh("wave_header")
for name, data in seeds.items():
    write(folder, name, data)

def ms(value):
    return struct.pack("<h", value)

# The cut: start, end, flags (1 level change, 2 output exists, 4 input named without
# ".wav"), coefficient x16, offset /64; then the file.
cuts = [
    ("whole", "sox-s16-stereo.wav", 0, 20, 0, 16, 0),
    ("level-existing-output", "ffmpeg-s16-list.wav", 5, 15, 3, 24, 0xFF),
    ("past-the-end", "sox-u8-mono.wav", 0, 1000, 0, 16, 0),
    ("24-bit", "sox-s24-mono-pcm.wav", 3, 10, 1, 0x90, 2),
    ("32-bit-level", "python-s32-mono.wav", 1, 5, 1, 8, 0),
    ("bext-existing-output", "ffmpeg-bext.wav", 10, 19, 2, 16, 0),
    ("piped", "ffmpeg-piped.wav", 0, 100, 4, 16, 0),
    ("after-data", "chunks-after-data.wav", 2, 50, 0, 16, 0),
    ("end-before-start", "sox-s16-stereo.wav", 20, 10, 2, 16, 0),
    ("start-past-end", "espeak-ng-shortened.wav", 500, 600, 2, 16, 0),
    ("unsupported", "ffmpeg-mulaw-fmt18.wav", 0, 10, 2, 16, 0),
    ("float-level", "ffmpeg-float-extensible.wav", 2, 12, 1, 40, 0x10),
    ("double-level", "sox-double-stereo.wav", 0, 5, 1, 0xF0, 0x80),
    ("6ch-level", "sox-s16-6ch-extensible.wav", 1, 4, 1, 32, 0),
    ("rf64", "ffmpeg-float-rf64.wav", 0, 10, 0, 16, 0),
    ("field-recorder", "field-recorder.wav", 3, 9, 1, 20, 1),
]
folder = fresh("cut")
for name, source, start, end, flags, coefficient, offset in cuts:
    write(folder, name, ms(start) + ms(end) + bytes([flags, coefficient, offset]) + seeds[source])

# The envelope pass: start, end, points; then the file.
envelopes = [
    ("stereo", "sox-s16-stereo.wav", 0, 20, 20),
    ("list", "ffmpeg-s16-list.wav", 0, 20, 100),
    ("one-frame", "sox-u8-mono.wav", 10, 10, 5),
    ("speech", "espeak-ng-shortened.wav", 0, 40, 127),
    ("past-the-end", "ffmpeg-piped.wav", 0, 200, 40),
    ("reversed", "sox-s24-mono-pcm.wav", 15, 5, 8),
    ("no-points", "python-s32-mono.wav", 0, 10, 0),
    ("float", "ffmpeg-float-extensible.wav", 0, 20, 30),
    ("6ch", "ffmpeg-s32-6ch.wav", 0, 5, 12),
    ("rf64", "sndfile-rf64.wav", 0, 20, 25),
]
folder = fresh("envelope")
for name, source, start, end, points in envelopes:
    write(folder, name, ms(start) + ms(end) + bytes([points & 0xFF]) + seeds[source])

# The conversions: the first byte picks the decimal separator, the rest is the text.
texts = [".12500", ".1:30", ".1:02:03.5", ",1:02:03,5", ".0x7FFFFFFF", ".$FFFFFFFF",
         ".  -2147483648", ". 1.5E-5 ", ",0,91552734375", ".1:2:"]
folder = fresh("conversions")
for i, text in enumerate(texts):
    write(folder, f"text-{i:02d}", text.encode())

total = sum(len(files) for _, _, files in os.walk(corpus))
print(f"{total} seed files under {corpus}")
EOF
