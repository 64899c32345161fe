#include "receipt/receipt_render.h"

#include <algorithm>
#include <string_view>
#include <vector>

#include "driver/result_codes.h"
#include "platform/platform.h"
#include "requests/node_access.h"
#include "requests/request_document.h"

namespace vadrel::console {
namespace {

size_t Width(std::string_view utf8) {
    size_t count = 0;
    for (char c : utf8) count += (static_cast<unsigned char>(c) & 0xC0) != 0x80;
    return count;
}

// The first `columns` characters of a UTF-8 text, and the rest.
std::pair<std::string_view, std::string_view> SplitAt(std::string_view utf8, size_t columns) {
    size_t count = 0;
    for (size_t i = 0; i < utf8.size(); ++i) {
        if ((static_cast<unsigned char>(utf8[i]) & 0xC0) != 0x80) {
            if (count == columns) return {utf8.substr(0, i), utf8.substr(i)};
            ++count;
        }
    }
    return {utf8, {}};
}

std::string Money(int64_t amount) { return std::to_string(amount); }

// Thousandths of a unit, written without trailing zeros: 2000 is "2", 500 "0.5".
std::string Quantity(int64_t thousandths) {
    bool negative = thousandths < 0;
    uint64_t magnitude = negative ? 0 - static_cast<uint64_t>(thousandths) : static_cast<uint64_t>(thousandths);
    std::string out = (negative ? "-" : "") + std::to_string(magnitude / 1000);
    uint64_t fraction = magnitude % 1000;
    if (fraction) {
        std::string digits = std::to_string(1000 + fraction).substr(1);
        while (digits.back() == '0') digits.pop_back();
        out += "." + digits;
    }
    return out;
}

class Paper {
public:
    // A text broken into lines of the paper's width, at blanks where it can be.
    void Text(std::string_view utf8, size_t indent = 0) {
        std::string margin(indent, ' ');
        size_t room = kReceiptWidth - indent;
        size_t start = 0;
        while (true) {
            size_t stop = utf8.find_first_of("\r\n", start);
            std::string_view paragraph = utf8.substr(start, stop == std::string_view::npos ? stop : stop - start);
            do {
                auto [head, tail] = SplitAt(paragraph, room);
                if (!tail.empty() && tail.front() == ' ') {
                    tail.remove_prefix(1);  // the line ends exactly at a blank
                } else if (!tail.empty()) {
                    size_t blank = head.rfind(' ');
                    if (blank != std::string_view::npos && blank > 0) {
                        tail = paragraph.substr(blank + 1);
                        head = head.substr(0, blank);
                    }
                }
                out_ += margin + std::string(head) + "\n";
                paragraph = tail;
            } while (!paragraph.empty());
            if (stop == std::string_view::npos) break;
            start = stop + (utf8.compare(stop, 2, "\r\n") == 0 ? 2 : 1);
        }
    }

    // A name on the left and an amount at the right edge; a name too long to
    // share the line with the amount gets lines of its own above it.
    void Row(std::string_view left, const std::string &right, size_t indent = 0) {
        std::string margin(indent, ' ');
        size_t room = kReceiptWidth - indent;
        if (Width(left) + 1 + Width(right) > room) {
            Text(left, indent);
            out_ += std::string(kReceiptWidth - Width(right), ' ') + right + "\n";
            return;
        }
        out_ += margin + std::string(left) + std::string(room - Width(left) - Width(right), ' ') + right + "\n";
    }

    void Centered(std::string_view utf8) {
        size_t width = Width(utf8);
        if (width >= kReceiptWidth) {
            Text(utf8);
            return;
        }
        out_ += std::string((kReceiptWidth - width) / 2, ' ') + std::string(utf8) + "\n";
    }

    void Rule(char c) { out_ += std::string(kReceiptWidth, c) + "\n"; }
    void Blank() { out_ += "\n"; }
    const std::string &Printed() const { return out_; }

private:
    std::string out_;
};

std::string Utf8(std::string_view ansi) { return platform::AnsiToUtf8(ansi); }

std::string Attr(const TNode &node, std::string_view name) { return Utf8(GetAttrText(node, name)); }

// A text element's words: its Text attribute, or else the character data inside it.
std::string ElementText(const TNode &node) {
    std::string text = Attr(node, "Text");
    if (!text.empty()) return text;
    for (const TNode *child = node.FirstChild; child; child = child->NextSibling) {
        if (child->Kind == NodeKind::Text || child->Kind == NodeKind::CData) text += Utf8(child->Value);
    }
    return text;
}

void BarCode(Paper &paper, const TNode &node, SlipFacts &facts) {
    std::string value = Attr(node, "Value");
    if (value.empty()) value = ElementText(node);
    std::string type = Attr(node, "Type");
    if (type.empty()) type = Attr(node, "BarcodeType");
    // Bars drawn from the bits of the value: a picture, not a scannable code.
    std::string bars;
    for (unsigned char c : value) {
        if (bars.size() + 6 > kReceiptWidth - 4) break;
        bars += std::string(1 + (c & 1), '|') + std::string(1 + ((c >> 1) & 1), ' ');
        bars += std::string(1 + ((c >> 2) & 1), '|') + " ";
    }
    while (!bars.empty() && bars.back() == ' ') bars.pop_back();
    facts.barCodes.push_back(value);
    paper.Centered(bars.empty() ? "||" : bars);
    if (!value.empty()) paper.Centered(value);
    if (!type.empty()) paper.Centered("(" + type + ")");
}

// Text, bar-code, feed and pause elements, the children of a non-fiscal
// document and of the Unfiscal parts of a fiscal one. Parts of a line
// (TextPart) run together until another element ends the line.
class TextPrinter {
public:
    TextPrinter(Paper &paper, SlipFacts &facts, size_t indent, bool pauses)
            : paper_(paper), facts_(facts), indent_(indent), pauses_(pauses) {}
    ~TextPrinter() { EndLine(); }

    void Element(const TNode &node) {
        if (node.Kind != NodeKind::Element) return;
        if (NodeNameIs(node, "TextPart")) {
            pending_ += ElementText(node);
            open_ = true;
            return;
        }
        EndLine();
        if (NodeNameIs(node, "TextLine")) {
            Line(ElementText(node));
        } else if (NodeNameIs(node, "TextBlock")) {
            // A block holds text, or lines of its own; the device pauses
            // only for the document's own Wait children, not for nested ones.
            bool nested = false;
            {
                TextPrinter inner(paper_, facts_, indent_, false);
                for (const TNode *child = node.FirstChild; child; child = child->NextSibling) {
                    if (child->Kind != NodeKind::Element) continue;
                    nested = true;
                    inner.Element(*child);
                }
            }
            if (!nested) Line(ElementText(node));
        } else if (NodeNameIs(node, "BarCode")) {
            BarCode(paper_, node, facts_);
        } else if (NodeNameIs(node, "Pass")) {
            paper_.Blank();
        } else if (NodeNameIs(node, "Wait") && pauses_) {
            // The driver pauses only for the document's own children, and a
            // negative time is no pause at all.
            int64_t ms = GetAttrInt64(node, "MSecs", 1);
            paper_.Text(ms < 0 ? "[no pause: MSecs " + std::to_string(ms) + "]"
                               : "[pause " + std::to_string(std::min<int64_t>(ms, 4294967294)) + " ms]",
                        indent_);
        }
    }

    void EndLine() {
        if (!open_) return;
        Line(pending_);
        pending_.clear();
        open_ = false;
    }

private:
    void Line(const std::string &text) {
        paper_.Text(text, indent_);
        facts_.lines.push_back(text);
    }

    Paper &paper_;
    SlipFacts &facts_;
    size_t indent_;
    bool pauses_;
    std::string pending_;
    bool open_ = false;
};

void UnfiscalPart(Paper &paper, SlipFacts &facts, const TNode &unfiscal, size_t indent) {
    TextPrinter printer(paper, facts, indent, false);
    for (const TNode *child = unfiscal.FirstChild; child; child = child->NextSibling) printer.Element(*child);
}

void Header(Paper &paper, SlipFacts &facts, const TNode &top) {
    for (const TNode *child = top.FirstChild; child; child = child->NextSibling) {
        if (!NodeNameIs(*child, "Header")) continue;
        for (const TNode *part = child->FirstChild; part; part = part->NextSibling) {
            if (NodeNameIs(*part, "Operator")) paper.Text("Operator: " + Attr(*part, "Name"));
            if (NodeNameIs(*part, "Unfiscal")) UnfiscalPart(paper, facts, *part, 0);
        }
    }
}

SlipDiscount DiscountRow(Paper &paper, const TNode &discount, size_t indent, int64_t &balance) {
    int64_t value = GetAttrInt64(discount, "Value", 0);
    std::string name = Attr(discount, "Name");
    if (name.empty()) name = Attr(discount, "Comment");
    if (name.empty()) name = value < 0 ? "Discount" : "Surcharge";
    paper.Row(name, Money(value), indent);
    balance = static_cast<int64_t>(static_cast<uint64_t>(balance) + static_cast<uint64_t>(value));
    return {name, value};
}

// An item is worth its Value; with a price and no Value, price times quantity.
void ItemRows(Paper &paper, SlipFacts &facts, const TNode &item, int64_t &balance) {
    std::string name = Attr(item, "Name");
    if (name.empty()) name = Attr(item, "ShortName");
    bool priced = !GetAttrText(item, "PricePerOne").empty();
    bool valued = !GetAttrText(item, "Value").empty();
    int64_t price = GetAttrInt64(item, "PricePerOne", 0);
    int64_t quantity = GetAttrInt64(item, "Quantity", 1000);
    int64_t value = GetAttrInt64(item, "Value", 0);
    if (priced && !valued) {
        value = static_cast<int64_t>(static_cast<uint64_t>(price) * static_cast<uint64_t>(quantity)) / 1000;
    }
    paper.Row(name.empty() ? "(item)" : name, Money(value));
    if (priced) paper.Text(Quantity(quantity) + " x " + Money(price), 2);
    balance = static_cast<int64_t>(static_cast<uint64_t>(balance) + static_cast<uint64_t>(value));
    SlipItem fact{name, priced ? std::optional<int64_t>(price) : std::nullopt, quantity, value, {}};
    for (const TNode *child = item.FirstChild; child; child = child->NextSibling) {
        if (NodeNameIs(*child, "Discounts")) {
            for (const TNode *discount = child->FirstChild; discount; discount = discount->NextSibling) {
                if (NodeNameIs(*discount, "Discount"))
                    fact.discounts.push_back(DiscountRow(paper, *discount, 2, balance));
            }
        } else if (NodeNameIs(*child, "Unfiscal")) {
            UnfiscalPart(paper, facts, *child, 2);
        }
    }
    facts.items.push_back(std::move(fact));
}

void ReceiptRows(Paper &paper, SlipFacts &facts, const TNode &receipt) {
    int64_t balance = 0;
    bool paid = false;
    for (const TNode *part = receipt.FirstChild; part; part = part->NextSibling) {
        if (NodeNameIs(*part, "Items")) {
            for (const TNode *item = part->FirstChild; item; item = item->NextSibling) {
                if (NodeNameIs(*item, "Item")) ItemRows(paper, facts, *item, balance);
            }
        } else if (NodeNameIs(*part, "Discounts")) {
            for (const TNode *discount = part->FirstChild; discount; discount = discount->NextSibling) {
                if (NodeNameIs(*discount, "Discount"))
                    facts.discounts.push_back(DiscountRow(paper, *discount, 0, balance));
            }
        } else if (NodeNameIs(*part, "Payments")) {
            paper.Rule('-');
            paper.Row(paid ? "STILL TO PAY" : "TOTAL", Money(balance));
            if (!paid) facts.total = balance;
            paid = true;
            for (const TNode *payment = part->FirstChild; payment; payment = payment->NextSibling) {
                if (!NodeNameIs(*payment, "Payment")) continue;
                // A payment without a Value pays 1, as the driver counts it.
                int64_t value = GetAttrInt64(*payment, "Value", 1);
                std::string type = Attr(*payment, "TypeIndex");
                paper.Row("Payment" + (type.empty() ? std::string() : " type " + type), Money(value));
                facts.payments.push_back({type, value});
                balance = static_cast<int64_t>(static_cast<uint64_t>(balance) - static_cast<uint64_t>(value));
            }
        }
    }
    if (!paid) facts.total = balance;
    facts.unpaid = balance;
    if (balance > 0) paper.Row("UNPAID", Money(balance));
    if (balance < 0) paper.Row("OVERPAID", std::to_string(0 - static_cast<uint64_t>(balance)));
}

std::string ReportTitle(const TNode &top, SlipFacts &facts) {
    for (const TNode *child = top.FirstChild; child; child = child->NextSibling) {
        if (!NodeNameIs(*child, "Report")) continue;
        std::string type = UpperAscii(GetAttrText(*child, "ReportType"));
        facts.reportType = Utf8(type);
        std::string parameters = Attr(*child, "Parameters");
        std::string suffix = parameters.empty() ? "" : " " + parameters;
        if (type == "X") return "X REPORT";
        if (type == "Z") return "Z REPORT: SHIFT CLOSED";
        if (type == "BRIEFBYDATE") return "BRIEF REPORT BY DATE" + suffix;
        if (type == "DETAILBYDATE") return "DETAILED REPORT BY DATE" + suffix;
        if (type == "BRIEFBYNUMBER") return "BRIEF REPORT BY NUMBER";
        if (type == "DETAILBYNUMBER") return "DETAILED REPORT BY NUMBER";
        return "REPORT TYPE \"" + Utf8(type) + "\": NOTHING TO PRINT";
    }
    return "REPORT WITHOUT Report: NOTHING TO PRINT";
}

void Fiscal(Paper &paper, SlipFacts &facts, const TNode &top) {
    std::string docType = UpperAscii(GetAttrText(top, "DocType"));
    std::string title;
    bool receipts = false;
    if (docType == "RECEIPT") {
        title = "RECEIPT";
        receipts = true;
    } else if (docType == "RETURN") {
        title = "RETURN";
        receipts = true;
    } else if (docType == "DELETION") {
        title = "DELETION";
        receipts = true;
    } else if (docType == "RECEIPTCOPY") {
        title = "COPY OF THE LAST RECEIPT";
    } else if (docType == "CASHINOUT") {
        title = "CASH IN / OUT";
    } else if (docType == "COLLECTALL") {
        title = "COLLECTION OF ALL CASH";
    } else if (docType == "REPORT") {
        title = ReportTitle(top, facts);
    } else {
        // Any other document type is registered as an invoice.
        title = docType == "INVOICE" ? "INVOICE" : "INVOICE (DocType \"" + Utf8(GetAttrText(top, "DocType")) + "\")";
    }
    facts.title = title;
    paper.Centered(title);
    Header(paper, facts, top);
    paper.Rule('-');
    int64_t cash = 0;
    for (const TNode *child = top.FirstChild; child; child = child->NextSibling) {
        if (receipts && NodeNameIs(*child, "Receipt")) {
            ReceiptRows(paper, facts, *child);
        } else if (docType == "CASHINOUT" && NodeNameIs(*child, "Payment")) {
            int64_t value = GetAttrInt64(*child, "Value", 0);
            paper.Row(value < 0 ? "CASH OUT" : "CASH IN", Money(value));
            facts.payments.push_back({"", value});
            cash = static_cast<int64_t>(static_cast<uint64_t>(cash) + static_cast<uint64_t>(value));
        }
    }
    if (docType == "CASHINOUT") {
        paper.Rule('-');
        paper.Row("TOTAL", Money(cash));
        facts.total = cash;
    }
    if (docType == "COLLECTALL") paper.Text("All cash taken from the drawer");
}

void Unfiscal(Paper &paper, SlipFacts &facts, const TNode &top) {
    {
        TextPrinter printer(paper, facts, 0, true);
        for (const TNode *child = top.FirstChild; child; child = child->NextSibling) printer.Element(*child);
    }
    std::string cut = UpperAscii(GetAttrText(top, "CutAfter"));
    if (!cut.empty() && cut != "0" && cut != "FALSE" && cut != "NO") paper.Centered("- - - - cut here - - - -");
}

}  // namespace

Slip RenderSlip(CallKind kind, const TNode *top, std::optional<int32_t> result) {
    Slip slip;
    Paper paper;
    if (!top) {
        paper.Text("(not a well-formed XML document in UTF-8 or Windows-1251: nothing to print)");
        slip.text = paper.Printed();
        return slip;
    }
    paper.Rule('=');
    if (kind == CallKind::Fiscal) {
        slip.facts.docType = Utf8(GetAttrText(*top, "DocType"));
        Fiscal(paper, slip.facts, *top);
    } else {
        Unfiscal(paper, slip.facts, *top);
    }
    paper.Rule('=');
    if (result && *result != 0) {
        paper.Text("NOT PRINTED: " + std::to_string(*result) + " " + std::string(ResultCodeMeaning(*result)));
    }
    slip.text = paper.Printed();
    return slip;
}

std::string RenderReceipt(CallKind kind, const std::string &request, std::optional<int32_t> result) {
    // The request loader may need the platform's component services.
    platform::ComponentScope components;
    std::unique_ptr<TRequestDocument> document = LoadRequestDocument(request.c_str());
    return RenderSlip(kind, document ? GetRootElement(*document) : nullptr, result).text;
}

}  // namespace vadrel::console
