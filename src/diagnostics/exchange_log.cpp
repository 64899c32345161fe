#include "diagnostics/exchange_log.h"

#include "diagnostics/call_record.h"
#include "host_directory/host_directory.h"
#include "platform/platform.h"

namespace vadrel {

namespace {

constexpr std::string_view kRule = "-----------------------------------------------------------------";
static_assert(kRule.size() == 65);

void AppendHeading(std::string &block, std::string_view name) {
    block.append(name);
    block += ' ';
    block.append(kRule);
    block.append("\r\n");
}

}  // namespace

std::string ComposeExchangeLogHeading(std::string_view name) {
    std::string heading;
    AppendHeading(heading, name);
    return heading;
}

std::string ComposeExchangeLogBlock(std::string_view entryPoint, const TRequestDocument &document) {
    const std::string &source = document.SourceText();
    std::string block;
    block.reserve(entryPoint.size() + 1 + kRule.size() + 2 + source.size() + 2);
    AppendHeading(block, entryPoint);
    block.append(source);
    block.append("\r\n");
    return block;
}

platform::TFileStatus AppendExchangeLog(std::string_view bytes) {
    const std::string path = HostFilePath(kExchangeLogFileName);
    if (!CurrentCallRecord()) return platform::AppendToFile(path, bytes);
    platform::TAppendPlace place;
    platform::TFileStatus status = platform::AppendToFile(path, bytes, &place);
    if (status.Ok()) NoteLogWrite(bytes, place);
    return status;
}

platform::TFileStatus WriteExchangeLog(std::string_view entryPoint, const TRequestDocument &document,
                                       std::string_view following) {
    std::string path;
    try {
        path = HostFilePath(kExchangeLogFileName);
        std::string block = ComposeExchangeLogBlock(entryPoint, document);
        block.append(following);
        return AppendExchangeLog(block);
    } catch (...) {
        // out of memory: the block is dropped like any failed write
        return platform::TFileStatus::Failure(platform::TFileStatus::Kind::Failed, 0, std::move(path));
    }
}

}  // namespace vadrel
