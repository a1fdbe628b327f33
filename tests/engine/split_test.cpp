// The split's core: the plan of pieces and its refusals, the names, the silence finder,
// the zero-crossing search, the markers' chunks, and the writer with a cancel.
#include "engine/cut.h"
#include "engine/failure.h"
#include "engine/split.h"
#include "tests/support/recording_host.h"
#include "tests/support/refusal.h"
#include "tests/support/wave_builder.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <filesystem>

using namespace trimora;
using namespace trimora::test;

namespace {

SplitMark mark(std::int64_t start, std::optional<std::int64_t> end = std::nullopt,
               std::string where = "") {
    SplitMark m;
    m.start = start;
    m.end = end;
    m.where = where.empty() ? "line " + std::to_string(start) : where;
    return m;
}

} // namespace

TEST(SplitPlan, PiecesRunToTheNextStartOrTheirOwnEnd) {
    using Spans = std::vector<std::pair<std::int64_t, std::int64_t>>;
    struct Case {
        std::vector<SplitMark> marks;
        Spans pieces;
    };
    const Case cases[] = {
        {{mark(0), mark(10), mark(25)}, {{0, 10}, {10, 25}, {25, 100}}},
        {{mark(5, 10), mark(20, 30), mark(30)}, {{5, 10}, {20, 30}, {30, 100}}},
        {{mark(0, 100)}, {{0, 100}}},
        {{mark(99)}, {{99, 100}}},
    };
    for (const Case& c : cases) {
        Spans got;
        for (const SplitPiece& piece : plan_pieces(c.marks, 100))
            got.emplace_back(piece.start, piece.end);
        EXPECT_EQ(got, c.pieces);
    }
}

TEST(SplitPlan, RefusesTimesOutOfOrderOrPastTheEndNamingTheLine) {
    RecordingHost host;
    struct Case {
        std::vector<SplitMark> marks;
        std::string text; // the refusal's text starts with the culprit's place
    };
    const Case cases[] = {
        {{mark(0, {}, "line 1"), mark(10, {}, "line 2"), mark(10, {}, "line 3")},
         "line 3: the piece does not start after the one above it"},
        {{mark(0, {}, "line 1"), mark(50, {}, "line 4"), mark(20, {}, "line 6")},
         "line 6: the piece does not start after the one above it"},
        {{mark(0, {}, "line 1"), mark(100, {}, "line 2")},
         "line 2: the piece starts past the end of the input"},
        {{mark(0, 101, "line 7")}, "line 7: the piece ends past the end of the input"},
        {{mark(10, 10, "line 2")}, "line 2: the piece ends before it starts"},
        {{mark(0, 30, "line 1"), mark(20, {}, "line 2")},
         "line 2: the piece starts before the one above it has ended"},
        {{}, "There is no piece to write"},
    };
    for (const Case& c : cases) {
        const auto [kind, text] = refusal([&] { plan_pieces(c.marks, 100); });
        EXPECT_EQ(kind, kInvalidTime) << c.text;
        EXPECT_EQ(text, c.text);
    }
}

TEST(SplitNames, PatternFillsNumberTitleAndBase) {
    struct Case {
        std::string pattern;
        int number;
        std::string title;
        std::string name;
    };
    const Case cases[] = {
        {"%2n - %t.wav", 3, "Intro", "03 - Intro.wav"},
        {"%n.wav", 12, "", "12.wav"},
        {"%3n %b.wav", 7, "x", "007 take.wav"},
        {"%2n.wav", 123, "", "123.wav"},
        {"out/%b-%n-%t.wav", 1, "AC/DC: \"Live\"?", "out/take-1-AC_DC_ _Live__.wav"},
        {"%n %t.wav", 1, "Fin. ", "1 Fin.wav"},
        {"100%% %n.wav", 2, "", "100% 2.wav"},
        // A title fills only the name part it stands in: one that comes out empty, "."
        // or ".." would name the folder above, or with %t/ the root.
        {"%t/%n.wav", 1, "..", "untitled/1.wav"},
        {"%t/%n.wav", 1, " . ", "untitled/1.wav"},
        {"%t/%n.wav", 1, "", "untitled/1.wav"},
        {"%t/%n.wav", 1, "../../etc", ".._.._etc/1.wav"},
        {"%t/%t/%n.wav", 2, ".", "untitled/untitled/2.wav"},
        {"../%t.wav %n", 1, "..", "../.wav 1"},
        {"../%t%n", 1, "..", "../1"},
        {"../%t/%n.wav", 1, "..", "../untitled/1.wav"},
        {"/srv/music/%t/%n.wav", 4, "..", "/srv/music/untitled/4.wav"},
        {"./%n/%t", 5, "...", "./5/untitled"},
    };
    for (const Case& c : cases) {
        check_pattern(c.pattern);
        EXPECT_EQ(piece_file_name(c.pattern, c.number, c.title, "take"), c.name);
    }
    EXPECT_EQ(input_base_name("some/folder/take.wav"), "take");

    RecordingHost host;
    for (const char* bad : {"%t.wav", "piece.wav", "%n%x.wav", "%2t %n.wav", "%n%"})
        EXPECT_EQ(refusal([&] { check_pattern(bad); }).first, kInvalidParameter) << bad;
}

TEST(SplitNames, EveryNameIsCheckedBeforeAnythingIsWritten) {
    TempDir dir;
    write_file(dir / "in.wav", wave16(100));
    write_file(dir / "taken.wav", text_bytes("keep me"));
    RecordingHost host;
    WaveFile input;
    wave_open_read(input, dir / "in.wav");
    const auto check = [&](std::vector<std::string> files, bool ask) {
        RangeJob job;
        job.pieces = true;
        job.ask = ask;
        for (const std::string& file : files)
            job.outputs.push_back({0, 100, file, {}, {}});
        return check_outputs(input, job);
    };
    struct Case {
        std::vector<std::string> files;
        int kind;
    };
    const Case cases[] = {
        {{dir / "a.wav", dir / "b.wav"}, 0},
        {{dir / "a.wav", dir / "sub/../a.wav"}, kInvalidParameter},
        {{dir / "a.wav", dir / "in.wav"}, kInvalidParameter},
        {{dir / "a.wav", dir / "missing/b.wav"}, kTerminatedDueToErrors},
        {{dir / "a.wav", dir / "sub"}, kTerminatedDueToErrors},
    };
    std::filesystem::create_directory(dir.path() / "sub");
    for (const Case& c : cases) {
        EXPECT_EQ(refusal([&] { check(c.files, true); }).first, c.kind) << c.files.back();
    }
    EXPECT_TRUE(host.boxes.empty() || host.boxes.back().buttons == MessageButtons::Ok);

    // Existing pieces: one question for all of them; no means no split at all.
    host.boxes.clear();
    host.answer = MessageAnswer::No;
    cut_running = true;
    EXPECT_FALSE(check({dir / "a.wav", dir / "taken.wav", dir / "in2.wav"}, true));
    EXPECT_FALSE(cut_running);
    ASSERT_EQ(host.boxes.size(), 1u);
    EXPECT_EQ(host.boxes[0].text, dir / "taken.wav" + " already exists\nReplace it ?");
    host.answer = MessageAnswer::Yes;
    EXPECT_TRUE(check({dir / "taken.wav"}, true));
    EXPECT_TRUE(check({dir / "taken.wav"}, false));
    EXPECT_EQ(read_file(dir / "taken.wav"), text_bytes("keep me"));
    // The input is known by its open file, not by a name: a link to it is the input.
    std::filesystem::create_symlink(dir / "in.wav", dir / "link.wav");
    EXPECT_EQ(refusal([&] { check({dir / "link.wav"}, false); }).first, kInvalidParameter);
    cut_running = false;
    report_failure(kCloseAllSilently);
}

TEST(SplitSignal, SilencesBetweenSoundsAreCutInTheirMiddle) {
    // Stereo: a frame is quiet only when both channels are. -20 dBFS is 0.1.
    std::vector<double> samples;
    const auto add = [&](int frames, double left, double right) {
        for (int f = 0; f < frames; ++f)
            samples.push_back(left), samples.push_back(right);
    };
    add(40, 0.0, 0.0);   // quiet at the start: separates nothing
    add(100, 0.5, -0.5); // sound   [40, 140)
    add(50, 0.05, 0.0);  // silence [140, 190): cut at 165
    add(10, 0.0, 0.2);   // sound on one channel only
    add(20, 0.0, 0.0);   // too short
    add(10, -0.3, 0.3);  // sound
    add(31, 0.0, 0.09);  // silence [230, 261): cut at 245
    add(5, 0.1, 0.1);    // at the threshold counts as sound
    add(60, 0.0, 0.0);   // quiet at the end: separates nothing
    SilenceFinder finder(2, -20.0, 30);
    // Fed in uneven blocks, as a reader would.
    const std::size_t frames = samples.size() / 2;
    for (std::size_t at = 0; at < frames; at += 7)
        finder.add(samples.data() + 2 * at, std::min<std::size_t>(7, frames - at));
    EXPECT_EQ(finder.cuts(), (std::vector<std::int64_t>{165, 245}));
}

TEST(SplitSignal, NearestCrossingOfEveryChannel) {
    // Frame i of two channels; a crossing at i needs both to change sign or be zero there.
    const std::vector<double> samples = {
        0.5,  0.5,  // 10
        -0.5, 0.5,  // 11: left only
        -0.5, -0.5, // 12: right only
        0.5,  0.5,  // 13: both
        0.5,  0.5,  // 14
        0.0,  0.0,  // 15: zero in both
        0.5,  0.5,  // 16
        -0.5, 0.0,  // 17: both (a sign change and a zero)
    };
    struct Case {
        std::int64_t target;
        std::optional<std::int64_t> found;
    };
    const Case cases[] = {{10, 13}, {13, 13}, {14, 13}, {15, 15}, {16, 15}, {17, 17}, {30, 17}};
    for (const Case& c : cases)
        EXPECT_EQ(nearest_crossing(samples.data(), 2, 10, 8, c.target), c.found) << c.target;
    EXPECT_EQ(nearest_crossing(samples.data(), 2, 10, 3, 11), std::nullopt);
}

TEST(SplitMarkers, CuePointsInOrderOfPositionWithTheirLabels) {
    Bytes cue;
    append32(cue, 3);
    const std::uint32_t points[][2] = {{7, 3000}, {2, 1000}, {9, 2000}}; // id, position
    for (const auto& p : points) {
        append32(cue, p[0]);
        append32(cue, p[1]);
        append_tag(cue, "data");
        append32(cue, 0);
        append32(cue, 0);
        append32(cue, p[1]);
    }
    Bytes adtl = text_bytes("adtl");
    const auto add_text = [&](const char* tag, std::uint32_t id, const std::string& text) {
        Bytes body;
        append32(body, id);
        for (const char ch : text + '\0')
            body.push_back(static_cast<unsigned char>(ch));
        for (const unsigned char byte : chunk(tag, body))
            adtl.push_back(byte);
    };
    add_text("labl", 2, "First");
    add_text("note", 7, "not a title");
    add_text("labl", 9, "Second");
    const std::vector<SplitMark> marks =
        markers_of({std::nullopt, metadata::parse_cue(cue), metadata::parse_labels(adtl)});
    ASSERT_EQ(marks.size(), 3u);
    EXPECT_EQ(marks[0].start, 1000);
    EXPECT_EQ(marks[0].title, "First");
    EXPECT_EQ(marks[1].start, 2000);
    EXPECT_EQ(marks[1].title, "Second");
    EXPECT_EQ(marks[2].start, 3000);
    EXPECT_EQ(marks[2].title, "");
    EXPECT_EQ(marks[2].where, "marker 7");

    // A count past the chunk's end: the points that are there.
    Bytes damaged = cue;
    damaged[0] = 4;
    EXPECT_EQ(markers_of({std::nullopt, metadata::parse_cue(damaged), {}}).size(), 3u);

    // Two markers on one frame are one boundary, titled by the first with a title; a
    // split at them is no refusal.
    std::vector<metadata::CuePoint> doubled = metadata::parse_cue(cue);
    doubled.push_back({4, 2000, 2000}); // beside "Second", untitled
    doubled.push_back({5, 3000, 3000}); // beside the untitled 7
    const std::map<std::uint32_t, std::string> labels = {{2, "First"}, {9, "Second"}, {5, "Third"}};
    const std::vector<SplitMark> merged = markers_of({std::nullopt, doubled, labels});
    ASSERT_EQ(merged.size(), 3u);
    EXPECT_EQ(merged[1].title, "Second");
    EXPECT_EQ(merged[2].title, "Third");
    EXPECT_EQ(plan_pieces(merged, 4000).size(), 3u);
}

TEST(SplitWriter, PiecesJoinToTheSourceAndACancelStopsTheCurrentOne) {
    TempDir dir;
    const std::string input = dir / "in.wav";
    write_file(input, wave16(500000, 2));
    RangeJob job;
    job.pieces = true;
    job.ask = false;
    const std::uint64_t bounds[] = {1000, 101000, 250001, 400000, 450000, 499999};
    for (int i = 0; i < 5; ++i)
        job.outputs.push_back(
            {bounds[i], bounds[i + 1], dir / ("piece" + std::to_string(i + 1) + ".wav"), {}, {}});
    RecordingHost host;
    // The pieces written by one job from the input opened once.
    const auto write = [&] {
        WaveFile in;
        wave_open_read(in, input);
        const std::vector<RangeOutcome> outcomes = write_ranges(in, job);
        close_stream(in.stream);
        return std::count_if(outcomes.begin(), outcomes.end(),
                             [](const RangeOutcome& o) { return o.end == RangeEnd::Written; });
    };
    cut_running = true;
    EXPECT_EQ(write(), 5);
    const Bytes source = read_file(input);
    Bytes joined;
    for (const RangeOutput& piece : job.outputs) {
        const Bytes out = read_file(piece.file);
        ASSERT_EQ(out.size(), 44u + 4 * (piece.end - piece.start));
        EXPECT_EQ(read32(out, 40), 4 * (piece.end - piece.start));
        joined.insert(joined.end(), out.begin() + 44, out.end());
    }
    EXPECT_EQ(joined, Bytes(source.begin() + 44 + 4 * 1000, source.begin() + 44 + 4 * 499999));
    EXPECT_EQ(host.statuses.front(), "Piece 1/5 Processing 00 %");
    EXPECT_EQ(host.statuses.back(), "Piece 5/5 Processing 89 %");

    // Ctrl+C while the third piece is being written.
    for (const RangeOutput& piece : job.outputs)
        std::filesystem::remove(piece.file);
    int third_texts = 0; // the second comes once the third piece has frames
    host.on_status = [&](const std::string& text) {
        if (text.rfind("Piece 3/5", 0) == 0 && ++third_texts == 2) cut_running = false;
    };
    cut_running = true;
    EXPECT_EQ(write(), 2);
    EXPECT_FALSE(cut_running);
    EXPECT_EQ(read_file(job.outputs[0].file).size(), 44u + 4 * 100000);
    EXPECT_EQ(read_file(job.outputs[1].file).size(), 44u + 4 * 149001);
    // The third is kept as a cancelled cut keeps its output: the frames copied so far
    // (the frame of the progress text that brought the cancel goes through), and a
    // header that announces exactly those.
    const Bytes third = read_file(job.outputs[2].file);
    ASSERT_EQ(third.size(), 44u + 4 * (kProgressStep + 1));
    EXPECT_EQ(read32(third, 40), third.size() - 44);
    EXPECT_EQ(Bytes(third.begin() + 44, third.end()),
              Bytes(source.begin() + 44 + 4 * 250001,
                    source.begin() + 44 + 4 * 250001 + (third.size() - 44)));
    EXPECT_FALSE(std::filesystem::exists(job.outputs[3].file));
    EXPECT_FALSE(std::filesystem::exists(job.outputs[4].file));
    EXPECT_EQ(dir.names(),
              (std::vector<std::string>{"in.wav", "piece1.wav", "piece2.wav", "piece3.wav"}));
}
