// A strict JSON reader for the console's --json output: every non-empty line
// must be exactly one JSON object (RFC 8259: no trailing commas, no control
// characters or broken UTF-8 in strings, no leading zeros, nothing after the
// value). Optionally counts the objects that describe a call.
//
//   json_check FILE [--calls N] [--key KEY]...
//
// --calls N  the number of objects with a member named "call" must be N
// --key KEY  at least one object has a member named KEY at its top level
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iostream>
#include <set>
#include <sstream>
#include <string>
#include <vector>

namespace {

// Recursive descent over one line. Object, Array, String and Number start with pos_ on their first
// character and on success leave it just past their last. A false result passes straight up to
// Document and pos_ is not rewound, so a reader serves one text, once.
class Reader {
public:
    // Only a reference is kept: the string must outlive the reader and stay unchanged while it is
    // read. A temporary passed here would dangle.
    explicit Reader(const std::string &text) : text_(text) {}

    // Reads one object that fills the whole text; its top-level keys in order.
    bool Document(std::vector<std::string> &keys) {
        Blanks();
        // A line of nothing but blanks also ends here, since Peek then returns '\0'. The '\r' of a
        // CRLF line end is accepted, as Blanks skips it after the object.
        if (Peek() != '{') return Fail("the line is not a JSON object");
        if (!Object(&keys)) return false;
        Blanks();
        if (pos_ != text_.size()) return Fail("text after the object");
        return true;
    }

    // The column counts bytes from 1, so a two-byte character before the error moves it by two.
    std::string Error() const { return error_ + " at column " + std::to_string(errorAt_ + 1); }

private:
    // The '\0' returned at the end matches none of the characters the callers look for, so they
    // need no bounds check of their own. A real NUL byte looks the same, which is why String asks
    // AtEnd first.
    char Peek() const { return pos_ < text_.size() ? text_[pos_] : '\0'; }
    bool AtEnd() const { return pos_ >= text_.size(); }

    bool Fail(const std::string &message) {
        if (error_.empty()) {
            error_ = message;
            errorAt_ = pos_;
        }
        return false;
    }

    void Blanks() {
        while (!AtEnd() && (Peek() == ' ' || Peek() == '\t' || Peek() == '\r' || Peek() == '\n')) ++pos_;
    }

    bool Value(int depth) {
        // Bounds the recursion, and so the stack. The outer object has depth 0 and each container
        // inside adds one, so a container at depth 65 passes only when it is empty: its first
        // value is refused here.
        if (depth > 64) return Fail("nested too deeply");
        Blanks();
        char c = Peek();
        // Without a key list the names in nested objects are checked but not reported, so a nested
        // "call" does not count in main.
        if (c == '{') return Object(nullptr, depth + 1);
        if (c == '[') return Array(depth + 1);
        if (c == '"') return String(nullptr);
        if (c == '-' || (c >= '0' && c <= '9')) return Number();
        for (const char *word : {"true", "false", "null"}) {
            size_t length = std::strlen(word);
            // The comparison stops at the end of the text, so a cut "tru" is merely unequal. For
            // "truex" the word matches, and the caller then fails on the x.
            if (text_.compare(pos_, length, word) == 0) {
                pos_ += length;
                return true;
            }
        }
        return Fail("not a JSON value");
    }

    bool Object(std::vector<std::string> *keys, int depth = 0) {
        ++pos_;  // {
        Blanks();
        // The empty object is settled before the loop, because after a comma the loop insists on
        // another name. That is how {"a":1,} fails: the '}' stands where a quote is expected.
        if (Peek() == '}') {
            ++pos_;
            return true;
        }
        std::set<std::string> seen;
        while (true) {
            Blanks();
            if (Peek() != '"') return Fail("expected a member name in double quotes");
            std::string key;
            if (!String(&key)) return false;
            // The set belongs to this one object, so a nested object may use the same name again.
            if (!seen.insert(key).second) return Fail("member \"" + key + "\" appears twice");
            if (keys) keys->push_back(key);
            Blanks();
            if (Peek() != ':') return Fail("expected ':' after a member name");
            ++pos_;
            if (!Value(depth)) return false;
            Blanks();
            if (Peek() == ',') {
                ++pos_;
                continue;
            }
            if (Peek() == '}') {
                ++pos_;
                return true;
            }
            return Fail("expected ',' or '}' in an object");
        }
    }

    bool Array(int depth) {
        ++pos_;  // [
        Blanks();
        // As in Object, ']' is accepted here or after a value but not after a comma: in [1,] Value
        // meets the ']' and fails.
        if (Peek() == ']') {
            ++pos_;
            return true;
        }
        while (true) {
            if (!Value(depth)) return false;
            Blanks();
            if (Peek() == ',') {
                ++pos_;
                continue;
            }
            if (Peek() == ']') {
                ++pos_;
                return true;
            }
            return Fail("expected ',' or ']' in an array");
        }
    }

    static int Hex(char c) {
        if (c >= '0' && c <= '9') return c - '0';
        if (c >= 'a' && c <= 'f') return c - 'a' + 10;
        if (c >= 'A' && c <= 'F') return c - 'A' + 10;
        return -1;
    }

    // Length of a well-formed UTF-8 sequence of two or more bytes at pos_, or 0.
    size_t Utf8Sequence() const {
        // Plain char may be signed, and then a byte such as 0xD0 would be negative and fail every
        // range test below.
        auto byte = [&](size_t k) { return static_cast<unsigned char>(text_[pos_ + k]); };
        unsigned char lead = byte(0);
        // 0x80 to 0xBF are continuation bytes, 0xC0 and 0xC1 could only start overlong forms, and
        // leads above 0xF4 lie beyond U+10FFFF.
        size_t length = lead >= 0xC2 && lead <= 0xDF   ? 2
                        : lead >= 0xE0 && lead <= 0xEF ? 3
                        : lead >= 0xF0 && lead <= 0xF4 ? 4
                                                       : 0;
        // The size test must come before the loop, which reads the following bytes without
        // checking.
        if (length == 0 || pos_ + length > text_.size()) return 0;
        for (size_t k = 1; k < length; ++k) {
            if ((byte(k) & 0xC0) != 0x80) return 0;
        }
        // The second byte rules out what the lead alone cannot: overlong forms after E0 and F0,
        // surrogates after ED, and values above U+10FFFF after F4. ED A0 80 would be U+D800 and is
        // refused because A0 is above 9F.
        if ((lead == 0xE0 && byte(1) < 0xA0) || (lead == 0xED && byte(1) > 0x9F) || (lead == 0xF0 && byte(1) < 0x90) ||
            (lead == 0xF4 && byte(1) > 0x8F)) {
            return 0;
        }
        return length;
    }

    // With a null out the string is only checked; Object passes a target because it needs the
    // member name.
    bool String(std::string *out) {
        ++pos_;  // "
        while (true) {
            if (AtEnd()) return Fail("the string is not closed");
            auto c = static_cast<unsigned char>(Peek());
            if (c == '"') {
                ++pos_;
                return true;
            }
            if (c < 0x20) return Fail("a control character inside a string");
            if (c >= 0x80) {
                size_t length = Utf8Sequence();
                if (length == 0) return Fail("broken UTF-8 inside a string");
                if (out) out->append(text_, pos_, length);
                pos_ += length;
                continue;
            }
            if (c != '\\') {
                if (out) *out += static_cast<char>(c);
                ++pos_;
                continue;
            }
            ++pos_;
            char e = Peek();
            if (e == 'u') {
                // pos_ is on the 'u' here, so the digits are at pos_ + 1 to pos_ + 4, and the step
                // of 5 covers the 'u' and all four.
                for (int k = 1; k <= 4; ++k) {
                    if (pos_ + k >= text_.size() || Hex(text_[pos_ + k]) < 0) return Fail("a bad \\u escape");
                }
                pos_ += 5;
                continue;
            }
            // strchr also finds the terminator of its own list, so without the second test a NUL,
            // or a text ending in a backslash, would pass as an escape.
            if (std::strchr("\"\\/bfnrt", e) == nullptr || e == '\0') return Fail("a bad escape");
            if (out) *out += e;
            ++pos_;
        }
    }

    bool Number() {
        if (Peek() == '-') ++pos_;
        if (Peek() == '0') {
            // No digit is taken after a leading zero. In {"a":01} the number ends after the 0 and
            // Object reports the 1 at column 7.
            ++pos_;
        } else if (Peek() >= '1' && Peek() <= '9') {
            while (Peek() >= '0' && Peek() <= '9') ++pos_;
        } else {
            return Fail("a number without digits");
        }
        if (Peek() == '.') {
            ++pos_;
            if (!(Peek() >= '0' && Peek() <= '9')) return Fail("no digits after the decimal point");
            while (Peek() >= '0' && Peek() <= '9') ++pos_;
        }
        if (Peek() == 'e' || Peek() == 'E') {
            ++pos_;
            if (Peek() == '+' || Peek() == '-') ++pos_;
            if (!(Peek() >= '0' && Peek() <= '9')) return Fail("no digits in the exponent");
            while (Peek() >= '0' && Peek() <= '9') ++pos_;
        }
        return true;
    }

    const std::string &text_;
    size_t pos_ = 0;
    std::string error_;
    size_t errorAt_ = 0;
};

}  // namespace

// Returns 0 when all checks hold, 1 when the content fails one, and 2 for bad usage or an
// unreadable file.
int main(int argc, char **argv) {
    if (argc < 2) {
        std::cerr << "usage: json_check FILE [--calls N] [--key KEY]...\n";
        return 2;
    }
    long expectedCalls = -1;
    std::vector<std::string> wantedKeys;
    for (int i = 2; i + 1 < argc; i += 2) {
        if (std::strcmp(argv[i], "--calls") == 0) {
            expectedCalls = std::strtol(argv[i + 1], nullptr, 10);
        } else if (std::strcmp(argv[i], "--key") == 0) {
            wantedKeys.emplace_back(argv[i + 1]);
        } else {
            std::cerr << "json_check: unknown option " << argv[i] << "\n";
            return 2;
        }
    }
    std::ifstream in(argv[1], std::ios::binary);
    if (!in) {
        std::cerr << "json_check: cannot read " << argv[1] << "\n";
        return 2;
    }
    std::string line;
    int number = 0;
    int objects = 0;
    long calls = 0;
    std::set<std::string> keysSeen;
    while (std::getline(in, line)) {
        // Empty lines are counted before they are skipped, so the number in a message is the
        // line's place in the file.
        ++number;
        if (line.empty()) continue;
        Reader reader(line);
        std::vector<std::string> keys;
        if (!reader.Document(keys)) {
            std::cerr << argv[1] << ":" << number << ": " << reader.Error() << "\n";
            return 1;
        }
        ++objects;
        // Names are unique within an object, so each object adds at most one.
        for (const std::string &key : keys) calls += key == "call";
        keysSeen.insert(keys.begin(), keys.end());
    }
    // A file without objects fails even when no option was given.
    if (objects == 0) {
        std::cerr << argv[1] << ": no JSON objects\n";
        return 1;
    }
    // A negative count, the default, turns this check off, while --calls 0 demands that there are
    // none.
    if (expectedCalls >= 0 && calls != expectedCalls) {
        std::cerr << argv[1] << ": " << calls << " call objects, expected " << expectedCalls << "\n";
        return 1;
    }
    // keysSeen gathers names from the whole file, so the wanted keys may come from different
    // objects.
    for (const std::string &key : wantedKeys) {
        if (!keysSeen.count(key)) {
            std::cerr << argv[1] << ": no object has a member \"" << key << "\"\n";
            return 1;
        }
    }
    std::cout << argv[1] << ": " << objects << " JSON objects, " << calls << " calls\n";
    return 0;
}
