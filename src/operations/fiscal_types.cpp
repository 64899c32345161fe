#include "operations/fiscal_types.h"

#include <utility>

#include "requests/node_access.h"

namespace vadrel {
namespace {

constexpr std::pair<std::string_view, TFiscalDocType> kDocTypes[] = {
    {"RECEIPT", TFiscalDocType::Receipt},     {"RETURN", TFiscalDocType::Return},
    {"DELETION", TFiscalDocType::Deletion},   {"RECEIPTCOPY", TFiscalDocType::ReceiptCopy},
    {"CASHINOUT", TFiscalDocType::CashInOut}, {"COLLECTALL", TFiscalDocType::CollectAll},
    {"REPORT", TFiscalDocType::Report},
};

constexpr std::pair<std::string_view, TReportType> kReportTypes[] = {
    {"X", TReportType::X},
    {"Z", TReportType::Z},
    {"BRIEFBYDATE", TReportType::BriefByDate},
    {"DETAILBYDATE", TReportType::DetailByDate},
    {"BRIEFBYNUMBER", TReportType::BriefByNumber},
    {"DETAILBYNUMBER", TReportType::DetailByNumber},
};

}  // namespace

TFiscalDocType ResolveDocType(std::string_view docType) {
    std::string upper = UpperAscii(docType);
    for (const auto &[name, type] : kDocTypes) {
        if (upper == name) return type;
    }
    return TFiscalDocType::Invoice;
}

std::optional<TFiscalDocType> DocTypeNamed(std::string_view name) {
    std::string upper = UpperAscii(name);
    for (const auto &[known, type] : kDocTypes) {
        if (upper == known) return type;
    }
    if (upper == "INVOICE") return TFiscalDocType::Invoice;
    return std::nullopt;
}

std::optional<TReportType> ResolveReportType(std::string_view reportType) {
    std::string upper = UpperAscii(reportType);
    for (const auto &[name, type] : kReportTypes) {
        if (upper == name) return type;
    }
    return std::nullopt;
}

bool IsMoneyDocument(TFiscalDocType type) {
    return type != TFiscalDocType::ReceiptCopy && type != TFiscalDocType::CollectAll && type != TFiscalDocType::Report;
}

}  // namespace vadrel
