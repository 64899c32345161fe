// One block of the exchange log, understood: the slip the emulated device
// would have printed for it, the one line of a registration or of
// programming, or what is wrong with the block.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "receipt/receipt_render.h"
#include "tape/journal_call.h"
#include "tape/tape_log.h"

namespace vadrel::console {

struct TapeEntry {
    // Note: a block the driver writes itself, not a request (what a
    // scenario rule did to the call above it, a counters save that failed).
    // Call: a call that put no request on the tape (status, options, a
    // document refused before it was logged), from the journal alone.
    // LoadFailure: a request the driver could not load, which the exchange
    // log never shows.
    enum class Kind { Slip, Registration, Programming, Other, Note, Problem, Call, LoadFailure };
    Kind kind = Kind::Problem;
    std::string host;  // the host's label: its directory's name
    uint64_t block = 0;
    uint64_t line = 0;
    std::string entryPoint;
    Slip slip;                // Slip: the paper and what is on it
    std::string summary;      // Registration, Programming, Other: the one line; Note: its lines
    int32_t refusedCode = 0;  // a fiscal document that the driver refuses on its content
    std::string refusedText;
    std::string problem;  // Problem: why the block is not rendered
    // What the host was told, from the journal beside the log; nothing for a
    // log without one.
    std::optional<JournalCall> call;
    // The driver's own blocks about this call (Scenario, Counters): entry
    // point and lines, shown inside its slip.
    std::vector<std::pair<std::string, std::string>> notes;
    // Call: why it stands alone when it logged a request ("its block is no
    // longer in the log").
    std::string remark;
    bool Refused() const { return refusedCode != 0; }
    // Failed by the journal's word, or refused by the tape's own check when
    // there is no journal.
    bool Failed() const { return call ? call->Failed() : Refused(); }
    // "FAILED 202 Device not ready", "REFUSED 301 ...", "ok", or empty.
    std::string OutcomeWord() const;
};

// Reads the block the way the driver read the request (its own declaration
// decides the encoding) and renders it. Never throws for bad input. With
// the call's outcome from the journal, the slip shows it instead of the
// tape's own guess.
TapeEntry InterpretBlock(const TapeBlock &block, const JournalCall *call = nullptr);

// An entry for a journal line that has no block on the tape.
TapeEntry CallEntry(JournalCall call, std::string remark);

// Lines of a note block, as UTF-8.
std::string NoteLines(std::string_view text);

// "device 1  document 18  receipt 6  2026-12-18 00:41:02.123", what the
// journal says of a call besides its outcome.
// `separator` goes between the facts.
std::string CallFacts(const JournalCall &call, std::string_view separator = "  ");
// What else the journal says of the call, for its heading: "25 calls, the
// last at 00:41:05.123; gave 202 Device not ready; read no fault".
std::string CallDetails(const TapeEntry &entry);

// Whether the block's text is a well-formed request.
bool BlockParses(const TapeBlock &block);
// Whether a block that ends with its empty line is whole: a request that
// parses, or a note the driver writes itself (Scenario, Counters), which it
// writes in one piece and which is no XML.
bool BlockComplete(const TapeBlock &block);

// "block 3 (VadrelFiscalDocument, line 12)", for messages.
std::string BlockName(const TapeEntry &entry);

}  // namespace vadrel::console
