// Where the tape goes: text for people, JSON lines for tools, an HTML page
// for a browser. One tape may go to several at once.
#pragma once

#include <deque>
#include <map>
#include <ostream>
#include <string>

#include "output/json_text.h"
#include "tape/tape_entry.h"
#include "tape/tape_panel.h"

namespace vadrel::console {

class TapeSink {
public:
    virtual ~TapeSink() = default;
    // A host's counters and fault: at the start, and again whenever they change.
    virtual void Panel(const TapePanel &panel) = 0;
    // One block; `number` counts the tape's slips, problems included.
    virtual void Entry(uint64_t number, const TapeEntry &entry) = 0;
    // Something about the log itself: it was truncated, replaced, deleted.
    virtual void Note(const std::string &host, const std::string &message) = 0;
    // The end of a batch: whatever is buffered goes out.
    virtual void Flush() {}
};

class TapeTextSink final : public TapeSink {
public:
    TapeTextSink(std::ostream &out, bool labelHosts) : out_(out), labelHosts_(labelHosts) {}
    void Panel(const TapePanel &panel) override;
    void Entry(uint64_t number, const TapeEntry &entry) override;
    void Note(const std::string &host, const std::string &message) override;
    void Flush() override { out_.flush(); }

private:
    std::ostream &out_;
    bool labelHosts_;
};

class TapeJsonSink final : public TapeSink {
public:
    explicit TapeJsonSink(std::ostream &out) : out_(out) {}
    void Panel(const TapePanel &panel) override;
    void Entry(uint64_t number, const TapeEntry &entry) override;
    void Note(const std::string &host, const std::string &message) override;
    void Flush() override { out_.flush(); }

private:
    std::ostream &out_;
};

// The page holds the newest kHtmlSlips slips, so that following a log for
// days keeps both the page and the console's memory small.
inline constexpr size_t kHtmlSlips = 1000;

class TapeHtmlSink final : public TapeSink {
public:
    // `reload`: the page reloads itself about once a second (while following).
    TapeHtmlSink(std::string path, bool reload) : path_(std::move(path)), reload_(reload) {}
    void Panel(const TapePanel &panel) override;
    void Entry(uint64_t number, const TapeEntry &entry) override;
    void Note(const std::string &host, const std::string &message) override;
    // Rewrites the page when something changed since the last time.
    void Flush() override;
    // False when the page could not be written; `error` says why.
    bool Healthy() const { return error_.empty(); }
    const std::string &Error() const { return error_; }

private:
    std::string path_;
    bool reload_;
    bool dirty_ = true;
    std::map<std::string, std::string> panels_;  // by host directory: the panel's HTML
    std::deque<std::string> slips_;              // the newest last, as HTML
    uint64_t dropped_ = 0;
    std::string error_;
};

// The page's whole text: exposed for tests.
std::string TapeHtmlPage(const std::map<std::string, std::string> &panels, const std::deque<std::string> &slips,
                         uint64_t dropped, bool reload);

// One entry of the tape as the page shows it: a slip as a strip of paper
// (a refused document stamped), or a damaged block's line. The live panel
// pushes the same HTML to its pages.
std::string TapeEntryHtml(uint64_t number, const TapeEntry &entry);

// "#5  VadrelFiscalDocument  line 44  device 1  document 18  ...  FAILED 202
// Device not ready": an entry's first line on the text tape.
// `hostLabel` ("  [till-1]") goes after the place in the log.
std::string EntryHeading(uint64_t number, const TapeEntry &entry, const std::string &hostLabel = {});

// One entry as `tape --json` writes it; the panel's API answers the same.
Json TapeEntryJson(uint64_t number, const TapeEntry &entry);

// The panel's lines, shared by the text and the page.
std::string PanelDeviceLine(const PanelDevice &device);
std::string FaultLine(const TapePanel &panel);

// A text with &, <, >, " and ' escaped.
std::string HtmlEscape(std::string_view text);

}  // namespace vadrel::console
