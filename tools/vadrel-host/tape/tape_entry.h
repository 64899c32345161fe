// One block of the exchange log, understood: the slip the emulated device
// would have printed for it, the one line of a registration or of
// programming, or what is wrong with the block.
#pragma once

#include <cstdint>
#include <string>

#include "receipt/receipt_render.h"
#include "tape/tape_log.h"

namespace vadrel::console {

struct TapeEntry {
    // Note: a block the driver writes itself, not a request (what a
    // scenario rule did to the call above it, a counters save that failed).
    enum class Kind { Slip, Registration, Programming, Other, Note, Problem };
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
    bool Refused() const { return refusedCode != 0; }
};

// Reads the block the way the driver read the request (its own declaration
// decides the encoding) and renders it. Never throws for bad input.
TapeEntry InterpretBlock(const TapeBlock &block);

// Whether the block's text is a well-formed request.
bool BlockParses(const TapeBlock &block);

// "block 3 (VadrelFiscalDocument, line 12)", for messages.
std::string BlockName(const TapeEntry &entry);

}  // namespace vadrel::console
