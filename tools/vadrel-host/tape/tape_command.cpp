/*
 * Prints the tape of one or more logs, either once to the end or continuously until a stop is
 * requested. Each source hands its entries to one Tape, which numbers them and passes them to its
 * sinks: JSON or text on the output stream and, if asked for, an HTML page. Panels are shown once
 * per directory, before the first entries and again when they change. Flush follows each round of
 * reading and reports trouble with the page.
 */
#include "tape/tape_command.h"

#include <memory>
#include <set>
#include <vector>

#include "files/driver_files.h"
#include "platform/platform.h"
#include "tape/tape_sink.h"
#include "tape/tape_source.h"

namespace vadrel::console {
namespace {

constexpr int kExitOk = 0;
constexpr int kExitUnreadable = 2;

// Spreads each entry, panel and note over the sinks. The numbering is shared by all sources, so
// entries from two logs count 1, 2, 3 in the order they are read.
class Tape {
public:
    Tape(const TapeCommand &command, bool json, std::ostream &out) {
        bool several = command.sources.size() > 1;
        if (json) {
            sinks_.push_back(std::make_unique<TapeJsonSink>(out));
        } else {
            sinks_.push_back(std::make_unique<TapeTextSink>(out, several));
        }
        if (!command.htmlPath.empty()) {
            auto html = std::make_unique<TapeHtmlSink>(command.htmlPath, command.follow);
            // Kept as a plain pointer for the health check in Flush. The sink is owned by sinks_,
            // and moving the owning pointer there does not move the sink itself.
            html_ = html.get();
            sinks_.push_back(std::move(html));
        }
    }

    void Entry(TapeEntry &&entry) {
        ++number_;
        for (auto &sink : sinks_) sink->Entry(number_, entry);
    }
    void Panel(const TapePanel &panel) {
        for (auto &sink : sinks_) sink->Panel(panel);
    }
    void Note(const std::string &host, const std::string &message) {
        for (auto &sink : sinks_) sink->Note(host, message);
    }
    // False when the page could not be written.
    bool Flush(std::ostream &err) {
        for (auto &sink : sinks_) sink->Flush();
        if (html_ && !html_->Healthy()) {
            // A followed tape flushes several times a second, so the same error is printed once. A
            // different one is printed again, as is the same one after a good flush has cleared
            // reported_.
            if (html_->Error() != reported_) err << "vadrel-host: " << html_->Error() << "\n";
            reported_ = html_->Error();
            return false;
        }
        reported_.clear();
        return true;
    }

private:
    std::vector<std::unique_ptr<TapeSink>> sinks_;
    TapeHtmlSink *html_ = nullptr;
    uint64_t number_ = 0;
    std::string reported_;
};

void SleepUnlessStopped(unsigned milliseconds) {
    constexpr unsigned kStep = 50;
    // Sleeping in short steps lets a stop request end the wait early: 200 milliseconds are four
    // steps of 50, with a check before each.
    for (unsigned slept = 0; slept < milliseconds && !StopRequested(); slept += kStep) {
        platform::SleepMilliseconds(kStep);
    }
}

}  // namespace

int RunTape(const TapeCommand &command, bool json, std::ostream &out, std::ostream &err) {
    // The XML parser underneath may need the platform's component services.
    platform::ComponentScope components;
    std::vector<std::string> arguments = command.sources;
    // With no source named, one empty argument is still passed to LocateTape, so the loops below
    // have a source to work on.
    if (arguments.empty()) arguments.emplace_back();
    std::vector<TapeSource> sources;
    // Logs in one directory share its counters and fault: one panel for them.
    std::vector<bool> showsPanel;
    std::set<std::string> directories;
    for (const std::string &argument : arguments) {
        sources.emplace_back(LocateTape(argument, DriverFilesDirectory()));
        // insert() reports true only for a directory not seen before, so the first log in each
        // directory is the one that shows the panel.
        showsPanel.push_back(directories.insert(sources.back().Location().directory).second);
    }

    Tape tape(command, json, out);
    auto entries = [&](TapeEntry &&entry) { tape.Entry(std::move(entry)); };
    for (size_t i = 0; i < sources.size(); ++i) {
        if (!showsPanel[i]) continue;
        if (auto panel = sources[i].ChangedPanel()) tape.Panel(*panel);
    }

    if (!command.follow) {
        int status = kExitOk;
        for (TapeSource &source : sources) {
            std::string error;
            if (!source.ReadToEnd(entries, error)) {
                err << "vadrel-host: " << error << "\n";
                // An unreadable log does not end the run: the remaining ones are still printed,
                // and the status remembers the failure.
                status = kExitUnreadable;
            }
        }
        if (!tape.Flush(err)) status = kExitUnreadable;
        return status;
    }

    CatchStopRequests();
    while (!StopRequested()) {
        for (size_t i = 0; i < sources.size(); ++i) {
            TapeSource &source = sources[i];
            // While following, a source's messages become notes on the tape under its host.
            source.Poll(entries, [&](const std::string &message) { tape.Note(source.Location().host, message); });
            if (!showsPanel[i]) continue;
            if (auto panel = source.ChangedPanel()) tape.Panel(*panel);
        }
        tape.Flush(err);
        SleepUnlessStopped(kTapePollMilliseconds);
    }
    tape.Flush(err);
    err << "vadrel-host: tape stopped\n";
    return kExitOk;
}

}  // namespace vadrel::console
