// Fiscal document and report types, resolved from the request's keywords.
#pragma once

#include <optional>
#include <string_view>

namespace vadrel {

enum class TFiscalDocType { Receipt, Return, Deletion, ReceiptCopy, CashInOut, CollectAll, Report, Invoice };

enum class TReportType { X, Z, BriefByDate, DetailByDate, BriefByNumber, DetailByNumber };

// Upper-cased (a to z only), untrimmed, compared exactly; every text that is
// none of the first seven names is an invoice.
TFiscalDocType ResolveDocType(std::string_view docType);

// The type a keyword names, for texts that must name one exactly (the rules
// of a scenario file): the seven names above and "INVOICE", in any letter
// case; nothing for any other text.
std::optional<TFiscalDocType> DocTypeNamed(std::string_view name);

// Nothing for a text that is none of the six report types.
std::optional<TReportType> ResolveReportType(std::string_view reportType);

// The money documents are checked and printed in two passes; the others are
// handled in a single step.
bool IsMoneyDocument(TFiscalDocType type);

}  // namespace vadrel
