#include "prompt/history.h"

#include <fstream>
#include <random>

namespace vadrel::console {
namespace {

bool Blank(std::string_view line) { return line.find_first_not_of(" \t") == std::string_view::npos; }

std::vector<std::string> ReadLines(const std::filesystem::path &file) {
    std::vector<std::string> lines;
    std::ifstream in(file, std::ios::binary);
    std::string line;
    while (std::getline(in, line)) {
        if (!line.empty() && line.back() == '\r') line.pop_back();
        if (!Blank(line)) lines.push_back(std::move(line));
    }
    return lines;
}

}  // namespace

void History::Load(const std::filesystem::path &file) {
    file_ = file;
    std::vector<std::string> lines = ReadLines(file);
    size_t count = lines.size();
    for (std::string &line : lines) Push(std::move(line));
    if (count > cap_) CutFileBack();
}

void History::Add(std::string_view line) {
    if (Blank(line)) return;
    if (!lines_.empty() && lines_.back() == line) return;
    Push(std::string(line));
    if (!file_) return;
    {
        std::ofstream out(*file_, std::ios::binary | std::ios::app);
        out << line << '\n';
        if (!out) return;
    }
    // Counted again each time: another console may have added lines too.
    if (ReadLines(*file_).size() > cap_) CutFileBack();
}

std::optional<size_t> History::SearchBack(std::string_view text, size_t before) const {
    for (size_t index = std::min(before, lines_.size()); index > 0; --index) {
        if (lines_[index - 1].find(text) != std::string::npos) return index - 1;
    }
    return std::nullopt;
}

void History::Push(std::string line) {
    lines_.push_back(std::move(line));
    if (lines_.size() > cap_) lines_.erase(lines_.begin(), lines_.end() - static_cast<std::ptrdiff_t>(cap_));
}

// Rewrites the file with its newest lines, read again so that lines another
// console appended meanwhile stay. The new file is written beside the old
// one and renamed over it: a console stopped halfway leaves the old file.
void History::CutFileBack() {
    std::vector<std::string> lines = ReadLines(*file_);
    size_t skip = lines.size() > cap_ ? lines.size() - cap_ : 0;
    std::filesystem::path fresh = *file_;
    fresh += ".new" + std::to_string(std::random_device{}() % 1000000);
    {
        std::ofstream out(fresh, std::ios::binary | std::ios::trunc);
        for (size_t i = skip; i < lines.size(); ++i) out << lines[i] << '\n';
        if (!out) {
            out.close();
            std::error_code ignored;
            std::filesystem::remove(fresh, ignored);
            return;
        }
    }
    std::error_code error;
    std::filesystem::rename(fresh, *file_, error);
    if (error) {
        std::filesystem::remove(*file_, error);
        std::filesystem::rename(fresh, *file_, error);
        if (error) std::filesystem::remove(fresh, error);
    }
}

}  // namespace vadrel::console
