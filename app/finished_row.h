// A row whose check has ended, as the run workflow hands it to whoever watches the run (the figure
// history, and anything else that wants each row's results as they come).
#pragma once

#include "checks/query_outcome.h"

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace ranq {

// One figure of a row, as the list shows it.
struct RowFigure {
    int column = 0;   // the list column (2 to 11 for the ten figures; later sources add columns)
    std::string text; // ANSI (GBK), as in the cell; empty when the query failed
    QueryOutcome outcome;

    friend bool operator==(const RowFigure&, const RowFigure&) = default;
};

struct FinishedRow {
    // Which run of its workflow the row belongs to, counting from 1: observers tell runs apart by it.
    std::uint64_t run = 0;
    // The row's index; -1 (with no address and no figures) marks the end of the run: after its last row
    // every observer gets one such mark, before the run's end-of-run save and before the front end is
    // told that the run has ended, so that an observer may finish its work there.
    int row = -1;
    std::string address; // ANSI (GBK), as the query used it
    // The figures the check asked for, in the order they were asked; a check cut short by a stop holds
    // only those asked before it.
    std::vector<RowFigure> figures;

    [[nodiscard]] bool EndOfRun() const { return row < 0; }
};

// Called on the thread that checked the row, once the row's last query has ended, and on the worker's
// thread for the end of a run. It must not wait for the front end's thread.
using RowObserver = std::function<void(const FinishedRow&)>;

} // namespace ranq
