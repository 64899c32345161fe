#include "tape/journal_reader.h"

namespace vadrel::console {
namespace {

constexpr size_t kReadPiece = size_t{1} << 20;
// The longest line the driver writes carries 4 KiB of a request, each byte
// escaped in at most six; a longer one is not the driver's.
constexpr size_t kLongestLine = size_t{256} << 10;

}  // namespace

std::vector<JournalCall> JournalReader::ReadNew() {
    std::vector<JournalCall> calls;
    std::optional<TapeFileState> now = ProbeTapeFile(path_);
    if (!now || (state_ && now->id != state_->id) || now->size < offset_) {
        offset_ = 0;
        partial_.clear();
        skipping_ = false;
    }
    state_ = now;
    if (!now) return calls;
    std::string piece;
    while (offset_ < now->size) {
        piece.clear();
        if (ReadTapeFile(path_, offset_, kReadPiece, piece) != TapeRead::Ok || piece.empty()) break;
        offset_ += piece.size();
        size_t start = 0;
        for (size_t end; (end = piece.find('\n', start)) != std::string::npos; start = end + 1) {
            if (!skipping_) {
                partial_.append(piece, start, end - start);
                if (auto call = ParseJournalLine(partial_)) calls.push_back(std::move(*call));
            }
            partial_.clear();
            skipping_ = false;
        }
        if (!skipping_) partial_.append(piece, start, std::string::npos);
        if (partial_.size() > kLongestLine) {
            partial_.clear();
            skipping_ = true;
        }
    }
    return calls;
}

}  // namespace vadrel::console
