// trimora-cut as a script sees it: exit statuses, what it prints, what it leaves on disk.
#include "engine/failure.h"
#include "tests/support/cutter_process.h"
#include "tests/support/wave_builder.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

#include <csignal>
#include <cstdlib>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

using namespace trimora;
using namespace trimora::test;

namespace {

// A message line as the cutter prints it: the prefix and a kind's text from the table.
std::string message(const char* prefix, int kind) {
    // For example, the prefix "Trimora" and a kind whose text is "Invalid syntax" give "Trimora:
    // Invalid syntax.", the form the refusals' first error lines are compared against.
    return std::string(prefix) + ": " + error_text(kind) + ".";
}

using Outcome = CutterOutcome;

// The outcome carries the exit status and the captured standard output and error; each test reads
// those fields.
Outcome run(const std::vector<std::string>& args) {
    return run_cutter(args);
}

class CliTest : public testing::Test {
  protected:
    void SetUp() override {
        // A one-second input: 44100 stereo 16-bit frames at 44100 Hz, with text.wav beside it as a
        // file that is not a wave.
        write_file(input, wave16(44100, 2, 44100));
        write_file(dir / "text.wav", text_bytes("just text"));
    }
    // Members are built in declaration order, so dir exists before input and output form their
    // paths from it.
    TempDir dir;
    std::string input = dir / "in.wav";
    std::string output = dir / "out.wav";
};

} // namespace

TEST_F(CliTest, ExitStatusSaysWhatWentWrong) {
    struct Case {
        std::vector<std::string> args;
        int status;
        std::string first_error_line; // empty: not checked
    };
    // Statuses by cause: 0 done, 10 syntax, 11 too many arguments, 2 bad time, 4 bad parameter, 1
    // file trouble, 5 not a wave. "2000 3000" is a time error because the input lasts only 1000
    // ms, and "0:0.0005" is refused because it is finer than a millisecond, while "0:00.5" runs.
    const Case cases[] = {
        {{input, output, "0", "500"}, 0, ""},
        {{}, 10, "Trimora: Invalid syntax."},
        {{input, output, "0"}, 10, "Trimora: Invalid syntax."},
        {{"--frobnicate", input, output, "0", "1"}, 10, "Trimora: Invalid syntax."},
        {{input, output, "0", "1", "-c"}, 10, "Trimora: Invalid syntax."},
        {{input, output, "0", "1", "2"}, 11, "Trimora: Too many arguments."},
        {{"--repair", input}, 10, "Trimora: Invalid syntax."},
        {{"--repair", "-c", "2", input, output}, 10, "Trimora: Invalid syntax."},
        {{"--repair", input, output, "0"}, 11, "Trimora: Too many arguments."},
        {{input, output, "1:", "1"}, 2, message("Trimora", kInvalidTime)},
        {{input, output, "0:0.0005", "1"}, 2, message("Trimora", kInvalidTime)},
        {{input, output, "ten", "1"}, 2, ""},
        {{input, output, "500", "100"}, 2, "End must be greater than Start"},
        {{input, output, "-1", "100"}, 2, message("Trimora", kInvalidTime)},
        {{"--suggest", input, "500", "100"}, 2, "End must be greater than Start"},
        {{"--suggest", input, "-1", "100"}, 2, message("Trimora", kInvalidTime)},
        // A time is digits, colons between its parts and the decimal separator in the
        // seconds: typos are refused, not read as 0:05 or as hexadecimal milliseconds.
        {{input, output, "0", "l:05"}, 2, message("Trimora", kInvalidTime)},
        {{input, output, "0", "O:05"}, 2, message("Trimora", kInvalidTime)},
        {{input, output, "0", "1h:05"}, 2, message("Trimora", kInvalidTime)},
        {{input, output, "0", "0x10"}, 2, message("Trimora", kInvalidTime)},
        {{input, output, "0", "$3E8"}, 2, message("Trimora", kInvalidTime)},
        {{input, output, "0", "0:0:1:"}, 2, message("Trimora", kInvalidTime)},
        {{input, output, "0", "0:01."}, 2, message("Trimora", kInvalidTime)},
        {{input, output, "0", " 500"}, 2, message("Trimora", kInvalidTime)},
        {{input, output, "0", ""}, 2, message("Trimora", kInvalidTime)},
        {{input, output, "0", "0:00.5"}, 0, ""},
        // The split's names as the cut's: empty is a command line that cannot run; and a
        // refusal before anything is cut carries the program's prefix.
        {{"--split", "", input, dir / "p%n.wav"}, 10, "Trimora: Invalid syntax."},
        {{"--split", "markers", "", dir / "p%n.wav"}, 10, "Trimora: Invalid syntax."},
        {{"--split", "markers", dir / "text.wav", dir / "p%n.wav"},
         5,
         "Trimora: Invalid Wave-File."},
        {{"", output, "0", "1"}, 10, "Trimora: Invalid syntax."},
        {{input, "", "0", "1"}, 10, "Trimora: Invalid syntax."},
        {{input, output, "2000", "3000"}, 2, message("Trimora", kInvalidTime)},
        {{"-c", "abc", input, output, "0", "1"}, 4, "Trimora: Invalid parameter."},
        {{"--coeff=inf", input, output, "0", "1"}, 4, ""},
        {{"-o", "1e10", input, output, "0", "1"}, 4, ""},
        {{input, input, "0", "1"}, 4, ""},
        {{"-y", input, dir.path().string(), "0", "1"}, 1, dir.path().string() + " is a folder"},
        {{dir / "missing.wav", output, "0", "1"}, 1, "Trimora: Can neither open file"},
        {{dir / "text.wav", output, "0", "1"}, 5, "Trimora: Invalid Wave-File."},
    };
    for (const Case& c : cases) {
        std::string line;
        for (const auto& a : c.args)
            line += a + " ";
        SCOPED_TRACE(line);
        // Removing any earlier output lets the existence check below reflect this run alone.
        std::filesystem::remove(output);
        const Outcome r = run(c.args);
        EXPECT_EQ(r.status, c.status) << r.err;
        if (!c.first_error_line.empty()) {
            // rfind with position 0 matches only at the start, so this checks that the error
            // output begins with the expected line.
            EXPECT_EQ(r.err.rfind(c.first_error_line, 0), 0u) << r.err;
        }
        // The last five bytes are "Done\n" only when the run ended with status 0; every failure
        // ends otherwise.
        const bool done = r.err.size() >= 5 && r.err.substr(r.err.size() - 5) == "Done\n";
        EXPECT_EQ(done, c.status == 0) << r.err;
        // Only a cut that ran leaves an output.
        EXPECT_EQ(std::filesystem::exists(output), c.status == 0);
    }
}

// A usage error quotes the argument it refuses; a terminal sequence or a broken byte in
// it is shown, not obeyed, for the cut and the split alike.
TEST_F(CliTest, UsageErrorsQuoteArgumentsEscaped) {
    // Each refused argument appears with ESC, BEL and 0xff spelled out as \x escapes; option
    // values are quoted in single quotes, and the unknown option is shown bare.
    const std::pair<std::vector<std::string>, std::string> cases[] = {
        {{"-L", "-16\x1b[31m", input, output, "0", "1"}, "'-16\\x1b[31m'"},
        {{"--frobnicate\x07\xff", input, output, "0", "1"}, "--frobnicate\\x07\\xff"},
        {{"--split", "markers", input, "p%n.wav", "\x1b]0;x\x07"}, "'\\x1b]0;x\\x07'"},
    };
    for (const auto& [args, shown] : cases) {
        SCOPED_TRACE(shown);
        const Outcome r = run(args);
        EXPECT_NE(r.status, 0);
        EXPECT_NE(r.err.find(shown), std::string::npos) << r.err;
        // No raw ESC or BEL byte may reach the error stream, wherever in the argument it came
        // from.
        EXPECT_EQ(r.err.find('\x1b'), std::string::npos) << r.err;
        EXPECT_EQ(r.err.find('\x07'), std::string::npos) << r.err;
    }
}

TEST_F(CliTest, HelpAndVersionGoToStandardOutput) {
    // Help and version are successes and print to standard output, not to the error stream used
    // for messages.
    Outcome r = run({"--help"});
    EXPECT_EQ(r.status, 0);
    EXPECT_NE(r.out.find("Usage: trimora-cut"), std::string::npos);
    EXPECT_NE(r.out.find("Exit status"), std::string::npos);
    r = run({"--version"});
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out.rfind("trimora-cut ", 0), 0u);
}

TEST_F(CliTest, AnExistingOutputIsReplacedOnlyWithYes) {
    write_file(output, {'o', 'l', 'd'});
    Outcome r = run({input, output, "0", "1:00"});
    // Status 12 leaves the existing file untouched: the three bytes "old" are still there.
    EXPECT_EQ(r.status, 12);
    EXPECT_NE(r.err.find("not replaced"), std::string::npos) << r.err;
    EXPECT_EQ(read_file(output), (Bytes{'o', 'l', 'd'}));

    // With -y the file is replaced; with -q the error stream holds only the outcome, "Done\n".
    r = run({"-y", "-q", input, output, "0", "0:00.5"});
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.err, "Done\n") << "quiet: no progress, only the outcome";
    const Bytes out = read_file(output);
    // Past the 44-byte header, the output matches pcm16(22050, 2), the 22050 frames that 0:00.5
    // spans at 44100 Hz.
    EXPECT_EQ(Bytes(out.begin() + 44, out.end()), pcm16(22050, 2));
}

TEST_F(CliTest, LevelChangeOptionsDefaultTheOtherHalf) {
    struct Case {
        std::vector<std::string> options;
        double coefficient;
        int offset;
    };
    // A coefficient alone keeps offset 0; an offset alone keeps coefficient 1, and -10.7 is
    // expected to act as -10, since the case's offset is an int.
    const Case cases[] = {
        {{"-c", "0.5"}, 0.5, 0}, {{"--offset", "-10.7"}, 1, -10}, {{"-c", "2", "-o", "3"}, 2, 3}};
    for (const Case& c : cases) {
        std::vector<std::string> args = c.options;
        args.insert(args.end(), {"-y", input, output, "0", "10"});
        const Outcome r = run(args);
        ASSERT_EQ(r.status, 0);
        const Bytes out = read_file(output);
        // 10 ms at 44100 Hz is 441 frames of 4 bytes each, after the 44-byte header.
        ASSERT_EQ(out.size(), 44u + 441 * 4);
        std::uint64_t clipped = 0;
        for (std::uint32_t f = 0; f < 441; ++f) {
            for (std::uint32_t ch = 0; ch < 2; ++ch) {
                // Each sample is rebuilt little-endian from its two bytes: channel ch of frame f
                // starts at 44 + 4f + 2ch.
                const auto sample = static_cast<std::int16_t>(out[44 + 4 * f + 2 * ch] |
                                                              out[45 + 4 * f + 2 * ch] << 8);
                // The expected value is the input sample times the coefficient plus the offset,
                // cut toward zero and then clamped. For example, 20000 doubled is 40000, which
                // stores as 32767 and counts as clipped.
                const double value = std::trunc(test_sample(f, ch) * c.coefficient + c.offset);
                clipped += value < -32768 || value > 32767;
                ASSERT_EQ(sample, std::clamp(value, -32768.0, 32767.0)) << f;
            }
        }
        // Doubling full-scale samples clamps some; the count follows "Done".
        const std::string outcome =
            clipped > 0 ? "Done\n" + std::to_string(clipped) + " samples clipped\n" : "Done\n";
        // Only the tail of the error stream is compared; min keeps substr in range if the stream
        // is shorter than the expected ending.
        EXPECT_EQ(r.err.substr(r.err.size() - std::min(r.err.size(), outcome.size())), outcome);
        if (c.coefficient == 2) {
            EXPECT_GT(clipped, 0u);
        }
    }
}

TEST_F(CliTest, CtrlCCancelsAndSaysSo) {
    // The output is a pipe we read slowly, so the cut is surely running when Ctrl+C comes.
    write_file(input, wave16(1000000, 2, 44100));
    const std::string fifo = dir / "pipe";
    // With the output going to a FIFO, open blocks until the cutter opens it for writing, and the
    // first successful read proves the copy has begun before SIGINT is sent.
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    CutterCapture capture;
    const pid_t pid =
        spawn_cutter({"-y", input, fifo, "0", "100000"}, capture.err(), capture.err());
    const int pipe_fd = open(fifo.c_str(), O_RDONLY);
    ASSERT_GE(pipe_fd, 0);
    char buffer[65536];
    ASSERT_GT(read(pipe_fd, buffer, sizeof buffer), 0);
    kill(pid, SIGINT);
    std::size_t drained = 0;
    ssize_t n;
    // Reading to end-of-file keeps the cutter from blocking on a full pipe, so it can finish
    // canceling and exit.
    while ((n = read(pipe_fd, buffer, sizeof buffer)) > 0)
        drained += static_cast<std::size_t>(n);
    close(pipe_fd);
    const Outcome r = capture.outcome(wait_for(pid));
    // 130 is the shell convention for a process ended by SIGINT, 128 plus signal 2.
    EXPECT_EQ(r.status, 130);
    EXPECT_LT(drained, 1000000u * 4) << "the copy stopped early";
    EXPECT_EQ(r.err.substr(r.err.size() - 9), "Canceled\n") << r.err;
}

TEST_F(CliTest, SuggestPrintsTheLevelChangeAndNormaliseCutsWithIt) {
    Bytes data;
    // One second of 8000 Hz stereo in which every sample is 6000 in both channels.
    for (int f = 0; f < 8000; ++f)
        append16(data, 6000), append16(data, 6000);
    write_file(input, riff({chunk("fmt ", fmt_body(1, 2, 8000, 4, 16)), chunk("data", data)}));
    Outcome r = run({"--suggest", input, "0", "1000"});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, "coefficient=5\noffset=-3000\n");

    // -n must give byte for byte what the printed suggestion gives when passed by hand.
    ASSERT_EQ(run({"-n", input, output, "0", "1000"}).status, 0);
    ASSERT_EQ(run({"-c", "5", "-o", "-3000", input, dir / "by-hand.wav", "0", "1000"}).status, 0);
    EXPECT_EQ(read_file(output), read_file(dir / "by-hand.wav"));

    // The data holds 1000 ms, so a range to 2000 ms ends in a read error, status 7, rather than a
    // time refusal.
    EXPECT_EQ(run({"--suggest", input, "0", "2000"}).status, 7) << "past the end: read error";
    // --suggest takes no output path, so the extra argument counts as too many.
    EXPECT_EQ(run({"--suggest", input, output, "0", "1000"}).status, 11);
    // Silence: nothing to scale; every centre is 0.
    write_file(input,
               riff({chunk("fmt ", fmt_body(1, 2, 8000, 4, 16)), chunk("data", Bytes(8000 * 4))}));
    EXPECT_EQ(run({"--suggest", input, "0", "1000"}).out, "coefficient=1\noffset=0\n");
}

TEST_F(CliTest, MeasurePrintsTheLoudnessOneKeyALine) {
    write_file(dir / "silence.wav",
               riff({chunk("fmt ", fmt_body(1, 2, 44100, 4, 16)), chunk("data", Bytes(176400))}));
    Outcome r = run({"--measure", input});
    EXPECT_EQ(r.status, 0) << r.err;
    // Each value is printed with exactly one decimal. The short-term maximum is -inf because the
    // one-second input is shorter than the 3-second short-term window.
    const std::string number = "-?[0-9]+\\.[0-9]";
    EXPECT_THAT(r.out,
                testing::MatchesRegex("integrated=" + number + "\nrange=" + number +
                                      "\ntrue_peak=" + number + "\nsample_peak=" + number +
                                      "\nmomentary_max=" + number + "\nshort_term_max=-inf\n"));
    // In JSON the missing short-term value becomes null, and -q leaves the error stream empty.
    r = run({"--measure", "--json", "-q", input, "0", "500"});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.err, "");
    EXPECT_NE(r.out.find("\"momentary_max\": "), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("\"short_term_max\": null"), std::string::npos) << r.out;
    r = run({"--measure", dir / "silence.wav"});
    // The first 25 characters cover "integrated=-inf\n" and "range=0.0": silence has no loudness
    // and no range.
    EXPECT_EQ(r.out.substr(0, 25), "integrated=-inf\nrange=0.0") << r.out;

    struct Case {
        std::vector<std::string> args;
        int status;
    };
    // Cutting options and --info do not combine with --measure, and 5000 ms lies past the
    // one-second input.
    const Case refusals[] = {
        {{"--measure", input, "0"}, kInvalidSyntax},
        {{"--measure", input, "0", "1", "2"}, kTooManyArguments},
        {{"--measure", input, "500", "100"}, kInvalidTime},
        {{"--measure", input, "5000", "6000"}, kInvalidTime},
        {{"--measure", input, "ten", "6000"}, kInvalidTime},
        {{"--measure", "-c", "2", input}, kInvalidSyntax},
        {{"--measure", "-L", "-16", input}, kInvalidSyntax},
        {{"--measure", "--info", input}, kInvalidSyntax},
        {{"--measure", dir / "text.wav"}, kInvalidWaveFile},
        {{"--measure", dir / "missing.wav"}, kTerminatedDueToErrors},
    };
    for (const Case& c : refusals) {
        SCOPED_TRACE(c.args[1] + " " + c.args.back());
        r = run(c.args);
        EXPECT_EQ(r.status, c.status) << r.err;
        // Every refusal prints nothing to standard output, so a script reading the keys gets none.
        EXPECT_EQ(r.out, "");
    }
}

TEST_F(CliTest, TheCutAndTheSplitEndAlikeAndSpeakWithOnePrefix) {
    // The same frames with the same level change: "Done", then the samples clipped.
    write_file(dir / "times.txt", text_bytes("0\n"));
    const Outcome cut = run({"-y", "-c", "2", input, output, "0", "1000"});
    const Outcome split =
        run({"--split", dir / "times.txt", "-y", "-c", "2", input, dir / "p%n.wav"});
    ASSERT_EQ(cut.status, 0) << cut.err;
    ASSERT_EQ(split.status, 0) << split.err;
    const std::size_t done = cut.err.rfind("Done\n");
    ASSERT_NE(done, std::string::npos) << cut.err;
    // The ending runs from "Done\n" through the clipped count, and the split must finish with
    // exactly that text.
    const std::string ending = cut.err.substr(done);
    EXPECT_NE(ending.find(" samples clipped\n"), std::string::npos) << cut.err;
    EXPECT_EQ(split.err.substr(split.err.size() - std::min(split.err.size(), ending.size())),
              ending);

    // The command line's own messages and the suggestion's carry the cut's prefix.
    const Outcome suggest = run({"--suggest", input, "0", "2000"});
    EXPECT_EQ(suggest.status, kReadError);
    // message() is compared whole against the prefixed text for a read error.
    EXPECT_EQ(suggest.message(), message("Trimora", kReadError));
    const Outcome missing = run({"--split", dir / "none.txt", input, dir / "p%n.wav"});
    EXPECT_EQ(missing.status, kTerminatedDueToErrors);
    EXPECT_EQ(missing.message().rfind("Trimora: Cannot open file ", 0), 0u) << missing.err;
}
