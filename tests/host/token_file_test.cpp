// `serve --token-file FILE`: the token kept across restarts in a file of the
// person's own, never one that others can read, and never written over.
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include <gtest/gtest.h>

#ifndef _WIN32
#include <sys/stat.h>
#include <unistd.h>
#endif

#include "command_line/command_line.h"
#include "panel/token_file.h"

namespace vadrel::console {
namespace {

// Runs KeepTokenInFile against real files and checks how ParseCommandLine reads the option that
// names such a file. SetUp gives each fixture test an empty directory and a path_ where nothing
// exists yet; the test puts bytes, a link or a directory there, or leaves it absent, then compares
// the returned token and error with the disk. A refusal shows as an empty token with an error
// text. Tests that depend on permission bits or links are built only outside Windows.
class TokenFile : public ::testing::Test {
protected:
    void SetUp() override {
        // The test's name keeps fixture tests apart when they run in parallel processes. The name
        // can recur in a later run, so leftovers are removed before the directory is made.
        directory_ = std::filesystem::temp_directory_path() /
                     ("vadrel_token_file_" + std::to_string(::testing::UnitTest::GetInstance()->random_seed()) + "_" +
                      ::testing::UnitTest::GetInstance()->current_test_info()->name());
        std::filesystem::remove_all(directory_);
        std::filesystem::create_directories(directory_);
        path_ = (directory_ / "panel-token").string();
    }
    void TearDown() override {
        // The error_code overload keeps a failed cleanup from throwing out of TearDown.
        std::error_code ignored;
        std::filesystem::remove_all(directory_, ignored);
    }
    void Write(const std::string &bytes) {
        // Binary mode keeps "\r\n" and "\n" as given on Windows too. Truncating an existing file
        // leaves its permission bits as they were.
        std::ofstream out(path_, std::ios::binary | std::ios::trunc);
        out << bytes;
    }
    // A missing file reads as "", the same as an empty one.
    std::string Read() const {
        std::ifstream in(path_, std::ios::binary);
        std::ostringstream text;
        text << in.rdbuf();
        return text.str();
    }
#ifndef _WIN32
    // A failed ASSERT here returns from Mode only; the calling test goes on.
    void Mode(mode_t mode) { ASSERT_EQ(chmod(path_.c_str(), mode), 0); }
#endif

    std::filesystem::path directory_;
    std::string path_;
};

// Eight groups of eight lowercase hex digits, 64 in all, the length a made token has.
const std::string kToken =
    "3f9c0d5e"
    "11223344"
    "55667788"
    "99aabbcc"
    "ddeeff00"
    "12345678"
    "9abcdef0"
    "0fedcba9";

TEST_F(TokenFile, IsMadeOnceAndUsedAgainAtTheNextStart) {
    KeptToken first = KeepTokenInFile(path_);
    ASSERT_EQ(first.error, "");
    EXPECT_TRUE(first.made);
    EXPECT_EQ(first.token.size(), 64u);
    EXPECT_EQ(Read(), first.token + "\n");
#ifndef _WIN32
    struct stat state {};
    ASSERT_EQ(stat(path_.c_str(), &state), 0);
    // The mask drops the file type but keeps the setuid, setgid and sticky bits, so those must be
    // clear as well.
    EXPECT_EQ(state.st_mode & 07777, 0600u) << "the file must be readable by its owner alone";
    EXPECT_EQ(state.st_uid, geteuid());
#endif
    KeptToken second = KeepTokenInFile(path_);
    ASSERT_EQ(second.error, "");
    EXPECT_FALSE(second.made);
    EXPECT_EQ(second.token, first.token);
}

#ifndef _WIN32
TEST_F(TokenFile, IsOwnerOnlyWhateverTheUmask) {
    // With a umask of 0 the mode asked for at creation lands unchanged: 0666 would show as 0666
    // instead of being narrowed. The umask belongs to the whole process, so it is restored before
    // any assertion can return early.
    mode_t before = umask(0);
    KeptToken kept = KeepTokenInFile(path_);
    umask(before);
    ASSERT_EQ(kept.error, "");
    struct stat state {};
    ASSERT_EQ(stat(path_.c_str(), &state), 0);
    EXPECT_EQ(state.st_mode & 07777, 0600u);
}
#endif

TEST_F(TokenFile, TakesATokenThePersonWroteWithEitherLineEnd) {
    Write(kToken + "\r\n");
#ifndef _WIN32
    // Write creates the file under the current umask, 0644 with a umask of 022, which would be
    // refused for its mode.
    Mode(0600);
#endif
    KeptToken kept = KeepTokenInFile(path_);
    ASSERT_EQ(kept.error, "");
    EXPECT_EQ(kept.token, kToken);
    // No line end at all is accepted too; the rewritten file is still 0600.
    Write(kToken);
    EXPECT_EQ(KeepTokenInFile(path_).token, kToken);
}

#ifndef _WIN32
TEST_F(TokenFile, ThatOthersCanReadIsRefusedAndLeftAlone) {
    // Each mode adds a single bit to 0600: group read, others read, group write, others write.
    // Write access alone is thus enough for a refusal.
    for (mode_t mode : {0640, 0604, 0620, 0602}) {
        Write(kToken + "\n");
        Mode(mode);
        KeptToken kept = KeepTokenInFile(path_);
        EXPECT_EQ(kept.token, "") << std::oct << mode;
        EXPECT_NE(kept.error.find("chmod 600 " + path_), std::string::npos) << kept.error;
        EXPECT_EQ(Read(), kToken + "\n");
    }
}

TEST_F(TokenFile, ALinkIsRefusedNotFollowed) {
    const std::string target = (directory_ / "elsewhere").string();
    {
        std::ofstream out(target, std::ios::binary);
        out << kToken << "\n";
    }
    // The target would pass as a token file by itself, so only the link can cause the refusal.
    ASSERT_EQ(chmod(target.c_str(), 0600), 0);
    ASSERT_EQ(symlink(target.c_str(), path_.c_str()), 0);
    KeptToken kept = KeepTokenInFile(path_);
    EXPECT_EQ(kept.token, "");
    EXPECT_NE(kept.error.find("symbolic link"), std::string::npos) << kept.error;

    // A dangling link is not made into a file through it either.
    std::filesystem::remove(target);
    // The link still stands at path_, so a creating open that followed it would bring the target
    // back.
    kept = KeepTokenInFile(path_);
    EXPECT_EQ(kept.token, "");
    EXPECT_FALSE(std::filesystem::exists(target));
}
#endif

TEST_F(TokenFile, ADirectoryIsRefused) {
    std::filesystem::create_directory(path_);
    KeptToken kept = KeepTokenInFile(path_);
    EXPECT_EQ(kept.token, "");
    EXPECT_NE(kept.error, "");
}

TEST_F(TokenFile, ThatHoldsNoTokenIsRefusedAndNotWrittenOver) {
    // In order: empty, a bare line end, a short word, 31 digits, two tokens, uppercase digits at
    // full length, and a space before the line end.
    for (const std::string &text : {std::string(""), std::string("\n"), std::string("secret\n"), kToken.substr(0, 31),
                                    kToken + "\n" + kToken + "\n", "3F9C" + kToken.substr(4), kToken + " \n"}) {
        Write(text);
#ifndef _WIN32
        Mode(0600);
#endif
        KeptToken kept = KeepTokenInFile(path_);
        EXPECT_EQ(kept.token, "") << text;
        EXPECT_NE(kept.error.find("does not hold a panel token"), std::string::npos) << kept.error;
        EXPECT_EQ(Read(), text);
    }
}

TEST_F(TokenFile, InADirectoryThatIsMissingIsNotMade) {
    // SetUp made only directory_, so the parent of this path does not exist.
    path_ = (directory_ / "missing" / "panel-token").string();
    KeptToken kept = KeepTokenInFile(path_);
    EXPECT_EQ(kept.token, "");
    EXPECT_NE(kept.error.find("cannot make the token file"), std::string::npos) << kept.error;
}

TEST(TokenFileOption, NamesTheFile) {
    // The option consumes the argument after it, leaving only "/shop/till" as a directory.
    CommandLine line = ParseCommandLine({"serve", "--token-file", "/home/me/.vadrel-panel-token", "/shop/till"});
    EXPECT_EQ(line.error, "");
    EXPECT_TRUE(line.serve.chosen);
    EXPECT_EQ(line.serve.tokenFile, "/home/me/.vadrel-panel-token");
    EXPECT_EQ(line.serve.directories, std::vector<std::string>{"/shop/till"});
    EXPECT_EQ(ParseCommandLine({"serve", "/shop/till"}).serve.tokenFile, "");
    EXPECT_NE(std::string(kUsage).find("--token-file FILE"), std::string::npos);
}

TEST(TokenFileOption, WithoutAPathIsAnError) {
    EXPECT_EQ(ParseCommandLine({"serve", "--token-file"}).error,
              "--token-file needs the path of the file to keep the token in");
    // An empty value after "=" counts as no path, with the same error as a missing argument.
    EXPECT_EQ(ParseCommandLine({"serve", "--token-file="}).error,
              "--token-file needs the path of the file to keep the token in");
    EXPECT_NE(ParseCommandLine({"tape", "--token-file", "x"}).error, "");
}

}  // namespace
}  // namespace vadrel::console
