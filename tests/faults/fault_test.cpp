// Faults around a cut: the disk fills, the input cannot be read or shrinks, no file can
// be created beside the output, the output is the input by another name, a link, a
// write-protected file, the temporary is swapped for a link, the cut is cancelled at any
// point or killed outright. Every case must end with a clear message and the right exit
// status, and must cost the user no file: an existing output is kept byte for byte or
// replaced by a complete or cancelled cut, the input is never touched, and nothing is
// left in the folder but, after a kill, one hidden .part file.
//
// Each case runs the cutter as root and as the ordinary user nobody (through setpriv),
// since root writes through permission bits that stop everyone else. A test that does
// not run as root runs the ordinary-user cases as itself and skips the root ones, and
// the cases that need a file system of their own (mounting needs root).
//
// With TRIMORA_FAULT_TABLE=1 each case also prints one line
//   | user | case | exit status | message | outcome |
// for the record of what the program does under each fault.
#include "engine/cut.h"
#include "engine/failure.h"
#include "engine/output_file.h"
#include "engine/wave_file.h"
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
#include <fstream>
#include <linux/fs.h>
#include <memory>
#include <sys/ioctl.h>
#include <sys/mount.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

using namespace trimora;
using namespace trimora::test;
namespace fs = std::filesystem;

namespace {

std::string join(const std::vector<std::string>& names) {
    std::string text;
    for (const auto& n : names)
        text += (text.empty() ? "" : " ") + n;
    return text;
}

// The file's SHA-256 as sha256sum prints it; "missing" when there is no such file.
std::string sha256(const std::string& path) {
    if (!fs::exists(fs::symlink_status(path))) return "missing";
    std::string command = "sha256sum -- '" + path + "'";
    std::FILE* pipe = popen(command.c_str(), "r");
    if (!pipe) return "unknown";
    char digest[65] = {};
    const std::size_t got = std::fread(digest, 1, 64, pipe);
    pclose(pipe);
    return got == 64 ? std::string(digest) : "unreadable";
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

// A folder made immutable (no name in it can be created, removed or renamed, while its
// files can still be written), and made mutable again however the case ends.
class Immutable {
  public:
    explicit Immutable(const std::string& folder) : fd_(open(folder.c_str(), O_RDONLY)) {
        int flags = 0;
        set_ = fd_ >= 0 && ioctl(fd_, FS_IOC_GETFLAGS, &flags) == 0 &&
               (flags |= FS_IMMUTABLE_FL, ioctl(fd_, FS_IOC_SETFLAGS, &flags) == 0);
        if (!set_) error_ = std::strerror(errno);
    }
    ~Immutable() {
        int flags = 0;
        if (set_ && ioctl(fd_, FS_IOC_GETFLAGS, &flags) == 0) {
            flags &= ~FS_IMMUTABLE_FL;
            ioctl(fd_, FS_IOC_SETFLAGS, &flags);
        }
        if (fd_ >= 0) close(fd_);
    }
    Immutable(const Immutable&) = delete;
    Immutable& operator=(const Immutable&) = delete;
    bool ok() const { return set_; }
    const std::string& error() const { return error_; }

  private:
    int fd_;
    bool set_ = false;
    std::string error_;
};

bool test_is_root() {
    return geteuid() == 0;
}

// A temporary of the output: "." and a leading part of its name, "." six lower-case
// hexadecimal digits ".part".
bool is_temporary(const std::string& name, const std::string& output_name) {
    if (name.size() < 13 || name[0] != '.' || name.compare(name.size() - 5, 5, ".part") != 0)
        return false;
    const std::string middle = name.substr(1, name.size() - 13);
    const std::string hex = name.substr(name.size() - 11, 6);
    return name[name.size() - 12] == '.' && output_name.rfind(middle, 0) == 0 &&
           std::all_of(hex.begin(), hex.end(), [](char c) {
               return std::isxdigit(static_cast<unsigned char>(c)) &&
                      !std::isupper(static_cast<unsigned char>(c));
           });
}

std::vector<std::string> names_in(const std::string& folder) {
    std::vector<std::string> result;
    for (const auto& entry : fs::directory_iterator(folder))
        result.push_back(entry.path().filename().string());
    std::sort(result.begin(), result.end());
    return result;
}

std::vector<std::string> temporaries(const std::string& folder, const std::string& output_name) {
    std::vector<std::string> result;
    for (const auto& name : names_in(folder))
        if (is_temporary(name, output_name)) result.push_back(name);
    return result;
}

enum class User { Root, Nobody };

class Fault : public testing::TestWithParam<User> {
  protected:
    void SetUp() override {
        user_ = GetParam() == User::Root ? root_user() : ordinary_user();
        if (!user_.unavailable.empty())
            GTEST_SKIP() << "cannot run the cutter as " << user_name() << ": " << user_.unavailable;
        hand_over(dir.path());
        make_input(wave16(200000, 2, 1000));
    }
    void TearDown() override {
        if (!IsSkipped() && !input_may_change) {
            EXPECT_EQ(sha256(input), input_sha) << "the input was touched";
        }
    }

    std::string user_name() const { return GetParam() == User::Root ? "root" : "nobody"; }
    bool cutter_is_root() const { return !user_.nobody; }

    // Gives a file the test made to the user the cutter runs as, as if that user had
    // made it.
    void hand_over(const std::string& path) const {
        if (user_.nobody && test_is_root()) {
            EXPECT_EQ(lchown(path.c_str(), user_.uid, user_.gid), 0);
        }
    }
    void make_file(const std::string& path, const Bytes& bytes) const {
        write_file(path, bytes);
        hand_over(path);
    }
    void make_input(const Bytes& bytes) {
        make_file(input, bytes);
        input_bytes = read_file(input);
        input_sha = sha256(input);
    }

    CutterOutcome run(const std::vector<std::string>& args, const std::string& stop_at = "") {
        return run_cutter(args, {&user_, stop_at});
    }
    pid_t spawn(const std::vector<std::string>& args, int out_fd, int err_fd,
                const std::string& stop_at = "") {
        return spawn_cutter(args, out_fd, err_fd, {&user_, stop_at});
    }

    void row(const std::string& name, const std::string& status, const std::string& message,
             const std::string& outcome) const {
        if (!std::getenv("TRIMORA_FAULT_TABLE")) return;
        std::printf("| %s | %s | %s | %s | %s |\n", user_name().c_str(), name.c_str(),
                    status.c_str(), message.c_str(), outcome.c_str());
        std::fflush(stdout);
    }

    // What stands at the output after a failure, for the table; fails the case when it
    // is neither the earlier output nor a valid prefix of the input's frames.
    std::string describe_output(const std::string& output, const std::string& earlier_sha,
                                std::uint32_t frame_size) {
        if (!fs::exists(fs::symlink_status(output))) return "no output";
        const std::string sha = sha256(output);
        if (sha == earlier_sha) return "earlier output kept byte for byte";
        const Bytes out = read_file(output);
        const std::string why = why_not_a_prefix(out, input_frames(), frame_size);
        if (!why.empty()) {
            ADD_FAILURE() << "the output is no valid wave file: " << why;
            return "output is no valid wave file: " + why;
        }
        return "a valid wave file of the " + std::to_string((out.size() - 44) / frame_size) +
               " frames copied";
    }

    CutterUser user_;
    TempDir dir;
    std::string input = dir / "in.wav";
    Bytes input_bytes;
    std::string input_sha;
    bool input_may_change = false;
    // A previous cut the user keeps: a valid wave file of its own.
    const Bytes previous = wave16(500, 2, 1000);
    Bytes input_frames() const { return Bytes(input_bytes.begin() + 44, input_bytes.end()); }
};

// A cut whose standard error is a pipe of one page, filled beforehand so that the cutter
// blocks writing its progress text number `text` (0 is the first): there it waits, mid-cut,
// for as long as we like.
struct BlockedCut {
    pid_t pid = -1;
    int read_end = -1;
    // Drains the pipe so the cutter goes on, and waits for its end. What it wrote after
    // the filler lands in text.
    int release(std::string& text) {
        std::thread drain([&text, fd = read_end] { text = read_all(fd); });
        const int status = wait_for(pid);
        drain.join();
        close(read_end);
        return status;
    }
};

// True once the process sleeps in a write to a pipe; where the kernel does not tell,
// once the file has not grown for 20 looks in a row.
bool blocked_on_pipe(pid_t pid, const std::string& growing, std::uintmax_t& last_size, int& still) {
    std::ifstream wchan("/proc/" + std::to_string(pid) + "/wchan");
    std::string where;
    wchan >> where;
    if (where.find("pipe_write") != std::string::npos) return true;
    std::error_code ec;
    const std::uintmax_t size = growing.empty() ? 0 : fs::file_size(growing, ec);
    still = (where == "0" || where.empty()) && !ec && size == last_size ? still + 1 : 0;
    last_size = size;
    return still >= 20;
}

} // namespace

INSTANTIATE_TEST_SUITE_P(Users, Fault, testing::Values(User::Root, User::Nobody),
                         [](const testing::TestParamInfo<User>& param) {
                             return param.param == User::Root ? "AsRoot" : "AsNobody";
                         });

TEST_P(Fault, AWriteFailureKeepsTheEarlierOutputOrLeavesAValidPrefix) {
    // /dev/full takes the header into the stream's buffer and fails the first real write.
    CutterOutcome r;
    for (const bool level : {false, true}) {
        r = level ? run({"-y", "-c", "1", input, "/dev/full", "0", "200000"})
                  : run({"-y", input, "/dev/full", "0", "200000"});
        EXPECT_EQ(r.status, 8) << r.err;
        EXPECT_EQ(r.message(), "Trimora: Write Error.") << r.err;
        EXPECT_TRUE(fs::is_character_file("/dev/full"));
        row(level ? "output /dev/full, level change" : "output /dev/full", std::to_string(r.status),
            r.message(), "device left a device");
    }

    if (!test_is_root()) GTEST_SKIP() << "mounting a small file system needs root";
    const std::string small = dir / "small";
    fs::create_directory(small);
    // 256 KiB hold the start of the 800 KB cut, not all of it.
    struct Case {
        const char* name;
        bool existing_output;
        bool fill_first; // nothing at all can be written, not even the header
        bool level = false;
    };
    const Case cases[] = {
        {"disk full during the cut, no earlier output", false, false},
        {"disk full during the cut, earlier output", true, false},
        {"disk full before the cut, earlier output", true, true},
        // A coefficient of 1 changes no sample: the output is checked as a prefix still.
        {"disk full during the cut, level change, no earlier output", false, false, true},
        {"disk full during the cut, level change, earlier output", true, false, true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Mount mount(small, "size=256k,mode=0755,uid=" + std::to_string(user_.uid) +
                               ",gid=" + std::to_string(user_.gid));
        if (!mount.ok()) GTEST_SKIP() << "cannot mount a tmpfs here: " << mount.error();
        const std::string output = small + "/out.wav";
        if (c.existing_output) make_file(output, previous);
        const std::string earlier_sha = sha256(output);
        if (c.fill_first) {
            const int fd = open((small + "/filler").c_str(), O_CREAT | O_WRONLY, 0600);
            const std::vector<char> block(4096, 'f');
            while (write(fd, block.data(), block.size()) > 0) {
            }
            close(fd);
        }
        r = c.level ? run({"-y", "-c", "1", input, output, "0", "200000"})
                    : run({"-y", input, output, "0", "200000"});
        EXPECT_EQ(r.status, 8) << r.err;
        EXPECT_EQ(r.message(), "Trimora: Write Error.") << r.err;
        const std::string outcome = describe_output(output, earlier_sha, 4);
        if (c.existing_output) {
            EXPECT_EQ(sha256(output), earlier_sha) << "the earlier output was replaced";
        } else {
            EXPECT_TRUE(fs::exists(output)) << "the frames copied are kept where nothing was";
        }
        EXPECT_EQ(temporaries(small, "out.wav"), std::vector<std::string>{});
        row(c.name, std::to_string(r.status), r.message(), outcome);
    }
}

TEST_P(Fault, AnInputThatCannotBeReadIsRefusedAndNothingIsWritten) {
    const std::string output = dir / "out.wav";
    fs::create_directory(dir / "folder.wav");
    const std::string fifo = dir / "pipe.wav";
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    hand_over(fifo);
    // Someone writes a whole wave file into the pipe and goes away.
    std::thread writer([&] {
        const int fd = open(fifo.c_str(), O_WRONLY);
        if (fd < 0) return;
        const Bytes bytes = wave16(1000, 2, 1000);
        (void)!write(fd, bytes.data(), bytes.size());
        close(fd);
    });
    // An output that would block its opener until someone reads: the input is refused
    // before anyone opens it.
    const std::string no_reader = dir / "no-reader.wav";
    ASSERT_EQ(mkfifo(no_reader.c_str(), 0600), 0);
    hand_over(no_reader);
    make_file(dir / "text.wav", text_bytes("no wave file"));
    struct Case {
        std::string name, path, output;
        std::vector<int> statuses; // what may come out: the file cannot be opened or read
    };
    std::vector<Case> cases = {
        {"input is a folder", dir / "folder.wav", output, {1, 7}},
        {"input is a FIFO", fifo, output, {1, 7}},
        {"input is /dev/null", "/dev/null", output, {5, 7}},
        {"input no wave file, output a FIFO nobody reads", dir / "text.wav", no_reader, {5}},
    };
    const std::string locked = dir / "locked.wav";
    make_file(locked, wave16(1000, 2, 1000));
    chmod(locked.c_str(), 0);
    if (!cutter_is_root()) cases.push_back({"input without read permission", locked, output, {1}});
    const std::vector<std::string> before = names_in(dir.path());

    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const CutterOutcome r = run({c.path, c.output, "0", "500"});
        EXPECT_TRUE(std::find(c.statuses.begin(), c.statuses.end(), r.status) != c.statuses.end())
            << "exit status " << r.status << ": " << r.err;
        EXPECT_FALSE(r.message().empty()) << "nothing said";
        EXPECT_EQ(names_in(dir.path()), before);
        row(c.name, std::to_string(r.status), r.message(), "no output, nothing left");
    }
    // A writer still waiting for a reader is let go.
    const int unblock = open(fifo.c_str(), O_RDONLY | O_NONBLOCK);
    writer.join();
    if (unblock >= 0) close(unblock);
    chmod(locked.c_str(), 0600);
}

TEST_P(Fault, NoTemporaryBesideTheOutputRefusesTheCutAndKeepsTheEarlierOutput) {
    const std::string folder = dir / "folder";
    fs::create_directory(folder);
    hand_over(folder);
    const std::string output = folder + "/out.wav";
    // The ways a folder takes no new file while the output in it may well be writable.
    enum class Way { ReadOnlyMount, NoWritePermission, Immutable, OutOfInodes };
    const std::pair<Way, const char*> ways[] = {
        {Way::NoWritePermission, "folder without write permission"},
        {Way::Immutable, "folder immutable, output writable"},
        {Way::OutOfInodes, "file system out of inodes"},
        {Way::ReadOnlyMount, "read-only file system"},
    };
    for (const auto& [way, way_name] : ways) {
        SCOPED_TRACE(way_name);
        std::unique_ptr<Mount> mount;
        std::unique_ptr<Immutable> immutable;
        const std::string owner =
            ",uid=" + std::to_string(user_.uid) + ",gid=" + std::to_string(user_.gid);
        if (way == Way::NoWritePermission && cutter_is_root()) continue; // root writes anyway
        if ((way == Way::ReadOnlyMount || way == Way::OutOfInodes) && !test_is_root()) {
            row(way_name, "-", "(skipped)", "mounting needs root");
            continue;
        }
        if (way == Way::ReadOnlyMount || way == Way::OutOfInodes) {
            mount = std::make_unique<Mount>(
                folder, std::string("size=1m,mode=0755") +
                            (way == Way::OutOfInodes ? ",nr_inodes=8" : "") + owner);
            if (!mount->ok()) GTEST_SKIP() << "cannot mount a tmpfs here: " << mount->error();
        }
        make_file(output, previous);
        std::vector<std::string> fillers;
        if (way == Way::OutOfInodes) {
            for (int i = 0;; ++i) {
                const std::string name = "filler" + std::to_string(i);
                const int fd = open((folder + "/" + name).c_str(), O_CREAT | O_WRONLY, 0600);
                if (fd < 0) break;
                close(fd);
                fillers.push_back(name);
            }
        }
        if (way == Way::ReadOnlyMount && !mount->make_read_only("size=1m,mode=0755" + owner))
            GTEST_SKIP() << "cannot make the tmpfs read-only: " << std::strerror(errno);
        if (way == Way::NoWritePermission) fs::permissions(folder, fs::perms(0555));
        if (way == Way::Immutable) {
            immutable = std::make_unique<Immutable>(folder);
            if (!immutable->ok()) {
                row(way_name, "-", "(skipped)",
                    "cannot make a folder immutable here: " + immutable->error());
                continue;
            }
        }
        const std::string earlier_sha = sha256(output);
        const std::vector<std::string> before = names_in(folder);
        const std::string link = dir / "link.wav";
        fs::create_symlink(output, link);
        hand_over(link);
        const std::pair<std::string, const char*> targets[] = {
            {output, "earlier output there"},
            {folder + "/new.wav", "new output"},
            {link, "a link to the earlier output"}};
        for (const auto& [target, target_name] : targets) {
            SCOPED_TRACE(target_name);
            const CutterOutcome r = run({"-y", input, target, "0", "500"});
            EXPECT_EQ(r.status, 1) << r.err;
            EXPECT_EQ(
                r.message().rfind("Trimora: Cannot create a temporary file in " + folder + ": ", 0),
                0u)
                << r.err;
            EXPECT_EQ(sha256(output), earlier_sha);
            EXPECT_EQ(names_in(folder), before);
            EXPECT_TRUE(fs::is_symlink(link));
            row(std::string(way_name) + ", " + target_name, std::to_string(r.status), r.message(),
                "earlier output kept byte for byte, nothing created");
        }
        fs::remove(link);
        immutable.reset();
        if (way == Way::NoWritePermission) fs::permissions(folder, fs::perms(0755));
        if (!mount) {
            fs::remove(output);
        }
    }
}

TEST_P(Fault, TheInputIsFoundByItsOpenFileWhateverNameLeadsToIt) {
    fs::create_symlink(input, dir / "soft.wav");
    fs::create_hard_link(input, dir / "hard.wav");
    fs::create_directory_symlink(dir.path(), dir / "again");
    // NAME is there but cannot be opened, so NAME.wav is what the cutter reads.
    const std::string socket_name = dir / "in";
    const int sock = socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::strncpy(address.sun_path, socket_name.c_str(), sizeof address.sun_path - 1);
    ASSERT_EQ(bind(sock, reinterpret_cast<const sockaddr*>(&address), sizeof address), 0);
    hand_over(socket_name);
    const std::string locked_song = dir / "song";
    make_file(locked_song, wave16(100, 2, 1000));
    chmod(locked_song.c_str(), 0);
    make_file(dir / "song.wav", wave16(1000, 2, 1000));
    const std::string song_sha = sha256(dir / "song.wav");
    struct Case {
        std::string name, input, output;
    };
    std::vector<Case> cases = {
        {"output is a symbolic link to the input", input, dir / "soft.wav"},
        {"output is a hard link of the input", input, dir / "hard.wav"},
        {"output reaches the input through a linked folder", input, dir / "again/in.wav"},
        {"input NAME a socket beside NAME.wav, output NAME.wav", dir / "in", input},
    };
    if (!cutter_is_root()) {
        cases.push_back({"input NAME unreadable beside NAME.wav, output NAME.wav", locked_song,
                         dir / "song.wav"});
    }
    const std::vector<std::string> before = names_in(dir.path());
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        for (bool yes : {false, true}) {
            std::vector<std::string> args{c.input, c.output, "0", "500"};
            if (yes) args.insert(args.begin(), "-y");
            const CutterOutcome r = run(args);
            EXPECT_EQ(r.status, 4) << r.err;
            EXPECT_EQ(r.message(),
                      c.output + " is the input file / Choose another name for the output")
                << r.err;
            EXPECT_EQ(sha256(dir / "song.wav"), song_sha);
            EXPECT_TRUE(fs::is_symlink(dir / "soft.wav"));
            EXPECT_EQ(names_in(dir.path()), before);
            if (yes) row(c.name, std::to_string(r.status), r.message(), "input untouched");
        }
    }
    close(sock);
    chmod(locked_song.c_str(), 0600);
}

TEST_P(Fault, OutputNamesUpToTheLimitGetATemporaryThatFits) {
    std::string accented;
    for (int i = 0; i < 127; ++i)
        accented += "\xC3\xA9"; // é: a cut inside it would leave half a character
    accented += "a";
    const std::pair<std::string, const char*> names[] = {
        {std::string(246, 'a') + ".wav", "output name of 250 bytes"},
        {accented, "output name of 255 bytes, two-byte characters"}};
    const Bytes expected = [&] {
        Bytes cut(input_bytes.begin(), input_bytes.begin() + 44 + 500 * 4);
        return cut;
    }();
    for (const auto& [name, case_name] : names) {
        SCOPED_TRACE(case_name);
        for (bool earlier : {false, true}) {
            const std::string output = dir / name;
            if (earlier) make_file(output, previous);
            const CutterOutcome r = run({"-y", "-q", input, output, "0", "500"});
            EXPECT_EQ(r.status, 0) << r.err;
            const Bytes out = read_file(output);
            EXPECT_EQ(why_not_a_prefix(out, input_frames(), 4), "");
            EXPECT_EQ(out.size(), 44u + 500 * 4);
            std::vector<std::string> expected_names{"in.wav", name};
            std::sort(expected_names.begin(), expected_names.end());
            EXPECT_EQ(names_in(dir.path()), expected_names);
            row(std::string(case_name) + (earlier ? ", earlier output" : ", new output"),
                std::to_string(r.status), r.message().empty() ? "(none: Done)" : r.message(),
                "the complete cut under the long name, nothing else");
            fs::remove(output);
        }
    }
}

TEST(TemporaryName, FitsTheLimitWithoutSplittingACharacter) {
    const std::string suffix = ".0a1b2c.part";
    struct Case {
        std::string output;
        std::size_t limit;
        std::string expected;
    };
    const Case cases[] = {
        {"out.wav", 255, ".out.wav.0a1b2c.part"},
        {std::string(255, 'a'), 255, "." + std::string(242, 'a') + suffix},
        {"ab\xC3\xA9", 16, ".ab" + suffix},         // room for 3 bytes: é would be split
        {"ab\xC3\xA9", 17, ".ab\xC3\xA9" + suffix}, // room for 4: it fits
        {"\xE2\x82\xAC\xE2\x82\xAC", 17, ".\xE2\x82\xAC" + suffix}, // € is three bytes
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.output);
        const std::string name = temporary_name(c.output, suffix, c.limit);
        EXPECT_EQ(name, c.expected);
        EXPECT_LE(name.size(), c.limit);
    }
}

TEST_P(Fault, AnInputThatShrinksDuringTheCutKeepsTheEarlierOutputOrLeavesAValidPrefix) {
    make_input(wave16(2500000, 1, 1000));
    input_may_change = true;
    const std::string output = dir / "out.wav";
    for (bool earlier : {false, true}) {
        SCOPED_TRACE(earlier ? "earlier output" : "no earlier output");
        fs::remove(output);
        if (earlier) make_file(output, previous);
        make_file(input, input_bytes);
        const std::string earlier_sha = sha256(output);

        int pipe_fds[2];
        ASSERT_EQ(pipe(pipe_fds), 0);
        ASSERT_EQ(fcntl(pipe_fds[1], F_SETPIPE_SZ, 4096), 4096);
        const std::vector<char> filler(4096 - 16 * 12, 'x'); // blocks on the 13th text
        ASSERT_EQ(write(pipe_fds[1], filler.data(), filler.size()),
                  static_cast<ssize_t>(filler.size()));
        BlockedCut cut{spawn({"-y", input, output, "0", "2500000"}, -1, pipe_fds[1]), pipe_fds[0]};
        close(pipe_fds[1]);
        std::uintmax_t size = 0;
        int still = 0;
        for (int tries = 0; tries < 6000 && !blocked_on_pipe(cut.pid, "", size, still); ++tries)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        // Half of the input goes while the cutter stands at 1200000 frames.
        ASSERT_EQ(truncate(input.c_str(), 44 + 1000000 * 2), 0);
        CutterOutcome r;
        r.status = cut.release(r.err);
        r.err = r.err.substr(r.err.find_first_not_of('x'));
        EXPECT_EQ(r.status, 7) << r.err;
        EXPECT_EQ(r.message(), "Trimora: Read Error.") << r.err;
        const std::string outcome = describe_output(output, earlier_sha, 2);
        if (earlier) {
            EXPECT_EQ(sha256(output), earlier_sha) << "the earlier output was replaced";
        } else {
            EXPECT_TRUE(fs::exists(output)) << "the frames copied are kept where nothing was";
        }
        EXPECT_EQ(names_in(dir.path()), (std::vector<std::string>{"in.wav", "out.wav"}));
        row(std::string("input truncated during the cut, ") +
                (earlier ? "earlier output" : "no earlier output"),
            std::to_string(r.status), r.message(), outcome);
    }
}

TEST_P(Fault, CtrlCDuringTheAnalysisForNormaliseChangesNothing) {
    const std::string output = dir / "out.wav";
    for (bool earlier : {false, true}) {
        SCOPED_TRACE(earlier ? "earlier output" : "no earlier output");
        if (earlier) make_file(output, previous);
        const std::string earlier_sha = sha256(output);
        const std::vector<std::string> before = names_in(dir.path());
        CutterCapture capture;
        // The cutter stops itself on its way into the analysis; Ctrl+C arrives there
        // and is taken as soon as it goes on.
        const pid_t pid = spawn({"-y", "-n", input, output, "0", "200000"}, capture.out(),
                                capture.err(), "normalise");
        int ended = -1;
        ASSERT_TRUE(wait_until_stopped(pid, ended)) << "ended with " << ended;
        kill(pid, SIGINT);
        kill(pid, SIGCONT);
        const CutterOutcome r = capture.outcome(wait_for(pid));
        EXPECT_EQ(r.status, 130) << r.err;
        EXPECT_EQ(sha256(output), earlier_sha);
        EXPECT_EQ(names_in(dir.path()), before);
        row(std::string("Ctrl+C during the analysis of -n, ") +
                (earlier ? "earlier output" : "no earlier output"),
            std::to_string(r.status), r.message().empty() ? "(none: Canceled)" : r.message(),
            earlier ? "earlier output kept byte for byte" : "no output, nothing left");
    }
}

TEST_P(Fault, ALinkThatLeadsNowhereIsAnExistingOutputReplacedItself) {
    const std::string dangling = dir / "dangling.wav";
    const std::string loop = dir / "loop.wav";
    fs::create_symlink("nowhere.wav", dangling);
    fs::create_symlink("loop.wav", loop);
    hand_over(dangling);
    hand_over(loop);
    for (const std::string& link : {dangling, loop}) {
        SCOPED_TRACE(link);
        const std::string name = fs::path(link).filename().string();
        const std::string points_to = fs::read_symlink(link).string();
        CutterOutcome r = run({input, link, "0", "500"});
        EXPECT_EQ(r.status, 12) << r.err;
        EXPECT_EQ(r.message(), link + " already exists: not replaced (give --yes to replace it)");
        EXPECT_TRUE(fs::is_symlink(link));
        EXPECT_EQ(fs::read_symlink(link).string(), points_to);
        row(name + " as output, no -y", std::to_string(r.status), r.message(), "link untouched");

        r = run({"-y", "-q", input, link, "0", "500"});
        EXPECT_EQ(r.status, 0) << r.err;
        EXPECT_TRUE(fs::is_regular_file(fs::symlink_status(link))) << "the link itself replaced";
        const mode_t mask = umask(0);
        umask(mask);
        struct stat info {};
        ASSERT_EQ(lstat(link.c_str(), &info), 0);
        EXPECT_EQ(info.st_mode & 07777, 0666 & ~mask) << "the bits of any new file";
        EXPECT_EQ(why_not_a_prefix(read_file(link), input_frames(), 4), "");
        EXPECT_FALSE(fs::exists(fs::symlink_status(dir / "nowhere.wav")))
            << "nothing created where the link pointed";
        row(name + " as output, -y", std::to_string(r.status), "(none: Done)",
            "the link replaced by the cut; nothing created where it pointed");
    }
    EXPECT_EQ(names_in(dir.path()),
              (std::vector<std::string>{"dangling.wav", "in.wav", "loop.wav"}));
}

TEST_P(Fault, AReplacedOutputKeepsItsOwnerGroupAndPermissionsAndWriteProtectionIsAsked) {
    const std::string output = dir / "out.wav";
    // As root the earlier output belongs to someone else, who must still own the cut.
    const uid_t owner = cutter_is_root() ? 65534 : user_.uid;
    const gid_t group = cutter_is_root() ? 65534 : user_.gid;
    struct Case {
        const char* name;
        mode_t mode;
        mode_t expected_mode;
        bool write_protected;
    };
    const Case cases[] = {
        {"output mode 0640", 0640, 0640, false},
        {"output mode 6755 (set-ID bits)", 06755, 0755, false},
        {"output write-protected (0444)", 0444, 0444, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        write_file(output, previous);
        if (test_is_root()) {
            ASSERT_EQ(chown(output.c_str(), owner, group), 0);
        }
        ASSERT_EQ(chmod(output.c_str(), c.mode), 0);
        const std::string earlier_sha = sha256(output);

        CutterOutcome r = run({input, output, "0", "500"});
        EXPECT_EQ(r.status, 12) << r.err;
        EXPECT_EQ(r.message(), output +
                                   (c.write_protected ? " is write-protected" : " already exists") +
                                   ": not replaced (give --yes to replace it)");
        EXPECT_EQ(sha256(output), earlier_sha);

        r = run({"-y", "-q", input, output, "0", "500"});
        EXPECT_EQ(r.status, 0) << r.err;
        struct stat info {};
        ASSERT_EQ(stat(output.c_str(), &info), 0);
        EXPECT_EQ(info.st_uid, owner);
        EXPECT_EQ(info.st_gid, group);
        EXPECT_EQ(info.st_mode & 07777, c.expected_mode);
        EXPECT_EQ(why_not_a_prefix(read_file(output), input_frames(), 4), "");
        char mode_text[16];
        std::snprintf(mode_text, sizeof mode_text, "%04o", info.st_mode & 07777);
        row(c.name, "12, then 0 with -y", r.message().empty() ? "(none: Done)" : r.message(),
            std::string("asked first; replaced: owner ") + std::to_string(info.st_uid) + ":" +
                std::to_string(info.st_gid) + ", mode " + mode_text);
        chmod(output.c_str(), 0644);
        fs::remove(output);
    }
}

TEST_P(Fault, ATemporarySwappedForALinkBeforeTheRenameIsNotPutInPlace) {
    const std::string output = dir / "out.wav";
    const std::string victim = dir / "victim.wav";
    make_file(output, previous);
    make_file(victim, wave16(300, 2, 1000));
    const std::string earlier_sha = sha256(output);
    const std::string victim_sha = sha256(victim);
    CutterCapture capture;
    const pid_t pid =
        spawn({"-y", input, output, "0", "500"}, capture.out(), capture.err(), "rename");
    int ended = -1;
    ASSERT_TRUE(wait_until_stopped(pid, ended)) << "ended with " << ended;
    // Whoever may write to the folder swaps the finished temporary for a link.
    const std::vector<std::string> parts = temporaries(dir.path(), "out.wav");
    ASSERT_EQ(parts.size(), 1u);
    ASSERT_EQ(unlink((dir / parts[0]).c_str()), 0);
    ASSERT_EQ(symlink(victim.c_str(), (dir / parts[0]).c_str()), 0);
    kill(pid, SIGCONT);
    const CutterOutcome r = capture.outcome(wait_for(pid));
    EXPECT_EQ(r.status, 8) << r.err;
    EXPECT_NE(r.message().find("was replaced by another file"), std::string::npos) << r.err;
    EXPECT_EQ(sha256(victim), victim_sha) << "written through the link";
    EXPECT_EQ(sha256(output), earlier_sha);
    EXPECT_TRUE(fs::is_regular_file(fs::symlink_status(output)));
    EXPECT_EQ(names_in(dir.path()), (std::vector<std::string>{"in.wav", "out.wav", "victim.wav"}));
    row("temporary swapped for a link before the rename", std::to_string(r.status), r.message(),
        "earlier output and the link's target kept byte for byte, the link removed");
}

TEST_P(Fault, ARenameThatFailsKeepsTheCutUnderItsTemporaryName) {
    const std::string output = dir / "out.wav";
    // An earlier output, to be replaced: a name that was free is never replaced (a file
    // that comes under it meanwhile is kept, see the hostile tests).
    make_file(output, {'o'});
    hand_over(output);
    CutterCapture capture;
    const pid_t pid =
        spawn({"-y", input, output, "0", "500"}, capture.out(), capture.err(), "rename");
    int ended = -1;
    ASSERT_TRUE(wait_until_stopped(pid, ended)) << "ended with " << ended;
    // A folder, with something in it, takes the output's name meanwhile.
    fs::remove(output);
    fs::create_directory(output);
    make_file(output + "/keep", {'k'});
    kill(pid, SIGCONT);
    const CutterOutcome r = capture.outcome(wait_for(pid));
    EXPECT_EQ(r.status, 8) << r.err;
    const std::vector<std::string> parts = temporaries(dir.path(), "out.wav");
    ASSERT_EQ(parts.size(), 1u);
    EXPECT_EQ(r.message(), "Trimora: Cannot replace " + output +
                               " (Is a directory): the cut is kept in " + (dir / parts[0]) +
                               " / Trimora: Write Error.");
    const Bytes kept = read_file(dir / parts[0]);
    EXPECT_EQ(why_not_a_prefix(kept, input_frames(), 4), "");
    EXPECT_EQ(kept.size(), 44u + 500 * 4) << "the whole cut";
    row("rename fails (a folder took the output's name)", std::to_string(r.status), r.message(),
        "the complete cut kept under its temporary name");
}

TEST(FaultCancel, ACutCancelledAtAnyProgressPointKeepsAValidPrefix) {
    // 2.5 million frames: 25 progress texts, each a point where a second press of Go
    // takes effect. The frame of the text still goes through. In the test's process,
    // as the window runs it.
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
        if (std::getenv("TRIMORA_FAULT_TABLE")) {
            std::printf("| (in process) | cancelled at each of the 25 progress texts%s | - | "
                        "(none: Canceled) | %d outputs, each a valid wave file of the input's "
                        "first k*100000+1 frames |\n",
                        level ? ", level change" : "", checked);
        }
    }
    EXPECT_EQ(read_file(input), input_bytes);
}

TEST(FaultShrink, AnInputCutShortBeforeItsFramesAreReadGivesTheFramesThereThenAReadError) {
    // The input loses the second half of its frames as the cut starts (at its first
    // progress text, before any frame is read): the frames still there are written, then
    // the read error is reported; with a level change (its frames read ahead on a second
    // thread) as without.
    TempDir dir;
    RecordingHost host;
    const std::string input = dir / "in.wav";
    const Bytes input_bytes = wave16(2500000, 1, 1000);
    const Bytes frames(input_bytes.begin() + 44, input_bytes.begin() + 44 + 2 * 1000000);
    for (bool level : {false, true}) {
        SCOPED_TRACE(level ? "level change" : "copy");
        write_file(input, input_bytes);
        fs::remove(dir / "out.wav");
        host.on_status = [&](const std::string&) {
            if (fs::file_size(input) > 44 + frames.size()) {
                ASSERT_EQ(truncate(input.c_str(), static_cast<off_t>(44 + frames.size())), 0);
            }
        };
        cut_running = true;
        try {
            cut_section(input, dir / "out.wav", 0, 2500000, level, 1.0, 0);
            ADD_FAILURE() << "the cut did not fail";
        } catch (const EngineError& error) {
            EXPECT_EQ(error.kind(), 7) << error.what();
        }
        cut_running = false;
        EXPECT_TRUE(open_streams().empty());
        const Bytes out = read_file(dir / "out.wav");
        EXPECT_EQ(why_not_a_prefix(out, frames, 2), "");
        EXPECT_EQ(out.size(), 44 + frames.size());
    }
}

TEST_P(Fault, ACutKilledOutrightLeavesTheEarlierOutputWhole) {
    make_input(wave16(2500000, 1, 1000));
    const std::string output = dir / "out.wav";
    struct Case {
        const char* name;
        std::vector<std::string> options;
        int texts_before_kill;
    };
    const Case cases[] = {{"killed (-9) after the header, before any frame", {}, 0},
                          {"killed (-9) half way", {}, 12},
                          {"killed (-9) half way, level change", {"-c", "1"}, 12},
                          {"killed (-9) near the end", {}, 24}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        make_file(output, previous);
        const std::string earlier_sha = sha256(output);
        int pipe_fds[2];
        ASSERT_EQ(pipe(pipe_fds), 0);
        ASSERT_EQ(fcntl(pipe_fds[1], F_SETPIPE_SZ, 4096), 4096);
        const std::vector<char> filler(4096 - 16 * c.texts_before_kill, 'x');
        ASSERT_EQ(write(pipe_fds[1], filler.data(), filler.size()),
                  static_cast<ssize_t>(filler.size()));
        std::vector<std::string> args = c.options;
        args.insert(args.end(), {"-y", input, output, "0", "2500000"});
        const pid_t pid = spawn(args, -1, pipe_fds[1]);
        close(pipe_fds[1]);

        // Blocked on its next progress text; the temporary is where that text stands.
        std::vector<std::string> parts;
        std::uintmax_t size = 0;
        int still = 0;
        for (int tries = 0; tries < 6000; ++tries) {
            parts = temporaries(dir.path(), "out.wav");
            if (parts.size() == 1 && blocked_on_pipe(pid, dir / parts[0], size, still)) break;
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        ASSERT_EQ(parts.size(), 1u);
        std::error_code ec;
        size = fs::file_size(dir / parts[0], ec);
        int wait_status = 0;
        ASSERT_EQ(waitpid(pid, &wait_status, WNOHANG), 0) << "the cut ended before the kill";
        kill(pid, SIGKILL);
        waitpid(pid, &wait_status, 0);
        close(pipe_fds[0]);
        EXPECT_TRUE(WIFSIGNALED(wait_status) && WTERMSIG(wait_status) == SIGKILL);

        // The kill landed where the case says: the frames of the texts before it are on
        // disk, less at most what the stream still held in its buffer.
        const std::uintmax_t expected =
            44 + 2 * 100000 * static_cast<std::uintmax_t>(c.texts_before_kill);
        EXPECT_LE(size, expected);
        EXPECT_GE(size + 8192, expected) << "the kill came early";
        EXPECT_EQ(sha256(output), earlier_sha) << "the earlier output was touched";
        EXPECT_EQ(names_in(dir.path()), (std::vector<std::string>{parts[0], "in.wav", "out.wav"}));
        row(c.name, std::to_string(exit_status(wait_status)), "(none)",
            "earlier output kept byte for byte; left beside it: " + join(parts) + " (" +
                std::to_string(size) + " bytes)");
        for (const auto& p : parts)
            fs::remove(dir / p);
    }
    // After all that, a cut runs as usual.
    const CutterOutcome r = run({"-y", "-q", input, output, "0", "1000"});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(why_not_a_prefix(read_file(output), input_frames(), 2), "");
    EXPECT_EQ(dir.names(), (std::vector<std::string>{"in.wav", "out.wav"}));
}

TEST_P(Fault, ASplitStoppedInItsSecondPieceNamesItAndReplacesNoFileItDidNotFinish) {
    // Three pieces; the second meets a full disk, a write error, Ctrl+C or kill -9. The
    // first stays written, the second's earlier file and the third's stay as they were
    // (or the second keeps its frames so far where no file stood), and the user is told
    // which piece it was, why, and what became of the others.
    make_input(wave16(2500000, 1, 1000));
    const std::string times = dir / "times.txt";
    make_file(times, text_bytes("0\n1000000s\n2000000s\n"));
    enum class How { FullDisk, WriteError, CtrlC, Kill };
    struct Case {
        const char* name;
        How how;
        bool earlier; // p2.wav and p3.wav stand already
    };
    const Case cases[] = {
        {"split: disk full in piece 2, no earlier pieces", How::FullDisk, false},
        {"split: disk full in piece 2, earlier pieces", How::FullDisk, true},
        {"split: write error in piece 2 (a link to /dev/full)", How::WriteError, true},
        {"split: Ctrl+C in piece 2, no earlier pieces", How::CtrlC, false},
        {"split: Ctrl+C in piece 2, earlier pieces", How::CtrlC, true},
        {"split: killed (-9) in piece 2, no earlier pieces", How::Kill, false},
        {"split: killed (-9) in piece 2, earlier pieces", How::Kill, true},
    };
    const Bytes frames = input_frames();
    const auto piece_frames = [&](std::size_t first, std::size_t count) {
        return Bytes(frames.begin() + static_cast<std::ptrdiff_t>(2 * first),
                     frames.begin() + static_cast<std::ptrdiff_t>(2 * (first + count)));
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::string folder = dir / "pieces";
        std::unique_ptr<Mount> mount;
        fs::create_directory(folder);
        hand_over(folder);
        if (c.how == How::FullDisk) {
            if (!test_is_root()) {
                row(c.name, "-", "(skipped)", "mounting needs root");
                fs::remove_all(folder);
                continue;
            }
            // Room for the first piece (2 MB) and half the second.
            mount = std::make_unique<Mount>(folder,
                                            "size=3m,mode=0755,uid=" + std::to_string(user_.uid) +
                                                ",gid=" + std::to_string(user_.gid));
            if (!mount->ok()) GTEST_SKIP() << "cannot mount a tmpfs here: " << mount->error();
        }
        const std::string p1 = folder + "/p1.wav", p2 = folder + "/p2.wav", p3 = folder + "/p3.wav";
        if (c.how == How::WriteError) {
            fs::create_symlink("/dev/full", p2);
            hand_over(p2);
        } else if (c.earlier) {
            make_file(p2, previous);
        }
        if (c.earlier) make_file(p3, previous);
        // (/dev/full is never read: it has no end.)
        const std::string p2_sha = c.how == How::WriteError ? "" : sha256(p2), p3_sha = sha256(p3);
        const std::vector<std::string> args = {"--split", times, "-y", input, folder + "/p%n.wav"};

        CutterOutcome r;
        if (c.how == How::CtrlC || c.how == How::Kill) {
            // Standard error a pipe of one page, filled so that the split blocks writing its
            // 13th progress text: the third of the second piece, 200000 frames into it.
            int pipe_fds[2];
            ASSERT_EQ(pipe(pipe_fds), 0);
            ASSERT_EQ(fcntl(pipe_fds[1], F_SETPIPE_SZ, 4096), 4096);
            const std::size_t text = std::string("Piece 1/3 Processing 00 %\n").size();
            const std::vector<char> filler(4096 - 12 * text, 'x');
            ASSERT_EQ(write(pipe_fds[1], filler.data(), filler.size()),
                      static_cast<ssize_t>(filler.size()));
            BlockedCut split{spawn(args, -1, pipe_fds[1]), pipe_fds[0]};
            close(pipe_fds[1]);
            std::uintmax_t size = 0;
            int still = 0;
            for (int tries = 0; tries < 6000 && !blocked_on_pipe(split.pid, "", size, still);
                 ++tries)
                std::this_thread::sleep_for(std::chrono::milliseconds(10));
            kill(split.pid, c.how == How::Kill ? SIGKILL : SIGINT);
            r.status = split.release(r.err);
            r.err = r.err.substr(std::min(r.err.size(), r.err.find_first_not_of('x')));
        } else {
            r = run(args);
        }

        // The first piece is whole.
        EXPECT_EQ(why_not_a_prefix(read_file(p1), piece_frames(0, 1000000), 2), "");
        EXPECT_EQ(read_file(p1).size(), 44u + 2 * 1000000);
        // The second: its earlier file as it was, or its frames so far, or nothing.
        std::string second = "earlier p2.wav kept byte for byte";
        if (c.how == How::WriteError) {
            EXPECT_EQ(fs::read_symlink(p2), "/dev/full");
            second = "p2.wav still the link to /dev/full";
        } else if (c.earlier) {
            EXPECT_EQ(sha256(p2), p2_sha) << "the earlier second piece was replaced";
        } else if (c.how == How::Kill) {
            EXPECT_FALSE(fs::exists(p2));
            second = "no p2.wav";
        } else {
            const Bytes kept = read_file(p2);
            EXPECT_EQ(why_not_a_prefix(kept, piece_frames(1000000, 1000000), 2), "");
            second = "p2.wav a valid wave file of its first " +
                     std::to_string((kept.size() - 44) / 2) + " frames";
            if (c.how == How::CtrlC) {
                EXPECT_EQ(kept.size(), 44u + 2 * 200001);
            }
        }
        // The third: never started.
        EXPECT_EQ(sha256(p3), p3_sha) << "the third piece was touched";
        std::vector<std::string> left = temporaries(folder, "p2.wav");
        EXPECT_EQ(left.size(), c.how == How::Kill ? 1u : 0u) << join(left);
        EXPECT_TRUE(temporaries(folder, "p1.wav").empty() && temporaries(folder, "p3.wav").empty());

        if (c.how == How::Kill) {
            EXPECT_EQ(r.status, 128 + SIGKILL) << r.err;
        } else {
            EXPECT_EQ(r.status, c.how == How::CtrlC ? 130 : 8) << r.err;
            const std::string why = c.how == How::CtrlC ? "was cancelled" : "failed: Write Error";
            const std::string kept = !c.earlier ? "; it keeps the frames written so far" : "";
            const std::string untouched = c.earlier ? p2 + ", " + p3 : "none";
            EXPECT_NE(r.err.find("Trimora: piece 2 of 3 (" + p2 + ") " + why + kept + "\n" +
                                 "Trimora: pieces written: 1; existing files left as they "
                                 "were: " +
                                 untouched + "\n"),
                      std::string::npos)
                << r.err;
        }
        row(c.name, c.how == How::Kill ? "(killed)" : std::to_string(r.status),
            c.how == How::Kill ? "(none)" : r.message(),
            "p1.wav whole; " + second + "; " +
                (c.earlier ? "earlier p3.wav kept byte for byte" : "no p3.wav") +
                (c.how == How::Kill ? "; left: " + join(left) : ""));
        mount.reset();
        fs::remove_all(folder);
    }
}

TEST_P(Fault, AFullDiskKeepsTheFramesOfAnOutputWithChunksAfterItsData) {
    // With -m the chunks after the data are written last: a full disk leaves no room for
    // them. Where there was no output before, the frames so far are worth more: the file
    // ends after them, with a warning that the chunks are left out.
    if (!test_is_root()) GTEST_SKIP() << "mounting a small file system needs root";
    Bytes note(3000, 'n');
    make_input(riff({chunk("fmt ", fmt_body(1, 2, 1000, 4, 16)), chunk("data", pcm16(200000, 2)),
                     chunk("note", note)}));
    const std::string small = dir / "small";
    fs::create_directory(small);
    for (const bool existing_output : {false, true}) {
        SCOPED_TRACE(existing_output);
        Mount mount(small, "size=256k,mode=0755,uid=" + std::to_string(user_.uid) +
                               ",gid=" + std::to_string(user_.gid));
        if (!mount.ok()) GTEST_SKIP() << "cannot mount a tmpfs here: " << mount.error();
        const std::string output = small + "/out.wav";
        if (existing_output) make_file(output, previous);
        const std::string earlier_sha = sha256(output);
        const CutterOutcome r = run({"-y", "-m", input, output, "0", "200000"});
        EXPECT_EQ(r.status, 8) << r.err;
        std::string outcome = "earlier output kept byte for byte";
        if (existing_output) {
            EXPECT_EQ(sha256(output), earlier_sha);
            EXPECT_EQ(r.message(), "Trimora: Write Error.");
        } else {
            EXPECT_EQ(r.message(), "Trimora: Write Error. / Trimora: " + output +
                                       ": the disk had no room for the chunks after the data; "
                                       "the file ends with the frames written so far");
            WaveFile back;
            wave_open_read(back, output);
            close_stream(back.stream);
            EXPECT_FALSE(back.format.sizes_lied);
            EXPECT_GT(back.frame_count, 0u);
            EXPECT_FALSE(back.format.chunks.back().after_data) << "no chunk after the data";
            const Bytes out = read_file(output);
            EXPECT_EQ(out.size(), back.data_start + back.frame_count * 4);
            EXPECT_EQ(read32(out, 4), out.size() - 8);
            const Bytes frames = input_frames();
            EXPECT_TRUE(std::equal(out.begin() + back.data_start, out.end(), frames.begin()))
                << "the frames are the input's first";
            outcome = "a valid wave file of the " + std::to_string(back.frame_count) +
                      " frames copied, without the chunk after the data";
        }
        EXPECT_EQ(temporaries(small, "out.wav"), std::vector<std::string>{});
        row(std::string("-m, chunks after the data, disk full during the cut, ") +
                (existing_output ? "earlier output" : "no earlier output"),
            std::to_string(r.status), r.message(), outcome);
    }
}
