/*
 * Turns numbered ranges of a tape's index into JSON answers. The answer functions wait for the
 * index to count far enough, work out a range, and give ReadEntries a callback that renders each
 * entry and can stop the read when a page is full. Slips in HTML form go through SlipForPage,
 * which cuts long texts until they fit, while WholeSlipJson renders them uncut. Nothing is kept
 * between calls: an answer rests on the status taken at its start, and if the log starts again
 * after that, ReadEntries hands out fewer entries or none.
 */
#include "panel/tape_pages.h"

#include <algorithm>
#include <functional>
#include <limits>
#include <utility>
#include <vector>

#include "output/json_text.h"
#include "platform/platform.h"
#include "tape/tape_sink.h"

namespace vadrel::console {

namespace {

constexpr int kNotFound = 404;
constexpr int kUnavailable = 503;
// Entries are read from the log this many at a time, newest or oldest
// first, until a page is full.
constexpr uint64_t kReadBatch = 32;
// Giant receipts are understood one or a few at a time.
constexpr uint64_t kBatchBytes = uint64_t{1} << 20;

// What an entry adds to a read's size: its block, capped at kLargestBlock. An entry without a
// block counts as nothing, so such entries don't limit how many are understood together.
uint64_t ReadBytes(const IndexedEntry &entry) {
    return entry.hasBlock ? std::min<uint64_t>(entry.size, kLargestBlock) : 0;
}

// The text's head and foot, with a line in between that says how many lines
// are left out, when it is longer than `budget` bytes. True when it was cut.
bool CutLines(std::string &text, size_t budget) {
    if (text.size() <= budget) return false;
    // Two thirds go to the head and the rest to the foot: a budget of 32768 gives 21845 and 10923.
    // The marker comes on top of both.
    const size_t headBudget = budget * 2 / 3;
    const size_t footBudget = budget - headBudget;
    size_t head = 0;
    // Moves head past each whole line that still fits, so the head ends just after a line end, or
    // stays 0 when even the first line is too long.
    for (size_t next; (next = text.find('\n', head)) != std::string::npos && next + 1 <= headBudget;) head = next + 1;
    // The foot: from the first line start within footBudget of the end.
    size_t newline = text.find('\n', text.size() - footBudget - 1);
    // With no line end in that stretch the foot is empty, so one huge unbroken line leaves only
    // the marker.
    size_t foot = newline == std::string::npos ? text.size() : newline + 1;
    if (foot < head) foot = head;
    uint64_t lines = static_cast<uint64_t>(std::count(text.begin() + static_cast<std::ptrdiff_t>(head),
                                                      text.begin() + static_cast<std::ptrdiff_t>(foot), '\n'));
    // Bytes left out without a line end among them are still part of a line, so the marker says at
    // least 1.
    if (lines == 0) lines = 1;
    std::string marker =
        "[... " + Thousands(lines) + (lines == 1 ? " line" : " lines") + " not shown here: open the whole slip ...]\n";
    text = text.substr(0, head) + marker + text.substr(foot);
    return true;
}

bool Shorten(TapeEntry &entry, size_t budget) {
    bool cut = CutLines(entry.slip.text, budget);
    // The call stands left of || so that it runs even when something was cut before; the other way
    // round, later texts would stay long.
    cut = CutLines(entry.summary, budget) || cut;
    for (auto &note : entry.notes) cut = CutLines(note.second, budget / 2) || cut;
    return cut;
}

// "#0" and "line 0" say "not known yet" instead.
std::string Unnumbered(std::string html) {
    // Changes the first occurrence only and says whether there was one. The patterns have to match
    // the markup of TapeEntryHtml byte for byte; where they don't, the text stays as it is.
    auto replace = [&](std::string_view from, std::string_view to) {
        size_t at = html.find(from);
        if (at != std::string::npos) html.replace(at, from.size(), to);
        return at != std::string::npos;
    };
    replace(" id=\"slip-0\"", "");
    replace("<div class=\"label\">#0 &middot; ", "<div class=\"label\">#&hellip; &middot; ");
    // The line number is taken out only when a separator or a tag follows the 0, and that follower
    // is put back.
    for (std::string_view after : {" &middot;", "<"}) {
        std::string from = " &middot; line 0";
        from += after;
        if (replace(from, after)) break;
    }
    // A note names either a block or text outside any block, so the second wording is tried only
    // when the first isn't there.
    if (!replace(": block 0 (", ": a block (")) replace(": text at line 0: ", ": text outside any block: ");
    replace(", line 0): ", "): ");
    return html;
}

std::string HtmlOf(uint64_t number, const TapeEntry &entry) {
    std::string html = TapeEntryHtml(number, entry);
    return number == 0 ? Unnumbered(std::move(html)) : html;
}

Json NumberJson(uint64_t number) { return number == 0 ? Json(nullptr) : Json(number); }

}  // namespace

void ReadEntries(const TapeIndex &index, uint64_t first, uint64_t last, bool backward,
                 const std::function<bool(uint64_t, TapeEntry &&)> &take) {
    // Callers rely on this for empty ranges: an empty tape asks for 1 to 0, and a page with
    // nothing newer asks for last + 1 to last.
    if (first == 0 || first > last) return;
    platform::ComponentScope components;
    uint64_t done = 0;
    const uint64_t total = last - first + 1;
    while (done < total) {
        uint64_t batch = std::min(kReadBatch, total - done);
        // For entries 1 to 100 read backward, the batches are 69 to 100, 37 to 68, 5 to 36 and 1
        // to 4; each is fetched in ascending order.
        uint64_t lo = backward ? last - done - batch + 1 : first + done;
        std::vector<IndexedEntry> entries = index.Entries(lo, lo + batch - 1);
        if (entries.size() != batch) return;  // the log started again meanwhile
        // In the order asked for, a few at a time.
        if (backward) std::reverse(entries.begin(), entries.end());
        for (size_t at = 0; at < entries.size();) {
            size_t end = at;
            uint64_t bytes = 0;
            // The first entry of a group is taken whatever its size, so a block larger than
            // kBatchBytes is read alone and the loop still moves on.
            while (end < entries.size() && (end == at || bytes + ReadBytes(entries[end]) <= kBatchBytes))
                bytes += ReadBytes(entries[end++]);
            std::vector<TapeEntry> understood = index.Read(std::vector<IndexedEntry>(
                entries.begin() + static_cast<std::ptrdiff_t>(at), entries.begin() + static_cast<std::ptrdiff_t>(end)));
            for (size_t i = 0; i < understood.size(); ++i) {
                // Position at + i counts from the batch's newest entry after the reversal: with lo
                // 69 and batch 32, position 0 is number 100.
                uint64_t number = backward ? lo + batch - 1 - (at + i) : lo + at + i;
                if (!take(number, std::move(understood[i]))) return;
            }
            at = end;
        }
        done += batch;
    }
}

namespace {

// One slip of an answer: the page's form or the `tape --json` object.
std::string AnswerItem(uint64_t number, TapeEntry &&entry, bool json) {
    if (json) return JsonLine(TapeEntryJson(number, entry));
    return PageSlipJson(SlipForPage(number, std::move(entry)));
}

std::string Counting(const IndexStatus &status) {
    return "the log is still being counted (" + Thousands(status.count) +
           " slips so far): its newest slips have no number yet; try again in a moment";
}

}  // namespace

// A comma goes before each digit that has a multiple of three digits from itself to the end: in
// 1234567, before the 2 and the 5.
std::string Thousands(uint64_t value) {
    const std::string digits = std::to_string(value);
    std::string text;
    for (size_t i = 0; i < digits.size(); ++i) {
        if (i > 0 && (digits.size() - i) % 3 == 0) text += ',';
        text += digits[i];
    }
    return text;
}

// Takes the entry by value because its texts are cut in place, each attempt shortening what the
// one before left.
PageSlip SlipForPage(uint64_t number, TapeEntry entry) {
    PageSlip slip;
    slip.number = number;
    // A text that is surely too long is cut before it is rendered, so that a
    // giant receipt is never rendered whole here.
    size_t budget = kSlipHtmlLimit / 2;
    // The budgets are 32768, 8192, 2048 and 512 bytes. Fitting the text isn't enough, since
    // escaping and markup make the HTML longer, so the rendered size decides.
    for (int attempt = 0; attempt < 4; ++attempt, budget /= 4) {
        slip.cut = Shorten(entry, budget) || slip.cut;
        std::string html = HtmlOf(number, entry);
        if (html.size() <= kSlipHtmlLimit) {
            slip.html = std::move(html);
            return slip;
        }
    }
    // Still too large (a heading's details, a note): the label alone.
    slip.cut = true;
    std::string label = "#";
    label += number == 0 ? std::string("&hellip;") : std::to_string(number);
    label += " &middot; " + HtmlEscape(entry.host) + " &middot; " + HtmlEscape(entry.entryPoint);
    slip.html = "<article class=\"slip cut\"><div class=\"label\">" + label +
                "</div><pre>[... too large to show here: open the whole slip ...]</pre></article>\n";
    return slip;
}

std::string PageSlipJson(const PageSlip &slip) {
    Json item{{"number", NumberJson(slip.number)}, {"html", slip.html}};
    if (slip.cut) item["cut"] = true;
    return JsonLine(item);
}

ApiResponse OlderSlipsJson(const TapeIndex &index, uint64_t before, size_t count, bool json) {
    const bool newest = before == std::numeric_limits<uint64_t>::max();
    // The newest page needs the full count, as the newest number isn't known before. Another page
    // needs only the entries below it: before = 101 is ready at a count of 100. Adding 1 to the
    // count, not taking 1 from before, keeps before = 0 from wrapping round.
    IndexStatus status = index.WaitFor(
        [&](const IndexStatus &now) { return now.counted || (!newest && now.count + 1 >= before); }, kIndexWait);
    if (!status.counted && (newest || status.count + 1 < before)) return ApiError(kUnavailable, Counting(status));
    const uint64_t last = before == 0 ? 0 : std::min(before - 1, status.count);
    // With last 250 and count 100 the page is 151 to 250; near the start of the tape it begins at
    // 1.
    const uint64_t first = last > count ? last - count + 1 : 1;
    std::string slips;
    uint64_t oldest = last + 1;
    ReadEntries(index, first, last, true, [&](uint64_t number, TapeEntry &&entry) {
        std::string item = AnswerItem(number, std::move(entry), json);
        // A slip that would overfill the page is refused before oldest moves, so "more" stays true
        // and a call with before set to the oldest slip shown begins with it.
        if (!slips.empty() && slips.size() + item.size() > kTapePageBytes) return false;
        if (!slips.empty()) slips += ',';
        slips += item;
        oldest = number;
        return true;
    });
    bool more = oldest > 1 && last > 0;
    return {200, "{\"slips\":[" + slips + "],\"more\":" + (more ? "true" : "false") + "}"};
}

ApiResponse NewerSlipsJson(const TapeIndex &index, uint64_t after, size_t count, bool json) {
    IndexStatus status = index.WaitFor([](const IndexStatus &now) { return now.counted; }, kIndexWait);
    if (!status.counted) return ApiError(kUnavailable, Counting(status));
    // Numbers only grow while a log goes on, so a caller that knows a higher one than the count
    // saw an earlier log and is sent the new one from its first slip.
    const bool restarted = after > status.count;
    const uint64_t from = restarted ? 0 : after;
    const uint64_t last = std::min<uint64_t>(from + count, status.count);
    std::string slips;
    uint64_t newest = from;
    ReadEntries(index, from + 1, last, false, [&](uint64_t number, TapeEntry &&entry) {
        std::string item = AnswerItem(number, std::move(entry), json);
        if (!slips.empty() && slips.size() + item.size() > kTapePageBytes) return false;
        if (!slips.empty()) slips += ',';
        slips += item;
        newest = number;
        return true;
    });
    // "last" is the tape's count, not the last slip in this page; "more" compares the two, so a
    // page stopped by count or size tells the caller to ask again.
    std::string answer = "{\"slips\":[" + slips + "],\"last\":" + std::to_string(status.count) +
                         ",\"more\":" + (newest < status.count ? "true" : "false");
    if (restarted) answer += ",\"restarted\":true";
    return {200, answer + "}"};
}

ApiResponse WholeSlipJson(const TapeIndex &index, uint64_t number, bool json) {
    IndexStatus status =
        index.WaitFor([&](const IndexStatus &now) { return now.counted || now.count >= number; }, kIndexWait);
    if (number == 0 || number > status.count) {
        // While counting goes on, a number above the count may still turn up, so the caller is
        // told to try again; 404 has to wait for the full count.
        if (!status.counted) return ApiError(kUnavailable, Counting(status));
        return ApiError(kNotFound, "the tape has no slip " + std::to_string(number) + " (its newest is " +
                                       std::to_string(status.count) + ")");
    }
    std::string answer;
    ReadEntries(index, number, number, false, [&](uint64_t at, TapeEntry &&entry) {
        answer = json ? JsonLine(TapeEntryJson(at, entry))
                      : JsonLine(Json{{"number", at}, {"html", TapeEntryHtml(at, entry)}});
        return false;
    });
    // The callback didn't run, so the index no longer gave the entry although its number was
    // within the count.
    if (answer.empty())
        return ApiError(kNotFound, "the log started again: slip " + std::to_string(number) + " is gone");
    return {200, answer};
}

}  // namespace vadrel::console
