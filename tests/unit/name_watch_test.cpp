// The host directory's watch: a name's mark moves exactly when something
// that could change what the name leads to happens to it, and stays put
// while only the driver's own descriptors write.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <functional>
#include <string>

#include "platform/platform.h"
#include "platform/posix/name_watch_posix.h"

namespace vadrel::platform {
namespace {

void Write(const std::string &path, const std::string &text) {
    FILE *file = std::fopen(path.c_str(), "wb");
    ASSERT_NE(file, nullptr);
    std::fputs(text.c_str(), file);
    std::fclose(file);
}

TEST(NameWatch, MarksMoveWithChangesToTheNameAndOnlyThen) {
    const std::string path = HostDirectory() + "name_watch_subject.txt";
    const std::string other = HostDirectory() + "name_watch_other.txt";
    struct Case {
        const char *what;
        std::function<void()> change;
        bool identity;  // the identity mark moves
        bool contents;  // the contents mark moves
    };
    int kept = -1;
    const Case cases[] = {
        {"nothing", [] {}, false, false},
        {"another name written", [&] { Write(other, "x"); }, false, false},
        {"written through a descriptor kept open", [&] { ASSERT_EQ(write(kept, "y", 1), 1); }, false, false},
        {"written and closed", [&] { Write(path, "new"); }, false, true},
        {"mode changed", [&] { ASSERT_EQ(chmod(path.c_str(), 0600), 0); }, true, true},
        {"renamed over", [&] { Write(other, "z"); ASSERT_EQ(std::rename(other.c_str(), path.c_str()), 0); }, true, true},
        {"removed", [&] { ASSERT_EQ(std::remove(path.c_str()), 0); }, true, true},
        {"made again", [&] { Write(path, "again"); }, true, true},
    };
    Write(path, "start");
    kept = open(path.c_str(), O_WRONLY | O_APPEND | O_CLOEXEC);
    ASSERT_GE(kept, 0);
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        const std::optional<TNameMark> identity = NameMark(path, TNameChange::Identity);
        const std::optional<TNameMark> contents = NameMark(path, TNameChange::Contents);
        ASSERT_TRUE(identity && contents) << "inotify is not available here";
        c.change();
        const std::optional<TNameMark> identityAfter = NameMark(path, TNameChange::Identity);
        const std::optional<TNameMark> contentsAfter = NameMark(path, TNameChange::Contents);
        // A mark also goes stale at each second of the steady clock: such a
        // change tells nothing and is looked past.
        if (identityAfter->Second != identity->Second) continue;
        EXPECT_EQ(identityAfter != identity, c.identity);
        EXPECT_EQ(contentsAfter != contents, c.contents);
    }
    close(kept);
    std::remove(path.c_str());
    std::remove(other.c_str());
    // A path outside the directory is not watched: its caller looks itself.
    EXPECT_FALSE(NameMark("/tmp/name_watch_elsewhere", TNameChange::Identity));
    EXPECT_FALSE(NameMark(HostDirectory() + "sub/name", TNameChange::Identity));
}

}  // namespace
}  // namespace vadrel::platform
