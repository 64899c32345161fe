/*
 * Searches a tape from its newest entry down and answers with the slips that match. ScanTape takes
 * entry positions from the index in batches, reads the log and journal bytes they point to, and
 * passes them to a test until it has enough matches or has used its byte budget. SearchJson tests
 * with TextMatch on blocks and journal lines; FindDocumentJson looks at journal lines only. Both
 * hand the numbers found to Answer, which reads those entries again to render them. No position is
 * kept between calls: the caller passes "next" back as `before`.
 */
#include "panel/tape_search.h"

#include <algorithm>
#include <functional>
#include <limits>

#include "output/json_text.h"
#include "panel/tape_pages.h"
#include "platform/platform.h"
#include "tape/tape_sink.h"

namespace vadrel::console {
namespace {

constexpr int kNotFound = 404;
constexpr int kUnavailable = 503;
// Entries are looked at this many at a time; their bytes are read in one
// piece when they lie this close together.
constexpr uint64_t kScanBatch = 256;
// A batch spread over more than this is read entry by entry, so that large gaps between wanted
// bytes aren't read too.
constexpr uint64_t kScanSpan = uint64_t{4} << 20;

// Changes ASCII letters only and ignores the locale, so bytes of 128 and above stay as they are,
// whatever encoding they belong to.
char Lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

std::string XmlEscaped(std::string_view text) {
    std::string out;
    for (char c : text) {
        switch (c) {
        case '&':
            out += "&amp;";
            break;
        case '<':
            out += "&lt;";
            break;
        case '>':
            out += "&gt;";
            break;
        case '"':
            out += "&quot;";
            break;
        case '\'':
            out += "&apos;";
            break;
        default:
            out += c;
        }
    }
    return out;
}

// Lets the JSON writer do the escaping and takes off the quotes it puts round the string, so that
// the form can be found inside a longer string.
std::string JsonEscaped(std::string_view text) {
    std::string quoted = JsonLine(Json(std::string(text)));
    return quoted.size() >= 2 ? quoted.substr(1, quoted.size() - 2) : quoted;
}

// The bytes of a span read in one piece, or of the entry read alone.
std::string_view Slice(const std::string &span, uint64_t spanStart, bool spanRead, uint64_t offset, uint64_t length,
                       const std::string &path, std::string &own) {
    // Checks against the bytes that really arrived, so an entry past the end of a short read is
    // read alone instead.
    if (spanRead && offset >= spanStart && offset + length <= spanStart + span.size())
        return std::string_view(span).substr(static_cast<size_t>(offset - spanStart), static_cast<size_t>(length));
    // The view returned here points into `own` and holds until `own` is next changed. A failed
    // read gives an empty view, which the tests see as an entry without that part.
    own.clear();
    if (ReadTapeFile(path, offset, static_cast<size_t>(length), own) != TapeRead::Ok) own.clear();
    return own;
}

// The cap applies to the text after the heading, so a huge receipt is searched only in its first
// kLargestBlock bytes.
uint64_t BlockLength(const IndexedEntry &entry) {
    return entry.heading + std::min<uint64_t>(entry.size, kLargestBlock);
}

// One span read for a batch: [start, end) of `path`, when no larger than kScanSpan.
struct Span {
    std::string bytes;
    uint64_t start = 0;
    bool read = false;
    void Read(const std::string &path, uint64_t from, uint64_t to) {
        start = from;
        bytes.clear();
        // Stays false for an empty range, a range over kScanSpan or a failed read; Slice then
        // reads each entry alone, so the scan goes on in each case.
        read = from < to && to - from <= kScanSpan &&
               ReadTapeFile(path, from, static_cast<size_t>(to - from), bytes) == TapeRead::Ok;
    }
};

std::string Answer(const TapeIndex &index, const TapeScan &scan, bool json, bool counting) {
    std::string slips;
    // Each found slip, read again and shown as a page shows it.
    for (uint64_t number : scan.found) {
        // An entry the index no longer gives, because the log started again, is left out of
        // "slips" though it was found.
        ReadEntries(index, number, number, false, [&](uint64_t at, TapeEntry &&entry) {
            std::string item =
                json ? JsonLine(TapeEntryJson(at, entry)) : PageSlipJson(SlipForPage(at, std::move(entry)));
            if (!slips.empty()) slips += ',';
            slips += item;
            return false;
        });
    }
    return "{\"slips\":[" + slips + "],\"searched\":" + std::to_string(scan.searched) +
           ",\"next\":" + std::to_string(scan.next) + ",\"counting\":" + (counting ? "true" : "false") + "}";
}

}  // namespace

TextMatch::TextMatch(std::string_view text) {
    std::string typed(text);
    // The log may hold the same text in several encodings, so each becomes a needle: A&B is looked
    // for as a&b and as a&amp;b.
    std::vector<std::string> forms = {typed, XmlEscaped(typed), JsonEscaped(typed)};
    std::string ansi = platform::Utf8ToAnsi(typed);
    forms.push_back(ansi);
    forms.push_back(XmlEscaped(ansi));
    for (std::string &form : forms) {
        // Lowered after escaping, because In lowers the log's bytes in the same way, escapes
        // included.
        std::transform(form.begin(), form.end(), form.begin(), Lower);
        // Plain ASCII text gives the same form several times and is kept once. An empty form is
        // dropped, since find would report it in any bytes.
        if (!form.empty() && std::find(needles_.begin(), needles_.end(), form) == needles_.end())
            needles_.push_back(std::move(form));
    }
}

bool TextMatch::In(std::string_view bytes) const {
    // The bytes in lower case once, then each form looked for in them.
    thread_local std::string lowered;
    // One buffer for each thread, reused from call to call, so a scan doesn't allocate anew for
    // each entry and threads don't share it.
    lowered.assign(bytes);
    std::transform(lowered.begin(), lowered.end(), lowered.begin(), Lower);
    for (const std::string &needle : needles_) {
        if (lowered.find(needle) != std::string::npos) return true;
    }
    return false;
}

TapeScan ScanTape(const TapeIndex &index, uint64_t before, size_t count, uint64_t limit, const EntryTest &matches,
                  bool readBlocks) {
    TapeScan scan;
    // Takes the count as it stands and doesn't wait for the index; entries counted later aren't
    // part of this scan.
    IndexStatus status = index.Status();
    uint64_t last = before == 0 ? 0 : std::min(before - 1, status.count);
    uint64_t read = 0;
    Span blocks;
    Span lines;
    // Two buffers, because the block and the line of one entry are both in use when the test runs.
    std::string own;
    std::string ownLine;
    while (last > 0) {
        // With last 1000 the batch is 745 to 1000, and the next one ends at 744.
        uint64_t first = last > kScanBatch ? last - kScanBatch + 1 : 1;
        std::vector<IndexedEntry> entries = index.Entries(first, last);
        if (entries.size() != last - first + 1) break;  // the log started again meanwhile
        // Starting from the highest start and the lowest end leaves the range empty when no entry
        // has such a part, and Span::Read then reads nothing.
        uint64_t blockStart = UINT64_MAX, blockEnd = 0, lineStart = UINT64_MAX, lineEnd = 0;
        for (const IndexedEntry &entry : entries) {
            // Without readBlocks the block range stays empty and the log isn't opened for its
            // text.
            if (entry.hasBlock && readBlocks) {
                blockStart = std::min<uint64_t>(blockStart, entry.offset);
                blockEnd = std::max<uint64_t>(blockEnd, entry.offset + BlockLength(entry));
            }
            if (entry.hasLine) {
                lineStart = std::min<uint64_t>(lineStart, entry.journal);
                lineEnd = std::max<uint64_t>(lineEnd, entry.journal + entry.journalLength);
            }
        }
        blocks.Read(index.Location().logPath, blockStart, blockEnd);
        lines.Read(index.Location().journalPath, lineStart, lineEnd);
        // Entries come in ascending order, so walking them from the back keeps `found` newest
        // first.
        for (size_t i = entries.size(); i-- > 0;) {
            const IndexedEntry &entry = entries[i];
            const uint64_t number = first + i;
            std::string_view block, line;
            if (entry.hasBlock && readBlocks) {
                block = Slice(blocks.bytes, blocks.start, blocks.read, entry.offset, BlockLength(entry),
                              index.Location().logPath, own);
            }
            if (entry.hasLine) {
                line = Slice(lines.bytes, lines.start, lines.read, entry.journal, entry.journalLength,
                             index.Location().journalPath, ownLine);
            }
            read += block.size() + line.size();
            ++scan.searched;
            if (matches(block, line)) scan.found.push_back(number);
            // Checked after the entry was tested, so the one that crosses the limit still counts
            // and each call moves on by at least one entry, even when a single block uses up the
            // budget.
            if (scan.found.size() >= count || read >= limit) {
                // Go on below this one; at the top there is nowhere to go.
                scan.next = number > 1 ? number : 0;
                return scan;
            }
        }
        last = first - 1;
    }
    scan.next = 0;
    return scan;
}

ApiResponse SearchJson(const TapeIndex &index, const std::string &text, uint64_t before, size_t count, bool json) {
    // Taken before the scan takes its own count: "counting" is then false only if the log was
    // fully counted when the scan began. Asked afterwards, it could call a partial search
    // complete.
    IndexStatus status = index.Status();
    TextMatch match(text);
    TapeScan scan = ScanTape(index, before, count, kSearchBytes, [&](std::string_view block, std::string_view line) {
        // Block and line are searched apart, so text that would run from one into the other isn't
        // found.
        return match.In(block) || match.In(line);
    });
    return {200, Answer(index, scan, json, !status.counted)};
}

ApiResponse FindDocumentJson(const TapeIndex &index, int64_t document, std::optional<int64_t> device, uint64_t before,
                             size_t count, bool json) {
    // Taken before the scan, as in SearchJson; here it also decides between 503 and 404 below.
    IndexStatus status = index.Status();
    const std::string digits = std::to_string(document);
    constexpr std::string_view kField = "\"doc_num\"";
    TapeScan scan = ScanTape(
        index, before, count, kSearchBytes,
        [&](std::string_view, std::string_view line) {
            // The text finds the candidates ("doc_num", a colon, the digits);
            // the line's own words decide.
            for (size_t at = line.find(kField); at != std::string_view::npos; at = line.find(kField, at + 1)) {
                size_t next = at + kField.size();
                auto skipBlanks = [&] {
                    while (next < line.size() && (line[next] == ' ' || line[next] == '\t')) ++next;
                };
                skipBlanks();
                if (next >= line.size() || line[next] != ':') continue;
                ++next;
                skipBlanks();
                if (line.substr(next, digits.size()) != digits) continue;
                next += digits.size();
                // A further digit means a longer number: a search for 12 must not stop at 123.
                if (next < line.size() && line[next] >= '0' && line[next] <= '9') continue;
                // The parsed line has the last word on the document and, when one was given, the
                // device.
                std::optional<JournalCall> call = ParseJournalLine(line);
                return call && call->docNum == document && (!device || call->device == device);
            }
            return false;
        },
        false);
    // Only a scan that reached the top can say there is none. One that ran out of budget answers
    // 200 with no slips and a "next" to go on from.
    if (scan.found.empty() && scan.next == 0) {
        // The document may be among the slips not counted yet, so 404 is kept for a fully counted
        // log.
        if (!status.counted) {
            return ApiError(kUnavailable, "the log is still being counted: document " + std::to_string(document) +
                                              " is not among the slips counted so far; try again in a moment");
        }
        return ApiError(kNotFound, "no slip of document " + std::to_string(document) +
                                       (device ? " of device " + std::to_string(*device) : std::string()) +
                                       " on this host's tape (the journal beside the log says each call's document)");
    }
    return {200, Answer(index, scan, json, !status.counted)};
}

}  // namespace vadrel::console
