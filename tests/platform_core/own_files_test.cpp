// Where the program writes its language file and debug log: beside itself when it may,
// else in the user's data folder, which the environment names.
#include "platform/core/executable_path.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>

#include <unistd.h>

namespace trimora {
namespace {

namespace fs = std::filesystem;

// Sets (or with nullopt unsets) an environment variable for one test and puts it back.
class EnvironmentGuard {
  public:
    EnvironmentGuard(const char* name, const std::optional<std::string>& value) : name_(name) {
        if (const char* old = std::getenv(name)) old_ = old;
        value ? ::setenv(name, value->c_str(), 1) : ::unsetenv(name);
    }
    ~EnvironmentGuard() { old_ ? ::setenv(name_, old_->c_str(), 1) : ::unsetenv(name_); }
    EnvironmentGuard(const EnvironmentGuard&) = delete;
    EnvironmentGuard& operator=(const EnvironmentGuard&) = delete;

  private:
    const char* name_;
    std::optional<std::string> old_;
};

class OwnFiles : public ::testing::Test {
  protected:
    void SetUp() override {
        std::string pattern = (fs::temp_directory_path() / "trimora-own-XXXXXX").string();
        ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
        root_ = pattern;
    }
    void TearDown() override {
        std::error_code ignored;
        fs::permissions(root_ / "program", fs::perms::owner_all, ignored);
        fs::remove_all(root_, ignored);
    }
    std::string Folder(const std::string& name) { return (root_ / name).string() + "/"; }
    static bool IsPrivateFolder(const std::string& path) {
        return fs::is_directory(path) &&
               (fs::status(path).permissions() & fs::perms::all) == fs::perms::owner_all;
    }

    fs::path root_;
};

TEST_F(OwnFiles, AWritableProgramFolderKeepsThem) {
    fs::create_directory(root_ / "program");
    EnvironmentGuard data("XDG_DATA_HOME", root_.string() + "/data");
    EXPECT_EQ(OwnFilesDirectory(Folder("program")), Folder("program"));
    EXPECT_FALSE(fs::exists(root_ / "data")) << "nothing is made in the data folder";
}

// As root every folder takes files: only an ordinary user sees a folder of mode 555 refuse.
TEST_F(OwnFiles, AProgramFolderThatTakesNoFilesSendsThemToXdgDataHome) {
    if (::geteuid() == 0)
        GTEST_SKIP() << "root may write anywhere; the install test runs this as nobody";
    fs::create_directory(root_ / "program");
    fs::permissions(root_ / "program", fs::perms(0555));
    EnvironmentGuard data("XDG_DATA_HOME", root_.string() + "/data");
    EXPECT_EQ(OwnFilesDirectory(Folder("program")), Folder("data/Trimora"));
    EXPECT_TRUE(IsPrivateFolder(Folder("data/Trimora")));
}

// What the package manager installs is never written beside, not even by root.
TEST_F(OwnFiles, TheSystemsProgramFolderUnderUsrSendsThemToTheDataFolder) {
    EnvironmentGuard data("XDG_DATA_HOME", root_.string() + "/data");
    EXPECT_EQ(OwnFilesDirectory("/usr/lib/trimora/"), Folder("data/Trimora"));
    EXPECT_EQ(OwnFilesDirectory("/usr/local/lib/trimora/"), Folder("data/Trimora"));
    EXPECT_TRUE(IsPrivateFolder(Folder("data/Trimora")));
}

// The data folder by the environment, for a program folder that is not there at all.
TEST_F(OwnFiles, TheUserDataFolderFollowsTheEnvironment) {
    struct Case {
        const char* name;
        std::optional<std::string> data_home; // relative to root_ when it starts with '/'
        std::string expected;                 // under root_
    } cases[] = {
        {"XDG_DATA_HOME", "/xdg", "xdg/Trimora/"},
        {"XDG_DATA_HOME with a trailing slash", "/xdg/", "xdg/Trimora/"},
        {"XDG_DATA_HOME not absolute: ignored", "relative/data", "home/.local/share/Trimora/"},
        {"XDG_DATA_HOME empty", "", "home/.local/share/Trimora/"},
        {"XDG_DATA_HOME unset", std::nullopt, "home/.local/share/Trimora/"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::optional<std::string> data_home = c.data_home;
        if (data_home && !data_home->empty() && (*data_home)[0] == '/')
            data_home = root_.string() + *data_home;
        EnvironmentGuard data("XDG_DATA_HOME", data_home);
        EnvironmentGuard home("HOME", root_.string() + "/home");
        const std::string expected = root_.string() + "/" + c.expected;
        EXPECT_EQ(UserDataDirectory(), expected);
        EXPECT_EQ(OwnFilesDirectory(Folder("no-such-program-folder")), expected);
        EXPECT_TRUE(IsPrivateFolder(expected));
        fs::remove_all(root_ / "xdg");
        fs::remove_all(root_ / "home");
    }
}

} // namespace
} // namespace trimora
