// Request loading and node access, run unchanged over the XML back end of
// each build.
#include <gtest/gtest.h>

#include <fcntl.h>

#include <cstdio>
#include <fstream>
#include <sstream>
#include <thread>
#include <utility>
#ifdef _WIN32
#include <io.h>
#else
#include <unistd.h>
#endif

#include "operations/fiscal_walk.h"
#include "platform/platform.h"
#include "requests/node_access.h"
#include "requests/request_document.h"
#include "requests/xml_backend.h"
#include "../support/running_under_wine.h"

namespace vadrel {
namespace {

// The declaration lines the loaded text starts with, byte for byte.
const std::string kUtf8Line = "<?xml version=\"1.0\" encoding =\"utf-8\"?>\r\n";
const std::string k1251Line = "<?xml version=\"1.0\" encoding =\"windows-1251\"?>\r\n";

std::unique_ptr<TRequestDocument> Load(const std::string &text) { return LoadRequestDocument(text.c_str()); }

TEST(RequestDocument, DeclarationsAreFortyOneAndFortyEightBytes) {
    EXPECT_EQ(kUtf8Line.size(), 41u);
    EXPECT_EQ(k1251Line.size(), 48u);
    EXPECT_EQ(std::string(kUtf8Declaration) + "\r\n", kUtf8Line);
    EXPECT_EQ(std::string(kWindows1251Declaration) + "\r\n", k1251Line);
}

struct LoadCase {
    const char *name;
    std::string request;
    bool loads;
    std::string source;  // expected source text when it loads
};

TEST(RequestDocument, LoadingTable) {
    const std::string cyrillic1251 = "<R N=\"\xCF\xF0\xE8\xE2\xE5\xF2\"/>";  // "Привет" in Windows-1251
    const LoadCase cases[] = {
        {"plain", "<R/>", true, kUtf8Line + "<R/>\r\n"},
        {"own 1251 declaration is dropped", "<?xml version=\"1.0\" encoding=\"windows-1251\"?><R/>", true,
         kUtf8Line + "<R/>\r\n"},
        {"declaration then line break", "<?xml version=\"1.0\"?>\r\n<R/>", true, kUtf8Line + "\r\n<R/>\r\n"},
        {"bom and blanks in front", "\xEF\xBB\xBF \r\n <R/>", true, kUtf8Line + "<R/>\r\n"},
        {"lone CR and LF become CR LF", "<R>\r<A/>\n</R>", true, kUtf8Line + "<R>\r\n<A/>\r\n</R>\r\n"},
        {"Windows-1251 Cyrillic falls back", cyrillic1251, true, k1251Line + cyrillic1251 + "\r\n"},
        {"UTF-8 Cyrillic", "<R N=\"\xD0\x9F\"/>", true, kUtf8Line + "<R N=\"\xD0\x9F\"/>\r\n"},
        {"capital XML declaration stays and fails", "<?XML version=\"1.0\"?><R/>", false, ""},
        {"declaration after a comment fails", "<!-- c --><?xml version=\"1.0\"?><R/>", false, ""},
        {"declaration without its closing >", "<?xml version=\"1.0\"", false, ""},
        {"empty", "", false, ""},
        {"no <", "just text", false, ""},
        {"not well-formed", "<R><A></R>", false, ""},
        {"two roots", "<R/><S/>", false, ""},
    };
    for (const LoadCase &c : cases) {
        auto document = Load(c.request);
        EXPECT_EQ(document != nullptr, c.loads) << c.name;
        if (document && c.loads) {
            EXPECT_EQ(document->SourceText(), c.source) << c.name;
        }
    }
    EXPECT_EQ(LoadRequestDocument(nullptr), nullptr);
}

// The text the parser and the log get: the declaration on a line of its own,
// every line break as CR LF, and nothing from a NUL on.
TEST(RequestDocument, SourceTextHasCrLfBreaksAndEndsWithOne) {
    const struct {
        std::string text, source;
    } cases[] = {
        {"", "D\r\n"},
        {"<R/>", "D\r\n<R/>\r\n"},
        {"a\n", "D\r\na\r\n"},
        {"a\r", "D\r\na\r\n"},
        {"a\r\n", "D\r\na\r\n"},
        {"a\n\rb", "D\r\na\r\n\r\nb\r\n"},
        {"\r\r\n\n\n\r", "D\r\n\r\n\r\n\r\n\r\n\r\n"},
        {"one\r\ntwo\nthree\rfour", "D\r\none\r\ntwo\r\nthree\r\nfour\r\n"},
        {std::string("a\nb\0c\nd", 7), "D\r\na\r\nb\r\n"},
        {std::string(5000, 'x') + "\r\n" + std::string(3, 'y'), "D\r\n" + std::string(5000, 'x') + "\r\nyyy\r\n"},
    };
    for (const auto &c : cases) EXPECT_EQ(ComposeSourceText("D", c.text), c.source) << c.text;
}

TEST(RequestDocument, AttributeValuesComeBackInTheAnsiCodePage) {
    // "Привет" in Windows-1251 and in UTF-8.
    const std::string ansi = "\xCF\xF0\xE8\xE2\xE5\xF2";
    const std::string utf8 = "\xD0\x9F\xD1\x80\xD0\xB8\xD0\xB2\xD0\xB5\xD1\x82";
    for (const std::string &request : {"<R N=\"" + ansi + "\"/>", "<R N=\"" + utf8 + "\"/>"}) {
        auto document = Load(request);
        ASSERT_TRUE(document) << request;
        EXPECT_EQ(GetAttrText(*GetRootElement(*document), "n"), ansi);
    }
}

TEST(RequestDocument, InvalidUtf8IsReadAsWindows1251) {
    auto document = Load("<R N=\"\xC0\xFF\"/>");
    ASSERT_TRUE(document);
    EXPECT_EQ(document->SourceText().substr(0, k1251Line.size()), k1251Line);
    EXPECT_EQ(GetAttrText(*GetRootElement(*document), "N"), "\xC0\xFF");
}

// A long request is read to its end in either code page: every element,
// far past the parser's first few kilobytes, comes whole and converted, with
// its own attributes, also one with more attributes than any other. The
// Windows-1251 bytes are no UTF-8, so that request is read as Windows-1251.
TEST(RequestDocument, LongRequestsAreReadToTheirLastElement) {
    const std::string ansi = "\xCF\xF0\xE8\xE2\xE5\xF2";
    const std::string utf8 = "\xD0\x9F\xD1\x80\xD0\xB8\xD0\xB2\xD0\xB5\xD1\x82";
    constexpr int kElements = 300;
    constexpr int kManyAttributes = 1500;
    for (const std::string &word : {ansi, utf8}) {
        std::string request = "<R>";
        for (int i = 0; i < kElements; ++i)
            request += "<I N=\"" + word + " " + std::to_string(i) + "\" K=\"" + std::to_string(i) + "\"/>\n";
        request += "<Many";
        for (int i = 0; i < kManyAttributes; ++i) request += " a" + std::to_string(i) + "=\"" + std::to_string(i) + "\"";
        request += "/><Last N=\"" + word + "\">" + word + "</Last></R>";
        auto document = Load(request);
        ASSERT_TRUE(document) << word.size();
        EXPECT_EQ(document->SourceText().substr(0, k1251Line.size()) == k1251Line, word == ansi);
        const TNode *child = GetRootElement(*document)->FirstChild;
        for (int i = 0; i < kElements; ++i, child = child->NextSibling) {
            ASSERT_TRUE(child);
            ASSERT_EQ(child->Attributes.size(), 2u) << i;
            EXPECT_EQ(GetAttrText(*child, "N"), ansi + " " + std::to_string(i));
            EXPECT_EQ(GetAttrText(*child, "K"), std::to_string(i));
        }
        ASSERT_TRUE(child);
        ASSERT_EQ(child->Attributes.size(), static_cast<size_t>(kManyAttributes));
        for (int i = 0; i < kManyAttributes; ++i)
            EXPECT_EQ(GetAttrText(*child, "a" + std::to_string(i)), std::to_string(i)) << i;
        const TNode *last = child->NextSibling;
        ASSERT_TRUE(last);
        EXPECT_EQ(last->Name, "Last");
        EXPECT_EQ(GetAttrText(*last, "N"), ansi);
        ASSERT_TRUE(last->FirstChild);
        EXPECT_EQ(last->FirstChild->Value, ansi);
    }
}

// A loaded request as text: every node with its kind, name, value and
// attributes, nested; or why it was not loaded.
std::string Outcome(const std::string &request) {
    std::string whyNot;
    auto document = LoadRequestDocument(request.c_str(), &whyNot);
    if (!document) return "not loaded: " + whyNot;
    std::string out;
    auto dump = [&out](auto &self, const TNode *node) -> void {
        for (; node; node = node->NextSibling) {
            out += std::to_string(static_cast<int>(node->Kind)) + " " + node->Name + "=[" + node->Value + "]";
            for (const TAttribute &attribute : node->Attributes) out += " " + attribute.Name + "=" + attribute.Value;
            out += " {";
            self(self, node->FirstChild);
            out += "}";
        }
    };
    dump(dump, document->Root());
    return out;
}

// The parser reads each request afresh: what one request declared, or how
// it failed, changes nothing of the next one read on the same thread.
TEST(RequestDocument, NothingOfOneRequestCarriesOverToTheNext) {
    const std::string ansi = "\xCF\xF0\xE8\xE2\xE5\xF2";
    const std::string utf8 = "\xD0\x9F\xD1\x80\xD0\xB8\xD0\xB2\xD0\xB5\xD1\x82";
    const std::pair<std::string, std::string> pairs[] = {
        {"<!DOCTYPE R [<!ENTITY e \"X\">]><R A=\"&e;\">&e;</R>", "<R A=\"&e;\">&e;</R>"},
        {"<!DOCTYPE R [<!ENTITY e \"X\">]><R A=\"&e;\"/>", "<!DOCTYPE R><R A=\"&e;\"/>"},
        {"<!DOCTYPE R [<!ATTLIST R D CDATA \"d\">]><R/>", "<R/>"},
        {"<p:R xmlns:p=\"urn:a\"><p:I/></p:R>", "<p:R><p:I/></p:R>"},
        {"<R xmlns=\"urn:a\"/>", "<R/>"},
        {"<R><I></R>", "<R A=\"1\"/>"},
        {"<R A=\"" + ansi + "\"/>", "<R A=\"" + utf8 + "\"/>"},
        {"<R A=\"" + utf8 + "\"/>", "<R A=\"" + ansi + "\"/>"},
        {"<R>" + std::string(5000, 'x') + "</R>", "<R>y</R>"},
    };
    for (const auto &pair : pairs) {
        const std::string &first = pair.first;
        const std::string &second = pair.second;
        std::string fresh;
        std::thread([&fresh, &second] { fresh = Outcome(second); }).join();
        Outcome(first);
        EXPECT_EQ(Outcome(second), fresh) << first << " then " << second;
    }
}

// The host's standard error is the host's: a request the parser refuses,
// including one whose bytes no code page converts, leaves it untouched.
TEST(RequestDocument, RefusedRequestsWriteNothingToStandardError) {
    const std::string path = platform::HostDirectory() + "request_stderr.txt";
    std::fflush(stderr);
    const int saved = dup(2);
    const int capture = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0666);
    ASSERT_GE(saved, 0);
    ASSERT_GE(capture, 0);
    dup2(capture, 2);
    const char *requests[] = {
        // Neither UTF-8 nor Windows-1251, where 0x98 is undefined. Whether it
        // loads depends on the back end's code page tables; it must be silent.
        "<R N=\"\x98\xC0\xFF\"/>",
        "<R><Unclosed></R>",
        "<R>&undeclared;</R>",
        "<!DOCTYPE R [<!ENTITY e SYSTEM \"file:///etc/hostname\">]><R N=\"&e;\"/>",
    };
    bool loaded[4];
    for (int i = 0; i < 4; ++i) loaded[i] = LoadRequestDocument(requests[i]) != nullptr;
    std::fflush(stderr);
    dup2(saved, 2);
    close(saved);
    close(capture);
    for (int i = 1; i < 4; ++i) EXPECT_FALSE(loaded[i]) << requests[i];
    std::ifstream in(path, std::ios::binary);
    std::stringstream written;
    written << in.rdbuf();
    in.close();
    std::remove(path.c_str());
    EXPECT_EQ(written.str(), "");
}

TEST(RequestDocument, NulCutsTheText) {
    std::string path = platform::HostDirectory() + "request_with_nul.xml";
    {
        std::ofstream out(path, std::ios::binary);
        out << std::string("<R/>\0<garbage", 13);
    }
    auto document = LoadRequestDocument(path.c_str());
    ASSERT_TRUE(document);
    EXPECT_EQ(document->SourceText(), kUtf8Line + "<R/>\r\n");
    std::remove(path.c_str());
}

TEST(RequestDocument, FilesAreReadByPath) {
    std::string path = platform::HostDirectory() + "request_file.xml";
    {
        std::ofstream out(path, std::ios::binary);
        out << "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n<Doc A=\"1\"/>";
    }
    auto document = LoadRequestDocument(path.c_str());
    ASSERT_TRUE(document);
    EXPECT_EQ(document->SourceText(), kUtf8Line + "\r\n<Doc A=\"1\"/>\r\n");
    { std::ofstream out(path, std::ios::binary | std::ios::trunc); }
    EXPECT_EQ(LoadRequestDocument(path.c_str()), nullptr) << "an empty file gives no document";
    std::remove(path.c_str());
    // A directory is no file: its name is text without "<".
    EXPECT_EQ(LoadRequestDocument(platform::HostDirectory().c_str()), nullptr);
}

#ifndef _WIN32
// Windows allows no "<" in a file name, so text holding one is XML there; the
// Linux build takes it the same way, even where such a file exists.
TEST(RequestDocument, TextHoldingALessThanSignIsNeverAPath) {
    std::string path = platform::HostDirectory() + "<Doc A=\"1\">";
    {
        std::ofstream out(path, std::ios::binary);
        out << "<Other/>";
    }
    std::string text = PrepareRequestText(path.c_str());
    std::remove(path.c_str());
    EXPECT_EQ(text, "<Doc A=\"1\">");
}
#endif

TEST(RequestDocument, TreeShape) {
    auto document = Load(
        "<Root>\r\n  <!-- note -->\r\n  <First a=\"1\" A=\"2\" docType=\"x\">text</First>\r\n"
        "  <p:Second xmlns:p=\"urn:p\"/>\r\n</Root>");
    ASSERT_TRUE(document);
    const TNode *root = GetRootElement(*document);
    ASSERT_TRUE(root);
    EXPECT_TRUE(NodeNameIs(*root, "ROOT"));
    const TNode *comment = root->FirstChild;
    ASSERT_TRUE(comment);
    EXPECT_EQ(comment->Name, "#comment");
    const TNode *first = comment->NextSibling;
    ASSERT_TRUE(first);
    EXPECT_TRUE(NodeNameIs(*first, "first"));
    EXPECT_EQ(GetAttrText(*first, "A"), "1") << "the first of two names that differ in case wins";
    EXPECT_EQ(GetAttrText(*first, "DOCTYPE"), "x");
    EXPECT_EQ(GetAttrText(*first, "missing"), "");
    ASSERT_TRUE(first->FirstChild);
    EXPECT_EQ(first->FirstChild->Name, "#text");
    EXPECT_FALSE(NodeNameIs(*first->FirstChild, "text"));
    const TNode *second = first->NextSibling;
    ASSERT_TRUE(second);
    EXPECT_EQ(second->Name, "p:Second");
    EXPECT_FALSE(NodeNameIs(*second, "Second"));
    EXPECT_EQ(second->NextSibling, nullptr);
}

TEST(RequestDocument, CommentBeforeTheDocumentElementIsTheRoot) {
    auto document = Load("<!-- first --><R A=\"1\"/>");
    ASSERT_TRUE(document);
    const TNode *root = GetRootElement(*document);
    EXPECT_EQ(root->Name, "#comment");
    EXPECT_EQ(GetAttrText(*root, "A"), "");
}

TEST(RequestDocument, AttributeIntegers) {
    auto document = Load(
        "<R a=\"12\" b=\" 12\" c=\"+7\" d=\"$1F\" e=\"-$10\" f=\"12 \" g=\"1.5\" h=\"\" "
        "i=\"$\" j=\"9223372036854775808\" k=\"-9223372036854775808\"/>");
    ASSERT_TRUE(document);
    const TNode &root = *GetRootElement(*document);
    EXPECT_EQ(GetAttrInt64(root, "a", 5), 12);
    EXPECT_EQ(GetAttrInt64(root, "b", 5), 12);
    EXPECT_EQ(GetAttrInt64(root, "c", 5), 7);
    EXPECT_EQ(GetAttrInt64(root, "d", 5), 31);
    EXPECT_EQ(GetAttrInt64(root, "E", 5), -16);
    for (const char *name : {"f", "g", "h", "i", "j", "absent"}) EXPECT_EQ(GetAttrInt64(root, name, -5), -5) << name;
    EXPECT_EQ(GetAttrInt64(root, "k", 5), INT64_MIN);
}

TEST(RequestDocument, RemoveSpacesKeepsTabs) {
    std::string text = "BAUD = 600\t;";
    RemoveSpaces(text);
    EXPECT_EQ(text, "BAUD=600\t;");
}

// Whether any node at any depth, from `node` on through its siblings, holds
// `text` in its name, value or attributes.
bool TreeHolds(const TNode *node, const std::string &text) {
    for (; node; node = node->NextSibling) {
        if (node->Name.find(text) != std::string::npos || node->Value.find(text) != std::string::npos) return true;
        for (const TAttribute &attribute : node->Attributes)
            if (attribute.Value.find(text) != std::string::npos) return true;
        if (TreeHolds(node->FirstChild, text)) return true;
    }
    return false;
}

// The file URL of a path: file:///C:/dir/file on Windows, file:///dir/file here.
std::string FileUrl(std::string path) {
    for (char &c : path)
        if (c == '\\') c = '/';
    return path.front() == '/' ? "file://" + path : "file:///" + path;
}

// An external entity naming a readable local file, named in content at two
// depths: the document loads (Wine's XML parser refuses every
// document type declaration, so there it is refused), and the file's text is
// nowhere in it.
TEST(RequestDocument, ExternalEntitiesAreNeverRead) {
    std::string secret = platform::HostDirectory() + "secret.txt";
    {
        std::ofstream out(secret, std::ios::binary);
        out << "TOPSECRET";
    }
    const std::string request =
        "<!DOCTYPE R [<!ENTITY x SYSTEM \"" + FileUrl(secret) + "\">]><R A=\"1\"><S><T>&x;</T></S>&x;</R>";
    auto document = Load(request);
    std::remove(secret.c_str());
    // An external entity's text cannot be counted against the entity budget,
    // so the request is refused before any parser sees it, on both builds.
    EXPECT_FALSE(document) << request;
    if (!document) return;
    // The document type declaration comes first; the element after it.
    const TNode *top = GetRootElement(*document);
    const TNode *element = top;
    while (element && element->Kind != NodeKind::Element) element = element->NextSibling;
    ASSERT_TRUE(element && element->Name == "R" && element->FirstChild) << "the tree lost the element's children";
    EXPECT_FALSE(TreeHolds(top, "TOPSECRET"));
    EXPECT_EQ(document->SourceText().find("TOPSECRET"), std::string::npos);
}

// The build's own parser, counting the documents handed to it.
int g_parsesStarted = 0;
bool CountingParse(std::string_view bytes, TNodeTree &tree) {
    ++g_parsesStarted;
    return ParseXmlDocument(bytes, tree);
}

TEST(RequestDocument, EntityBombsNeverReachTheParser) {
    std::string laughs = "<!DOCTYPE R [<!ENTITY e0 \"laugh\">";
    for (int i = 1; i < 10; ++i) {
        laughs += "<!ENTITY e" + std::to_string(i) + " \"";
        for (int k = 0; k < 10; ++k) laughs += "&e" + std::to_string(i - 1) + ";";
        laughs += "\">";
    }
    laughs += "]>";
    std::string quadratic = "<!DOCTYPE R [<!ENTITY big \"" + std::string(20000, 'x') + "\">]><R>";
    for (int i = 0; i < 2000; ++i) quadratic += "<I>&big;&big;&big;&big;&big;&big;&big;&big;&big;&big;</I>";
    quadratic += "</R>";
    const struct {
        const char *name;
        std::string request;
        bool parsed;
    } cases[] = {
        {"billion laughs in content", laughs + "<R>&e9;</R>", false},
        {"billion laughs in an attribute", laughs + "<R A=\"&e9;\"/>", false},
        {"one large entity in much content", quadratic, false},
        {"one small entity", "<!DOCTYPE R [<!ENTITY v \"5\">]><R A=\"&v;&v;\"/>", true},
        {"no document type", "<R A=\"1\"/>", true},
    };
    for (const auto &c : cases) {
        g_parsesStarted = 0;
        auto document = LoadRequestDocument(c.request.c_str(), CountingParse);
        EXPECT_EQ(g_parsesStarted > 0, c.parsed) << c.name;
        if (!c.parsed) {
            EXPECT_EQ(document, nullptr) << c.name;
        }
    }
#if !defined(_WIN32)
    // Where the parser takes document types, the small entity loads as it
    // always has: expanded in the attribute.
    auto document = LoadRequestDocument("<!DOCTYPE R [<!ENTITY v \"5\">]><R A=\"&v;&v;\"/>", CountingParse);
    ASSERT_TRUE(document);
    const TNode *element = GetRootElement(*document);  // the document type comes first
    while (element && element->Kind != NodeKind::Element) element = element->NextSibling;
    ASSERT_TRUE(element);
    EXPECT_EQ(GetAttrText(*element, "A"), "55");
#endif
}

// A default that the request's own document type declares for an attribute
// was not written in the request and is not in the tree: the first item is
// priced by its price and quantity, not by the declared 500. Microsoft's DOM
// gives such a default as an attribute whose `specified` is false, which the
// Windows back end leaves out, so both back ends give this tree. Wine's DOM
// leaves the default out itself, but cannot step from a document type node
// to the element after it, so there the request is not loaded.
TEST(RequestDocument, AttributeDefaultsOfTheDocumentTypeAreNotTheRequests) {
    auto document = Load(
        "<!DOCTYPE FiscalDocument [<!ATTLIST Item Value CDATA \"500\">]><FiscalDocument>"
        "<Item PricePerOne=\"150\" Quantity=\"500\"/><Item Value=\"120\"/></FiscalDocument>");
    EXPECT_EQ(document != nullptr, !test::RunningUnderWine());
    if (!document) return;
    const TNode *element = GetRootElement(*document);  // the document type comes first
    while (element && element->Kind != NodeKind::Element) element = element->NextSibling;
    ASSERT_TRUE(element && element->FirstChild && element->FirstChild->NextSibling);
    const TNode &priced = *element->FirstChild;
    EXPECT_EQ(priced.Attributes.size(), 2u);
    EXPECT_EQ(GetAttrText(priced, "Value"), "");
    EXPECT_EQ(ItemValue(priced), 75);
    EXPECT_EQ(ItemValue(*priced.NextSibling), 120);
}

// Past the check before the parse, the parser's back end charges entity text
// in attribute values to a budget of the request's size of its own: ten
// references to an entity of a thousand bytes ask for more than the request
// holds, one does not. (Under Wine a document type declaration keeps any
// request from loading, the small one too.)
TEST(RequestDocument, TheParserChargesEntityTextInValuesToItsOwnBudget) {
    auto request = [](int references) {
        std::string text = std::string(kUtf8Declaration) + "<!DOCTYPE R [<!ENTITY big \"" + std::string(1000, 'x') +
                           "\">]><R A=\"";
        for (int i = 0; i < references; ++i) text += "&big;";
        return text + "\"/>";
    };
    TNodeTree large;
    EXPECT_FALSE(ParseXmlDocument(request(10), large));
    TNodeTree small;
    const bool loaded = ParseXmlDocument(request(1), small);
    EXPECT_EQ(loaded, !test::RunningUnderWine());
    if (!loaded) return;
    const TNode *element = small.First();  // the document type comes first
    while (element && element->Kind != NodeKind::Element) element = element->NextSibling;
    ASSERT_TRUE(element);
    EXPECT_EQ(GetAttrText(*element, "A"), std::string(1000, 'x'));
}

}  // namespace
}  // namespace vadrel
