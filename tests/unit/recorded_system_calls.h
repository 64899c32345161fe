// Stand-ins for the system calls that make a replaced file survive a power
// cut: fdatasync, fsync, close and renameat. Each call is handed on to the C
// library, and while a test records, it is noted with the file it concerns,
// or made to fail as a disk can (a late write error that only the flush or
// the close reports). A program that links this file gets the stand-ins for
// all of its code.
#pragma once

#include <string>
#include <vector>

namespace vadrel::test {

struct Call {
    std::string op;      // "fdatasync", "fsync", "close" or "rename"
    std::string target;  // the file the call concerns; for rename, the new name
    bool operator==(const Call &) const = default;
};

// From the test's own thread only: the stand-ins leave every other call alone.
// While recording, the call equal to `failing` (none when its op is empty)
// fails with `error`; a target that ends in "*" stands for every target
// that starts with what comes before it.
void StartRecording(Call failing = {}, int error = 0);
std::vector<Call> StopRecording();

// For the stand-ins: whether a test records now; notes a call and answers
// whether it is the one to fail, and with what error.
bool Recording();
bool NoteCall(const Call &call);
int FailingError();

// Where `call` stands in `calls`; calls.size() when it is not there.
size_t IndexOf(const std::vector<Call> &calls, const Call &call);

// The path that a file number leads to now.
std::string PathOf(int fd);

}  // namespace vadrel::test
