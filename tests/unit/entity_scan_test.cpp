// The entity scan on its own: what each kind of reference is counted at, and
// which document type declarations it refuses to read.
#include <gtest/gtest.h>

#include <string>

#include "requests/entity_scan.h"
#include "requests/request_document.h"

namespace vadrel {
namespace {

// The declaration put in front is part of the document, so its bytes also count when the budget is
// the document's own size.
std::string Document(const std::string &request) { return std::string(kUtf8Declaration) + "\r\n" + request; }

std::string Repeat(const std::string &piece, int times) {
    std::string out;
    for (int i = 0; i < times; ++i) out += piece;
    return out;
}

// Ten entities, each naming the one before ten times.
std::string Laughs() {
    // Each level multiplies by ten, so e9 stands for 10^9 copies of "laugh", five billion bytes,
    // out of a document type of well under a thousand. Nothing grows until a reference to e9 is
    // followed, which is why the same declarations fit when the root names none of them.
    std::string dtd = "<!DOCTYPE R [<!ENTITY e0 \"laugh\">";
    for (int i = 1; i < 10; ++i)
        dtd += "<!ENTITY e" + std::to_string(i) + " \"" + Repeat("&e" + std::to_string(i - 1) + ";", 10) + "\">";
    return dtd + "]>";
}

// The same with parameter entities: each entity value puts in the one before
// ten times when it is declared.
std::string ParameterLaughs() {
    // The growth is that of Laughs, but it happens while the declarations are read: the value of e
    // already needs p9 in full. The document is therefore refused even though its root element
    // names no entity.
    std::string dtd = "<!DOCTYPE R [<!ENTITY % p0 \"laugh\">";
    for (int i = 1; i < 10; ++i)
        dtd += "<!ENTITY % p" + std::to_string(i) + " \"" + Repeat("%p" + std::to_string(i - 1) + ";", 10) + "\">";
    return dtd + "<!ENTITY e \"%p9;\">]>";
}

// A chain of `length` entities, each naming the one before once.
std::string Chain(int length) {
    // Chain(64) declares c0 to c63 and names c63 in the content. The text stays one "x" however
    // long the chain is, and the references on the way add up to far less than the document's
    // size, so it is the depth that separates 64, which fits, from 65, which does not.
    std::string dtd = "<!DOCTYPE R [<!ENTITY c0 \"x\">";
    for (int i = 1; i < length; ++i) dtd += "<!ENTITY c" + std::to_string(i) + " \"&c" + std::to_string(i - 1) + ";\">";
    return dtd + "]><R>&c" + std::to_string(length - 1) + ";</R>";
}

// Large beside the markup around it: a document that declares this text is longer than one
// expansion of it, so naming it once fits a budget of the document's size, while naming it many
// times does not.
const std::string kThousand(1000, 'x');
// Negative, so it cannot be mistaken for a real budget; zero is a real one and means that no
// expansion at all is allowed.
constexpr long kDocumentSize = -1;  // the budget is the document's own size

// One request and the verdict expected for it. The budget is in bytes of expanded text, and a
// request that needs exactly the budget still fits.
struct ScanCase {
    const char *name;
    std::string request;
    long budget;
    bool fits;
};

TEST(EntityScan, CountsEveryRouteToExpansion) {
    // Budgets given as numbers are set close to the cost. Three references to "abcd" cost 12, so
    // 12 fits and 11 does not; the five predefined references cost one byte apiece, so 5 fits and
    // 4 does not. Where a parameter entity declares the large entity, its text is 1016 bytes and
    // each naming adds 1000: one naming makes 2016, under 2100, and three go past 2000. A
    // character reference to the ampersand acts differently by place: in an entity's value it
    // becomes a reference when that entity is used, in content it stays plain text.
    const ScanCase cases[] = {
        // Without a document type nothing is read past the prolog.
        {"no document type, an undeclared reference", "<R A=\"&x;\">&y;</R>", 0, true},
        {"comment and instruction before the root", "<!-- c --><?p d?><R/>", 0, true},
        {"no entities", "<!DOCTYPE R><R/>", 0, true},
        {"predefined entities", "<!DOCTYPE R []><R A=\"&amp;&lt;\">&gt;&quot;&apos;</R>", 5, true},
        {"predefined entities over a budget", "<!DOCTYPE R []><R A=\"&amp;&lt;\">&gt;&quot;&apos;</R>", 4, false},
        // Plain and nested references.
        {"a small entity twice", "<!DOCTYPE R [<!ENTITY v \"5\">]><R A=\"&v;&v;\"/>", kDocumentSize, true},
        {"three references at the budget", "<!DOCTYPE R [<!ENTITY v \"abcd\">]><R>&v;&v;&v;</R>", 12, true},
        {"three references a byte over it", "<!DOCTYPE R [<!ENTITY v \"abcd\">]><R>&v;&v;&v;</R>", 11, false},
        {"billion laughs in content", Laughs() + "<R>&e9;</R>", kDocumentSize, false},
        {"billion laughs in an attribute", Laughs() + "<R A=\"&e9;\"/>", kDocumentSize, false},
        {"billion laughs declared, never named", Laughs() + "<R/>", kDocumentSize, true},
        {"one large entity named many times",
         "<!DOCTYPE R [<!ENTITY big \"" + kThousand + "\">]><R>" + Repeat("<I>&big;&big;</I>", 100) + "</R>",
         kDocumentSize, false},
        {"one large entity named once", "<!DOCTYPE R [<!ENTITY big \"" + kThousand + "\">]><R>&big;</R>", kDocumentSize,
         true},
        {"a reference spelt with a character reference",
         "<!DOCTYPE R [<!ENTITY a \"&#38;big;\"><!ENTITY big \"" + kThousand + "\">]><R>&a;</R>", 500, false},
        {"a chain 64 deep", Chain(64), kDocumentSize, true},
        {"a chain 65 deep", Chain(65), kDocumentSize, false},
        {"an entity that names itself through another",
         "<!DOCTYPE R [<!ENTITY a \"&b;\"><!ENTITY b \"&a;\">]><R>&a;</R>", kDocumentSize, false},
        {"a recursive entity never named", "<!DOCTYPE R [<!ENTITY a \"&b;\"><!ENTITY b \"&a;\">]><R/>", kDocumentSize,
         true},
        {"the first declaration counts",
         "<!DOCTYPE R [<!ENTITY v \"1\"><!ENTITY v \"" + kThousand + "\">]><R>&v;&v;</R>", 2, true},
        // Where references are not references.
        {"references in comments, sections and instructions",
         "<!DOCTYPE R [<!ENTITY big \"" + kThousand + "\">]><R><![CDATA[&big;]]><!-- &big; --><?p &big;?></R>", 0,
         true},
        {"a character reference", "<!DOCTYPE R [<!ENTITY big \"" + kThousand + "\">]><R>&#38;big;</R>", 0, true},
        // Parameter entities.
        {"parameter laughs", ParameterLaughs() + "<R/>", kDocumentSize, false},
        {"a parameter entity included many times",
         "<!DOCTYPE R [<!ENTITY % c \"<!-- " + kThousand + " -->\">" + Repeat("%c;", 100) + "]><R/>", kDocumentSize,
         false},
        {"a parameter entity that declares a large entity",
         "<!DOCTYPE R [<!ENTITY % p \"<!ENTITY big '" + kThousand + "'>\"> %p;]><R>&big;&big;&big;</R>", 2000, false},
        {"the same named once", "<!DOCTYPE R [<!ENTITY % p \"<!ENTITY big '" + kThousand + "'>\"> %p;]><R>&big;</R>",
         2100, true},
        {"a parameter entity that includes itself", "<!DOCTYPE R [<!ENTITY % p \"%p;\"> %p;]><R/>", kDocumentSize,
         false},
        {"a parameter entity inside a declaration",
         "<!DOCTYPE R [<!ENTITY % t \"CDATA\"><!ATTLIST R A %t; #IMPLIED>]><R/>", kDocumentSize, false},
        // Attribute defaults reach every element.
        {"a default naming a large entity, many elements",
         "<!DOCTYPE R [<!ENTITY big \"" + kThousand + "\"><!ATTLIST I V CDATA \"&big;\">]><R>" + Repeat("<I/>", 10) +
             "</R>",
         kDocumentSize, false},
        {"the same default, one element",
         "<!DOCTYPE R [<!ENTITY big \"" + kThousand + "\"><!ATTLIST I V CDATA \"&big;\">]><R/>", kDocumentSize, true},
        {"a default inside an entity's elements",
         "<!DOCTYPE R [<!ENTITY big \"" + kThousand + "\"><!ATTLIST I V CDATA \"&big;\"><!ENTITY many \"" +
             Repeat("<I/>", 10) + "\">]><R>&many;</R>",
         kDocumentSize, false},
        // Text that the request does not hold has no bound.
        {"an external entity declared, never named", "<!DOCTYPE R [<!ENTITY s SYSTEM \"s.xml\">]><R/>", kDocumentSize,
         true},
        {"an external entity named", "<!DOCTYPE R [<!ENTITY s SYSTEM \"s.xml\">]><R>&s;</R>", kDocumentSize, false},
        {"an external entity named through another",
         "<!DOCTYPE R [<!ENTITY s PUBLIC \"-//x\" \"s.xml\"><!ENTITY t \"&s;\">]><R A=\"&t;\"/>", kDocumentSize, false},
        {"an unparsed entity", "<!DOCTYPE R [<!NOTATION n SYSTEM \"n\"><!ENTITY u SYSTEM \"u\" NDATA n>]><R/>",
         kDocumentSize, true},
        {"an external parameter entity included", "<!DOCTYPE R [<!ENTITY % s SYSTEM \"s.dtd\"> %s;]><R/>",
         kDocumentSize, false},
        {"an external parameter entity in a value",
         "<!DOCTYPE R [<!ENTITY % s SYSTEM \"s.dtd\"><!ENTITY v \"%s;\">]><R/>", kDocumentSize, false},
        {"an external subset", "<!DOCTYPE R SYSTEM \"r.dtd\"><R/>", kDocumentSize, true},
        {"an entity only an external subset could declare", "<!DOCTYPE R SYSTEM \"r.dtd\"><R>&x;</R>", kDocumentSize,
         false},
        // Declarations the scan reads past, and ones it cannot read.
        {"markup characters in comments and literals",
         "<!DOCTYPE R [<!-- ] ' \" > --><?p ]>?><!ELEMENT R ANY><!ATTLIST R A CDATA \"]>\"><!ENTITY v \"]>\">]>"
         "<R A=\"&v;\"/>",
         kDocumentSize, true},
        {"a public document type", "<!DOCTYPE R PUBLIC \"-//x\" 'r.dtd' [<!ENTITY v '1'>] ><R>&v;</R>", kDocumentSize,
         true},
        {"a lower-case document type", "<!doctype R><R/>", kDocumentSize, false},
        {"a document type without a name", "<!DOCTYPE><R/>", kDocumentSize, false},
        {"an internal subset without its end", "<!DOCTYPE R [<!ENTITY v \"1\">", kDocumentSize, false},
        {"an unknown declaration", "<!DOCTYPE R [<!WHATEVER>]><R/>", kDocumentSize, false},
        {"a conditional section", "<!DOCTYPE R [<![INCLUDE[<!ENTITY v \"1\">]]>]><R/>", kDocumentSize, false},
    };
    // The checks in the loop do not stop the test, so one run reports every case that gives the
    // wrong verdict.
    for (const ScanCase &c : cases) {
        std::string document = Document(c.request);
        // The size is taken from the finished document, declaration and line end included, not
        // from the request in the table. The marker has to be tested before the cast, since -1 as
        // a size_t would be the largest budget there is.
        size_t budget = c.budget == kDocumentSize ? document.size() : static_cast<size_t>(c.budget);
        EXPECT_EQ(EntityExpansionFits(document, budget), c.fits) << c.name;
    }
}

}  // namespace
}  // namespace vadrel
