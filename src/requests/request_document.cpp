#include "requests/request_document.h"

#include <algorithm>
#include <cstring>

#include "platform/platform.h"
#include "requests/entity_scan.h"
#include "requests/xml_backend.h"

namespace vadrel {
namespace {

constexpr std::string_view kDeclarationMarker = "<?xml version";
// No path is longer than this on either platform; longer text is always XML.
constexpr size_t kLongestPath = 32767;
// No request of a point of sale comes near this size. A larger one is not
// loaded: parsed, a request of small elements takes some thirty times its
// own size, more than a 32-bit host can spare for tens of megabytes.
constexpr size_t kLargestRequest = size_t{4} << 20;

}  // namespace

namespace {

// The request text, viewed where it lies: in the host's string, or in
// `fileText` when the request names a file. Empty, with `whyNot` told, when
// there is no text to parse.
std::string_view PrepareRequestView(const char *request, std::string &fileText, std::string *whyNot) {
    std::string_view text;
    if (request) {
        std::string_view given(request);
        if (given.size() > kLargestRequest) {
            if (whyNot) *whyNot = "the request is larger than 4 MiB";
            return {};
        }
        using Kind = platform::TFileStatus::Kind;
        platform::TFileStatus read = platform::TFileStatus::Failure(Kind::Missing, 0, {});
        // Text holding "<" is XML, never a path: no Windows file name holds
        // one, so such text needs no look at the disk, on either build.
        if (!given.empty() && given.size() <= kLongestPath && given.find('<') == std::string_view::npos)
            read = platform::ReadRegularFile(std::string(given), fileText, kLargestRequest);
        // A file that exists but cannot be read gives empty text; a name that
        // is no regular file (nothing there, a directory, a device) is text.
        if (read.Outcome == Kind::Missing || read.Outcome == Kind::NotRegular) {
            text = given;
        } else if (!read.Ok()) {
            if (whyNot) {
                *whyNot = read.Outcome == Kind::TooLarge ? "the request file is larger than 4 MiB: " + read.Path
                                                         : "the request file cannot be read: " +
                                                               platform::DescribeFileStatus(read);
            }
            return {};
        } else {
            text = fileText;
        }
    }
    size_t start = text.find('<');
    if (start == std::string_view::npos) {
        if (whyNot) {
            *whyNot = !request || !*request ? "the request is empty"
                                            : "the request is neither XML (it holds no \"<\") nor a file's path";
        }
        return {};
    }
    text.remove_prefix(start);
    if (text.compare(0, kDeclarationMarker.size(), kDeclarationMarker) == 0) {
        size_t close = text.find('>');
        if (close != std::string_view::npos) text.remove_prefix(close + 1);
    }
    return text;
}

}  // namespace

std::string PrepareRequestText(const char *request) {
    std::string fileText;
    return std::string(PrepareRequestView(request, fileText, nullptr));
}

std::string ComposeSourceText(std::string_view declaration, std::string_view text) {
    size_t nul = text.find('\0');
    if (nul != std::string_view::npos) text = text.substr(0, nul);
    // Every line break may grow by one byte, and the last line gains CR LF.
    std::string whole;
    whole.reserve(declaration.size() + 2 + text.size() * 2 + 2);
    whole.append(declaration);
    whole.append("\r\n", 2);
    // Line by line: the next CR and the next LF are each looked for once
    // with memchr, and the text between breaks goes in with one append.
    // Every break (CR LF, a lone CR, a lone LF) becomes CR LF.
    const char *in = text.data();
    const char *end = in + text.size();
    auto next = [end](const char *from, char c) {
        const void *found = from < end ? std::memchr(from, c, static_cast<size_t>(end - from)) : nullptr;
        return found ? static_cast<const char *>(found) : end;
    };
    const char *cr = next(in, '\r');
    const char *lf = next(in, '\n');
    while (in < end) {
        const char *brk = cr < lf ? cr : lf;
        whole.append(in, static_cast<size_t>(brk - in));
        if (brk == end) break;
        whole.append("\r\n", 2);
        in = brk + 1;
        if (brk == cr) {
            if (in < end && *in == '\n') ++in;
            cr = next(in, '\r');
        }
        if (lf < in) lf = next(in, '\n');
    }
    if (!text.empty() && text.back() != '\n' && text.back() != '\r') whole.append("\r\n", 2);
    return whole;
}

std::unique_ptr<TRequestDocument> LoadRequestDocument(const char *request, std::string *whyNot) {
    return LoadRequestDocument(request, ParseXmlDocument, whyNot);
}

std::unique_ptr<TRequestDocument> LoadRequestDocument(const char *request, TXmlParser parse, std::string *whyNot) {
    try {
        std::string fileText;
        const std::string_view text = PrepareRequestView(request, fileText, whyNot);
        if (text.empty()) return nullptr;
        bool overBudget = false;
        for (std::string_view declaration : {kUtf8Declaration, kWindows1251Declaration}) {
            auto document = std::make_unique<TRequestDocument>();
            document->source_ = ComposeSourceText(declaration, text);
            // The same budget that the parser's own copy of attribute values
            // keeps to, held before the parser expands anything itself.
            if (!EntityExpansionFits(document->source_, document->source_.size())) {
                overBudget = true;
                continue;
            }
            if (parse(document->source_, document->tree_)) return document;
        }
        if (whyNot) {
            if (overBudget) {
                *whyNot = "its entities would add more text than the request holds";
            } else {
                // The problem told is the one of the last reading, as
                // Windows-1251, which takes any bytes.
                std::string problem = parse == ParseXmlDocument ? LastParseProblem() : std::string();
                *whyNot = "the request is not well-formed XML";
                if (!problem.empty()) *whyNot += " (" + problem + ")";
            }
        }
    } catch (...) {
        // out of memory: the request cannot be loaded
        if (whyNot) whyNot->clear();
    }
    return nullptr;
}

}  // namespace vadrel
