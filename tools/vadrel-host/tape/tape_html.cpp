// The tape as one self-contained HTML page: the panel, then the slips as
// strips of paper, newest first. It loads nothing from anywhere.
#include <fstream>

#include "host_directory/host_directory.h"
#include "tape/tape_os.h"
#include "tape/tape_sink.h"

namespace vadrel::console {
namespace {

// The class names in these rules are the ones PanelHtml, TapeEntryHtml and TapeHtmlSink::Note
// write into their markup, so renaming one means changing both places. The raw string goes into
// the page as it stands, between the style tags.
constexpr const char *kStyle = R"(
body { margin: 0; padding: 1.5em; background: #d9d4c7; color: #222; font-family: sans-serif; }
h1 { margin: 0 0 .6em; font-size: 1.3em; }
.panel { background: #f4f1ea; border: 1px solid #b7b0a0; padding: .6em 1em; margin-bottom: 1.5em; }
.panel pre { margin: .2em 0; }
.panel .fault-set { color: #a00; font-weight: bold; }
.slips { display: flex; flex-wrap: wrap; align-items: flex-start; gap: 1.2em; }
.slip { background: #fffef8; box-shadow: 0 1px 4px rgba(0,0,0,.35); padding: .8em 1.2em 1em; }
.slip .label { font-size: .8em; color: #666; margin-bottom: .5em; }
.slip pre, .panel pre { font-family: "DejaVu Sans Mono", "Liberation Mono", Consolas, monospace; font-size: 14px; line-height: 1.3; }
.slip pre { margin: 0; width: 40ch; white-space: pre; }
.slip.refused, .slip.failed { border-left: 6px solid #c00; }
.stamp { color: #c00; font-weight: bold; max-width: 40ch; }
.outcome { color: #064; font-size: .85em; }
.details { color: #555; font-size: .8em; max-width: 48ch; }
.slip pre.request { width: auto; max-width: 40ch; white-space: pre-wrap; word-break: break-all; max-height: 20em; overflow: auto; background: #f3f0e6; }
.slip pre.note-block { margin-top: .4em; color: #444; font-style: italic; white-space: pre-wrap; }
.call { flex-basis: 100%; font-size: .85em; color: #333; padding: .2em .6em; border-left: 3px solid #9a9485; }
.call .label, .call .outcome, .call .details, .call .stamp { display: inline; margin-right: .6em; }
.call.failed { border-left-color: #c00; }
.problem { background: #eee; color: #700; padding: .5em 1em; border: 1px dashed #a66; }
.note { color: #444; font-style: italic; }
.dropped { color: #555; font-size: .9em; }
)";

// The script reloads the page after 1000 ms; the noscript refresh does the same after one second
// where scripts are off. Scroll restoration is turned off and the view put at the top because the
// newest slip is there.
constexpr const char *kReload =
    "<script>history.scrollRestoration = 'manual'; window.scrollTo(0, 0);"
    " setTimeout(function () { location.reload(); }, 1000);</script>"
    "<noscript><meta http-equiv=\"refresh\" content=\"1\"></noscript>\n";

std::string PanelHtml(const TapePanel &panel) {
    std::string html = "<section class=\"panel\"><strong>" + HtmlEscape(panel.host) + "</strong> <small>" +
                       HtmlEscape(panel.directory) + "</small><pre>";
    if (!panel.countersFile)
        html += "  no counters file yet\n";
    else if (panel.devices.empty())
        html += "  no device in the file\n";
    // Runs whichever of the lines above was written; with no devices it adds nothing.
    for (const PanelDevice &device : panel.devices) html += HtmlEscape(PanelDeviceLine(device)) + "\n";
    html += "</pre><pre class=\"" + std::string(panel.fault.IsSet() ? "fault-set" : "fault") + "\">" +
            HtmlEscape(FaultLine(panel)) + "</pre></section>\n";
    return html;
}

}  // namespace

// Both kinds of quote are replaced as well, so the result fits in an attribute value as well as in
// text. Bytes of multi-byte UTF-8 characters match no case and pass through unchanged. Escape a
// text once only: a second pass would turn "&lt;" into "&amp;lt;".
std::string HtmlEscape(std::string_view text) {
    std::string out;
    out.reserve(text.size());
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
            out += "&#39;";
            break;
        default:
            out += c;
        }
    }
    return out;
}

// Panels and slips are inserted as they are, so callers must pass finished HTML with its text
// already escaped. Panels come out in the order of their directory keys.
std::string TapeHtmlPage(const std::map<std::string, std::string> &panels, const std::deque<std::string> &slips,
                         uint64_t dropped, bool reload) {
    std::string page = "<!DOCTYPE html>\n<html lang=\"en\"><head><meta charset=\"utf-8\">\n<title>Paper tape</title>\n";
    if (reload) page += kReload;
    page += "<style>";
    page += kStyle;
    page += "</style></head>\n<body>\n<h1>Paper tape</h1>\n";
    for (const auto &[directory, html] : panels) page += html;
    page += "<main class=\"slips\">\n";
    // New slips are appended at the back of the deque, so walking it in reverse puts the newest
    // first.
    for (auto slip = slips.rbegin(); slip != slips.rend(); ++slip) page += *slip;
    if (dropped) page += "<p class=\"dropped\">" + std::to_string(dropped) + " older slips are not on this page.</p>\n";
    page += "</main>\n</body></html>\n";
    return page;
}

void TapeHtmlSink::Panel(const TapePanel &panel) {
    // Keyed by directory: a later panel for the same host directory replaces the earlier one
    // instead of adding a second.
    panels_[panel.directory] = PanelHtml(panel);
    dirty_ = true;
}

std::string TapeEntryHtml(uint64_t number, const TapeEntry &entry) {
    std::string host = HtmlEscape(entry.host);
    // A problem returns early as a plain box: it has no slip id, outcome or notes, and its number
    // is not shown.
    if (entry.kind == TapeEntry::Kind::Problem) {
        return "<div class=\"problem\">" + host + ": " + HtmlEscape(BlockName(entry)) + ": " +
               HtmlEscape(entry.problem) + "</div>\n";
    }
    bool oneLine = entry.kind == TapeEntry::Kind::Call;
    std::string classes = oneLine ? "call" : "slip";
    if (entry.kind == TapeEntry::Kind::LoadFailure) classes += " load-failure";
    // A failure is said in words as well as in colour.
    if (entry.Failed()) classes += entry.call ? " failed" : " refused";
    std::string label = "#" + std::to_string(number) + " &middot; " + host + " &middot; " + HtmlEscape(entry.entryPoint);
    // An entry from the journal alone has no block in the log, and so no line to name.
    if (!oneLine && entry.kind != TapeEntry::Kind::LoadFailure) label += " &middot; line " + std::to_string(entry.line);
    if (entry.call) {
        // Escaped fact by fact: the separator is the page's own.
        std::string facts = CallFacts(*entry.call, "\n");
        // With "device 1\ndocument 18" the first fact is bytes 0 to 7 (stop is 8), the second
        // starts at 9 and stops at the size, 20; start then becomes 21 and the loop ends.
        for (size_t start = 0, stop; start < facts.size(); start = stop + 1) {
            stop = facts.find('\n', start);
            // Needed for the last fact, which has no separator after it: npos + 1 wraps to 0 and
            // the loop would start over for ever.
            if (stop == std::string::npos) stop = facts.size();
            label += " &middot; " + HtmlEscape(std::string_view(facts).substr(start, stop - start));
        }
    }
    std::string html = "<article class=\"" + classes + "\" id=\"slip-" + std::to_string(number) +
                       "\"><div class=\"label\">" + label + "</div>";
    std::string word = entry.OutcomeWord();
    if (entry.Failed()) {
        html += "<div class=\"stamp\">" + HtmlEscape(word) + "</div>";
    } else if (!word.empty()) {
        html += "<div class=\"outcome\">" + HtmlEscape(word) + "</div>";
    }
    std::string details = CallDetails(entry);
    if (!details.empty()) html += "<div class=\"details\">" + HtmlEscape(details) + "</div>";
    switch (entry.kind) {
    case TapeEntry::Kind::Slip:
        html += "<pre>" + HtmlEscape(entry.slip.text) + "</pre>";
        break;
    case TapeEntry::Kind::Call:
        break;
    case TapeEntry::Kind::LoadFailure: {
        // Both optionals are dereferenced unchecked: an entry of this kind must carry a call, and
        // that call its loadFailure.
        const JournalLoadFailure &failure = *entry.call->loadFailure;
        html += "<div class=\"reason\">not loaded (" + std::to_string(failure.size) + " bytes): " +
                HtmlEscape(failure.reason) + "</div><pre class=\"request\">" + HtmlEscape(failure.request) + "</pre>";
        break;
    }
    // Registration, Programming, Other and Note entries end here; Problem has already returned
    // above.
    default:
        html += "<pre>" + HtmlEscape(entry.summary) + "</pre>";
    }
    for (const auto &[name, lines] : entry.notes)
        html += "<pre class=\"note-block\">" + HtmlEscape(name + ": " + lines) + "</pre>";
    return html + "</article>\n";
}

void TapeHtmlSink::Entry(uint64_t number, const TapeEntry &entry) {
    slips_.push_back(TapeEntryHtml(number, entry));
    // One slip goes in per call, so dropping one from the front is enough to hold the limit; the
    // count of those dropped is printed at the foot of the page.
    if (slips_.size() > kHtmlSlips) {
        slips_.pop_front();
        ++dropped_;
    }
    dirty_ = true;
}

// Notes share the deque with the slips: they keep their place in time among them, and count
// towards the same limit and the dropped total.
void TapeHtmlSink::Note(const std::string &host, const std::string &message) {
    slips_.push_back("<p class=\"note\">" + HtmlEscape(host) + ": " + HtmlEscape(message) + "</p>\n");
    if (slips_.size() > kHtmlSlips) {
        slips_.pop_front();
        ++dropped_;
    }
    dirty_ = true;
}

void TapeHtmlSink::Flush() {
    // Set by every panel, entry and note, and cleared only by a write that succeeded, so an idle
    // tape does not rewrite the page.
    if (!dirty_) return;
    // Written beside the page and put in its place in one step, so that a
    // browser reloading it never reads half a page.
    std::string temporary = path_ + ".tmp";
    {
        std::ofstream out(temporary, std::ios::binary | std::ios::trunc);
        out << TapeHtmlPage(panels_, slips_, dropped_, reload_);
        // Closed before the check, because buffered bytes may reach the disk only now and a
        // failure then shows in the stream's state. It also ends the writing before the file is
        // moved.
        out.close();
        if (!out) {
            error_ = "cannot write " + temporary;
            // The page stays dirty, so the next Flush tries again with everything gathered by
            // then.
            return;
        }
    }
    if (!ReplaceTapeFile(temporary, path_)) {
        error_ = "cannot replace " + path_;
        return;
    }
    // Reached only once the new page is in place, so an earlier error stays set until a write
    // succeeds.
    error_.clear();
    dirty_ = false;
}

}  // namespace vadrel::console
