#include "requests/entity_scan.h"

#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "requests/entity_budget.h"
#include "text/utf8.h"

namespace vadrel {
namespace {

bool IsBlank(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

// Bytes of a name. Characters outside ASCII are taken whole, whatever the
// encoding: the parser checks them, this scan only has to find the name's end.
bool IsNameByte(char c) {
    auto u = static_cast<unsigned char>(c);
    return u >= 0x80 || (u >= 'a' && u <= 'z') || (u >= 'A' && u <= 'Z') || (u >= '0' && u <= '9') || u == '_' ||
           u == ':' || u == '.' || u == '-';
}

bool IsNameStart(char c) { return IsNameByte(c) && !(c >= '0' && c <= '9') && c != '.' && c != '-'; }

size_t Sum(size_t a, size_t b) { return a > SIZE_MAX - b ? SIZE_MAX : a + b; }

// Where `a` or `b` next stands in `text` from `from`; npos when neither does.
// A plain loop: the library's search for one of a set of characters looks
// each byte up in the set with a call of its own.
size_t FindEither(std::string_view text, size_t from, char a, char b) {
    for (size_t i = from; i < text.size(); ++i)
        if (text[i] == a || text[i] == b) return i;
    return std::string_view::npos;
}

// A cursor over one piece of text: the request, or an entity's text.
struct TCursor {
    std::string_view Text;
    size_t At = 0;

    bool AtEnd() const { return At >= Text.size(); }
    char Peek() const { return At < Text.size() ? Text[At] : '\0'; }
    bool LooksAt(std::string_view what) const { return Text.compare(At, what.size(), what) == 0; }
    bool SkipBlanks() {
        size_t start = At;
        while (At < Text.size() && IsBlank(Text[At])) ++At;
        return At > start;
    }
    // Past the next `end`; false when there is none.
    bool SkipPast(std::string_view end) {
        size_t found = Text.find(end, At);
        if (found == std::string_view::npos) return false;
        At = found + end.size();
        return true;
    }
    std::string_view Name() {
        size_t start = At;
        while (At < Text.size() && IsNameByte(Text[At])) ++At;
        return Text.substr(start, At - start);
    }
    // A quoted literal, without its quotes; nothing when none stands here.
    bool Literal(std::string_view &literal) {
        char quote = Peek();
        if (quote != '"' && quote != '\'') return false;
        size_t close = Text.find(quote, At + 1);
        if (close == std::string_view::npos) return false;
        literal = Text.substr(At + 1, close - At - 1);
        At = close + 1;
        return true;
    }
    // "NAME;" right here, the ";" consumed; nothing when that is not what
    // stands here.
    bool ReferenceName(std::string_view &name) {
        size_t start = At;
        name = Name();
        if (name.empty() || Peek() != ';') {
            At = start;
            return false;
        }
        ++At;
        return true;
    }
};

struct TEntity {
    bool External = false;
    std::string Text;  // the replacement text of an internal entity
    enum class State { Unknown, Counting, Known } Progress = State::Unknown;
    size_t Expansion = 0;  // known once counted: the text and all it names
};

using EntityTable = std::map<std::string, TEntity, std::less<>>;

class Scan {
public:
    explicit Scan(size_t budget) : budget_(budget), over_(Sum(budget, 1)) {}

    bool Run(std::string_view bytes) {
        TCursor cursor{bytes};
        if (!FindDocumentType(cursor)) return true;
        if (!DocumentType(cursor)) return false;
        // Attribute defaults reach every element; their text is worked out
        // before anything that holds an element is counted.
        for (std::string_view literal : defaults_) defaultCost_ = Sum(defaultCost_, Added(literal, 0));
        defaultCost_ = Bounded(defaultCost_);
        // Entities counted for the defaults were counted without them.
        if (defaultCost_ > 0) {
            for (auto &named : general_) named.second.Progress = TEntity::State::Unknown;
        }
        return Charge(Added(bytes.substr(cursor.At), 0));
    }

private:
    size_t budget_;
    size_t over_;  // any count that reaches it has failed already
    size_t charged_ = 0;
    EntityTable general_;
    EntityTable parameter_;
    std::vector<std::string_view> defaults_;  // attribute default values
    size_t defaultCost_ = 0;                  // what the defaults add to one element

    size_t Bounded(size_t bytes) const { return bytes < over_ ? bytes : over_; }
    bool Charge(size_t bytes) {
        charged_ = Bounded(Sum(charged_, bytes));
        return charged_ <= budget_;
    }

    // Moves the cursor to the document type declaration; false when the
    // prolog ends without one.
    static bool FindDocumentType(TCursor &cursor) {
        if (cursor.LooksAt("<?xml") && !cursor.SkipPast("?>")) return false;
        for (;;) {
            cursor.SkipBlanks();
            if (cursor.LooksAt("<!--")) {
                if (!cursor.SkipPast("-->")) return false;
            } else if (cursor.LooksAt("<?")) {
                if (!cursor.SkipPast("?>")) return false;
            } else {
                // Anything else that opens with "<!" here is either the
                // declaration or not well-formed, and is read as the former.
                return cursor.LooksAt("<!");
            }
        }
    }

    bool DocumentType(TCursor &cursor) {
        if (!cursor.LooksAt("<!DOCTYPE")) return false;
        cursor.At += 9;
        if (!cursor.SkipBlanks() || cursor.Name().empty()) return false;
        cursor.SkipBlanks();
        std::string_view literal;
        if (cursor.LooksAt("SYSTEM")) {
            cursor.At += 6;
            cursor.SkipBlanks();
            if (!cursor.Literal(literal)) return false;
        } else if (cursor.LooksAt("PUBLIC")) {
            cursor.At += 6;
            cursor.SkipBlanks();
            if (!cursor.Literal(literal)) return false;
            cursor.SkipBlanks();
            if (!cursor.Literal(literal)) return false;
        }
        cursor.SkipBlanks();
        if (cursor.Peek() == '[') {
            ++cursor.At;
            if (!Declarations(cursor, 0)) return false;
            cursor.SkipBlanks();
        }
        if (cursor.Peek() != '>') return false;
        ++cursor.At;
        return true;
    }

    // The declarations of the internal subset up to its "]" (depth 0), or of
    // a parameter entity's text to its end.
    bool Declarations(TCursor &cursor, int depth) {
        for (;;) {
            cursor.SkipBlanks();
            if (cursor.AtEnd()) return depth > 0;
            if (cursor.Peek() == ']') {
                ++cursor.At;
                return depth == 0;
            }
            bool read = false;
            if (cursor.LooksAt("<!--")) {
                read = cursor.SkipPast("-->");
            } else if (cursor.LooksAt("<?")) {
                read = cursor.SkipPast("?>");
            } else if (cursor.LooksAt("<!ENTITY")) {
                read = EntityDeclaration(cursor, depth);
            } else if (cursor.LooksAt("<!ATTLIST")) {
                read = OtherDeclaration(cursor, true);
            } else if (cursor.LooksAt("<!ELEMENT") || cursor.LooksAt("<!NOTATION")) {
                read = OtherDeclaration(cursor, false);
            } else if (cursor.Peek() == '%') {
                ++cursor.At;
                std::string_view name;
                read = cursor.ReferenceName(name) && IncludeParameterEntity(name, depth);
            }
            if (!read) return false;
        }
    }

    // An element, attribute list or notation declaration, to its ">". The
    // literals of an attribute list are its defaults.
    bool OtherDeclaration(TCursor &cursor, bool attributeList) {
        cursor.At += 2;
        while (!cursor.AtEnd()) {
            char c = cursor.Peek();
            if (c == '>') {
                ++cursor.At;
                return true;
            }
            if (c == '"' || c == '\'') {
                std::string_view literal;
                if (!cursor.Literal(literal)) return false;
                if (attributeList) defaults_.push_back(literal);
                continue;
            }
            // A parameter entity inside a declaration could bring in quotes
            // and defaults that this scan would have to splice; a request has
            // no use for one.
            if (c == '%' && cursor.At + 1 < cursor.Text.size() && !IsBlank(cursor.Text[cursor.At + 1])) return false;
            ++cursor.At;
        }
        return false;
    }

    bool EntityDeclaration(TCursor &cursor, int depth) {
        cursor.At += 8;
        if (!cursor.SkipBlanks()) return false;
        bool parameter = false;
        if (cursor.Peek() == '%') {
            ++cursor.At;
            if (!cursor.SkipBlanks()) return false;
            parameter = true;
        }
        std::string_view name = cursor.Name();
        if (name.empty() || !cursor.SkipBlanks()) return false;
        TEntity entity;
        std::string_view literal;
        if (cursor.Literal(literal)) {
            if (!ReplacementText(literal, depth, entity.Text)) return false;
        } else if (cursor.LooksAt("SYSTEM") || cursor.LooksAt("PUBLIC")) {
            bool isPublic = cursor.LooksAt("PUBLIC");
            cursor.At += 6;
            cursor.SkipBlanks();
            if (!cursor.Literal(literal)) return false;
            if (isPublic) {
                cursor.SkipBlanks();
                if (!cursor.Literal(literal)) return false;
            }
            entity.External = true;
            cursor.SkipBlanks();
            if (cursor.LooksAt("NDATA")) {
                cursor.At += 5;
                cursor.SkipBlanks();
                if (cursor.Name().empty()) return false;
            }
        } else {
            return false;
        }
        cursor.SkipBlanks();
        if (cursor.Peek() != '>') return false;
        ++cursor.At;
        // The first declaration of a name is the one that counts.
        (parameter ? parameter_ : general_).emplace(std::string(name), std::move(entity));
        return true;
    }

    // An entity value as the parser keeps it: character references replaced,
    // parameter entities put in, general entity references left as they are
    // (they are expanded where the entity is named).
    bool ReplacementText(std::string_view literal, int depth, std::string &out) {
        TCursor cursor{literal};
        while (!cursor.AtEnd()) {
            size_t mark = FindEither(cursor.Text, cursor.At, '%', '&');
            out.append(cursor.Text.substr(cursor.At, mark - cursor.At));
            if (mark == std::string_view::npos) break;
            cursor.At = mark + 1;
            if (literal[mark] == '%') {
                std::string_view name;
                if (!cursor.ReferenceName(name)) return false;
                const TEntity *entity = InternalEntity(parameter_, name);
                if (!entity || depth >= kDeepestEntity || !Charge(entity->Text.size())) return false;
                out.append(entity->Text);
            } else if (cursor.Peek() == '#') {
                ++cursor.At;
                bool hex = cursor.Peek() == 'x';
                if (hex) ++cursor.At;
                size_t semicolon = literal.find(';', cursor.At);
                if (semicolon == std::string_view::npos || semicolon == cursor.At || semicolon - cursor.At > 8)
                    return false;
                unsigned long codePoint = 0;
                for (char c : literal.substr(cursor.At, semicolon - cursor.At)) {
                    int digit = c >= '0' && c <= '9'          ? c - '0'
                                : hex && c >= 'a' && c <= 'f' ? c - 'a' + 10
                                : hex && c >= 'A' && c <= 'F' ? c - 'A' + 10
                                                              : -1;
                    if (digit < 0) return false;
                    codePoint = codePoint * (hex ? 16 : 10) + static_cast<unsigned long>(digit);
                }
                if (codePoint > 0x10FFFF) return false;
                AppendUtf8(out, codePoint);
                cursor.At = semicolon + 1;
            } else {
                out += '&';
            }
        }
        // Beyond the literal, which the request holds, only what the charges
        // above allowed was added.
        return true;
    }

    static const TEntity *InternalEntity(const EntityTable &table, std::string_view name) {
        auto found = table.find(name);
        if (found == table.end() || found->second.External) return nullptr;
        return &found->second;
    }

    // A parameter entity named between declarations: its text is read as
    // declarations in place.
    bool IncludeParameterEntity(std::string_view name, int depth) {
        auto found = parameter_.find(name);
        if (found == parameter_.end() || found->second.External || depth >= kDeepestEntity) return false;
        TEntity &entity = found->second;
        if (entity.Progress == TEntity::State::Counting) return false;  // it names itself
        if (!Charge(entity.Text.size())) return false;
        // The table is a map: its entries stay where they are while the
        // declarations inside add new ones.
        entity.Progress = TEntity::State::Counting;
        TCursor inner{entity.Text};
        bool read = Declarations(inner, depth + 1);
        entity.Progress = TEntity::State::Unknown;
        return read;
    }

    // What the references and elements in `text` add to it, bounded.
    size_t Added(std::string_view text, int depth) {
        size_t added = 0;
        TCursor cursor{text};
        while (added < over_) {
            size_t mark = FindEither(text, cursor.At, '&', '<');
            if (mark == std::string_view::npos) break;
            cursor.At = mark + 1;
            if (text[mark] == '<') {
                // Mostly an element: its first byte settles it.
                const char next = cursor.Peek();
                if (next == '!' && cursor.LooksAt("!--")) {
                    if (!cursor.SkipPast("-->")) break;
                } else if (next == '!' && cursor.LooksAt("![CDATA[")) {
                    if (!cursor.SkipPast("]]>")) break;
                } else if (next == '?') {
                    if (!cursor.SkipPast("?>")) break;
                } else if (IsNameStart(next)) {
                    added = Sum(added, defaultCost_);
                }
                continue;
            }
            std::string_view name;
            if (cursor.Peek() == '#' || !cursor.ReferenceName(name)) continue;  // a character reference
            added = Sum(added, Expansion(name, depth));
        }
        return Bounded(added);
    }

    // The whole text a general entity stands for, bounded.
    size_t Expansion(std::string_view name, int depth) {
        auto found = general_.find(name);
        if (found == general_.end()) {
            for (std::string_view predefined : {"amp", "lt", "gt", "quot", "apos"}) {
                if (name == predefined) return 1;
            }
            return over_;  // undeclared: whatever an external subset would say
        }
        TEntity &entity = found->second;
        if (entity.External || depth >= kDeepestEntity) return over_;
        if (entity.Progress == TEntity::State::Known) return entity.Expansion;
        if (entity.Progress == TEntity::State::Counting) return over_;  // it names itself
        entity.Progress = TEntity::State::Counting;
        size_t expansion = Bounded(Sum(entity.Text.size(), Added(entity.Text, depth + 1)));
        entity.Expansion = expansion;
        entity.Progress = TEntity::State::Known;
        return expansion;
    }
};

}  // namespace

bool EntityExpansionFits(std::string_view bytes, size_t budget) {
    Scan scan(budget);
    return scan.Run(bytes);
}

}  // namespace vadrel
