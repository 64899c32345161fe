#include "diagnostics/exchange_log.h"

#include "host_directory/host_directory.h"
#include "platform/platform.h"

namespace vadrel {

std::string ComposeExchangeLogBlock(std::string_view entryPoint, const TRequestDocument &document) {
    static constexpr std::string_view kRule = "-----------------------------------------------------------------";
    static_assert(kRule.size() == 65);
    const std::string &source = document.SourceText();
    std::string block;
    block.reserve(entryPoint.size() + 1 + kRule.size() + 2 + source.size() + 2);
    block.append(entryPoint);
    block += ' ';
    block.append(kRule);
    block.append("\r\n");
    block.append(source);
    block.append("\r\n");
    return block;
}

platform::TFileStatus WriteExchangeLog(std::string_view entryPoint, const TRequestDocument &document) {
    std::string path;
    try {
        path = HostFilePath(kExchangeLogFileName);
        return platform::AppendToFile(path, ComposeExchangeLogBlock(entryPoint, document));
    } catch (...) {
        // out of memory: the block is dropped like any failed write
        return platform::TFileStatus::Failure(platform::TFileStatus::Kind::Failed, 0, std::move(path));
    }
}

}  // namespace vadrel
