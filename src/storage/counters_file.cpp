#include "storage/counters_file.h"

#include <utility>

#include "host_directory/host_directory.h"
#include "storage/counters_index.h"

namespace vadrel {
namespace {

using platform::TFileStatus;

// Rule: guards the counters file as this process last saw it; held across
// one save or load, never while host code runs. Taken after g_tableLock and
// g_deviceStateLock are released or held, never before them.
platform::PlainLock g_countersFileLock;
// The file's bytes and the place of every device's keys in them.
TCountersIndex g_index GUARDED_BY(g_countersFileLock);
// The file's stamp when g_index last held what it holds; nothing when that
// is not known, and the next save reads the file again.
std::optional<platform::TFileStamp> g_stamp GUARDED_BY(g_countersFileLock);
// A replacement whose directory could not be flushed, not yet taken; and
// whether the run of such replacements it belongs to was already given.
std::optional<TFileStatus> g_unflushed GUARDED_BY(g_countersFileLock);
bool g_unflushedGiven GUARDED_BY(g_countersFileLock) = false;

// Keeps what the flush of the directory after a replacement answered.
void NoteDirectoryFlush(const TFileStatus &flushed) REQUIRES(g_countersFileLock) {
    if (flushed.Ok()) {
        g_unflushedGiven = false;
        return;
    }
    if (g_unflushedGiven) return;
    g_unflushed = flushed;
    g_unflushedGiven = true;
}

// Brings the index to what the file holds now. A file of the size the
// index holds is read a piece at a time over the index's own bytes, and its
// keys are looked for again only when more than values changed: that is
// what another host's save in place leaves. Any other file is read whole
// into the memory of the bytes it replaces, since a fresh buffer of the
// file's size costs a page fault per page, more than the read itself.
TFileStatus Reload(platform::TLockedFile &file) REQUIRES(g_countersFileLock) {
    g_stamp.reset();
    const std::optional<platform::TFileStamp> stamp = file.Stamp();
    if (stamp && !g_index.Text().empty() && stamp->Size == g_index.Text().size()) {
        const TCountersIndex::TRefreshed refreshed = g_index.Refresh(
            [&file](size_t offset, size_t size, std::string &piece) { return file.ReadAt(offset, size, piece).Ok(); });
        if (refreshed != TCountersIndex::TRefreshed::Failed) {
            g_stamp = stamp;
            return TFileStatus::Success();
        }
        // The file is shorter than its stamp said: read it as it is.
    }
    std::string text = g_index.TakeText();
    TFileStatus status = file.ReadAll(text);
    if (!status.Ok()) {
        g_index.Clear();
        return status;
    }
    if (!g_index.Assign(std::move(text)))
        return TFileStatus::Failure(TFileStatus::Kind::TooLarge, 0, HostFilePath(kCountersFileName));
    g_stamp = file.Stamp();
    return status;
}

// Whether the file still holds the bytes of the index, read a piece at a
// time. Another host's save in place within one tick of the file system's
// clock leaves the stamp as it was; a rewrite must not undo it.
bool FileHolds(platform::TLockedFile &file, std::string_view text) {
    constexpr size_t kPiece = 1 << 20;
    std::string piece;
    for (size_t at = 0; at < text.size(); at += kPiece) {
        const size_t size = std::min(kPiece, text.size() - at);
        if (!file.ReadAt(at, size, piece).Ok() || text.compare(at, size, piece) != 0) return false;
    }
    return true;
}

enum class InPlace { Written, Stale, Split, Failed };

// Writes the changed values of a plan whose values all keep their width.
//
// Changed values that lie in one page go out in one write of the bytes from
// the first changed line to the last changed value, so that a kill never
// leaves half of them behind; in a small file that is every value of the
// save. Before each write the range must still hold what the index says:
// Stale when it does not, Split when a line crosses a page. An index read
// from the file in this save (`fresh`) holds its bytes already.
InPlace SaveInPlace(platform::TLockedFile &file, const TCountersPlan &plan, bool fresh, TFileStatus &status)
    REQUIRES(g_countersFileLock) {
    constexpr uint64_t kPage = platform::TLockedFile::kPageSize;
    const std::vector<TCountersEdit> &edits = plan.Edits;
    std::string onDisk;
    for (size_t first = 0; first < edits.size();) {
        // The longest run of changes from `first` whose bytes share one page.
        const size_t begin = edits[first].CheckFrom;
        size_t last = first;
        while (last + 1 < edits.size() &&
               begin / kPage == (edits[last + 1].Offset + edits[last + 1].Length - 1) / kPage)
            ++last;
        const size_t end = edits[last].Offset + edits[last].Length;
        if (begin / kPage != (end - 1) / kPage) return InPlace::Split;
        const std::string_view expected(g_index.Text().data() + begin, end - begin);
        if (!fresh) {
            status = file.ReadAt(begin, expected.size(), onDisk);
            if (!status.Ok()) return InPlace::Failed;
            if (onDisk != expected) return InPlace::Stale;
        }
        std::string updated(expected);
        for (size_t i = first; i <= last; ++i)
            updated.replace(edits[i].Offset - begin, edits[i].Text.size(), edits[i].Text);
        status = file.WriteInPlace(begin, updated);
        if (!status.Ok()) return InPlace::Failed;
        for (size_t i = first; i <= last; ++i) g_index.ApplyInPlace(edits[i]);
        first = last + 1;
    }
    return InPlace::Written;
}

TFileStatus Save(int32_t deviceNumber, const TStoredValues &values) REQUIRES(g_countersFileLock) {
    platform::TLockedFile file(HostFilePath(kCountersFileName));
    if (!file.Locked()) return file.LockStatus();
    TFileStatus status;
    bool fresh = false;  // whether the index was read from the file in this save
    const std::optional<platform::TFileStamp> stamp = file.Stamp();
    // A file of one page is read whole by every save: one read, as the
    // check of the lines about to be written would be, and no stamp to take
    // after the write. Otherwise, when someone else wrote the file since
    // this process saw it, it is read afresh.
    const bool onePage = stamp && stamp->Size <= platform::TLockedFile::kPageSize;
    if (onePage || !(stamp && g_stamp && *stamp == *g_stamp)) {
        fresh = true;
        if (!(status = Reload(file)).Ok()) return status;
    }

    TCountersPlan plan = g_index.Plan(deviceNumber, values);
    if (plan.Empty()) return status;  // the same counters again leave the file untouched
    for (int attempt = 0; attempt < 2 && stamp && plan.InPlace(); ++attempt) {
        switch (SaveInPlace(file, plan, fresh, status)) {
        case InPlace::Written:
            if (onePage)
                g_stamp.reset();
            else
                g_stamp = file.Stamp();
            return status;
        case InPlace::Failed:
            g_stamp.reset();
            return status;
        case InPlace::Split:
            attempt = 2;
            break;
        case InPlace::Stale:
            // Another host wrote in place without changing the stamp, or
            // part of this save went out: build on what the file holds now.
            fresh = true;
            if (!(status = Reload(file)).Ok()) return status;
            plan = g_index.Plan(deviceNumber, values);
            if (plan.Empty()) {
                g_stamp = file.Stamp();
                return status;
            }
            break;
        }
    }

    // The values change width or keys are added: the whole file, rewritten
    // from what it holds now.
    if (!fresh && !FileHolds(file, g_index.Text())) {
        if (!(status = Reload(file)).Ok()) return status;
        plan = g_index.Plan(deviceNumber, values);
        if (plan.Empty()) return status;
    }
    status = file.Replace(g_index.Pieces(plan));
    if (!status.Ok()) {
        g_stamp.reset();
        return status;
    }
    NoteDirectoryFlush(file.DirectorySync());
    g_index.Apply(deviceNumber, plan);
    g_stamp = file.Stamp();
    return status;
}

}  // namespace

std::optional<TDeviceCounters> ParseCounters(const std::string &iniText, int32_t deviceNumber) {
    TCountersIndex index;
    if (!index.Assign(iniText)) return TDeviceCounters{};
    return index.Read(deviceNumber);
}

std::optional<TDeviceCounters> LoadCounters(int32_t deviceNumber) {
    platform::Hold<platform::PlainLock> hold(g_countersFileLock);
    platform::TLockedFile file(HostFilePath(kCountersFileName));
    // A registration reads the file itself, never only the index: another
    // host's save in place keeps the file's size and identity, and within
    // one tick of the file system's clock its modification time as well.
    // When the bytes are the ones the index holds, the index stays.
    //
    // Counters that the file may hold but that cannot be read give nothing,
    // and the registration fails: a device that started from zeros would
    // write them over the stored counters at its first save that gets
    // through. Only where no counters can be stored (no file, or something
    // other than a file at its name) does a device start from zeros.
    const TFileStatus read = Reload(file);
    if (!read.Ok()) {
        if (!file.Locked() || read.Outcome != TFileStatus::Kind::NotRegular) return std::nullopt;
        return TDeviceCounters{};
    }
    return g_index.Read(deviceNumber);
}

std::optional<TFileStatus> TakeUnflushedReplacement() {
    platform::Hold<platform::PlainLock> hold(g_countersFileLock);
    return std::exchange(g_unflushed, std::nullopt);
}

void ApplyCounters(std::string &iniText, int32_t deviceNumber, const TDeviceCounters &counters) {
    if (iniText.size() > TCountersIndex::kLargestFile) return;
    TCountersIndex index;
    index.Assign(std::move(iniText));
    index.Apply(deviceNumber, index.Plan(deviceNumber, StoredValues(counters)));
    iniText = index.Text();
}

TFileStatus SaveCounters(int32_t deviceNumber, const TDeviceCounters &counters) {
    try {
        const TStoredValues values = StoredValues(counters);
        platform::Hold<platform::PlainLock> hold(g_countersFileLock);
        return Save(deviceNumber, values);
    } catch (...) {
        // Out of memory: the counters stay in the device record until the
        // next save, which reads the file afresh.
        platform::Hold<platform::PlainLock> hold(g_countersFileLock);
        g_stamp.reset();
        return TFileStatus::Failure(TFileStatus::Kind::Failed, 0, HostFilePath(kCountersFileName));
    }
}

}  // namespace vadrel
