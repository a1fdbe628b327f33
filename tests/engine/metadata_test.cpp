// The rules for chunks that travel with a cut, shown on hand-made chunk bodies.
#include "engine/metadata.h"
#include "tests/support/wave_builder.h"

#include <gtest/gtest.h>

#include <string>

namespace trimora::metadata {
namespace {

using test::append16;
using test::append32;
using test::read32;

// Joins two little-endian 32-bit words into one value, the low word at `at` and the high word at
// `at + 4`. For example, the bytes 10 00 00 00 01 00 00 00 give 0x100000010.
std::uint64_t read64(const Bytes& bytes, std::size_t at) {
    return read32(bytes, at) | static_cast<std::uint64_t>(read32(bytes, at + 4)) << 32;
}

// A bext body of the given version (602 bytes, as version 1 and 2 are) with its fields
// filled with recognisable bytes.
Bytes bext_body(std::uint16_t version, std::uint64_t time_reference) {
    // Every byte starts as a letter from a repeating a to z run, so a byte that shift_bext changes
    // by mistake differs from `before` in the loop below.
    Bytes body(602);
    for (std::size_t i = 0; i < body.size(); ++i)
        body[i] = static_cast<unsigned char>('a' + i % 26);
    // The time reference is stored little-endian in eight bytes, written over the letter pattern.
    for (int i = 0; i < 8; ++i)
        body[kBextTimeReference + static_cast<std::size_t>(i)] =
            static_cast<unsigned char>(time_reference >> (8 * i));
    // The version is a 16-bit little-endian field, and its high byte is set to zero because every
    // version used here fits in one byte.
    body[kBextVersion] = static_cast<unsigned char>(version);
    body[kBextVersion + 1] = 0;
    return body;
}

TEST(Bext, TimeReferenceMovesByTheStartAndVersionTwoLoudnessBecomesNotKnown) {
    struct Case {
        std::uint16_t version;
        std::uint64_t reference;
        std::uint64_t start;
    };
    // 1000 + 48000 gives 49000. 0xFFFFFFF0 + 0x20 gives 0x100000010, which passes 32 bits, so the
    // shift must add across all 64 bits and not word by word. Only the version 2 case has loudness
    // bytes that change.
    for (const Case c : {Case{0, 1000, 48000}, Case{1, 0xFFFFFFF0u, 0x20}, // carries into high
                         Case{2, 172800000, 480000}}) {
        SCOPED_TRACE(c.version);
        const Bytes before = bext_body(c.version, c.reference);
        Bytes after = before;
        std::vector<std::string> warnings;
        // A long enough body whose sum fits in 64 bits is shifted without any warning.
        ASSERT_TRUE(shift_bext(after, c.start, warnings));
        EXPECT_TRUE(warnings.empty());
        EXPECT_EQ(read64(after, kBextTimeReference), c.reference + c.start);
        // The eight reference bytes were already checked through read64. The loop checks every
        // other byte: the loudness field for version 2, and an unchanged letter for everything
        // else.
        for (std::size_t i = 0; i < after.size(); ++i) {
            const bool reference = i >= kBextTimeReference && i < kBextTimeReference + 8;
            // Only version 2 and later treat these ten bytes as loudness. For versions 0 and 1
            // they must keep the letter pattern.
            const bool loudness = c.version >= 2 && i >= kBextLoudness && i < kBextLoudness + 10;
            if (loudness) {
                // The ten bytes become five little-endian 16-bit words of 0x7FFF, the value the
                // test name calls not known. That makes even offsets 0xFF and odd offsets 0x7F.
                EXPECT_EQ(after[i], (i - kBextLoudness) % 2 ? 0x7F : 0xFF) << i;
            } else if (!reference) {
                EXPECT_EQ(after[i], before[i]) << i;
            }
        }
    }
    std::vector<std::string> warnings;
    Bytes short_body(kBextTimeReference + 7, 1);
    EXPECT_FALSE(shift_bext(short_body, 5, warnings));
    EXPECT_EQ(short_body, Bytes(kBextTimeReference + 7, 1));
}

TEST(Bext, ATimeReferenceThatWouldPass64BitsStaysWithAWarning) {
    // 2^64 - 1 moved on by 48000 used to wrap to 47999.
    for (const std::uint64_t reference : {~std::uint64_t{0}, ~std::uint64_t{0} - 47999}) {
        const Bytes before = bext_body(2, reference);
        Bytes after = before;
        std::vector<std::string> warnings;
        // An overflow still returns true. The reference keeps its old value, and exactly one
        // warning explains this.
        ASSERT_TRUE(shift_bext(after, 48000, warnings));
        EXPECT_EQ(read64(after, kBextTimeReference), reference);
        ASSERT_EQ(warnings.size(), 1u);
        EXPECT_NE(warnings[0].find("left as it was"), std::string::npos) << warnings[0];
    }
    // (2^64 - 1 - 48000) + 48000 lands exactly on 2^64 - 1. The value fits, so it is written with
    // no warning. Together with the loop's second value, this brackets the boundary.
    Bytes edge = bext_body(1, ~std::uint64_t{0} - 48000);
    std::vector<std::string> warnings;
    ASSERT_TRUE(shift_bext(edge, 48000, warnings));
    EXPECT_EQ(read64(edge, kBextTimeReference), ~std::uint64_t{0});
    EXPECT_TRUE(warnings.empty());
}

TEST(Bext, ParsedFieldsStopAtTheirNul) {
    // The body is zeroed, so each text field ends at the first NUL after the copied bytes.
    Bytes body(602, 0);
    const std::string originator = "Field Recorder";
    std::copy(originator.begin(), originator.end(), body.begin() + 256);
    // The 18 bytes run on with no NUL between them. The parser must split them by width: the first
    // ten bytes give the date and the next eight give the time.
    const std::string stamp = "2024-05-0613:14:15";
    std::copy(stamp.begin(), stamp.end(), body.begin() + 320);
    // Low word 0x10 and high word 0x01 combine to 0x100000010, the value checked below.
    body[kBextTimeReference] = 0x10;
    body[kBextTimeReference + 4] = 0x01;
    body[kBextVersion] = 2;
    const auto info = parse_bext(body);
    ASSERT_TRUE(info);
    EXPECT_EQ(info->originator, "Field Recorder");
    EXPECT_EQ(info->date, "2024-05-06");
    EXPECT_EQ(info->time, "13:14:15");
    EXPECT_EQ(info->time_reference, 0x100000010u);
    EXPECT_EQ(info->version, 2);
}

TEST(Ixml, OnlyTheMirroredSampleCountsChange) {
    struct Case {
        const char* name;
        std::string before;
        std::uint64_t start;
        std::string after;
        std::size_t warnings;
    };
    // The PROJECT element holds a number in its text. Any edit that matched it instead of a time
    // stamp would change `head` and fail the comparison.
    const std::string head = "<?xml version=\"1.0\"?>\n<BWFXML><PROJECT>take 7</PROJECT>";
    // In the first case, 4294967290 + 10 = 4294967300 = 2^32 + 4, so each low word becomes 4 and
    // each high word goes from 0 to 1. The spaces around the first low word's digits are kept. In
    // the HI HI LO LO case, each HI pairs with the LO in the same position, and 4294967295 + 1
    // carries into both. In the LO-first case, 4294967295 + 2 gives low 1 and high 100.
    const Case cases[] = {
        {"both pairs, a carry into the high word",
         head +
             "<SPEED><TIMESTAMP_SAMPLES_SINCE_MIDNIGHT_HI>0</TIMESTAMP_SAMPLES_SINCE_MIDNIGHT_HI>"
             "<TIMESTAMP_SAMPLES_SINCE_MIDNIGHT_LO> 4294967290 "
             "</TIMESTAMP_SAMPLES_SINCE_MIDNIGHT_LO>"
             "</SPEED><BEXT><BWF_TIME_REFERENCE_LOW>4294967290</BWF_TIME_REFERENCE_LOW>"
             "<BWF_TIME_REFERENCE_HIGH>0</BWF_TIME_REFERENCE_HIGH></BEXT></BWFXML>",
         10,
         head +
             "<SPEED><TIMESTAMP_SAMPLES_SINCE_MIDNIGHT_HI>1</TIMESTAMP_SAMPLES_SINCE_MIDNIGHT_HI>"
             "<TIMESTAMP_SAMPLES_SINCE_MIDNIGHT_LO> 4 </TIMESTAMP_SAMPLES_SINCE_MIDNIGHT_LO>"
             "</SPEED><BEXT><BWF_TIME_REFERENCE_LOW>4</BWF_TIME_REFERENCE_LOW>"
             "<BWF_TIME_REFERENCE_HIGH>1</BWF_TIME_REFERENCE_HIGH></BEXT></BWFXML>",
         0},
        {"a value that is no number stays, the other pair moves",
         head + "<TIMESTAMP_SAMPLES_SINCE_MIDNIGHT_HI>x</TIMESTAMP_SAMPLES_SINCE_MIDNIGHT_HI>"
                "<TIMESTAMP_SAMPLES_SINCE_MIDNIGHT_LO>5</TIMESTAMP_SAMPLES_SINCE_MIDNIGHT_LO>"
                "<BWF_TIME_REFERENCE_HIGH>0</BWF_TIME_REFERENCE_HIGH>"
                "<BWF_TIME_REFERENCE_LOW>5</BWF_TIME_REFERENCE_LOW>",
         100,
         head + "<TIMESTAMP_SAMPLES_SINCE_MIDNIGHT_HI>x</TIMESTAMP_SAMPLES_SINCE_MIDNIGHT_HI>"
                "<TIMESTAMP_SAMPLES_SINCE_MIDNIGHT_LO>5</TIMESTAMP_SAMPLES_SINCE_MIDNIGHT_LO>"
                "<BWF_TIME_REFERENCE_HIGH>0</BWF_TIME_REFERENCE_HIGH>"
                "<BWF_TIME_REFERENCE_LOW>105</BWF_TIME_REFERENCE_LOW>",
         1},
        {"a low word without its high word",
         head + "<BWF_TIME_REFERENCE_LOW>5</BWF_TIME_REFERENCE_LOW>", 100,
         head + "<BWF_TIME_REFERENCE_LOW>5</BWF_TIME_REFERENCE_LOW>", 1},
        {"no time stamp at all", head + "</BWFXML>", 100, head + "</BWFXML>", 0},
        // Two takes' stamps, the high words first: the second high word's new digits
        // must not move the first low word out from under its edit.
        {"pairs in the order HI HI LO LO, matched by name",
         head +
             "<TIMESTAMP_SAMPLES_SINCE_MIDNIGHT_HI>0</TIMESTAMP_SAMPLES_SINCE_MIDNIGHT_HI>"
             "<TIMESTAMP_SAMPLES_SINCE_MIDNIGHT_HI>9</TIMESTAMP_SAMPLES_SINCE_MIDNIGHT_HI>"
             "<TIMESTAMP_SAMPLES_SINCE_MIDNIGHT_LO>4294967295</TIMESTAMP_SAMPLES_SINCE_MIDNIGHT_LO>"
             "<TIMESTAMP_SAMPLES_SINCE_MIDNIGHT_LO>4294967295</"
             "TIMESTAMP_SAMPLES_SINCE_MIDNIGHT_LO>",
         1,
         head + "<TIMESTAMP_SAMPLES_SINCE_MIDNIGHT_HI>1</TIMESTAMP_SAMPLES_SINCE_MIDNIGHT_HI>"
                "<TIMESTAMP_SAMPLES_SINCE_MIDNIGHT_HI>10</TIMESTAMP_SAMPLES_SINCE_MIDNIGHT_HI>"
                "<TIMESTAMP_SAMPLES_SINCE_MIDNIGHT_LO>0</TIMESTAMP_SAMPLES_SINCE_MIDNIGHT_LO>"
                "<TIMESTAMP_SAMPLES_SINCE_MIDNIGHT_LO>0</TIMESTAMP_SAMPLES_SINCE_MIDNIGHT_LO>",
         0},
        {"the low word first, then the high word",
         head + "<BWF_TIME_REFERENCE_LOW>4294967295</BWF_TIME_REFERENCE_LOW><X/>"
                "<BWF_TIME_REFERENCE_HIGH>99</BWF_TIME_REFERENCE_HIGH>",
         2,
         head + "<BWF_TIME_REFERENCE_LOW>1</BWF_TIME_REFERENCE_LOW><X/>"
                "<BWF_TIME_REFERENCE_HIGH>100</BWF_TIME_REFERENCE_HIGH>",
         0},
        {"a time reference that would pass 2^64 stays",
         head + "<BWF_TIME_REFERENCE_HIGH>4294967295</BWF_TIME_REFERENCE_HIGH>"
                "<BWF_TIME_REFERENCE_LOW>4294967295</BWF_TIME_REFERENCE_LOW>",
         48000,
         head + "<BWF_TIME_REFERENCE_HIGH>4294967295</BWF_TIME_REFERENCE_HIGH>"
                "<BWF_TIME_REFERENCE_LOW>4294967295</BWF_TIME_REFERENCE_LOW>",
         1},
        {"a low word written as a negative number: the same 32 bits",
         head + "<BWF_TIME_REFERENCE_HIGH>0</BWF_TIME_REFERENCE_HIGH>"
                "<BWF_TIME_REFERENCE_LOW>-100</BWF_TIME_REFERENCE_LOW>",
         100,
         head + "<BWF_TIME_REFERENCE_HIGH>1</BWF_TIME_REFERENCE_HIGH>"
                "<BWF_TIME_REFERENCE_LOW>0</BWF_TIME_REFERENCE_LOW>",
         0},
        {"a negative number past 32 bits",
         head + "<BWF_TIME_REFERENCE_HIGH>0</BWF_TIME_REFERENCE_HIGH>"
                "<BWF_TIME_REFERENCE_LOW>-2147483649</BWF_TIME_REFERENCE_LOW>",
         100,
         head + "<BWF_TIME_REFERENCE_HIGH>0</BWF_TIME_REFERENCE_HIGH>"
                "<BWF_TIME_REFERENCE_LOW>-2147483649</BWF_TIME_REFERENCE_LOW>",
         1},
    };
    // Only the edited text and the number of warnings are checked. A pair that cannot be read or
    // would pass 2^64 stays unchanged with one warning, while a readable pair beside it still
    // moves. -100 is read as the 32-bit word 2^32 - 100, so adding 100 carries into the high word.
    // -2147483649 is below -2^31 and does not fit in 32 bits.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // shift_ixml works on the raw bytes, so the XML text is copied into a Bytes buffer.
        Bytes body(c.before.begin(), c.before.end());
        std::vector<std::string> warnings;
        shift_ixml(body, c.start, warnings);
        EXPECT_EQ(std::string(body.begin(), body.end()), c.after);
        EXPECT_EQ(warnings.size(), c.warnings);
    }
}

// Builds a cue body: a 32-bit count, then 24 bytes for each point. Each point holds the id, the
// position, the "data" tag, two zero words and the sample offset. Both the position and the sample
// offset carry the point's frame.
Bytes cue_body(const std::vector<std::pair<std::uint32_t, std::uint32_t>>& points) {
    Bytes body;
    append32(body, static_cast<std::uint32_t>(points.size()));
    for (const auto& [id, frame] : points) {
        append32(body, id);
        append32(body, frame); // position
        test::append_tag(body, "data");
        append32(body, 0);
        append32(body, 0);
        append32(body, frame); // sample offset
    }
    return body;
}

// Builds a labl or note chunk as an id followed by NUL-ended text. An ltxt chunk also gets a
// sample length, the "rgn " purpose and four zero 16-bit fields before its text.
Bytes adtl_entry(const char* tag, std::uint32_t id, const std::string& text,
                 std::uint32_t length = 0) {
    Bytes body;
    append32(body, id);
    if (std::string(tag) == "ltxt") {
        append32(body, length);
        test::append_tag(body, "rgn ");
        append16(body, 0), append16(body, 0), append16(body, 0), append16(body, 0);
    }
    body.insert(body.end(), text.begin(), text.end());
    body.push_back(0);
    return test::chunk(tag, body);
}

// Builds a LIST body: the "adtl" form type followed by the entries in the order given.
Bytes adtl(const std::vector<Bytes>& entries) {
    Bytes body = test::text_bytes("adtl");
    for (const Bytes& entry : entries)
        body.insert(body.end(), entry.begin(), entry.end());
    return body;
}

TEST(CuePoints, PointsOfTheRangeStayMovedAndTheOthersLoseTheirTexts) {
    const FrameRange range{1000, 5000};
    // Before the range, its first frame, inside, its end (outside): [start, end).
    Bytes cue = cue_body({{1, 999}, {2, 1000}, {3, 4999}, {4, 5000}});
    // cut_cue rewrites the body to hold only the points in [1000, 5000), each moved back by 1000
    // frames. It returns each kept id mapped to its frame before the move.
    const auto kept = cut_cue(cue, range);
    EXPECT_EQ(cue, cue_body({{2, 0}, {3, 3999}}));
    EXPECT_EQ(kept, (std::map<std::uint32_t, std::uint64_t>{{2, 1000}, {3, 4999}}));

    // Points 1 and 4 are gone, so their labl and note entries are dropped. The region of point 2
    // runs from 1000 to 4000, inside the range, so it keeps its length of 3000. Point 3's region
    // starts at 4999 and its length is trimmed to 5000 - 4999 = 1.
    Bytes list = adtl({adtl_entry("labl", 1, "gone"), adtl_entry("labl", 2, "Intro"),
                       adtl_entry("note", 4, "gone too"), adtl_entry("ltxt", 2, "", 3000),
                       adtl_entry("ltxt", 3, "tail", 500), adtl_entry("labl", 3, "odd1")});
    cut_adtl(list, kept, range);
    // The region of point 3 ran 499 frames past the end of the range.
    EXPECT_EQ(list, adtl({adtl_entry("labl", 2, "Intro"), adtl_entry("ltxt", 2, "", 3000),
                          adtl_entry("ltxt", 3, "tail", 1), adtl_entry("labl", 3, "odd1")}));
    // Only the labl entries give labels; the ltxt entries for ids 2 and 3 add nothing to the map.
    EXPECT_EQ(parse_labels(list),
              (std::map<std::uint32_t, std::string>{{2, "Intro"}, {3, "odd1"}}));

    // A count that promises more points than the chunk holds: the ones there.
    Bytes short_cue = cue_body({{7, 2000}});
    // The low byte of the count now says 5, but only one 24-byte point follows. Only that point is
    // read and moved, from 2000 to 1000, and the count is rewritten to 1.
    short_cue[0] = 5;
    cut_cue(short_cue, range);
    EXPECT_EQ(short_cue, cue_body({{7, 1000}}));
}

// Builds a smpl body: seven 32-bit header words, each a distinct pattern, then the loop count and
// the sampler data size. These nine words put the first loop at byte 36. Each 24-byte loop holds
// an id, a type, its first and last frame, and two zero words, followed by the extra data.
Bytes smpl_body(const std::vector<std::pair<std::uint32_t, std::uint32_t>>& loops,
                const Bytes& sampler_data) {
    Bytes body;
    for (int i = 0; i < 7; ++i)
        append32(body, 0x11111111u * static_cast<std::uint32_t>(i + 1));
    append32(body, static_cast<std::uint32_t>(loops.size()));
    append32(body, static_cast<std::uint32_t>(sampler_data.size()));
    for (const auto& [first, last] : loops) {
        append32(body, first); // cue point id, reused as a marker here
        append32(body, 0);
        append32(body, first);
        append32(body, last);
        append32(body, 0);
        append32(body, 0);
    }
    body.insert(body.end(), sampler_data.begin(), sampler_data.end());
    return body;
}

TEST(SamplerLoops, LoopsWhollyInsideTheRangeStayMoved) {
    const Bytes extra{1, 2, 3};
    // A loop is kept only if both ends fall in [1000, 5000). (100, 200) is before the range, and
    // (4000, 5000) ends on the excluded frame. (1000, 4999) and (2000, 3000) stay, in input order,
    // moved to (0, 3999) and (1000, 2000).
    Bytes body = smpl_body({{100, 200}, {1000, 4999}, {4000, 5000}, {2000, 3000}}, extra);
    cut_smpl(body, {1000, 5000});
    Bytes expected = smpl_body({{0, 3999}, {1000, 2000}}, extra);
    // The moved loops keep their other fields: the first word stays the input's.
    expected[36] = 0xE8, expected[37] = 0x03;           // 1000
    expected[36 + 24] = 0xD0, expected[36 + 25] = 0x07; // 2000
    EXPECT_EQ(body, expected);
}

// chunk_id turns the four-character literal into a chunk id. `after_data` marks a chunk that stood
// after the data chunk in the input.
SourceChunk source(const char (&id)[5], const Bytes& body, bool after_data = false) {
    return {chunk_id(id), body, after_data};
}

TEST(CarriedChunks, EachChunkKeepsItsPlaceAndSideOrIsWrittenAnewOrDropped) {
    const Bytes info = test::text_bytes(std::string("INFOINAM\x05\0\0\0Take\0", 17)); // odd: padded
    const Bytes id3 = test::text_bytes("ID3\x03 some tag bytes");
    // JUNK, MD5 and PAD do not appear in the expected output. The two chunks marked after_data
    // keep that side.
    const std::vector<SourceChunk> input = {
        source("JUNK", Bytes(28)),
        source("bext", bext_body(1, 100)),
        source("fmt ", Bytes(16, 7)),
        source("LIST", info),
        source("MD5 ", Bytes(16, 9)),
        source("PAD ", Bytes(10)),
        source("cue ", cue_body({{1, 10}, {2, 150}})),
        source("LIST", adtl({adtl_entry("labl", 1, "a"), adtl_entry("labl", 2, "b")}), true),
        source("id3 ", id3, true),
    };
    for (const bool fact_needed : {false, true}) {
        SCOPED_TRACE(fact_needed);
        // With the range starting at 100, the bext reference of 100 becomes 200. Of the cue points
        // at 10 and 150, only 150 lies inside [100, 200), so only label "b" survives.
        const CarriedChunks out = carry_chunks(input, {100, 200}, fact_needed);
        std::vector<std::string> ids;
        for (const OutputChunk& chunk : out.chunks)
            ids.push_back(std::string(chunk.id.begin(), chunk.id.end()) +
                          (chunk.after_data ? " after" : ""));
        // "id3  after" has two spaces because the id "id3 " already ends in one.
        std::vector<std::string> expected = {"bext", "fmt ",       "LIST",
                                             "cue ", "LIST after", "id3  after"};
        // When needed, fact goes straight after fmt, which moves the INFO list from index 2 to
        // index 3.
        if (fact_needed) expected.insert(expected.begin() + 2, "fact");
        EXPECT_EQ(ids, expected);
        EXPECT_TRUE(out.warnings.empty());
        EXPECT_EQ(read64(out.chunks[0].body, kBextTimeReference), 200u);
        EXPECT_EQ(out.chunks[fact_needed ? 3 : 2].body, info);
        EXPECT_EQ(out.chunks.back().body, id3);
        EXPECT_EQ(parse_labels(out.chunks[out.chunks.size() - 2].body),
                  (std::map<std::uint32_t, std::string>{{2, "b"}}));
    }
    // No point left: the cue chunk and its labels go.
    const CarriedChunks none = carry_chunks(input, {20, 30}, false);
    for (const OutputChunk& chunk : none.chunks) {
        EXPECT_NE(chunk.id, chunk_id("cue "));
        if (chunk.id == chunk_id("LIST")) {
            EXPECT_EQ(chunk.body, info);
        }
    }
}

} // namespace
} // namespace trimora::metadata
