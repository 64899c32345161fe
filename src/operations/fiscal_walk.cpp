#include "operations/fiscal_walk.h"

#include "requests/node_access.h"

namespace vadrel {
namespace {

// Two's-complement money arithmetic: wraps instead of overflowing.
int64_t Add(int64_t a, int64_t b) { return static_cast<int64_t>(static_cast<uint64_t>(a) + static_cast<uint64_t>(b)); }
int64_t Subtract(int64_t a, int64_t b) {
    return static_cast<int64_t>(static_cast<uint64_t>(a) - static_cast<uint64_t>(b));
}
int64_t Multiply(int64_t a, int64_t b) {
    return static_cast<int64_t>(static_cast<uint64_t>(a) * static_cast<uint64_t>(b));
}

int64_t SumOfDiscounts(const TNode &discounts) {
    int64_t sum = 0;
    for (const TNode *discount = discounts.FirstChild; discount; discount = discount->NextSibling) {
        if (NodeNameIs(*discount, "Discount")) sum = Add(sum, GetAttrInt64(*discount, "Value", 0));
    }
    return sum;
}

void WalkReceipt(const TNode &receipt, int64_t &balance, int64_t &total) {
    for (const TNode *part = receipt.FirstChild; part; part = part->NextSibling) {
        if (NodeNameIs(*part, "Items")) {
            for (const TNode *item = part->FirstChild; item; item = item->NextSibling) {
                if (!NodeNameIs(*item, "Item")) continue;
                balance = Add(balance, ItemValue(*item));
                for (const TNode *inner = item->FirstChild; inner; inner = inner->NextSibling) {
                    if (NodeNameIs(*inner, "Discounts")) balance = Add(balance, SumOfDiscounts(*inner));
                }
            }
        } else if (NodeNameIs(*part, "Discounts")) {
            balance = Add(balance, SumOfDiscounts(*part));
        } else if (NodeNameIs(*part, "Payments")) {
            total = Add(total, balance);
            for (const TNode *payment = part->FirstChild; payment; payment = payment->NextSibling) {
                if (NodeNameIs(*payment, "Payment")) balance = Subtract(balance, GetAttrInt64(*payment, "Value", 1));
            }
        }
    }
}

}  // namespace

int64_t ItemValue(const TNode &item) {
    if (!GetAttrText(item, "PricePerOne").empty() && GetAttrText(item, "Value").empty()) {
        int64_t price = GetAttrInt64(item, "PricePerOne", 0);
        int64_t quantity = GetAttrInt64(item, "Quantity", 1000);
        return Multiply(price, quantity) / 1000;
    }
    return GetAttrInt64(item, "Value", 0);
}

TWalkResult WalkFiscalDocument(TFiscalDocType type, const TNode *top, bool printing) {
    const bool receipts =
        type == TFiscalDocType::Receipt || type == TFiscalDocType::Return || type == TFiscalDocType::Deletion;
    const bool cash = type == TFiscalDocType::CashInOut && printing;
    int64_t balance = 0;
    TWalkResult walk;
    for (const TNode *child = top ? top->FirstChild : nullptr; child; child = child->NextSibling) {
        if (receipts && NodeNameIs(*child, "Receipt")) {
            WalkReceipt(*child, balance, walk.Total);
        } else if (cash && NodeNameIs(*child, "Payment")) {
            walk.Total = Add(walk.Total, GetAttrInt64(*child, "Value", 0));
        }
    }
    walk.Result = balance != 0 ? 301 : 0;
    return walk;
}

}  // namespace vadrel
