/*
 * Turns log blocks and journal calls into tape entries and words the texts shown with them.
 * InterpretBlock first sorts out blocks that cannot be shown as a request, then parses the rest
 * and chooses a slip, a summary line or a plain note by entry point. CallEntry builds an entry
 * from a journal call alone. CallFacts, CallDetails and OutcomeWord then draw on the attached
 * call; where there is none, the outcome can only come from the refusal that InterpretBlock worked
 * out itself.
 */
#include "tape/tape_entry.h"

#include <memory>

#include "driver/result_codes.h"
#include "operations/fiscal_types.h"
#include "operations/fiscal_walk.h"
#include "platform/platform.h"
#include "requests/node_access.h"
#include "requests/request_document.h"
#include "requests/xml_backend.h"

namespace vadrel::console {
namespace {

// Control bytes other than tab, CR and LF never occur in a request that the
// driver accepted: XML does not allow them.
bool IsBinary(std::string_view text) {
    for (char c : text) {
        // Where char is signed, bytes from 0x80 up, such as Cyrillic letters in Windows-1251,
        // would be negative and pass for control bytes without this cast.
        auto byte = static_cast<unsigned char>(c);
        if ((byte < 0x20 && c != '\t' && c != '\r' && c != '\n') || byte == 0x7F) return true;
    }
    return false;
}

// The logged text begins with the declaration under which the driver parsed
// it, so that decides the encoding; a block that someone wrote without one
// is read as the driver reads a request: UTF-8 first, then Windows-1251.
std::unique_ptr<TNodeTree> ParseBlockText(std::string_view text) {
    // An XML declaration is only allowed at the very start of a document, so leading blanks are
    // dropped before looking for it.
    size_t start = text.find_first_not_of(" \t\r\n");
    if (start == std::string_view::npos) return nullptr;
    text.remove_prefix(start);
    // A text with its own declaration gets a single attempt; the fallback encodings below are not
    // tried for it.
    if (text.starts_with("<?xml")) {
        auto tree = std::make_unique<TNodeTree>();
        return ParseXmlDocument(text, *tree) ? std::move(tree) : nullptr;
    }
    // The order matters: Cyrillic text in Windows-1251 is rarely valid UTF-8 and fails the first
    // attempt, whereas UTF-8 read as Windows-1251 would mostly pass and come out garbled. Each
    // attempt has a fresh tree, so nothing of a failed parse is left in the result.
    for (std::string_view declaration : {kUtf8Declaration, kWindows1251Declaration}) {
        auto tree = std::make_unique<TNodeTree>();
        if (ParseXmlDocument(ComposeSourceText(declaration, text), *tree)) return tree;
    }
    return nullptr;
}

// The blocks that the driver writes about a call rather than for one: plain
// lines in the ANSI code page, shown as they are.
bool IsDriverNote(std::string_view entryPoint) { return entryPoint == "Scenario" || entryPoint == "Counters"; }

}  // namespace

// Converts line by line, dropping empty lines and the carriage return at a line's end, and puts
// line feeds only between the lines kept: "a", a blank line and "b" give "a\nb" with no line feed
// at the end.
std::string NoteLines(std::string_view text) {
    std::string lines;
    while (!text.empty()) {
        size_t stop = text.find('\n');
        std::string_view line = text.substr(0, stop);
        if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
        if (!line.empty()) {
            if (!lines.empty()) lines += '\n';
            lines += platform::AnsiToUtf8(line);
        }
        if (stop == std::string_view::npos) break;
        text.remove_prefix(stop + 1);
    }
    return lines;
}

namespace {

std::string Utf8Attr(const TNode &node, std::string_view name) { return platform::AnsiToUtf8(GetAttrText(node, name)); }

// "registration: port COM1, settings Baud=9600", from the parameters the
// driver reads (names without regard to case and blanks).
std::string RegistrationLine(const TNode &top) {
    std::string port;
    std::string settings;
    std::string others;
    for (const TNode *child = top.FirstChild; child; child = child->NextSibling) {
        if (child->Kind != NodeKind::Element) continue;
        // Normalised for comparison only, so "Port Name" matches PORTNAME; other parameters are
        // listed below under the name as it was written.
        std::string name = UpperAscii(GetAttrText(*child, "Name"));
        RemoveSpaces(name);
        std::string value = Utf8Attr(*child, "StringValue");
        // The first non-empty value wins. A further PortName after it falls through to the last
        // branch and is listed among the others, so a repeated parameter remains visible.
        if (name == "PORTNAME" && port.empty()) {
            port = value;
        } else if (name == "PORTCONFIGURATION" && settings.empty()) {
            settings = value;
        } else if (!name.empty()) {
            others += ", " + Utf8Attr(*child, "Name") + " " + value;
        }
    }
    return "registration: port " + (port.empty() ? std::string("(none given)") : port) + ", settings " +
           (settings.empty() ? std::string("(none given)") : settings) + others;
}

// "programming: date and time (Source SYSTEM); taxes A 1300, B 0; departments Food"
std::string ProgrammingLine(const TNode &top) {
    std::string line;
    // Joins the parts with semicolons; a first part gets none in front.
    auto part = [&](const std::string &text) { line += (line.empty() ? "" : "; ") + text; };
    for (const TNode *child = top.FirstChild; child; child = child->NextSibling) {
        if (child->Kind != NodeKind::Element) continue;
        if (NodeNameIs(*child, "ProgramDateTime")) {
            std::string source = Utf8Attr(*child, "Source");
            part("date and time" + (source.empty() ? std::string() : " (Source " + source + ")"));
        } else if (NodeNameIs(*child, "ProgramTaxes")) {
            std::string taxes;
            for (const TNode *tax = child->FirstChild; tax; tax = tax->NextSibling) {
                if (tax->Kind != NodeKind::Element) continue;
                // 1300 is the fallback passed for a tax without a RateValue, so such a tax is
                // listed with that rate rather than left out.
                taxes += (taxes.empty() ? "" : ", ") + Utf8Attr(*tax, "TaxName") + " " +
                         std::to_string(GetAttrInt64(*tax, "RateValue", 1300));
            }
            part("taxes " + (taxes.empty() ? std::string("(none)") : taxes));
        } else if (NodeNameIs(*child, "ProgramDepartments")) {
            std::string fallback = Utf8Attr(*child, "DefaultDepartmentName");
            std::string departments;
            for (const TNode *department = child->FirstChild; department; department = department->NextSibling) {
                if (department->Kind != NodeKind::Element) continue;
                std::string name = Utf8Attr(*department, "Name");
                // A department without a name of its own is listed under the element's
                // DefaultDepartmentName, which may itself be empty.
                departments += (departments.empty() ? "" : ", ") + (name.empty() ? fallback : name);
            }
            part("departments " + (departments.empty() ? std::string("(none)") : departments));
        } else {
            // An element not known here is listed by its bare name, so the summary does not hide
            // it.
            part(platform::AnsiToUtf8(child->Name));
        }
    }
    return "programming: " + (line.empty() ? std::string("nothing") : line);
}

std::string Bytes(uint64_t size) { return std::to_string(size) + (size == 1 ? " byte" : " bytes"); }

}  // namespace

std::string BlockName(const TapeEntry &entry) {
    if (entry.entryPoint.empty()) return "text at line " + std::to_string(entry.line);
    return "block " + std::to_string(entry.block) + " (" + entry.entryPoint + ", line " + std::to_string(entry.line) +
           ")";
}

// The size and the bytes are tested first, so an oversize or binary block never reaches the
// parser. An exception while parsing counts as not parsing, and the tree is thrown away.
bool BlockParses(const TapeBlock &block) {
    try {
        return !block.Oversize() && !IsBinary(block.text) && ParseBlockText(block.text) != nullptr;
    } catch (...) {
        return false;
    }
}

// Driver notes are plain lines rather than XML, so the parser cannot judge them; for these it is
// enough that they are neither oversize nor binary.
bool BlockComplete(const TapeBlock &block) {
    if (IsDriverNote(block.entryPoint)) return !block.Oversize() && !IsBinary(block.text);
    return BlockParses(block);
}

// The checks run from the cheapest to the parse, and the first that applies decides the entry. The
// call may be null, when no journal line belongs to the block; otherwise it is copied into the
// entry at once, so even a problem entry carries it.
TapeEntry InterpretBlock(const TapeBlock &block, const JournalCall *call) {
    TapeEntry entry;
    if (call) entry.call = *call;
    entry.block = block.number;
    entry.line = block.line;
    entry.entryPoint = block.entryPoint;
    // Returns a copy of the entry as filled so far, so a problem keeps its block number, line,
    // entry point and call.
    auto problem = [&](std::string text) {
        entry.kind = TapeEntry::Kind::Problem;
        entry.problem = std::move(text);
        return entry;
    };
    if (block.entryPoint.empty()) {
        std::string what = IsBinary(block.text) ? "binary data" : "text";
        return problem(what + " outside any block (" + Bytes(block.size) + "), skipped: no block heading above it");
    }
    if (block.Oversize()) {
        return problem("larger than " + Bytes(kLargestBlock) + " (" + Bytes(block.size) +
                       "): no request is that large; not rendered");
    }
    // Tested before parsing, because blank text yields no tree and would otherwise be reported as
    // malformed XML.
    if (block.text.find_first_not_of(" \t\r\n") == std::string::npos) {
        return problem("a heading with no request after it");
    }
    if (IsBinary(block.text)) return problem("binary data, not a request; not rendered");
    // Has to come before the parse, which would turn these plain lines into a problem entry.
    if (IsDriverNote(block.entryPoint)) {
        entry.kind = TapeEntry::Kind::Note;
        entry.summary = NoteLines(block.text);
        return entry;
    }

    std::unique_ptr<TNodeTree> tree;
    try {
        tree = ParseBlockText(block.text);
    } catch (...) {
        tree = nullptr;
    }
    // Like the driver, the first node after the declaration is the request.
    const TNode *top = tree ? tree->First() : nullptr;
    if (!top) {
        // Being cut off matters only once there is no request to show; a last block that parses is
        // rendered like the others.
        if (block.cutOff) return problem("cut off at the end of the log: the rest of the request is missing");
        return problem("the request is not well-formed XML; not rendered");
    }

    const std::string &name = block.entryPoint;
    if (name == "VadrelFiscalDocument") {
        entry.kind = TapeEntry::Kind::Slip;
        // The driver checks a money document's balance before it prints
        // anything; its own walk says whether this one would pass.
        TFiscalDocType type = ResolveDocType(GetAttrText(*top, "DocType"));
        if (call) {
            // The journal says what happened; no guess is needed.
            if (call->Failed()) {
                entry.refusedCode = static_cast<int32_t>(*call->result);
                entry.refusedText = call->FailureText();
            }
        } else if (IsMoneyDocument(type)) {
            // Without a journal line, only money documents are checked; another kind of document
            // is shown with no refusal.
            TWalkResult check = WalkFiscalDocument(type, top, false);
            if (check.Result != kResultOk) {
                entry.refusedCode = check.Result;
                entry.refusedText = std::string(ResultCodeMeaning(check.Result));
            }
        }
        // The slip gets a code only for a refused document, whether the journal or the walk above
        // supplied it.
        entry.slip = RenderSlip(CallKind::Fiscal, top,
                                entry.Refused() ? std::optional<int32_t>(entry.refusedCode) : std::nullopt);
    } else if (name == "VadrelUnfiscalPrint") {
        entry.kind = TapeEntry::Kind::Slip;
        // There is no check to fall back on here, so without a journal line the slip is drawn as
        // not refused. The code goes to the slip alone; the outcome text comes from the attached
        // call.
        entry.slip = RenderSlip(CallKind::Unfiscal, top,
                                call && call->Failed() ? std::optional<int32_t>(static_cast<int32_t>(*call->result))
                                                       : std::nullopt);
    } else if (name == "VadrelInit") {
        entry.kind = TapeEntry::Kind::Registration;
        entry.summary = RegistrationLine(*top);
    } else if (name == "VadrelProgram") {
        entry.kind = TapeEntry::Kind::Programming;
        entry.summary = ProgrammingLine(*top);
    } else {
        entry.kind = TapeEntry::Kind::Other;
        entry.summary = "request <" + platform::AnsiToUtf8(top->Name) + "> to an entry point that prints nothing";
    }
    return entry;
}

// The journal's word comes first. Without it only a refusal is named, and a document that passed
// the check stays without an outcome, since nothing recorded that it succeeded.
std::string TapeEntry::OutcomeWord() const {
    if (call) return call->OutcomeWord();
    if (Refused()) return "REFUSED " + std::to_string(refusedCode) + " " + refusedText;
    return {};
}

TapeEntry CallEntry(JournalCall call, std::string remark) {
    TapeEntry entry;
    entry.kind = call.loadFailure ? TapeEntry::Kind::LoadFailure : TapeEntry::Kind::Call;
    entry.entryPoint = call.exportName;
    entry.remark = std::move(remark);
    // Moved last, because the kind and the entry point above are still read from the call.
    entry.call = std::move(call);
    return entry;
}

namespace {

// "2026-12-18T00:41:02.123456Z" as "2026-12-18 00:41:02.123": a person
// matches slips by the second, a script reads the JSON.
std::string ShortTime(const std::string &time) {
    // The 23 characters reach to the milliseconds: ten for the date, the T, and twelve for
    // "00:41:02.123". Further digits are cut off, not rounded, and a text of another shape is
    // returned unchanged.
    if (time.size() < 23 || time[10] != 'T') return time;
    return time.substr(0, 10) + " " + time.substr(11, 12);
}

}  // namespace

// Absent fields leave no gap: with ", " as the separator, device 1 and receipt 7 without a
// document number give "device 1, receipt 7".
std::string CallFacts(const JournalCall &call, std::string_view separator) {
    std::string facts;
    auto add = [&](const std::string &text) {
        if (!facts.empty()) facts += separator;
        facts += text;
    };
    if (call.device) add("device " + std::to_string(*call.device));
    if (call.docNum) add("document " + std::to_string(*call.docNum));
    if (call.receiptNum) add("receipt " + std::to_string(*call.receiptNum));
    if (!call.time.empty()) add(ShortTime(call.time));
    return facts;
}

std::string CallDetails(const TapeEntry &entry) {
    std::string details;
    auto add = [&](const std::string &text) { details += (details.empty() ? "" : "; ") + text; };
    if (entry.call) {
        const JournalCall &call = *entry.call;
        // Only a run of calls has a last start worth showing; a single call's own time is among
        // its facts.
        if (call.count > 1) add(std::to_string(call.count) + " calls, the last at " + ShortTime(call.last));
        // The last error is told here only for the export that asks for it; for a failed call its
        // text can already appear in the outcome.
        if (call.lastError && call.exportName == "VadrelGetLastLogicError")
            add("gave " + std::to_string(call.lastError->kind) + " " + call.lastError->text);
        if (call.faultRead) {
            add(call.faultRead->set ? "read the fault " + std::to_string(call.faultRead->code) + " " + call.faultRead->message
                                    : "read no fault");
        }
        // The progress events of every call would bury the heading; they
        // are in the JSON, and an error event's text is the outcome's.
        for (const JournalRule &rule : call.scenario) {
            add("scenario line " + std::to_string(rule.line) + " count " + std::to_string(rule.count) +
                (rule.fired ? ", acted" : ""));
        }
    }
    // Stands outside the test for a call, so a remark is shown for an entry without one too.
    if (!entry.remark.empty()) add(entry.remark);
    return details;
}

}  // namespace vadrel::console
