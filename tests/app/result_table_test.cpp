// The result table on its own: cells, outcomes, rows, selection and the address index.
#include "app/result_table.h"

#include "app/ansi_text.h"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

namespace ranq {
namespace {

// The number goes in column 0 and the address in column 1; every figure column starts empty.
RowCells Cells(const std::string& number, const std::string& address) {
    RowCells cells;
    cells[0] = number;
    cells[1] = address;
    return cells;
}

// Collects the column-1 text of each row, top to bottom.
std::vector<std::string> Addresses(const ResultTable& table) {
    std::vector<std::string> addresses;
    for (int row = 0; row < table.RowCount(); ++row) {
        addresses.emplace_back(table.Cell(row, 1));
    }
    return addresses;
}

// Every column must keep any bytes exactly, including a NUL inside the text, which the length-10
// constructor keeps, and texts of 5000 and 70000 bytes.
TEST(ResultTableTest, CellsKeepTheirBytesInEveryColumn) {
    const std::string cases[] = {
        "www.example.com",
        "\xCD\xF8\xD6\xB7", // 网址 in GBK
        "1,234",
        "",
        std::string("nul\0inside", 10),
        std::string(5000, 'x'),
        std::string(70000, 'y'), // the row's texts no longer fit 64 KiB
        "short again",
    };
    ResultTable table;
    table.Insert(0, Cells("1", "a"));
    for (const std::string& text : cases) {
        SCOPED_TRACE(text.size());
        for (int column = 0; column < kColumnCount; ++column) {
            // Each text goes into every column of row 0, so the whole row holds one value repeated
            // and Row must return it in every slot.
            table.SetCell(0, column, text);
            EXPECT_EQ(table.Cell(0, column), text);
        }
        const RowCells row = table.Row(0);
        for (const std::string& cell : row) {
            EXPECT_EQ(cell, text);
        }
    }
}

// Insert clamps its index into 0..RowCount and returns where the row went. 5 on an empty table
// gives 0, -3 puts "b" before "a", and 1 puts "c" between them, giving b, c, a.
TEST(ResultTableTest, InsertClampsTheIndexAndOutOfRangeAccessIsHarmless) {
    ResultTable table;
    EXPECT_EQ(table.Insert(5, Cells("a", "")), 0);
    EXPECT_EQ(table.Insert(-3, Cells("b", "")), 0);
    EXPECT_EQ(table.Insert(1, Cells("c", "")), 1);
    EXPECT_EQ(table.Cell(0, 0), "b");
    EXPECT_EQ(table.Cell(1, 0), "c");
    EXPECT_EQ(table.Cell(2, 0), "a");
    // A row or column outside the table makes setters do nothing and getters return an empty text,
    // a default outcome or no selection.
    table.SetCell(3, 0, "x");
    table.SetCell(0, 12, "x");
    table.SetCell(-1, 0, "x");
    table.SetCellOutcome(3, 2, QueryOutcome{Outcome::Ok, {}});
    table.ClearFigures(7);
    EXPECT_EQ(table.Cell(3, 0), "");
    EXPECT_EQ(table.Cell(0, -1), "");
    EXPECT_EQ(table.Cell(0, 12), "");
    EXPECT_EQ(table.CellOutcome(9, 2), QueryOutcome{});
    EXPECT_EQ(table.Row(3), RowCells{});
    EXPECT_FALSE(table.IsSelected(3));
    table.SetSelected(-1, true);
    EXPECT_TRUE(table.SelectedRows().empty());
    EXPECT_EQ(table.RowCount(), 3);
    table.Clear();
    EXPECT_EQ(table.RowCount(), 0);
}

// InsertRows returns the block it filled as {first, count}; three rows at index 1 give {1, 3}.
TEST(ResultTableTest, InsertsWholeRowsInOrder) {
    ResultTable table;
    table.Insert(0, Cells("first", "f"));
    table.Insert(1, Cells("last", "l"));
    std::vector<RowCells> rows(3);
    for (std::size_t i = 0; i < rows.size(); ++i) {
        rows[i][0] = "new" + std::to_string(i);
        rows[i][11] = "figure" + std::to_string(i);
    }
    EXPECT_EQ(table.InsertRows(1, std::move(rows)), (RowRange{1, 3}));
    const char* const order[] = {"first", "new0", "new1", "new2", "last"};
    ASSERT_EQ(table.RowCount(), 5);
    for (int row = 0; row < 5; ++row) {
        EXPECT_EQ(table.Cell(row, 0), order[row]);
    }
    EXPECT_EQ(table.Cell(3, 11), "figure2");
    // Index 99 is clamped to the end (5), and an empty batch gives a count of 0.
    EXPECT_EQ(table.InsertRows(99, {}), (RowRange{5, 0}));
}

// Outcomes exist only for figure columns. Column 1 is not one, so both SetCellOutcome and
// SetFigure leave it unchanged there.
TEST(ResultTableTest, KeepsAnOutcomePerFigureCellAndClearsThemWithTheFigures) {
    ResultTable table;
    table.Insert(0, Cells("1", "a.example"));
    table.Insert(1, Cells("2", "b.example"));
    EXPECT_EQ(table.CellOutcome(0, 2), QueryOutcome{});
    table.SetFigure(0, 2, "5", QueryOutcome{Outcome::Ok, {}});
    table.SetFigure(0, 11, "", QueryOutcome{Outcome::HttpError, "HTTP 429"});
    table.SetFigure(0, 5, "", QueryOutcome{Outcome::Stopped, {}});
    table.SetCellOutcome(0, 1, QueryOutcome{Outcome::Ok, {}}); // not a figure: ignored
    table.SetFigure(0, 1, "changed", QueryOutcome{Outcome::Ok, {}});

    EXPECT_EQ(table.CellOutcome(0, 2), (QueryOutcome{Outcome::Ok, {}}));
    EXPECT_EQ(table.CellOutcome(0, 11), (QueryOutcome{Outcome::HttpError, "HTTP 429"}));
    EXPECT_EQ(table.CellOutcome(0, 5), (QueryOutcome{Outcome::Stopped, {}}));
    EXPECT_EQ(table.CellOutcome(0, 3), QueryOutcome{});
    EXPECT_EQ(table.CellOutcome(0, 1), QueryOutcome{});
    EXPECT_EQ(table.Cell(0, 1), "a.example");
    EXPECT_EQ(table.Cell(0, 2), "5");
    EXPECT_EQ(table.CellOutcome(1, 11), QueryOutcome{}); // the neighbour is untouched

    // A detail goes with its outcome; setting Unknown forgets both.
    table.SetCellOutcome(0, 11, QueryOutcome{});
    EXPECT_EQ(table.CellOutcome(0, 11), QueryOutcome{});

    table.SetFigure(0, 7, "1,234", QueryOutcome{Outcome::Blocked, "captcha"});
    // ClearFigures empties the text and outcome of every figure column but keeps the number and
    // the address.
    table.ClearFigures(0);
    for (int column = kFirstFigureColumn; column < kColumnCount; ++column) {
        EXPECT_EQ(table.Cell(0, column), "") << column;
        EXPECT_EQ(table.CellOutcome(0, column), QueryOutcome{}) << column;
    }
    EXPECT_EQ(table.Cell(0, 0), "1");
    EXPECT_EQ(table.Cell(0, 1), "a.example");
}

// The column count is raised to at least kColumnCount and capped at 63; 14 is kept as given.
TEST(ResultTableTest, MayHaveFigureColumnsAfterTheTwelve) {
    ResultTable table(14);
    EXPECT_EQ(table.ColumnCount(), 14);
    EXPECT_EQ(ResultTable(3).ColumnCount(), kColumnCount);
    EXPECT_EQ(ResultTable(1000).ColumnCount(), 63);
    table.Insert(0, Cells("1", "a"));
    // Column 13 exists only because of the 14-column constructor, and it acts as a figure column.
    table.SetFigure(0, 13, "77", QueryOutcome{Outcome::NotFound, "no figure on the page"});
    EXPECT_EQ(table.Cell(0, 13), "77");
    EXPECT_EQ(table.Cell(0, 12), "");
    EXPECT_EQ(table.CellOutcome(0, 13), (QueryOutcome{Outcome::NotFound, "no figure on the page"}));
    EXPECT_EQ(table.Row(0)[1], "a");
    table.ClearFigures(0);
    EXPECT_EQ(table.Cell(0, 13), "");
}

// RemoveRows returns the removed blocks in positions from before the removal. Scattered rows 1 and
// 3 give {1,1} and {3,1}, and rows 0, 1, 4 and 5 merge into {0,2} and {4,2}.
TEST(ResultTableTest, RemovesRowsInOnePassAndTellsWhichBlocksWent) {
    struct Case {
        const char* name;
        std::vector<int> remove;
        std::vector<RowRange> removed;
        std::vector<std::string> left;
    };
    // In the last case the list is walked in order, and any index that is not above the one before
    // it, or lies outside the table, is skipped. So -1, the second 2, 1 (which follows 2) and 9
    // are all dropped, and only rows 2 and 5 go.
    const Case cases[] = {
        {"none", {}, {}, {"r0", "r1", "r2", "r3", "r4", "r5"}},
        {"scattered", {1, 3}, {{1, 1}, {3, 1}}, {"r0", "r2", "r4", "r5"}},
        {"blocks", {0, 1, 4, 5}, {{0, 2}, {4, 2}}, {"r2", "r3"}},
        {"all", {0, 1, 2, 3, 4, 5}, {{0, 6}}, {}},
        {"out of order, doubled and out of range",
         {-1, 2, 2, 1, 5, 9},
         {{2, 1}, {5, 1}},
         {"r0", "r1", "r3", "r4"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ResultTable table;
        for (int i = 0; i < 6; ++i) {
            table.Insert(i, Cells(std::to_string(i + 1), std::string("r").append(std::to_string(i))));
            table.SetFigure(i, 4, std::string("f").append(std::to_string(i)), QueryOutcome{Outcome::Ok, {}});
        }
        // Rows 3 and 4 are selected so the test can watch the flags travel with their rows.
        table.SetSelected(3, true);
        table.SetSelected(4, true);
        EXPECT_EQ(table.RemoveRows(c.remove), c.removed);
        EXPECT_EQ(Addresses(table), c.left);
        // Every cell, outcome and selection flag moves with its row.
        for (int row = 0; row < table.RowCount(); ++row) {
            const std::string address(table.Cell(row, 1));
            // The figure "f<i>" was written beside address "r<i>", so dropping the address's first
            // letter rebuilds the figure the row must still hold.
            EXPECT_EQ(table.Cell(row, 4), std::string("f").append(address.substr(1)));
            EXPECT_EQ(table.CellOutcome(row, 4).kind, Outcome::Ok);
            EXPECT_EQ(table.IsSelected(row), address == "r3" || address == "r4");
        }
    }
}

// Each range is cut to the rows that exist. {-2,3} covers only row 0, {7,5} only row 7, and {4,0}
// nothing; with row 6 already set this gives 0, 1, 2, 6, 7.
TEST(ResultTableTest, SelectsSingleRowsAndRangesWithinTheList) {
    ResultTable table;
    for (int i = 0; i < 8; ++i) {
        table.Insert(i, Cells(std::to_string(i + 1), std::string("r").append(std::to_string(i))));
    }
    table.SetSelected(6, true);
    const RowRange ranges[] = {{1, 2}, {-2, 3}, {7, 5}, {4, 0}};
    table.SelectRows(ranges, true);
    EXPECT_EQ(table.SelectedRows(), (std::vector<int>{0, 1, 2, 6, 7}));
    const RowRange off[] = {{1, 1}, {6, 1}};
    table.SelectRows(off, false);
    EXPECT_EQ(table.SelectedRows(), (std::vector<int>{0, 2, 7}));
    // New rows come unselected and push the flags along.
    table.Insert(1, Cells("x", "x"));
    EXPECT_EQ(table.SelectedRows(), (std::vector<int>{0, 3, 8}));
    table.ClearSelection();
    EXPECT_TRUE(table.SelectedRows().empty());
    EXPECT_EQ(table.RowCount(), 9);
}

// Only single-byte letters are folded, so "\x81\x61" does not find row 3. There is no trimming and
// no prefix match, and an empty text finds the row with an empty address.
TEST(ResultTableTest, FindsAnAddressIgnoringCaseAndTakesTheFirstRowThatHasIt) {
    ResultTable table;
    const std::string addresses[] = {
        "Example.COM",
        "example.com",         // a later row with the same address
        "\xA3\xC1\xA3\xC2.cn", // full-width "ＡＢ" in GBK
        "\x81\x41",            // a double-byte character whose trail byte looks like 'A'
        "",
    };
    for (int i = 0; i < 5; ++i) {
        table.Insert(i, Cells(std::to_string(i + 1), addresses[i]));
    }
    struct Case {
        std::string text;
        int row;
    };
    const Case cases[] = {
        {"example.com", 0}, {"EXAMPLE.com", 0},   {"\xA3\xE1\xA3\xE2.CN", 2},
        {"\x81\x41", 3},    {"\x81\x61", -1},     {"", 4},
        {"example.co", -1}, {" example.com", -1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(table.FindAddress(c.text), c.row);
    }
}

// Every kind of change, at random, against a plain scan of the rows: the index never answers otherwise.
TEST(ResultTableTest, TheAddressIndexFollowsEveryChange) {
    // A fixed seed makes every failing step reproducible.
    std::mt19937 random(20240607);
    const auto pick = [&random](int n) { return static_cast<int>(random() % static_cast<unsigned>(n)); };
    // Only 300 names are used, and one in three is capitalised, so the same address often appears
    // in several rows with differing case.
    const auto address = [&](int i) {
        std::string text = "site" + std::to_string(i) + ".example";
        if (pick(3) == 0) {
            text[0] = 'S'; // the same address in other letters
        }
        return text;
    };
    // The reference answer: a linear scan that returns the first row whose address matches without
    // regard to case.
    const auto scan = [](const ResultTable& table, const std::string& text) {
        for (int row = 0; row < table.RowCount(); ++row) {
            if (EqualsIgnoringAnsiCase(table.Cell(row, 1), text)) {
                return row;
            }
        }
        return -1;
    };
    ResultTable table;
    for (int step = 0; step < 4000; ++step) {
        const int n = table.RowCount();
        // Appends take three of the eight branches, so the table tends to grow. Clearing happens
        // in only 1 of 50 visits to its branch.
        switch (pick(8)) {
        case 0:
        case 1:
        case 2:
            table.Insert(n, Cells("n", address(pick(300)))); // appended
            break;
        case 3:
            table.Insert(pick(n + 1), Cells("n", address(pick(300))));
            break;
        case 4:
            if (n > 0) {
                table.SetCell(pick(n), 1, address(pick(300)));
            }
            break;
        case 5:
            if (n > 0) {
                // The second index can reach n - 1 + n / 2, past the end, and the two may come
                // unsorted. Both cases go through RemoveRows' skipping rules.
                const std::vector<int> rows = {pick(n), pick(n) + n / 2};
                table.RemoveRows(rows);
            }
            break;
        case 6:
            if (n > 0) {
                // A change to a figure column must not disturb the index.
                table.SetCell(pick(n), 3, "figure"); // not an address: the index stays
            }
            break;
        default:
            if (pick(50) == 0) {
                table.Clear();
            }
            break;
        }
        const std::string wanted = address(pick(300));
        // ASSERT stops at the first step where the index and the scan disagree, printing the step
        // and the text looked for.
        ASSERT_EQ(table.FindAddress(wanted), scan(table, wanted)) << "step " << step << " " << wanted;
    }
}

// A copy is a snapshot: every cell, outcome and selection as they were, unchanged by later changes of
// the table it came from, with texts of every size.
TEST(ResultTableTest, ACopyKeepsEveryCellOutcomeAndSelection) {
    // Copy must be deep, so it is checked against the source's later changes, including a
    // 70000-byte cell.
    ResultTable table;
    table.Insert(0, Cells("1", "a.example"));
    table.Insert(1, Cells("2", std::string(70000, 'x')));
    table.Insert(2, Cells("3", "c.example"));
    table.SetFigure(0, 4, "1,234", QueryOutcome{Outcome::Ok, ""});
    table.SetFigure(2, 9, "", QueryOutcome{Outcome::Blocked, "HTTP 429"});
    table.SetSelected(1, true);
    const ResultTable copy = table.Copy();
    table.SetCell(0, 4, "changed");
    table.RemoveRows(std::vector<int>{2});
    ASSERT_EQ(copy.RowCount(), 3);
    EXPECT_EQ(copy.Cell(0, 4), "1,234");
    EXPECT_EQ(copy.CellOutcome(0, 4), (QueryOutcome{Outcome::Ok, ""}));
    EXPECT_EQ(copy.Cell(1, 1), std::string(70000, 'x'));
    EXPECT_EQ(copy.CellOutcome(2, 9), (QueryOutcome{Outcome::Blocked, "HTTP 429"}));
    EXPECT_EQ(copy.SelectedRows(), (std::vector<int>{1}));
    EXPECT_EQ(ResultTable().Copy().RowCount(), 0);
}

// Rows taken from another table bring their address index along when both were indexed, and are
// indexed when next asked otherwise: either way the first row with an address is the one found.
TEST(ResultTableTest, RowsTakenFromAnotherTableAreFoundByTheirAddresses) {
    // Both paths run: with both tables indexed before the take, and with neither indexed.
    for (const bool indexed : {true, false}) {
        SCOPED_TRACE(indexed);
        ResultTable table;
        table.Insert(0, Cells("1", "a.example"));
        table.Insert(1, Cells("2", "b.example"));
        ResultTable more;
        more.Insert(0, Cells("3", "C.example"));
        more.Insert(1, Cells("4", "A.EXAMPLE")); // listed already
        more.Insert(2, Cells("5", "c.example")); // earlier in the rows taken
        if (indexed) {
            table.BuildAddressIndex();
            more.BuildAddressIndex();
        }
        // The taken rows are appended after the two present, giving {2, 3}, and the source table
        // is emptied.
        EXPECT_EQ(table.TakeRowsFrom(more), (RowRange{2, 3}));
        EXPECT_EQ(more.RowCount(), 0);
        EXPECT_EQ(Addresses(table), (std::vector<std::string>{"a.example", "b.example", "C.example",
                                                              "A.EXAMPLE", "c.example"}));
        // "A.EXAMPLE" came in at row 3, but row 0 already matches, so the first row wins.
        EXPECT_EQ(table.FindAddress("a.example"), 0);
        // "C.example" at row 2 comes before "c.example" at row 4 among the rows taken.
        EXPECT_EQ(table.FindAddress("c.EXAMPLE"), 2);
        EXPECT_EQ(table.FindAddress("b.example"), 1);
        EXPECT_EQ(table.FindAddress("d.example"), -1);
        EXPECT_FALSE(table.IsSelected(4));
        // An insert after the take must keep the index current, so the new row is found right
        // away.
        table.Insert(5, Cells("6", "d.example"));
        EXPECT_EQ(table.FindAddress("D.example"), 5);
    }
}

} // namespace
} // namespace ranq
