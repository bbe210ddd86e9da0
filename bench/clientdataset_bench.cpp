// The order-line copy at production size: 20,000 orders with 20 lines each (400,000 rows of 17
// columns). Reports the memory the copy holds per line, then times loading against the cursor's own
// read speed and the line filter of the view as it moves from order to order.

#include "mixorder/core/clientdataset.h"

#include <benchmark/benchmark.h>
#include <malloc.h>

#include <cstdio>
#include <memory>
#include <string>
#include <vector>

namespace {

// Measures a ClientDataSet filled from a generated cursor, so no host or file is needed and every
// run sees the same rows. LinesCursor computes each cell from its row number; one benchmark drains
// it alone, another loads it into the data set, and a third loads once and then changes the filter
// repeatedly. The filter benchmark rebuilds keys with the formulas of the cursor, so the two must
// change together. The memory report runs before the benchmarks.
constexpr int kOrders = 20000;
constexpr int kLinesPerOrder = 20;

host::ColumnInfo column(const char* name, host::ColumnType type, int size, int scale = 0)
{
    return {name, type, size, scale};
}

// Generates the rows as the host would deliver them, CHAR values blank-padded.
class LinesCursor final : public host::ResultCursor
{
public:
    explicit LinesCursor(int orders) : m_rows(orders * kLinesPerOrder)
    {
        using T = host::ColumnType;
        // The position in this list is the column number that integer() and text() switch on and
        // that readAllCells counts up to 17, so inserting or moving a column means changing those
        // too.
        m_columns = {
            column("DFCNO", T::Integer, 7),     column("DFINV", T::Integer, 7),      column("DFLC", T::Integer, 3),
            column("DFDATE", T::Date, 10),      column("DFSEQ", T::Integer, 5),      column("DFITEM", T::Char, 15),
            column("DFRITM", T::Char, 15),      column("DFDESC", T::Char, 30),       column("DFQTY", T::Decimal, 11, 3),
            column("DFUM", T::Char, 2),         column("DFTQTY", T::Decimal, 11, 3), column("DFUPR", T::Decimal, 11, 4),
            column("DFAMT", T::Decimal, 11, 2), column("DFCODE", T::Char, 2),        column("DFURAT", T::Decimal, 9, 4),
            column("DFTRAN", T::Integer, 1),    column("DFMS05", T::Char, 10)};
    }

    const std::vector<host::ColumnInfo>& columns() const override { return m_columns; }
    // The row starts at -1, so next() has to be called once before the first cell is read; it
    // returns false once the row number reaches m_rows.
    bool next() override { return ++m_row < m_rows; }
    bool isNull(int) const override { return false; }

    std::int64_t integer(int column) const override
    {
        switch (column) {
        case 0:
            // Twenty consecutive orders share one DFCNO while DFINV differs for every order. Both
            // only rise with the row number, so the rows arrive already sorted by the index fields
            // the benchmarks set.
            return 1000 + order() / 20;
        case 1:
            return 100000 + order();
        case 2:
            return 10 + order() % 3;
        case 4:
            return line() + 1;
        default:
            // Of the integer columns only DFTRAN (15) gets here. It is 1 on the last line of each
            // order, which leaves 19 lines for a filter on DFTRAN=0.
            return line() == 19 ? 1 : 0;
        }
    }

    double number(int column) const override { return (m_row % 4000) * 0.125 + column; }

    std::string_view text(int column) const override
    {
        const int item = (order() * 7 + line() * 13) % 500;
        switch (column) {
        case 5:
        case 6:
            m_buffer = "ITEM" + std::to_string(item);
            break;
        case 7:
            m_buffer = "INGREDIENT DESCRIPTION " + std::to_string(item);
            break;
        case 9:
            m_buffer = "LB";
            break;
        case 13:
            m_buffer = line() == 3 ? "D" : (line() == 4 ? "MI" : "");
            break;
        default:
            m_buffer = "M" + std::to_string(order());
            break;
        }
        m_buffer.resize(static_cast<std::size_t>(m_columns[static_cast<std::size_t>(column)].size), ' ');
        return m_buffer;
    }

    common::Date date(int) const override { return common::Date::fromDayNumber(18000 + order() % 60); }
    common::TimeOfDay time(int) const override { return {}; }

    int order() const noexcept { return m_row / kLinesPerOrder; }
    int line() const noexcept { return m_row % kLinesPerOrder; }

private:
    std::vector<host::ColumnInfo> m_columns;
    int m_rows;
    int m_row = -1;
    mutable std::string m_buffer;
};

// The baseline for loadLineCopy: the cost of generating and reading every cell without storing it.
// Building the cursor is inside the timed loop in both.
void readAllCells(benchmark::State& state)
{
    for (auto _ : state) {
        LinesCursor cursor(kOrders);
        std::size_t sum = 0;
        while (cursor.next()) {
            for (int c = 0; c < 17; ++c) {
                sum += cursor.isNull(c) ? 1 : 0;
                switch (cursor.columns()[static_cast<std::size_t>(c)].type) {
                case host::ColumnType::Integer:
                    sum += static_cast<std::size_t>(cursor.integer(c));
                    break;
                case host::ColumnType::Decimal:
                    sum += static_cast<std::size_t>(cursor.number(c));
                    break;
                case host::ColumnType::Date:
                    sum += static_cast<std::size_t>(cursor.date(c).day);
                    break;
                default:
                    sum += cursor.text(c).size();
                    break;
                }
            }
        }
        // Uses the sum, so that the compiler cannot drop the reads that produced it.
        benchmark::DoNotOptimize(sum);
    }
    state.SetItemsProcessed(state.iterations() * kOrders * kLinesPerOrder);
}
BENCHMARK(readAllCells)->Unit(benchmark::kMillisecond);

void loadLineCopy(benchmark::State& state)
{
    // The data set and cursor are local to the iteration, so the time also covers destroying them.
    for (auto _ : state) {
        mixorder::ClientDataSet lines;
        lines.setIndexFieldNames("DFCNO;DFINV;DFLC;DFDATE;DFSEQ");
        LinesCursor cursor(kOrders);
        lines.open(cursor);
        benchmark::DoNotOptimize(lines.recordCount());
    }
    state.SetItemsProcessed(state.iterations() * kOrders * kLinesPerOrder);
}
BENCHMARK(loadLineCopy)->Unit(benchmark::kMillisecond);

// One move through the orders of the view: the line filter of the next order. Arg 1 answers it from
// the index, arg 0 has no index and scans.
void lineFilterPerOrder(benchmark::State& state)
{
    mixorder::ClientDataSet lines;
    if (state.range(0) == 1) {
        lines.setIndexFieldNames("DFCNO;DFINV;DFLC;DFDATE;DFSEQ");
    }
    LinesCursor cursor(kOrders);
    // Loading happens before the timed loop; only building the filter text, setting it and
    // counting are measured.
    lines.open(cursor);
    lines.setFiltered(true);
    int order = 0;
    std::size_t found = 0;
    for (auto _ : state) {
        // Repeats the formulas of LinesCursor: order 45 has DFCNO 1002, DFINV 100045 and day
        // number 18045. The pieces of the ISO text are then rearranged, as from 2019-04-14 to
        // 04/14/2019.
        const std::string date = common::Date::fromDayNumber(18000 + order % 60).toIso();
        const std::string mdy = date.substr(5, 2) + "/" + date.substr(8, 2) + "/" + date.substr(0, 4);
        lines.setFilter("DFTRAN=0 and DFCNO=" + std::to_string(1000 + order / 20) +
                        " and DFINV=" + std::to_string(100000 + order) + " and DFDATE='" + mdy + "'");
        found += static_cast<std::size_t>(lines.recordCount());
        // Wraps to the first order after the last, as the library may choose more iterations than
        // there are orders.
        order = (order + 1) % kOrders;
    }
    // Guards against timing a filter that matches nothing or too much: each iteration must find 19
    // lines.
    if (found != static_cast<std::size_t>(state.iterations()) * (kLinesPerOrder - 1)) {
        state.SkipWithError("the line filter found the wrong number of lines");
    }
}
BENCHMARK(lineFilterPerOrder)->Arg(1)->Arg(0)->Unit(benchmark::kMicrosecond);

void reportMemory()
{
    const std::size_t before = mallinfo2().uordblks;
    auto lines = std::make_unique<mixorder::ClientDataSet>();
    lines->setIndexFieldNames("DFCNO;DFINV;DFLC;DFDATE;DFSEQ");
    LinesCursor cursor(kOrders);
    lines->open(cursor);
    const std::size_t after = mallinfo2().uordblks;
    const double rows = kOrders * kLinesPerOrder;
    std::printf("order-line copy: %d rows, %.1f bytes per line allocated (heap), %.1f bytes per line counted\n",
                static_cast<int>(rows), static_cast<double>(after - before) / rows,
                static_cast<double>(lines->memoryUsage()) / rows);
}

} // namespace

int main(int argc, char** argv)
{
    reportMemory();
    benchmark::Initialize(&argc, argv);
    // Initialize removes the options it knows from argv, so it has to run first; whatever is left
    // is reported and ends the program with 1.
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) {
        return 1;
    }
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
