// The file's own markers as every command reads them: --info, the split by markers and
// the cut that keeps metadata take them from one reading of the chunks, so they agree on
// files with several cue chunks, a cue chunk cut short by the file's end and a label
// list too large to be metadata.
#include "engine/failure.h"
#include "engine/metadata.h"
#include "engine/wave_file.h"
#include "tests/support/cutter_process.h"
#include "tests/support/wave_builder.h"

#include <gtest/gtest.h>

#include <sstream>

using namespace trimora;
using namespace trimora::test;

namespace {

Bytes cue_body(const std::vector<std::pair<std::uint32_t, std::uint32_t>>& points) {
    Bytes body;
    append32(body, static_cast<std::uint32_t>(points.size()));
    for (const auto& [id, frame] : points) {
        append32(body, id);
        append32(body, frame);
        append_tag(body, "data");
        append32(body, 0);
        append32(body, 0);
        append32(body, frame);
    }
    return body;
}

Bytes label(std::uint32_t id, const std::string& text) {
    Bytes body;
    append32(body, id);
    for (const char c : text + '\0')
        body.push_back(static_cast<unsigned char>(c));
    return chunk("labl", body);
}

Bytes adtl(const std::vector<Bytes>& labels, std::size_t filler = 0) {
    Bytes body = text_bytes("adtl");
    for (const Bytes& l : labels)
        body.insert(body.end(), l.begin(), l.end());
    body.resize(body.size() + filler, 0);
    return body;
}

// The lines of text that contain what.
std::vector<std::string> lines_with(const std::string& text, const std::string& what) {
    std::vector<std::string> found;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);)
        if (line.find(what) != std::string::npos) found.push_back(line);
    return found;
}

} // namespace

TEST(Markers, InfoSplitAndKeptMetadataAgreeOnEveryCueChunk) {
    TempDir dir;
    const std::string input = dir / "take.wav";
    // Two points in a cue chunk before the data, one in a cue chunk after it, and one in a
    // cue chunk that announces more than the file holds. The labels of a LIST larger than
    // any metadata are not read; those of a small one are.
    Bytes bytes = riff({chunk("fmt ", fmt_body(1, 1, 8000, 2, 16)),
                        chunk("cue ", cue_body({{1, 1000}, {2, 3000}})),
                        chunk("LIST", adtl({label(1, "One"), label(3, "Three")})),
                        chunk("LIST", adtl({label(2, "Hidden")}, (17u << 20))),
                        chunk("data", pcm16(8000, 1)), chunk("cue ", cue_body({{3, 6000}}))});
    const Bytes cut_short = chunk("cue ", cue_body({{4, 7000}}), 1000);
    bytes.insert(bytes.end(), cut_short.begin(), cut_short.end());
    write_file(input, bytes);

    const CutterOutcome info = run_cutter({"--info", input});
    ASSERT_EQ(info.status, 0) << info.err;
    EXPECT_EQ(lines_with(info.out, "too large for metadata").size(), 1u) << info.out;
    const std::vector<std::string> points = lines_with(info.out, "0:00:00.");
    ASSERT_EQ(points.size(), 3u) << info.out;
    EXPECT_EQ(points[0], "     1  0:00:00.125  (1000)  One");
    EXPECT_EQ(points[1], "     2  0:00:00.375  (3000)");
    EXPECT_EQ(points[2], "     3  0:00:00.750  (6000)  Three");

    const CutterOutcome split =
        run_cutter({"--split", "markers", "--dry-run", input, dir / "p%n.wav"});
    ASSERT_EQ(split.status, 0) << split.err;
    const std::vector<std::string> pieces = lines_with(split.out, ".wav");
    ASSERT_EQ(pieces.size(), 3u) << split.out;
    EXPECT_NE(pieces[0].find("0:00:00.125   0:00:00.375"), std::string::npos) << pieces[0];
    EXPECT_NE(pieces[1].find("0:00:00.375   0:00:00.750"), std::string::npos) << pieces[1];
    EXPECT_NE(pieces[2].find("0:00:00.750   0:00:01.000"), std::string::npos) << pieces[2];

    // The whole file with -m: one cue chunk of the three points, the small list's labels,
    // and a word on the list left out.
    const std::string output = dir / "kept.wav";
    const CutterOutcome kept = run_cutter({"-m", "-q", input, output, "0", "1000"});
    ASSERT_EQ(kept.status, 0) << kept.err;
    EXPECT_NE(kept.err.find("LIST: 17825816 bytes, more than metadata is read for; left out"),
              std::string::npos)
        << kept.err;
    WaveFile wave;
    wave_open_read(wave, output);
    const metadata::TakeDetails details = metadata::take_details(wave.format.chunks);
    close_stream(wave.stream);
    int cue_chunks = 0;
    for (const WaveChunk& c : wave.format.chunks)
        cue_chunks += c.is("cue ");
    EXPECT_EQ(cue_chunks, 1);
    ASSERT_EQ(details.cue.size(), 3u);
    const std::uint32_t frames[] = {1000, 3000, 6000};
    for (std::size_t i = 0; i < 3; ++i) {
        EXPECT_EQ(details.cue[i].id, i + 1);
        EXPECT_EQ(details.cue[i].sample_offset, frames[i]);
    }
    EXPECT_EQ(details.labels, (std::map<std::uint32_t, std::string>{{1, "One"}, {3, "Three"}}));
}
