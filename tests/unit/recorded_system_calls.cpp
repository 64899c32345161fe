#include "recorded_system_calls.h"

#include <dlfcn.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdio>

namespace vadrel::test {
namespace {

// Touched by the test's own thread only, between StartRecording and
// StopRecording.
bool g_recording = false;
std::vector<Call> g_calls;
Call g_failing;
int g_failingError = 0;

}  // namespace

bool Recording() { return g_recording; }

// Notes the call; true when it is the one to fail.
bool NoteCall(const Call &call) {
    // The call is stored before the match is tried, so a failed call is in the record too.
    // Matching does not wear off: each equal call fails until StopRecording.
    if (!g_recording) return false;
    g_calls.push_back(call);
    if (g_failing.op.empty() || call.op != g_failing.op) return false;
    const std::string &wanted = g_failing.target;
    // "/d/x*" compares the first four characters, so "/d/x.tmp" matches; "*" alone matches every
    // target.
    if (!wanted.empty() && wanted.back() == '*')
        return call.target.compare(0, wanted.size() - 1, wanted, 0, wanted.size() - 1) == 0;
    return call.target == wanted;
}

int FailingError() { return g_failingError; }

void StartRecording(Call failing, int error) {
    g_calls.clear();
    g_failing = std::move(failing);
    g_failingError = error;
    g_recording = true;
}

std::vector<Call> StopRecording() {
    g_recording = false;
    g_failing = {};
    return g_calls;
}

size_t IndexOf(const std::vector<Call> &calls, const Call &call) {
    for (size_t i = 0; i < calls.size(); ++i)
        if (calls[i] == call) return i;
    // An absent call thus ranks behind each one present when positions are compared.
    return calls.size();
}

std::string PathOf(int fd) {
    char link[64];
    std::snprintf(link, sizeof link, "/proc/self/fd/%d", fd);
    char path[PATH_MAX];
    // readlink writes no terminating null, so the string is built from the returned length; a
    // failure gives an empty path.
    const ssize_t length = readlink(link, path, sizeof path);
    return length > 0 ? std::string(path, static_cast<size_t>(length)) : std::string();
}

}  // namespace vadrel::test

using vadrel::test::FailingError;
using vadrel::test::NoteCall;
using vadrel::test::PathOf;
using vadrel::test::Recording;

extern "C" int fdatasync(int fd) {
    // RTLD_NEXT finds the definition after this one, where a plain call would recurse. The static
    // keeps the result for later calls.
    static const auto next = reinterpret_cast<int (*)(int)>(dlsym(RTLD_NEXT, "fdatasync"));
    // Recording() comes first, so outside a recording no path is looked up. A call made to fail
    // never reaches the real flush.
    if (Recording() && NoteCall({"fdatasync", PathOf(fd)})) {
        errno = FailingError();
        return -1;
    }
    return next(fd);
}

extern "C" int fsync(int fd) {
    static const auto next = reinterpret_cast<int (*)(int)>(dlsym(RTLD_NEXT, "fsync"));
    if (Recording() && NoteCall({"fsync", PathOf(fd)})) {
        errno = FailingError();
        return -1;
    }
    return next(fd);
}

extern "C" int close(int fd) {
    static const auto next = reinterpret_cast<int (*)(int)>(dlsym(RTLD_NEXT, "close"));
    // The path must be read while the number is still open.
    const bool fail = Recording() && NoteCall({"close", PathOf(fd)});
    const int closed = next(fd);  // the number is closed, as the kernel does, even when the close fails
    if (!fail) return closed;
    // Set after the real close, which may change errno itself.
    errno = FailingError();
    return -1;
}

extern "C" int renameat(int fromDirectory, const char *from, int toDirectory, const char *to) {
    static const auto next =
        reinterpret_cast<int (*)(int, const char *, int, const char *)>(dlsym(RTLD_NEXT, "renameat"));
    // With toDirectory open on "/d" and to "a", the target is "/d/a". A failure returns before
    // anything is renamed, so both names stay as they were.
    if (Recording() && NoteCall({"rename", PathOf(toDirectory) + "/" + to})) {
        errno = FailingError();
        return -1;
    }
    return next(fromDirectory, from, toDirectory, to);
}
