/*
 * Tests the engine's failure handling: the table of error texts, and report_failure, which closes
 * every stream that open_checked registered before it tells the host's status line, error output
 * and message box, then throws EngineError. Further tests cover open_checked's fallback to an
 * alternative extension, the stream registry (unbounded and ordered), and show_and_raise.
 * RecordingHost records what the host is told, so each test can check the content and order of the
 * reports. kCloseAllSilently closes the streams without telling anyone, and returns.
 */
#include "engine/failure.h"
#include "tests/support/recording_host.h"
#include "tests/support/wave_builder.h"

#include <gtest/gtest.h>

using namespace trimora;
using namespace trimora::test;

TEST(Failure, TableHoldsTheTwelveTexts) {
    const char* expected[] = {"Terminated without errors",
                              "Terminated due to previous errors",
                              "Invalid time specification",
                              "Invalid frequency specification",
                              "Invalid parameter",
                              "Invalid Wave-File",
                              "Unsupported Wave-File-Format",
                              "Read Error",
                              "Write Error",
                              "Out of Memory",
                              "Invalid syntax",
                              "Too many arguments"};
    // Each kind from 0 to 11 indexes its own text, and report_failure builds its message from that
    // same text.
    for (int kind = 0; kind < 12; ++kind)
        EXPECT_STREQ(error_text(kind), expected[kind]);
}

TEST(Failure, ReportClosesEveryStreamThenTellsStatusLineBoxAndCaller) {
    TempDir dir;
    RecordingHost host;
    set_program_name("Trimora");
    write_file(dir / "a", {1});
    open_checked(dir / "a", "rb", nullptr);
    open_checked(dir / "b", "wb", nullptr);
    ASSERT_EQ(open_streams().size(), 2u);
    // 99 is a sentinel that only the status callback overwrites, so seeing 0 later proves the
    // callback ran and found the registry already empty.
    std::size_t open_during_status = 99;
    // on_status runs inside report_failure, so it samples the registry at the moment the status
    // line is set.
    host.on_status = [&](const std::string&) { open_during_status = open_streams().size(); };
    try {
        report_failure(kReadError);
        FAIL() << "report_failure returned";
    } catch (const EngineError& e) {
        EXPECT_STREQ(e.what(), "Trimora: Read Error.\n");
        EXPECT_EQ(e.kind(), kReadError);
    }
    EXPECT_EQ(open_during_status, 0u) << "files are closed before anyone is told";
    EXPECT_EQ(host.statuses, std::vector<std::string>{"Trimora: Read Error.\n"});
    EXPECT_EQ(host.errors, std::vector<std::string>{"Trimora: Read Error.\n"});
    ASSERT_EQ(host.boxes.size(), 1u);
    EXPECT_EQ(host.boxes[0].text, "Trimora: Read Error.\n");
    EXPECT_EQ(host.boxes[0].caption, "Error");
    EXPECT_EQ(host.boxes[0].buttons, MessageButtons::Ok);
    EXPECT_TRUE(open_streams().empty());

    // The silent close says nothing, and a second report finds nothing to close.
    open_checked(dir / "a", "rb", nullptr);
    // kCloseAllSilently returns instead of throwing, so no try is needed here; the second call
    // checks that an empty registry is left alone.
    report_failure(kCloseAllSilently);
    report_failure(kCloseAllSilently);
    EXPECT_TRUE(open_streams().empty());
    EXPECT_EQ(host.statuses.size(), 1u);
    EXPECT_EQ(host.boxes.size(), 1u);
}

TEST(Failure, OpenTriesTheAlternativeExtensionAndNamesBothWhenNeitherOpens) {
    TempDir dir;
    RecordingHost host;
    set_program_name("Trimora");
    write_file(dir / "take.wav", {1, 2});
    // "take" does not exist, so open_checked falls back to "take.wav"; reading back the first
    // byte, 1, shows that this file was opened.
    std::FILE* stream = open_checked(dir / "take", "rb", ".wav");
    ASSERT_NE(stream, nullptr);
    EXPECT_EQ(std::fgetc(stream), 1);
    ASSERT_EQ(open_streams().size(), 1u);

    const std::string missing = dir / "missing";
    EXPECT_THROW(open_checked(missing, "rb", ".wav"), EngineError);
    EXPECT_EQ(host.errors, std::vector<std::string>{"Trimora: Can neither open file " + missing +
                                                    " nor " + missing + ".wav\n"});
    // The failed open writes its own detailed line to errors, then reports kind 1, whose text
    // appears only in the box.
    EXPECT_TRUE(host.statuses.empty()) << "kind 1 leaves the status line alone";
    ASSERT_EQ(host.boxes.size(), 1u);
    EXPECT_EQ(host.boxes[0].text, "Trimora: Terminated due to previous errors.\n");
    EXPECT_TRUE(open_streams().empty()) << "the stream opened before is closed too";

    host.errors.clear();
    // Without an alternative extension, the message names only the one path it tried.
    EXPECT_THROW(open_checked(dir / "no-folder/out.wav", "wb", nullptr), EngineError);
    EXPECT_EQ(host.errors, std::vector<std::string>{"Trimora: Cannot open file " +
                                                    (dir / "no-folder/out.wav") + "\n"});
}

TEST(Failure, StreamsHaveNoFixedLimitAndCloseOnce) {
    TempDir dir;
    RecordingHost host;
    write_file(dir / "a", {1});
    std::vector<std::FILE*> streams;
    for (int i = 0; i < 100; ++i)
        streams.push_back(open_checked(dir / "a", "rb", nullptr));
    EXPECT_EQ(open_streams().size(), 100u);
    EXPECT_TRUE(close_stream(streams[50]));
    EXPECT_EQ(open_streams().size(), 99u);
    // Removing entry 50 shifts the later entries down, so the former entry 51 now sits at 50.
    EXPECT_EQ(open_streams()[50], streams[51]) << "the others keep their order";
    report_failure(kCloseAllSilently);
    // The stream was already closed by the silent report, yet close_stream still returns true.
    EXPECT_TRUE(close_stream(streams[0])) << "closed already: not closed again";
}

TEST(Failure, ShowAndRaiseShowsTheBoxBeforeRaising) {
    RecordingHost host;
    try {
        show_and_raise("End must be greater than Start", "Error");
        FAIL();
    } catch (const Exception& e) {
        // The box is already recorded when the exception is caught, so it was shown before the
        // raise.
        ASSERT_EQ(host.boxes.size(), 1u);
        EXPECT_STREQ(e.what(), "End must be greater than Start");
        EXPECT_EQ(host.boxes[0].caption, "Error");
    }
    EXPECT_TRUE(host.statuses.empty());
}
