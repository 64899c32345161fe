/*
 * Reads what was appended to the journal in pieces and cuts it into lines, carrying an unfinished
 * line in partial_ from piece to piece and from call to call. offset_ counts the bytes already
 * taken, that unfinished line included, while partialStart_ is where the line began.
 */
#include "tape/journal_reader.h"

#include <algorithm>

namespace vadrel::console {
namespace {

constexpr size_t kReadPiece = size_t{1} << 20;
// The longest line the driver writes carries 4 KiB of a request, each byte
// escaped in at most six; a longer one is not the driver's.
constexpr size_t kLongestLine = size_t{256} << 10;

}  // namespace

void JournalReader::StartAt(uint64_t offset) {
    // The file's identity is noted now, so that the next ReadNew can tell a replaced file and
    // start from the top.
    state_ = ProbeTapeFile(path_);
    read_ = true;
    offset_ = offset;
    partial_.clear();
    partialStart_ = offset;
    skipping_ = false;
}

std::vector<JournalCall> JournalReader::ReadNew(size_t limit) {
    std::vector<JournalCall> calls;
    std::optional<TapeFileState> now = ProbeTapeFile(path_);
    if (!now || (state_ && now->id != state_->id) || now->size < offset_) {
        offset_ = 0;
        partial_.clear();
        partialStart_ = 0;
        skipping_ = false;
    }
    state_ = now;
    read_ = true;
    if (!now) return calls;
    std::string piece;
    const size_t pieceSize = std::min(kReadPiece, std::max<size_t>(limit, 1));
    // The limit is counted in whole pieces: 1.5 MiB allows two reads of 1 MiB, hence up to 2 MiB.
    for (size_t read = 0; offset_ < now->size && read < limit; read += pieceSize) {
        piece.clear();
        if (ReadTapeFile(path_, offset_, pieceSize, piece) != TapeRead::Ok || piece.empty()) break;
        const uint64_t pieceStart = offset_;
        offset_ += piece.size();
        size_t start = 0;
        for (size_t end; (end = piece.find('\n', start)) != std::string::npos; start = end + 1) {
            if (!skipping_) {
                partial_.append(piece, start, end - start);
                if (auto call = ParseJournalLine(partial_)) {
                    call->at = {partialStart_, static_cast<uint32_t>(partial_.size())};
                    calls.push_back(std::move(*call));
                }
            }
            partial_.clear();
            partialStart_ = pieceStart + end + 1;
            skipping_ = false;
        }
        if (!skipping_) partial_.append(piece, start, std::string::npos);
        if (partial_.size() > kLongestLine) {
            // The text is dropped, but the rest of the line is skipped until its line end arrives.
            partial_.clear();
            skipping_ = true;
        }
    }
    return calls;
}

}  // namespace vadrel::console
