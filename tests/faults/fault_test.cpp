// Faults around a cut: the disk fills, the input cannot be read, the folder cannot be
// written, the output is the input by another name, the cut is cancelled at any point or
// killed outright. Every case must end with a clear message and the right exit status,
// and must cost the user no file: an existing output is kept as it was or replaced by a
// valid wave file, the input is never touched.
//
// With TRIMORA_FAULT_TABLE=1 each case also prints one line
//   | case | exit status | message | outcome |
// for the record of what the program does under each fault.
#include "engine/cut.h"
#include "engine/failure.h"
#include "tests/support/cutter_process.h"
#include "tests/support/recording_host.h"
#include "tests/support/wave_builder.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

using namespace trimora;
using namespace trimora::test;
namespace fs = std::filesystem;

namespace {

void table_row(const std::string& name, const std::string& status, const std::string& message,
               const std::string& outcome) {
    if (!std::getenv("TRIMORA_FAULT_TABLE")) return;
    std::printf("| %s | %s | %s | %s |\n", name.c_str(), status.c_str(), message.c_str(),
                outcome.c_str());
    std::fflush(stdout);
}

struct Outcome {
    int status = -1;
    std::string err;
    // What the user is told, progress texts and the final word left out.
    std::string message() const {
        std::string result;
        std::size_t start = 0;
        while (start < err.size()) {
            std::size_t end = err.find('\n', start);
            if (end == std::string::npos) end = err.size();
            const std::string line = err.substr(start, end - start);
            start = end + 1;
            if (line.empty() || line.rfind("Processing", 0) == 0 || line == "Done" ||
                line == "Canceled")
                continue;
            result += (result.empty() ? "" : " / ") + line;
        }
        return result;
    }
};

// Runs the cutter to its end; one that has not ended after a minute hangs, and is killed.
Outcome run(const std::vector<std::string>& args) {
    TempDir capture;
    const int err = open((capture / "err").c_str(), O_CREAT | O_RDWR, 0600);
    const pid_t pid = spawn_cutter(args, -1, err);
    Outcome result;
    int wait_status = 0;
    for (int waited_ms = 0;; waited_ms += 10) {
        if (waitpid(pid, &wait_status, WNOHANG) == pid) break;
        if (waited_ms >= 60000) {
            kill(pid, SIGKILL);
            waitpid(pid, &wait_status, 0);
            ADD_FAILURE() << "the cutter hangs";
            break;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    result.status = exit_status(wait_status);
    lseek(err, 0, SEEK_SET);
    result.err = read_all(err);
    close(err);
    return result;
}

std::string join(const std::vector<std::string>& names) {
    std::string text;
    for (const auto& n : names)
        text += (text.empty() ? "" : " ") + n;
    return text;
}

// Why a file is not a canonical wave file whose header announces exactly the frames it
// holds, those frames being the first of `frames` (frame_size bytes each); empty when it is.
std::string why_not_a_prefix(const Bytes& file, const Bytes& frames, std::uint32_t frame_size) {
    if (file.size() < 44) return "only " + std::to_string(file.size()) + " bytes";
    const std::size_t data = file.size() - 44;
    if (read32(file, 0) != 0x46464952u || read32(file, 8) != 0x45564157u) return "no RIFF WAVE";
    if (read32(file, 40) != data)
        return "the header announces " + std::to_string(read32(file, 40)) +
               " bytes of data, the file holds " + std::to_string(data);
    if (read32(file, 4) != data + 36) return "the RIFF length is wrong";
    if (data % frame_size != 0) return "a partial frame at the end";
    if (data > frames.size() || !std::equal(file.begin() + 44, file.end(), frames.begin()))
        return "the data is not the input's first frames";
    return "";
}

// A tmpfs mounted for one case and unmounted however the case ends.
class Mount {
  public:
    // Mounts a fresh tmpfs with the given options at path; ok() tells whether it worked.
    Mount(const std::string& path, const std::string& options) : path_(path) {
        mounted_ =
            ::mount("tmpfs", path.c_str(), "tmpfs", MS_NOSUID | MS_NODEV, options.c_str()) == 0;
        if (!mounted_) error_ = std::strerror(errno);
    }
    ~Mount() {
        if (mounted_ && ::umount(path_.c_str()) != 0) ::umount2(path_.c_str(), MNT_DETACH);
    }
    Mount(const Mount&) = delete;
    Mount& operator=(const Mount&) = delete;
    bool ok() const { return mounted_; }
    const std::string& error() const { return error_; }
    bool make_read_only(const std::string& options) {
        return ::mount(nullptr, path_.c_str(), nullptr,
                       MS_REMOUNT | MS_RDONLY | MS_NOSUID | MS_NODEV, options.c_str()) == 0;
    }

  private:
    std::string path_;
    bool mounted_ = false;
    std::string error_;
};

bool is_root() {
    return geteuid() == 0;
}

// The names in a folder that are neither the given ones nor hidden temporaries of the
// output: what a fault must never leave behind.
std::vector<std::string> strays(const TempDir& dir, const std::vector<std::string>& expected,
                                const std::string& output_name) {
    // A temporary is "." NAME "." six hexadecimal digits ".part".
    const std::string prefix = "." + output_name + ".";
    const auto is_temporary = [&](const std::string& name) {
        if (name.size() != prefix.size() + 11 || name.rfind(prefix, 0) != 0) return false;
        if (name.compare(prefix.size() + 6, 5, ".part") != 0) return false;
        return std::all_of(name.begin() + static_cast<std::ptrdiff_t>(prefix.size()),
                           name.begin() + static_cast<std::ptrdiff_t>(prefix.size() + 6),
                           [](char c) {
                               return std::isxdigit(static_cast<unsigned char>(c)) &&
                                      !std::isupper(static_cast<unsigned char>(c));
                           });
    };
    std::vector<std::string> result;
    for (const auto& name : dir.names()) {
        if (std::find(expected.begin(), expected.end(), name) != expected.end()) continue;
        if (is_temporary(name)) continue;
        result.push_back(name);
    }
    return result;
}

std::vector<std::string> temporaries(const TempDir& dir, const std::string& output_name) {
    std::vector<std::string> result;
    for (const auto& name : dir.names())
        if (name.rfind("." + output_name + ".", 0) == 0) result.push_back(name);
    return result;
}

class FaultTest : public testing::Test {
  protected:
    void SetUp() override {
        write_file(input, wave16(200000, 2, 1000));
        input_bytes = read_file(input);
    }
    TempDir dir;
    std::string input = dir / "in.wav";
    Bytes input_bytes;
    // A previous cut the user keeps: a valid wave file of its own.
    const Bytes previous = wave16(500, 2, 1000);
    Bytes input_frames() const { return Bytes(input_bytes.begin() + 44, input_bytes.end()); }
};

} // namespace

TEST_F(FaultTest, AWriteFailureInTheMiddleSaysWriteErrorAndLosesNoFile) {
    // /dev/full takes the header into the stream's buffer and fails the first real write.
    Outcome r = run({"-y", input, "/dev/full", "0", "200000"});
    EXPECT_EQ(r.status, 8) << r.err;
    EXPECT_EQ(r.message(), "Trimora: Write Error.") << r.err;
    EXPECT_TRUE(fs::is_character_file("/dev/full"));
    EXPECT_EQ(read_file(input), input_bytes);
    table_row("output /dev/full", std::to_string(r.status), r.message(),
              "device left a device; input untouched");

    if (!is_root()) GTEST_SKIP() << "mounting a small file system needs root";
    const std::string small = dir / "small";
    fs::create_directory(small);
    // 256 KiB hold the start of the 800 KB cut, not all of it.
    struct Case {
        const char* name;
        bool existing_output;
        bool fill_first; // nothing at all can be written, not even the header
    };
    const Case cases[] = {{"output on a 256k tmpfs that fills up, no earlier output", false, false},
                          {"output on a 256k tmpfs that fills up, earlier output", true, false},
                          {"output on a tmpfs already full, earlier output", true, true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Mount mount(small, "size=256k,mode=0755");
        if (!mount.ok()) GTEST_SKIP() << "cannot mount a tmpfs here: " << mount.error();
        const std::string output = small + "/out.wav";
        if (c.existing_output) write_file(output, previous);
        if (c.fill_first) {
            const int fd = open((small + "/filler").c_str(), O_CREAT | O_WRONLY, 0600);
            const std::vector<char> block(4096, 'f');
            while (write(fd, block.data(), block.size()) > 0) {
            }
            close(fd);
        }
        r = run({"-y", input, output, "0", "200000"});
        EXPECT_EQ(r.status, 8) << r.err;
        EXPECT_EQ(r.message(), "Trimora: Write Error.") << r.err;
        std::string outcome;
        if (fs::exists(output)) {
            const Bytes out = read_file(output);
            const std::string why = why_not_a_prefix(out, input_frames(), 4);
            if (c.existing_output && out == previous) {
                outcome = "earlier output kept byte for byte";
            } else if (why.empty()) {
                outcome = std::string(c.existing_output ? "earlier output replaced by"
                                                        : "output written as") +
                          " a valid wave file of the " + std::to_string((out.size() - 44) / 4) +
                          " frames copied";
            } else {
                outcome = "output is no valid wave file: " + why;
                ADD_FAILURE() << outcome;
            }
        } else {
            outcome = "no output";
            EXPECT_FALSE(c.existing_output) << "the earlier output was deleted";
        }
        std::vector<std::string> left;
        for (const auto& entry : fs::directory_iterator(small))
            if (entry.path().filename().string().rfind(".out.wav.", 0) == 0)
                left.push_back(entry.path().filename().string());
        EXPECT_TRUE(left.empty()) << "temporaries left: " << join(left);
        EXPECT_EQ(read_file(input), input_bytes);
        table_row(c.name, std::to_string(r.status), r.message(), outcome);
    }
}

TEST_F(FaultTest, AnInputThatCannotBeReadIsRefusedAndNothingIsWritten) {
    const std::string output = dir / "out.wav";
    fs::create_directory(dir / "folder.wav");
    const std::string fifo = dir / "pipe.wav";
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    // Someone writes a whole wave file into the pipe and goes away.
    std::thread writer([&] {
        const int fd = open(fifo.c_str(), O_WRONLY);
        if (fd < 0) return;
        const Bytes bytes = wave16(1000, 2, 1000);
        (void)!write(fd, bytes.data(), bytes.size());
        close(fd);
    });
    struct Case {
        std::string name, path;
        std::vector<int> statuses; // what may come out: the file cannot be opened or read
    };
    std::vector<Case> cases = {
        {"input is a folder", dir / "folder.wav", {1, 7}},
        {"input is a FIFO", fifo, {1, 7}},
        {"input is /dev/null", "/dev/null", {5, 7}},
    };
    const std::string locked = dir / "locked.wav";
    write_file(locked, wave16(1000, 2, 1000));
    chmod(locked.c_str(), 0);
    if (!is_root()) cases.push_back({"input without read permission", locked, {1}});

    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const Outcome r = run({c.path, output, "0", "500"});
        EXPECT_TRUE(std::find(c.statuses.begin(), c.statuses.end(), r.status) != c.statuses.end())
            << "exit status " << r.status << ": " << r.err;
        EXPECT_FALSE(r.message().empty()) << "nothing said";
        EXPECT_FALSE(fs::exists(output));
        EXPECT_EQ(strays(dir, {"folder.wav", "in.wav", "locked.wav", "pipe.wav"}, "out.wav"),
                  std::vector<std::string>{});
        EXPECT_TRUE(temporaries(dir, "out.wav").empty());
        table_row(c.name, std::to_string(r.status), r.message(), "no output, nothing left");
    }
    // A writer still waiting for a reader is let go.
    const int unblock = open(fifo.c_str(), O_RDONLY | O_NONBLOCK);
    writer.join();
    if (unblock >= 0) close(unblock);
    chmod(locked.c_str(), 0600);
}

TEST_F(FaultTest, AFolderThatCannotBeWrittenRefusesTheOutputAndKeepsTheEarlierOne) {
    const std::string folder = dir / "folder";
    fs::create_directory(folder);
    const std::string output = folder + "/out.wav";
    std::unique_ptr<Mount> mount;
    if (is_root()) {
        // Root writes through permission bits: only a read-only file system stops it.
        mount = std::make_unique<Mount>(folder, "size=1m,mode=0755");
        if (!mount->ok()) GTEST_SKIP() << "cannot mount a tmpfs here: " << mount->error();
        write_file(output, previous);
        if (!mount->make_read_only("size=1m,mode=0755"))
            GTEST_SKIP() << "cannot make the tmpfs read-only: " << std::strerror(errno);
    } else {
        write_file(output, previous);
        fs::permissions(folder, fs::perms(0555));
    }
    for (const std::string& name : {std::string("out.wav"), std::string("new.wav")}) {
        SCOPED_TRACE(name);
        const std::string target = folder + "/" + name;
        const Outcome r = run({"-y", input, target, "0", "500"});
        EXPECT_EQ(r.status, 1) << r.err;
        EXPECT_EQ(r.message().rfind("Trimora: Cannot open file " + target, 0), 0u) << r.err;
        EXPECT_EQ(read_file(output), previous);
        std::vector<std::string> names;
        for (const auto& entry : fs::directory_iterator(folder))
            names.push_back(entry.path().filename().string());
        EXPECT_EQ(names, std::vector<std::string>{"out.wav"});
        table_row(std::string("folder not writable, ") +
                      (name == "out.wav" ? "earlier output there" : "new output"),
                  std::to_string(r.status), r.message(),
                  "earlier output kept byte for byte, nothing created");
    }
    if (!is_root()) fs::permissions(folder, fs::perms(0755));
}

TEST_F(FaultTest, TheInputGivenAsOutputThroughALinkIsRefused) {
    fs::create_symlink(input, dir / "soft.wav");
    fs::create_hard_link(input, dir / "hard.wav");
    fs::create_directory_symlink(dir.path(), dir / "again");
    struct Case {
        std::string name, input, output;
    };
    const Case cases[] = {
        {"output is a symbolic link to the input", input, dir / "soft.wav"},
        {"output is a hard link of the input", input, dir / "hard.wav"},
        {"output reaches the input through a linked folder", input, dir / "again/in.wav"},
        {"input named without .wav, output a link to it", dir / "in", dir / "soft.wav"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        for (bool yes : {false, true}) {
            std::vector<std::string> args{c.input, c.output, "0", "500"};
            if (yes) args.insert(args.begin(), "-y");
            const Outcome r = run(args);
            EXPECT_EQ(r.status, 4) << r.err;
            EXPECT_EQ(r.message(),
                      c.output + " is the input file / Choose another name for the output")
                << r.err;
            EXPECT_EQ(read_file(input), input_bytes);
            EXPECT_TRUE(fs::is_symlink(dir / "soft.wav"));
            EXPECT_EQ(dir.names(),
                      (std::vector<std::string>{"again", "hard.wav", "in.wav", "soft.wav"}));
            if (yes) table_row(c.name, std::to_string(r.status), r.message(), "input untouched");
        }
    }
}

TEST(FaultCancel, ACutCancelledAtAnyProgressPointKeepsAValidPrefix) {
    // 2.5 million frames: 25 progress texts, each a point where a second press of Go
    // takes effect. The frame of the text still goes through.
    TempDir dir;
    RecordingHost host;
    const std::string input = dir / "in.wav";
    write_file(input, wave16(2500000, 1, 1000));
    const Bytes input_bytes = read_file(input);
    const Bytes frames(input_bytes.begin() + 44, input_bytes.end());
    for (bool level : {false, true}) {
        int checked = 0;
        for (std::size_t k = 0; k < 25; ++k) {
            SCOPED_TRACE(testing::Message() << (level ? "level change, " : "") << "text " << k);
            std::size_t texts = 0;
            host.on_status = [&](const std::string&) {
                if (texts++ == k) cut_running = false;
            };
            cut_running = true;
            // A coefficient of 1 and no offset change no sample: the level path is
            // checked against the same prefix.
            cut_section(input, dir / "out.wav", 0, 2500000, level, 1.0, 0);
            EXPECT_FALSE(cut_running);
            EXPECT_TRUE(open_streams().empty());
            const Bytes out = read_file(dir / "out.wav");
            EXPECT_EQ(why_not_a_prefix(out, frames, 2), "");
            EXPECT_EQ(out.size(), 44 + 2 * (k * 100000 + 1));
            EXPECT_EQ(dir.names(), (std::vector<std::string>{"in.wav", "out.wav"}));
            ++checked;
        }
        table_row(std::string("cancelled at each of the 25 progress texts") +
                      (level ? ", level change" : ""),
                  "-", "(none: Canceled)",
                  std::to_string(checked) +
                      " outputs, each a valid wave file of the input's first k*100000+1 frames");
    }
    EXPECT_EQ(read_file(input), input_bytes);
}

TEST_F(FaultTest, ACutKilledOutrightLeavesTheEarlierOutputWhole) {
    // The cutter writes its progress into a pipe of one page that we fill beforehand, so
    // it blocks, mid-cut, on the progress text we choose; there it is killed.
    write_file(input, wave16(2500000, 1, 1000));
    input_bytes = read_file(input);
    const std::string output = dir / "out.wav";
    struct Case {
        const char* name;
        std::vector<std::string> options;
        int texts_before_kill;
    };
    const Case cases[] = {{"killed (-9) after the header", {}, 0},
                          {"killed (-9) half way", {}, 12},
                          {"killed (-9) half way, level change", {"-c", "1"}, 12},
                          {"killed (-9) near the end", {}, 24}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        write_file(output, previous);
        int pipe_fds[2];
        ASSERT_EQ(pipe(pipe_fds), 0);
        ASSERT_EQ(fcntl(pipe_fds[1], F_SETPIPE_SZ, 4096), 4096);
        const std::string text = "Processing 00 %\n";
        const std::vector<char> filler(4096 - text.size() * c.texts_before_kill, 'x');
        ASSERT_EQ(write(pipe_fds[1], filler.data(), filler.size()),
                  static_cast<ssize_t>(filler.size()));
        std::vector<std::string> args = c.options;
        args.insert(args.end(), {"-y", input, output, "0", "2500000"});
        const pid_t pid = spawn_cutter(args, -1, pipe_fds[1]);
        close(pipe_fds[1]);

        // Blocked on its next text: its temporary stops growing.
        std::vector<std::string> parts;
        std::uintmax_t size = 0;
        for (int tries = 0, still = 0; tries < 3000 && still < 20; ++tries) {
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
            parts = temporaries(dir, "out.wav");
            std::error_code ec;
            const std::uintmax_t now = parts.size() == 1 ? fs::file_size(dir / parts[0], ec) : 0;
            still = (parts.size() == 1 && now == size) ? still + 1 : 0;
            size = now;
        }
        int wait_status = 0;
        ASSERT_EQ(waitpid(pid, &wait_status, WNOHANG), 0) << "the cut ended before the kill";
        kill(pid, SIGKILL);
        waitpid(pid, &wait_status, 0);
        close(pipe_fds[0]);
        EXPECT_TRUE(WIFSIGNALED(wait_status) && WTERMSIG(wait_status) == SIGKILL);

        EXPECT_EQ(read_file(output), previous) << "the earlier output was touched";
        EXPECT_EQ(read_file(input), input_bytes);
        EXPECT_EQ(strays(dir, {"in.wav", "out.wav"}, "out.wav"), std::vector<std::string>{});
        EXPECT_EQ(parts.size(), 1u);
        table_row(c.name, std::to_string(exit_status(wait_status)), "(none)",
                  "earlier output kept byte for byte; left beside it: " + join(parts) + " (" +
                      std::to_string(size) + " bytes)");
        for (const auto& p : parts)
            fs::remove(dir / p);
    }
    // After all that, a cut runs as usual.
    const Outcome r = run({"-y", "-q", input, output, "0", "1000"});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(why_not_a_prefix(read_file(output), input_frames(), 2), "");
    EXPECT_EQ(dir.names(), (std::vector<std::string>{"in.wav", "out.wav"}));
}
