// The Windows build reads a request through MSXML's SAX reader where it
// reads as through the DOM, which read every request before and stays the
// judge of what is refused. Both must give the same node tree and refuse
// the same requests: checked on crafted requests, on every request of the
// fuzz corpus, the examples and the console's tests, and on each of those
// cut short.
//
// One difference is known and kept: Wine's DOM drops whitespace at the ends
// of a text node where its parser happens to split the text (after a line
// break, around a character reference). The SAX reader keeps the text as
// written, as the Linux build does; no operation reads text nodes. The trees
// are compared with the ends of their texts trimmed, and the text as written
// is checked on its own.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "platform/platform.h"
#include "requests/msxml_parsers.h"
#include "requests/request_document.h"
#include "requests/xml_backend.h"
#include "../support/running_under_wine.h"

namespace vadrel {
namespace {

bool Sax(std::string_view bytes, TNodeTree &tree) {
    platform::ComponentScope com;
    return msxml::ParseWithSax(bytes, tree);
}

bool Dom(std::string_view bytes, TNodeTree &tree) {
    platform::ComponentScope com;
    return msxml::ParseWithDom(bytes, tree);
}

const char *KindName(NodeKind kind) {
    switch (kind) {
    case NodeKind::Element:
        return "element";
    case NodeKind::Text:
        return "text";
    case NodeKind::CData:
        return "cdata";
    case NodeKind::Comment:
        return "comment";
    case NodeKind::ProcessingInstruction:
        return "pi";
    case NodeKind::DocumentType:
        return "doctype";
    case NodeKind::EntityReference:
        return "entity-ref";
    case NodeKind::Other:
        return "other";
    }
    return "?";
}

std::string Trimmed(const std::string &text) {
    const char *blanks = " \t\r\n";
    const size_t first = text.find_first_not_of(blanks);
    return first == std::string::npos ? std::string() : text.substr(first, text.find_last_not_of(blanks) - first + 1);
}

// Every field of every node, one node a line, children indented; the ends of
// a text node's value trimmed.
void Dump(const TNode *node, int depth, std::string &out) {
    for (; node; node = node->NextSibling) {
        out.append(static_cast<size_t>(depth) * 2, ' ');
        const std::string value = node->Kind == NodeKind::Text ? Trimmed(node->Value) : node->Value;
        out += std::string(KindName(node->Kind)) + " [" + node->Name + "] [" + value + "]";
        for (const TAttribute &attribute : node->Attributes) out += " " + attribute.Name + "=[" + attribute.Value + "]";
        out += "\n";
        Dump(node->FirstChild, depth + 1, out);
    }
}

// What a request loads to: refused, or its source text and its tree.
std::string Outcome(const std::string &request, TXmlParser parser) {
    auto document = LoadRequestDocument(request.c_str(), parser);
    if (!document) return "refused";
    std::string out = document->SourceText().substr(0, document->SourceText().find('\n')) + "\n";
    Dump(document->Root(), 0, out);
    return out;
}

std::string Nested(int depth) {
    std::string request;
    for (int i = 0; i < depth; ++i) request += "<a>";
    for (int i = 0; i < depth; ++i) request += "</a>";
    return request;
}

// Whether the DOM loads a request. Wine's DOM reads namespaces and depth
// otherwise than Windows' own does, and code page tables differ on a byte
// that Windows-1251 leaves undefined.
enum class Loads { Yes, No, OnWindowsOnly, UnderWineOnly, Either };

struct TCase {
    const char *name;
    std::string request;
    Loads loads;
};

TEST(MsxmlPaths, CraftedRequestsGiveTheSameTreeOnBoth) {
    const TCase cases[] = {
        // Whitespace.
        {"whitespace-only text between elements", "<R>\r\n  <A/>\r\n\t<B/>  \r\n</R>", Loads::Yes},
        {"text keeps its blanks", "<R><A>  x  y  </A></R>", Loads::Yes},
        {"text across lines", "<R><T>line 1\r\nline 2\nline 3\rline 4</T></R>", Loads::Yes},
        {"xml:space preserve", "<R xml:space=\"preserve\">  <A/>  </R>", Loads::Yes},
        {"long text", "<R><T>" + std::string(5000, 'x') + " " + std::string(700, 'y') + "</T></R>", Loads::Yes},
        // References.
        {"character references", "<R><T>&#65;&#x42;c&#1055;</T></R>", Loads::Yes},
        {"predefined entities", "<R><T>&lt;&amp;&gt;&quot;&apos;</T></R>", Loads::Yes},
        {"references in values", "<R A=\"&lt;&#65;&amp;&#x41F;\" B=\"&quot;x&apos;\"/>", Loads::Yes},
        {"value normalisation", "<R A=\"a\tb\r\nc d\" B=\"&#9;x&#10;\"/>", Loads::Yes},
        {"undeclared entity", "<R>&nothing;</R>", Loads::No},
        // CDATA, comments, processing instructions.
        {"CDATA", "<R><![CDATA[ <x> & ]]></R>", Loads::Yes},
        {"blank CDATA is kept", "<R><![CDATA[   ]]></R>", Loads::Yes},
        {"CDATA across lines", "<R><![CDATA[a\r\nb]]></R>", Loads::Yes},
        {"CDATA between text", "<R>a<![CDATA[b]]>c</R>", Loads::Yes},
        {"comments", "<!-- first --><R><!-- in --><A/><!----></R>", Loads::Yes},
        {"comment after the root", "<R/><!-- after -->", Loads::Yes},
        {"processing instructions", "<?first data here?><R><?pi?><?p2   spaced  ?></R><?last x?>", Loads::Yes},
        // Names and namespaces.
        {"namespaces", "<R A=\"1\" xmlns=\"urn:a\" xmlns:p=\"urn:p\" p:B=\"2\"><p:C p:D=\"3\"/></R>",
         Loads::OnWindowsOnly},
        {"undeclared prefix", "<p:R/>", Loads::UnderWineOnly},
        {"undeclared attribute prefix", "<R p:A=\"1\"/>", Loads::UnderWineOnly},
        {"a default namespace", "<R xmlns=\"urn:a\"><A/></R>", Loads::OnWindowsOnly},
        {"both kinds of declaration", "<R xmlns:a=\"urn:a\" xmlns=\"urn:b\"/>", Loads::Yes},
        {"many attributes", "<R A=\"1\" b=\"2\" C=\"3\" d=\"4\" E=\"5\" f=\"6\" G=\"7\" h=\"8\" I=\"9\" j=\"10\"/>",
         Loads::Yes},
        // Encodings: UTF-8, else Windows-1251.
        {"UTF-8 Cyrillic", "<R N=\"\xD0\x9F\xD1\x80\xD0\xB8\"><T>\xD0\xB2\xD0\xB5\xD1\x82</T></R>", Loads::Yes},
        {"Windows-1251 Cyrillic", "<R N=\"\xCF\xF0\xE8\"><T>\xE2\xE5\xF2</T></R>", Loads::Yes},
        {"invalid UTF-8 read as Windows-1251", "<R N=\"\xC0\xFF\"><T>\x80\xE2\x82</T></R>", Loads::Yes},
        {"a byte that Windows-1251 lacks", "<R N=\"\x98\xC0\"/>", Loads::Either},
        {"an encoded surrogate", "<R N=\"\xED\xA0\x80\"/>", Loads::Yes},
        {"a long form", "<R N=\"\xE0\x80\xAF\"/>", Loads::Yes},
        {"past the last code point", "<R N=\"\xF4\x90\x80\x80\"/>", Loads::Yes},
        {"a non-character", "<R N=\"\xEF\xBF\xBE\"/>", Loads::Yes},
        {"a control code point", "<R N=\"\xC2\x80\"/>", Loads::Yes},
        {"letters the ANSI code page lacks", "<R N=\"\xE4\xB8\xAD \xF0\x9F\x98\x80\"><T>\xC3\xA9</T></R>", Loads::Yes},
        // Many elements on one long line, tags holding quotes and ">", text
        // holding ">".
        {"one long line",
         [] {
             std::string request = "<R><!--> <a x> <b/> -->";
             for (int i = 0; i < 200; ++i)
                 request += "<I N=\"a>b/>\" M='\"' V=\"" + std::to_string(i) + "\" />x>y<J></J ><K/>";
             // A value longer than a line, holding ">" and "/>" past its end.
             request += "<L T=\"" + std::string(300, 'v') + ">w/>\" U='" + std::string(300, 'u') + ">'/>";
             return request + "<!-- <c> --></R>";
         }(),
         Loads::Yes},
        // Depth.
        {"256 levels", Nested(256), Loads::Yes},
        {"257 levels", Nested(257), Loads::UnderWineOnly},
        {"258 levels", Nested(258), Loads::No},
        // Malformed.
        {"crossed tags", "<R><A></R>", Loads::No},
        {"repeated attribute", "<R A=\"1\" A=\"2\"/>", Loads::No},
        {"unclosed", "<R>", Loads::No},
        {"text after the root", "<R/>junk", Loads::No},
        {"two roots", "<R/><S/>", Loads::No},
        {"unquoted value", "<R a=1/>", Loads::No},
        {"bare ampersand", "<R>&</R>", Loads::No},
        {"bare less-than in a value", "<R A=\"<\"/>", Loads::No},
        {"end of CDATA in text", "<R>]]></R>", Loads::No},
        {"control character", "<R>\x01</R>", Loads::No},
        {"character reference to nothing", "<R>&#0;</R>", Loads::No},
        {"declaration in the middle", "<R><?xml version=\"1.0\"?></R>", Loads::No},
    };
    for (const TCase &c : cases) {
        const std::string both = Outcome(c.request, ParseXmlDocument);
        const std::string dom = Outcome(c.request, Dom);
        // A deep tree is long; the first lines tell where it differs.
        EXPECT_TRUE(both == dom) << c.name << "\nboth ways:\n"
                                 << both.substr(0, 2000) << "\nDOM:\n"
                                 << dom.substr(0, 2000);
        const bool wine = test::RunningUnderWine();
        // Where the SAX reader is to read alone, it gives the DOM's tree
        // itself, not through the DOM's second look.
        if (c.loads == Loads::Yes && !msxml::NeedsTheDom(ComposeSourceText(kUtf8Declaration, c.request))) {
            EXPECT_TRUE(Outcome(c.request, Sax) == dom) << c.name << " read by the SAX reader alone";
        }
        if (c.loads == Loads::Either) continue;
        const bool loads = c.loads == Loads::Yes || (c.loads == Loads::OnWindowsOnly && !wine) ||
                           (c.loads == Loads::UnderWineOnly && wine);
        EXPECT_EQ(dom != "refused", loads) << c.name << "\n" << dom.substr(0, 2000);
    }
}

// The SAX reader alone keeps text as written, as the other build's parser
// does.
TEST(MsxmlPaths, TheSaxReaderKeepsTextAsWritten) {
    const struct {
        const char *request;
        const char *text;
    } cases[] = {
        {"<R><T>  x  y  </T></R>", "  x  y  "},
        {"<R><T>x\r\n  </T></R>", "x\n  "},
        {"<R><T>&#32;x&#32;</T></R>", " x "},
        {"<R><T>a\r\nb&amp;c</T></R>", "a\nb&c"},
    };
    for (const auto &c : cases) {
        auto document = LoadRequestDocument(c.request, Sax);
        ASSERT_TRUE(document) << c.request;
        const TNode *text = document->Root()->FirstChild->FirstChild;
        ASSERT_TRUE(text && text->Kind == NodeKind::Text) << c.request;
        EXPECT_EQ(text->Value, c.text) << c.request;
    }
}

// Namespace declarations come first among an element's attributes, as the
// DOM and the other build's parser list them, though only the DOM reads
// requests that hold them.
TEST(MsxmlPaths, TheSaxReaderPutsNamespaceDeclarationsFirst) {
    auto document = LoadRequestDocument("<R A=\"1\" xmlns:p=\"urn:p\" p:B=\"2\" xmlns:q=\"urn:q\"><p:C/></R>", Sax);
    ASSERT_TRUE(document);
    std::string attributes;
    for (const TAttribute &attribute : document->Root()->Attributes)
        attributes += attribute.Name + "=" + attribute.Value + " ";
    EXPECT_EQ(attributes, "xmlns:p=urn:p xmlns:q=urn:q A=1 p:B=2 ");
    EXPECT_EQ(document->Root()->FirstChild->Name, "p:C");
}

// What only the DOM reads as the DOM reads it goes there, wherever its
// opening appears.
TEST(MsxmlPaths, WhatOnlyTheDomReadsGoesThere) {
    const struct {
        const char *request;
        bool dom;
    } cases[] = {
        {"<!DOCTYPE R><R/>", true},
        {"<!DOCTYPE R [<!ENTITY e \"x\">]><R A=\"&e;\">&e;</R>", true},
        {"<!-- <!DOCTYPE R> --><R/>", true},
        {"<R><![CDATA[x]]></R>", true},
        {"<R><?pi?></R>", true},
        {"<?pi?><R/>", true},
        {"<R xmlns:p=\"urn:p\"/>", true},
        {"<R A=\"xmlns\"/>", true},
        {"<R><!-- a comment --><T>DOCTYPE CDATA</T></R>", false},
        {"<R A=\"?!\"/>", false},
        {"<R><", false},
        {"<R><!", true},
    };
    for (const auto &c : cases) {
        EXPECT_EQ(msxml::NeedsTheDom(ComposeSourceText(kUtf8Declaration, c.request)), c.dom) << c.request;
        EXPECT_EQ(Outcome(c.request, ParseXmlDocument), Outcome(c.request, Dom)) << c.request;
    }
}

std::string ReadFile(const std::filesystem::path &path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

// The requests that the project keeps: the fuzz corpus, the examples, and
// the console's test requests.
std::vector<std::filesystem::path> CorpusFiles() {
    std::vector<std::filesystem::path> files;
    // Copied beside the test program by the build.
    const std::filesystem::path source = std::filesystem::path(platform::HostDirectory()) / "requests";
    for (const char *folder : {"fuzz/corpus/requests", "examples", "tests/host/requests"}) {
        std::error_code error;
        for (const auto &entry : std::filesystem::directory_iterator(source / folder, error)) {
            if (entry.is_regular_file() && (std::string(folder) != "examples" || entry.path().extension() == ".xml"))
                files.push_back(entry.path());
        }
    }
    return files;
}

// The fuzz corpus is cut at every byte; the other requests, larger and
// alike, after every tag and at every 16th byte.
TEST(MsxmlPaths, TheCorpusGivesTheSameTreesOnBoth) {
    const std::vector<std::filesystem::path> files = CorpusFiles();
    ASSERT_GE(files.size(), 20u) << "the requests were not found beside the test program";
    int loaded = 0;
    int cuts = 0;
    for (const auto &path : files) {
        const std::string text = ReadFile(path);
        const std::string both = Outcome(text, ParseXmlDocument);
        const std::string dom = Outcome(text, Dom);
        EXPECT_EQ(both, dom) << path.string();
        if (dom != "refused" &&
            !msxml::NeedsTheDom(ComposeSourceText(kUtf8Declaration, PrepareRequestText(text.c_str())))) {
            EXPECT_EQ(Outcome(text, Sax), dom) << path.string() << " read by the SAX reader alone";
        }
        loaded += both != "refused";
        const bool fuzz = path.string().find("fuzz") != std::string::npos;
        for (size_t cut = 1; cut < text.size(); ++cut) {
            if (!fuzz && cut % 16 != 0 && text[cut - 1] != '>') continue;
            const std::string part = text.substr(0, cut);
            EXPECT_EQ(Outcome(part, ParseXmlDocument), Outcome(part, Dom)) << path.string() << " cut at " << cut;
            ++cuts;
        }
    }
    EXPECT_GE(loaded, 18) << "most of the requests load";
    std::printf("compared %zu requests whole and %d cut short\n", files.size(), cuts);
}

}  // namespace
}  // namespace vadrel
