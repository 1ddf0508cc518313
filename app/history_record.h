// What the figure history keeps: one record per query answered, grouped in row checks.
#pragma once

#include "app/result_table.h"
#include "checks/query_outcome.h"
#include "checks/sources/source_catalog.h"

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace ranq {

// Milliseconds since 1970-01-01 00:00 UTC.
using HistoryTime = std::int64_t;

// The figure sources' figures are kept under codes of their own, since their list columns move with the
// sources a run enables: from this code on, one per figure of every source in catalogue order (Tranco,
// MajRank, MajSubnets, OprScore, OprRank).
inline constexpr int kFirstSourceFigureCode = 20;

// The code a source figure is kept under, and back; nothing for a code that is no source figure.
[[nodiscard]] int HistoryCodeOf(const SourceColumn& column);
[[nodiscard]] std::optional<SourceColumn> HistorySourceFigure(int code);
// Every source figure's code, in catalogue order.
[[nodiscard]] std::vector<int> HistorySourceFigureCodes();

// One figure of a row check, as the list showed it.
struct HistoryFigure {
    // Which figure: its list column for the ten (2 to 11), HistoryCodeOf for a source's figure.
    int column = 0;
    std::string text; // ANSI (GBK), as in the cell; empty when the query failed
    QueryOutcome outcome;

    friend bool operator==(const HistoryFigure&, const HistoryFigure&) = default;
};

// The figures one check of a row obtained, written in one transaction.
struct HistoryRowCheck {
    std::string address; // ANSI (GBK), exactly as the list holds it
    HistoryTime time = 0;
    std::vector<HistoryFigure> figures;
};

// An address as the history keeps it.
struct HistoryAddress {
    std::string ansi; // GBK, exactly as it was written
    std::string utf8; // the same in UTF-8

    friend bool operator==(const HistoryAddress&, const HistoryAddress&) = default;
};

// One figure as the history gives it back.
struct HistoryRecord {
    HistoryTime time = 0;
    // Shared by the records of one address: a long history holds its address once, not once per record.
    std::shared_ptr<const HistoryAddress> address;
    int column = 0;
    std::string text;                  // UTF-8
    std::optional<std::int64_t> value; // the whole number the text writes, if it writes one
    Outcome outcome = Outcome::Unknown;
    std::string detail; // UTF-8; empty when there is none

    [[nodiscard]] const std::string& AddressAnsi() const { return address ? address->ansi : Empty(); }
    [[nodiscard]] const std::string& AddressUtf8() const { return address ? address->utf8 : Empty(); }

    friend bool operator==(const HistoryRecord& a, const HistoryRecord& b) {
        return a.time == b.time && a.AddressAnsi() == b.AddressAnsi() && a.AddressUtf8() == b.AddressUtf8() &&
               a.column == b.column && a.text == b.text && a.value == b.value && a.outcome == b.outcome &&
               a.detail == b.detail;
    }

private:
    static const std::string& Empty() {
        static const std::string empty;
        return empty;
    }
};

// The name of a figure in files and for tools: the result store's key of its column ("GPR", "APR", "GSite",
// ... "BS2", "Tranco", ... "OprRank"); "C<code>" for any other code.
[[nodiscard]] std::string HistoryFigureKey(int column);
// The list's heading of a figure's column in UTF-8 ("Google 收录", "Tranco 排名"); "C<code>" for any other
// code.
[[nodiscard]] std::string HistoryFigureHeading(int column);

// Whether an outcome belongs in the history: every query that was asked and answered, failures included
// (they are the gaps of a chart), and the queries a run skipped because their service had stopped
// answering. Not asked (Unknown) and cut short by the user (Stopped) say nothing about the site.
[[nodiscard]] inline bool KeptInHistory(Outcome outcome) {
    return outcome != Outcome::Unknown && outcome != Outcome::Stopped;
}

} // namespace ranq
