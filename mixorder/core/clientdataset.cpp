/*
 * Keeps the rows of a query result in memory and offers them as a sorted, filtered list with one
 * current record. The cells stay in the column store under fixed row numbers; sorting, filtering
 * and moving work on two lists of those numbers, one with the records in index order and one with
 * those the filter passes. The current record is a position in the second list, so whatever
 * changes that list must settle the position before handlers are told. Both lists are searched by
 * bisection, which makes their sort order the central rule here.
 */
#include "mixorder/core/clientdataset.h"

#include "common/core/textutil.h"
#include "mixorder/core/columnstore.h"
#include "mixorder/core/filterexpression.h"
#include "mixorder/core/valueconversion.h"

#include <algorithm>
#include <cstdint>
#include <limits>
#include <numeric>
#include <optional>
#include <utility>

namespace mixorder {

namespace {

using copy::Cell;
using copy::Column;
using copy::compareReal;
using copy::compareValues;
using copy::Storage;

// Record numbers in index order. Erasing or inserting moves the shorter side, so taking records off
// the front one after the other (Select All, an export) costs nothing per record however many
// orders the view holds.
class RowList final
{
public:
    using value_type = std::uint32_t;
    using iterator = std::uint32_t*;
    using const_iterator = const std::uint32_t*;

    RowList() = default;
    // Copies the live entries only, so the copy starts without the gap at the front.
    RowList(const RowList& other) : m_rows(other.begin(), other.end()) {}
    RowList(RowList&&) noexcept = default;
    RowList& operator=(const RowList& other)
    {
        // Assigning a list to itself would hand assign() a range inside the vector it is
        // overwriting. Otherwise the storage already held is reused, which helps when the visible
        // list is rebuilt again and again.
        if (this != &other) {
            m_rows.assign(other.begin(), other.end());
            m_start = 0;
        }
        return *this;
    }
    RowList& operator=(RowList&&) noexcept = default;

    iterator begin() noexcept { return m_rows.data() + m_start; }
    iterator end() noexcept { return m_rows.data() + m_rows.size(); }
    const_iterator begin() const noexcept { return m_rows.data() + m_start; }
    const_iterator end() const noexcept { return m_rows.data() + m_rows.size(); }

    std::size_t size() const noexcept { return m_rows.size() - m_start; }
    bool empty() const noexcept { return size() == 0; }
    std::size_t capacity() const noexcept { return m_rows.capacity(); }

    std::uint32_t& operator[](std::size_t index) noexcept { return m_rows[m_start + index]; }
    std::uint32_t operator[](std::size_t index) const noexcept { return m_rows[m_start + index]; }

    void clear() noexcept
    {
        m_rows.clear();
        m_start = 0;
    }
    void resize(std::size_t count)
    {
        // The gap goes first, so that count means live entries and not entries including those
        // taken off.
        compact();
        m_rows.resize(count);
    }
    void push_back(std::uint32_t row) { m_rows.push_back(row); }

    iterator erase(const_iterator at)
    {
        // Kept as an index because compact() and the vector's own erase move the entries that the
        // iterator refers to.
        const auto index = static_cast<std::size_t>(at - begin());
        if (index < size() / 2) {
            // Shifts the entries before the erased one up by one and widens the gap. Erasing index
            // 1 of 5,6,7,8 moves the 5 over the 6 and starts the list one later, leaving 5,7,8
            // with the result pointing at 7.
            std::move_backward(begin(), begin() + index, begin() + index + 1);
            ++m_start;
            // Closing the gap only once it is more than half of the vector means that fewer
            // entries are moved than were taken off since, so the cost per erased record stays
            // constant on average.
            if (m_start > m_rows.size() / 2) {
                compact();
            }
        } else {
            m_rows.erase(m_rows.begin() + static_cast<std::ptrdiff_t>(m_start + index));
        }
        return begin() + index;
    }

    iterator insert(const_iterator at, std::uint32_t row)
    {
        const auto index = static_cast<std::size_t>(at - begin());
        // With a gap in front, the entries before the insertion point move down into it and
        // nothing behind them is touched. Without one the vector inserts in the ordinary way and
        // may reallocate, so the result is worked out from begin() afterwards.
        if (m_start > 0 && index < size() / 2) {
            --m_start;
            std::move(begin() + 1, begin() + 1 + index, begin());
        } else {
            m_rows.insert(m_rows.begin() + static_cast<std::ptrdiff_t>(m_start + index), row);
            return begin() + index;
        }
        (*this)[index] = row;
        return begin() + index;
    }

private:
    void compact()
    {
        m_rows.erase(m_rows.begin(), m_rows.begin() + static_cast<std::ptrdiff_t>(m_start));
        m_start = 0;
    }

    std::vector<std::uint32_t> m_rows;
    std::size_t m_start = 0; // entries before it are taken off the front
};

// Runs a handler after a change; a change made from inside the handler runs it again afterwards
// instead of nesting.
class Notifier final
{
public:
    void setHandler(std::function<void()> handler) { m_handler = std::move(handler); }

    void fire()
    {
        // A change made by the running handler is only noted here. However many there are in one
        // run, they lead to a single further run, by the loop of the outer call.
        if (m_running) {
            m_pending = true;
            return;
        }
        m_running = true;
        // Clears the running flag even when the handler throws; otherwise later changes would only
        // ever be noted and the handler would not run again.
        struct Reset
        {
            bool& running;
            ~Reset() { running = false; }
        } reset{m_running};
        do {
            m_pending = false;
            // Runs a copy, so that a handler may replace itself through setHandler without
            // destroying the function being executed.
            const std::function<void()> handler = m_handler;
            if (handler) {
                handler();
            }
        } while (m_pending);
    }

private:
    std::function<void()> m_handler;
    bool m_running = false;
    bool m_pending = false;
};

} // namespace

// The column store with the index, the filter and the current record on top.
struct ClientDataSet::Impl : copy::ColumnStore
{
    bool open = false;

    // The names outlast close() and are resolved again by open(); the column numbers belong to the
    // loaded fields and are cleared with them.
    std::string indexNames;
    std::vector<int> indexColumns;

    FilterExpression filter;
    // The filter before the last change: setFilter parses into it and swaps, so that a filter set once
    // per order (the view's order lines) reuses the same storage instead of allocating it anew.
    FilterExpression spareFilter;
    // Separate from the filter text: a filter can be set while this is off and takes effect when
    // it is switched on.
    bool filtered = false;

    RowList order;   // every record, in index order
    RowList visible; // the records that pass the filter, in index order
    // Index into visible, not a row number; -1 exactly when there is no current record.
    int pos = -1;
    // These flags record how the position was reached, not just where it is: the last record can
    // be current with eof still false until next() is tried on it.
    bool bof = true;
    bool eof = true;

    Notifier currentChanged;
    Notifier visibleRowsChanged;

    // --- ordering and comparing ------------------------------------------------------------------

    int compareCells(const Column& column, std::uint32_t left, std::uint32_t right) const noexcept
    {
        const bool leftNull = column.nulls[left];
        const bool rightNull = column.nulls[right];
        if (leftNull || rightNull) {
            // NULL sorts first: with only the left cell null this is 0 - 1 = -1, and with both
            // null it is 0, a tie.
            return static_cast<int>(rightNull) - static_cast<int>(leftNull);
        }
        switch (column.storage) {
        case Storage::Int64:
            return compareValues(column.ints[left], column.ints[right]);
        case Storage::Real:
            return compareReal(column.reals[left], column.reals[right]);
        case Storage::Int32:
            return compareValues(column.smalls[left], column.smalls[right]);
        case Storage::Text:
            // The same pool entry means the same text, which saves reading the pool for repeated
            // values.
            if (column.texts[left] == column.texts[right]) {
                return 0;
            }
            return compareBlankPadded(pool.at(column.texts[left]), pool.at(column.texts[right]));
        }
        return 0;
    }

    // Index fields first, then query order, so that every record has one place.
    bool rowLess(std::uint32_t left, std::uint32_t right) const noexcept
    {
        for (int index : indexColumns) {
            const int cmp = compareCells(columns[static_cast<std::size_t>(index)], left, right);
            if (cmp != 0) {
                return cmp < 0;
            }
        }
        // The row number breaks ties, so no two rows compare equal. The bisections rely on this to
        // find one particular row among records with the same key, and it makes the result of the
        // unstable std::sort definite.
        return left < right;
    }

    // NULL gives nullopt: it satisfies no condition, and sorts before every value.
    std::optional<int> compareLiteral(std::uint32_t row, int index, const FilterLiteral& literal) const noexcept
    {
        const Column& column = columns[static_cast<std::size_t>(index)];
        if (column.nulls[row]) {
            return std::nullopt;
        }
        switch (column.storage) {
        case Storage::Int64:
            // Compared as real numbers, so that 5 against the literal 5.5 is less instead of equal
            // to a cut-off 5.
            if (literal.kind == FilterLiteral::Kind::Real) {
                return compareReal(static_cast<double>(column.ints[row]), literal.real);
            }
            return compareValues(column.ints[row], literal.integer);
        case Storage::Real:
            return compareReal(column.reals[row], literal.kind == FilterLiteral::Kind::Real
                                                      ? literal.real
                                                      : static_cast<double>(literal.integer));
        case Storage::Int32:
            return compareValues(std::int64_t{column.smalls[row]}, literal.integer);
        case Storage::Text:
            return compareBlankPadded(pool.at(column.texts[row]), literal.text);
        }
        return std::nullopt;
    }

    // A filter that is switched on but has no text lets every record through, the same as one that
    // is off.
    bool filterActive() const noexcept { return filtered && !filter.isEmpty(); }

    bool passes(std::uint32_t row) const
    {
        if (!filterActive()) {
            return true;
        }
        return filter.matches(
            [&](const FilterCondition& condition) { return compareLiteral(row, condition.column, condition.literal); });
    }

    // Compares a record's leading index fields with the given key values.
    int compareKey(std::uint32_t row, const std::vector<const FilterLiteral*>& key) const noexcept
    {
        for (std::size_t k = 0; k < key.size(); ++k) {
            const std::optional<int> cmp = compareLiteral(row, indexColumns[k], *key[k]);
            if (!cmp) {
                // Reports NULL as smaller than any key, in step with compareCells, which sorts it
                // first. Any other answer would break the bisection in keyRange.
                return -1;
            }
            if (*cmp != 0) {
                return *cmp;
            }
        }
        return 0;
    }

    std::pair<std::size_t, std::size_t> keyRange(const RowList& rows,
                                                 const std::vector<const FilterLiteral*>& key) const
    {
        // Needs rows sorted by the index. The result is half-open: for index values 3,5,5,8 and
        // key 5 it is 1 and 3, and for key 6 it is 3 and 3, an empty range.
        const auto lower =
            std::partition_point(rows.begin(), rows.end(), [&](std::uint32_t row) { return compareKey(row, key) < 0; });
        const auto upper =
            std::partition_point(lower, rows.end(), [&](std::uint32_t row) { return compareKey(row, key) <= 0; });
        return {static_cast<std::size_t>(lower - rows.begin()), static_cast<std::size_t>(upper - rows.begin())};
    }

    // The part of the index order that can hold matching records: when the filter fixes the
    // leading index fields, only their range needs to be looked at.
    std::pair<std::size_t, std::size_t> candidateRange() const
    {
        std::vector<const FilterLiteral*> key;
        for (int index : indexColumns) {
            // Stops at the first index field that the filter does not fix, since records are
            // contiguous only for a leading part of the key. With index A;B;C and a filter fixing
            // A and C, only A narrows the range. The pointers refer into the filter, which must
            // not change while they are used.
            const FilterCondition* const equality = filter.requiredEquality(index);
            if (equality == nullptr) {
                break;
            }
            key.push_back(&equality->literal);
        }
        if (key.empty()) {
            return {0, order.size()};
        }
        return keyRange(order, key);
    }

    void sortOrder()
    {
        order.resize(rowCount);
        std::iota(order.begin(), order.end(), std::uint32_t{0});
        const auto less = [this](std::uint32_t left, std::uint32_t right) { return rowLess(left, right); };
        // A query that already delivers its rows in index order costs one pass and no sort.
        // Without index fields the row numbers themselves are the order.
        if (!indexColumns.empty() && !std::is_sorted(order.begin(), order.end(), less)) {
            std::sort(order.begin(), order.end(), less);
        }
    }

    void rebuildVisible()
    {
        // Leaves pos alone, which may then point at another record or past the end; each caller
        // has to set it before a handler runs.
        if (!filterActive()) {
            visible = order;
            return;
        }
        visible.clear();
        const auto [lower, upper] = candidateRange();
        for (std::size_t i = lower; i < upper; ++i) {
            // The range only satisfies the leading equalities, so the whole filter is still tested
            // on each row in it. Going through order keeps the result sorted.
            if (passes(order[i])) {
                visible.push_back(order[i]);
            }
        }
    }

    std::vector<int> resolveIndex(std::string_view names) const
    {
        std::vector<int> result;
        while (!names.empty()) {
            const auto semicolon = names.find(';');
            const std::string_view name = common::trimWhitespace(names.substr(0, semicolon));
            names = semicolon == std::string_view::npos ? std::string_view() : names.substr(semicolon + 1);
            // Empty parts are skipped, so "A; B;" names two fields. An unknown name throws before
            // the caller has changed its index.
            if (name.empty()) {
                continue;
            }
            const int index = fieldIndex(name);
            if (index < 0) {
                throw DataSetError("Index field " + std::string(name) + " is not a field of the data set.");
            }
            result.push_back(index);
        }
        return result;
    }

    // --- positions -------------------------------------------------------------------------------

    std::int64_t currentId() const noexcept
    {
        // Identifies the record by row number, which stays the same when sorting or filtering
        // moves it to another position. The wider type leaves room for -1 beside every row number.
        return pos >= 0 ? std::int64_t{visible[static_cast<std::size_t>(pos)]} : -1;
    }

    void positionFirst() noexcept
    {
        // Sets the state without telling the handlers, which is left to the caller. In an empty
        // view both bof and eof are true.
        pos = visible.empty() ? -1 : 0;
        bof = true;
        eof = visible.empty();
    }

    void settleAfterRemoval(std::size_t removedAt) noexcept
    {
        if (visible.empty()) {
            pos = -1;
            bof = eof = true;
            return;
        }
        // The record after the removed one has moved into its place and becomes current. When the
        // last of 5 was removed, at position 4, the result is min(4, 3) = 3, the new last one.
        pos = static_cast<int>(std::min(removedAt, visible.size() - 1));
        bof = eof = false;
    }

    void requireOpen() const
    {
        if (!open) {
            throw DataSetError("The data set is not open.");
        }
    }

    std::uint32_t currentRow() const
    {
        requireOpen();
        if (pos < 0) {
            throw DataSetError("The data set has no current record.");
        }
        return visible[static_cast<std::size_t>(pos)];
    }

    std::uint32_t visibleRow(int row) const
    {
        // The open check comes first, so that a closed set is reported as closed and not as having
        // 0 records.
        requireOpen();
        if (row < 0 || static_cast<std::size_t>(row) >= visible.size()) {
            throw DataSetError("Row " + std::to_string(row) + " is outside the " + std::to_string(visible.size()) +
                               " visible records.");
        }
        return visible[static_cast<std::size_t>(row)];
    }

    const Column& column(int field) const
    {
        requireOpen();
        if (field < 0 || static_cast<std::size_t>(field) >= columns.size()) {
            throw DataSetError("Field number " + std::to_string(field) + " does not exist.");
        }
        return columns[static_cast<std::size_t>(field)];
    }

    void eraseFromOrder(std::uint32_t row)
    {
        // Finds the row by its cells, so it must run while they still hold the values the row was
        // sorted by.
        const auto at =
            std::lower_bound(order.begin(), order.end(), row,
                             [this](std::uint32_t left, std::uint32_t right) { return rowLess(left, right); });
        if (at != order.end() && *at == row) {
            order.erase(at);
        }
    }

    static std::size_t insertSorted(RowList& rows, std::uint32_t row, const Impl& self)
    {
        // The counterpart of eraseFromOrder: the new cells must be written before the call. It
        // takes the list as a parameter because order and visible are kept sorted by the same
        // rule; the result is the row's position in that list.
        const auto at =
            std::lower_bound(rows.begin(), rows.end(), row,
                             [&self](std::uint32_t left, std::uint32_t right) { return self.rowLess(left, right); });
        const auto index = static_cast<std::size_t>(at - rows.begin());
        rows.insert(at, row);
        return index;
    }

    void notifyBoth()
    {
        // The change of rows is told before the change of record, so the first handler already
        // sees the new position and the second follows a refreshed list.
        visibleRowsChanged.fire();
        currentChanged.fire();
    }

    void moveTo(int newPos, bool newBof, bool newEof)
    {
        const std::int64_t before = currentId();
        pos = newPos;
        bof = newBof;
        eof = newEof;
        // Compares records, not positions or flags: calling last() on the last record may set eof
        // but runs no handler. All three values are in place before the handler can read them.
        if (currentId() != before) {
            currentChanged.fire();
        }
    }
};

// --- ClientDataSet ---------------------------------------------------------------------------------

ClientDataSet::ClientDataSet() : m_impl(std::make_unique<Impl>()) {}

// Defaulted here, where Impl is complete, as the unique_ptr needs the full type to delete it.
ClientDataSet::~ClientDataSet() = default;

void ClientDataSet::open(host::ResultCursor& cursor)
{
    Impl& d = *m_impl;
    // The old records are dropped before loading starts, so a failed load does not bring them
    // back.
    close();
    try {
        d.load(cursor);
        d.indexColumns = d.resolveIndex(d.indexNames);
        // A filter set while the set was closed meets its fields here for the first time. If it
        // does not fit them, or an index name is unknown, the set ends up closed and the error
        // goes on to the caller.
        d.filter.bind(d.infos);
    } catch (...) {
        close();
        throw;
    }
    // Must be set before the handlers run, since reading a record requires an open set.
    d.open = true;
    d.sortOrder();
    d.rebuildVisible();
    d.positionFirst();
    d.notifyBoth();
}

void ClientDataSet::close()
{
    Impl& d = *m_impl;
    const bool wasOpen = d.open;
    // Cleared first, so a handler that looks at the set finds it closed and empty. Index names,
    // filter text and the filtered switch survive for the next open().
    d.open = false;
    d.clear();
    d.indexColumns.clear();
    // Assigning a fresh list also gives back the storage, which clear() would keep.
    d.order = {};
    d.visible = {};
    d.pos = -1;
    d.bof = d.eof = true;
    // A close() before the first load, or after a failed one, is silent. The current-record
    // handler is not run on closing.
    if (wasOpen) {
        d.visibleRowsChanged.fire();
    }
}

bool ClientDataSet::isOpen() const noexcept
{
    return m_impl->open;
}

const std::vector<host::ColumnInfo>& ClientDataSet::fields() const noexcept
{
    return m_impl->infos;
}

int ClientDataSet::fieldCount() const noexcept
{
    return static_cast<int>(m_impl->infos.size());
}

int ClientDataSet::fieldIndex(std::string_view name) const noexcept
{
    return m_impl->fieldIndex(name);
}

Field ClientDataSet::fieldByName(std::string_view name) const
{
    const int index = fieldIndex(name);
    if (index < 0) {
        throw DataSetError(
            std::string("Field ") + std::string(name) +
            (m_impl->open ? " is not a field of the data set." : " not found: the data set is not open."));
    }
    // The Field remembers the column number, not the name: after reopening with other columns it
    // reads whatever stands at that number. The data set must outlive it.
    return Field(*this, index);
}

void ClientDataSet::setIndexFieldNames(std::string_view names)
{
    Impl& d = *m_impl;
    if (!d.open) {
        // The names are not checked while closed; a wrong one shows up in open().
        d.indexNames = std::string(names);
        return;
    }
    // Resolved into a local first, so that an unknown name leaves the present index untouched.
    std::vector<int> columns = d.resolveIndex(names);
    const std::int64_t current = d.currentId();
    d.indexNames = std::string(names);
    d.indexColumns = std::move(columns);
    d.sortOrder();
    d.rebuildVisible();
    if (current >= 0) {
        // The filter has not changed, so the current record is still visible and only its position
        // is looked up again. As the record stays the same, only the rows handler runs.
        const auto at = std::find(d.visible.begin(), d.visible.end(), static_cast<std::uint32_t>(current));
        d.pos = static_cast<int>(at - d.visible.begin());
    }
    d.visibleRowsChanged.fire();
}

const std::string& ClientDataSet::indexFieldNames() const noexcept
{
    return m_impl->indexNames;
}

void ClientDataSet::setFilter(std::string_view text)
{
    Impl& d = *m_impl;
    // A filter that cannot be read or bound leaves the current one in place.
    d.spareFilter.assign(text);
    // A closed set has no fields to bind to; open() does it then.
    if (d.open) {
        d.spareFilter.bind(d.infos);
    }
    std::swap(d.filter, d.spareFilter);
    // With filtering off the new text is just stored, and neither the position nor the view
    // changes.
    if (d.open && d.filtered) {
        d.rebuildVisible();
        d.positionFirst();
        d.notifyBoth();
    }
}

const std::string& ClientDataSet::filter() const noexcept
{
    return m_impl->filter.text();
}

void ClientDataSet::setFiltered(bool on)
{
    Impl& d = *m_impl;
    // Setting the same state again must not send the position back to the first record.
    if (d.filtered == on) {
        return;
    }
    d.filtered = on;
    if (d.open) {
        d.rebuildVisible();
        d.positionFirst();
        d.notifyBoth();
    }
}

bool ClientDataSet::filtered() const noexcept
{
    return m_impl->filtered;
}

void ClientDataSet::first()
{
    Impl& d = *m_impl;
    d.requireOpen();
    if (d.visible.empty()) {
        d.bof = d.eof = true;
        return;
    }
    d.moveTo(0, true, false);
}

void ClientDataSet::prior()
{
    Impl& d = *m_impl;
    d.requireOpen();
    if (d.visible.empty()) {
        d.bof = d.eof = true;
        return;
    }
    // At the first record the position stays and no handler runs; bof is what tells a backward
    // loop to stop.
    if (d.pos <= 0) {
        d.bof = true;
        d.eof = false;
        return;
    }
    d.moveTo(d.pos - 1, false, false);
}

void ClientDataSet::next()
{
    Impl& d = *m_impl;
    d.requireOpen();
    if (d.visible.empty()) {
        d.bof = d.eof = true;
        return;
    }
    // Only the attempt to go past the last record sets eof, so a loop that runs until eof still
    // handles the last one.
    if (static_cast<std::size_t>(d.pos) + 1 >= d.visible.size()) {
        d.bof = false;
        d.eof = true;
        return;
    }
    d.moveTo(d.pos + 1, false, false);
}

void ClientDataSet::last()
{
    Impl& d = *m_impl;
    d.requireOpen();
    if (d.visible.empty()) {
        d.bof = d.eof = true;
        return;
    }
    // Unlike arriving by next(), this sets eof at once although a record is current.
    d.moveTo(static_cast<int>(d.visible.size()) - 1, false, true);
}

bool ClientDataSet::bof() const noexcept
{
    return m_impl->bof;
}

bool ClientDataSet::eof() const noexcept
{
    return m_impl->eof;
}

bool ClientDataSet::isEmpty() const noexcept
{
    return m_impl->visible.empty();
}

int ClientDataSet::recordCount() const noexcept
{
    return visibleCount();
}

int ClientDataSet::recNo() const noexcept
{
    // Counts from 0, and is -1 without a current record.
    return m_impl->pos;
}

void ClientDataSet::moveTo(int visibleIndex)
{
    Impl& d = *m_impl;
    // Called for its checks alone: it throws for a closed set or a row outside the view.
    d.visibleRow(visibleIndex);
    d.moveTo(visibleIndex, false, false);
}

int ClientDataSet::visibleCount() const noexcept
{
    return static_cast<int>(m_impl->visible.size());
}

host::Value ClientDataSet::value(int row, int field) const
{
    const Impl& d = *m_impl;
    const Column& column = d.column(field);
    return copy::valueAt(d, column, d.visibleRow(row));
}

std::string ClientDataSet::displayText(int row, int field) const
{
    const Impl& d = *m_impl;
    const Column& column = d.column(field);
    return copy::stringAt(d, column, d.visibleRow(row));
}

bool ClientDataSet::findKey(const std::vector<host::Value>& key)
{
    Impl& d = *m_impl;
    d.requireOpen();
    // Fewer values than index fields search by the leading ones. More would run past indexColumns
    // in compareKey.
    if (key.empty() || key.size() > d.indexColumns.size()) {
        throw DataSetError("A key search needs between 1 and " + std::to_string(d.indexColumns.size()) +
                           " values for the index fields \"" + d.indexNames + "\", not " + std::to_string(key.size()) +
                           ".");
    }
    std::vector<FilterLiteral> literals;
    literals.reserve(key.size());
    for (std::size_t k = 0; k < key.size(); ++k) {
        const Column& column = d.columns[static_cast<std::size_t>(d.indexColumns[k])];
        const Cell cell = copy::toCell(column, key[k]);
        // A NULL key value matches nothing, not even records whose field is NULL. As with any
        // miss, the current record stays.
        if (cell.null) {
            return false;
        }
        literals.push_back(copy::literalOf(column, cell));
    }
    // Taken once literals is complete, because a vector that grows may move its elements and leave
    // the pointers dangling.
    std::vector<const FilterLiteral*> pointers;
    for (const FilterLiteral& literal : literals) {
        pointers.push_back(&literal);
    }
    // Searches the visible records, so one hidden by the filter is not found. Of several matches
    // the first in index order becomes current.
    const auto [lower, upper] = d.keyRange(d.visible, pointers);
    if (lower == upper) {
        return false;
    }
    d.moveTo(static_cast<int>(lower), false, false);
    return true;
}

void ClientDataSet::setFieldValue(int field, const host::Value& value)
{
    Impl& d = *m_impl;
    const std::uint32_t row = d.currentRow();
    // Called for its range check only; the reference it returns is const, and the one below can be
    // written to.
    static_cast<void>(d.column(field));
    Column& column = d.columns[static_cast<std::size_t>(field)];
    // Converted before either list is touched, so a value that cannot be converted leaves the
    // record in its place.
    const Cell cell = copy::toCell(column, value);

    const bool keyField = std::find(d.indexColumns.begin(), d.indexColumns.end(), field) != d.indexColumns.end();
    // The row has to leave the order while its old value is still there to be found by; after
    // put() the bisection would look in the wrong place.
    if (keyField) {
        d.eraseFromOrder(row);
    }
    d.put(column, row, cell);
    if (keyField) {
        Impl::insertSorted(d.order, row, d);
    }

    const auto removedAt = static_cast<std::size_t>(d.pos);
    // Removed by position, which needs no comparison and so works although the cell has already
    // changed.
    d.visible.erase(d.visible.begin() + d.pos);
    if (d.passes(row)) {
        d.pos = static_cast<int>(Impl::insertSorted(d.visible, row, d));
        // The record is still the current one, so only a possible move within the list is told. A
        // changed value that is not part of the index runs no handler.
        if (keyField) {
            d.visibleRowsChanged.fire();
        }
        return;
    }
    // The new value no longer passes the filter, so the record leaves the view and its neighbour
    // becomes current.
    d.settleAfterRemoval(removedAt);
    d.notifyBoth();
}

void ClientDataSet::deleteRecord()
{
    Impl& d = *m_impl;
    const std::uint32_t row = d.currentRow();
    d.eraseFromOrder(row);
    const auto removedAt = static_cast<std::size_t>(d.pos);
    // The following record takes over the position, so a loop that deletes until the view is empty
    // needs no next().
    d.visible.erase(d.visible.begin() + d.pos);
    d.settleAfterRemoval(removedAt);
    d.notifyBoth();
}

void ClientDataSet::insertRecord(const std::vector<host::Value>& values)
{
    Impl& d = *m_impl;
    d.requireOpen();
    if (values.size() > d.columns.size()) {
        throw DataSetError("A record of this data set has " + std::to_string(d.columns.size()) + " fields, not " +
                           std::to_string(values.size()) + ".");
    }
    // Row numbers are 32 bits wide, so the count is stopped short of their limit.
    if (d.rowCount == std::numeric_limits<std::uint32_t>::max() - 1) {
        throw DataSetError("The data set cannot hold more records.");
    }
    // Every value is converted before the first one is stored, so a failing one leaves no
    // half-written record. Fields beyond the given values get a default Cell.
    std::vector<Cell> cells(d.columns.size());
    for (std::size_t i = 0; i < values.size(); ++i) {
        cells[i] = copy::toCell(d.columns[i], values[i]);
    }
    // The new row goes at the end of each column. Its cells must be there before insertSorted,
    // which compares them to find its place.
    const std::uint32_t row = d.rowCount;
    for (std::size_t i = 0; i < d.columns.size(); ++i) {
        d.put(d.columns[i], row, cells[i]);
    }
    ++d.rowCount;
    Impl::insertSorted(d.order, row, d);
    if (d.passes(row)) {
        d.pos = static_cast<int>(Impl::insertSorted(d.visible, row, d));
        d.bof = d.eof = false;
    } else {
        // A record the filter does not let through cannot be current; its neighbour becomes current.
        const auto at =
            std::lower_bound(d.visible.begin(), d.visible.end(), row,
                             [&d](std::uint32_t left, std::uint32_t right) { return d.rowLess(left, right); });
        d.settleAfterRemoval(static_cast<std::size_t>(at - d.visible.begin()));
    }
    d.notifyBoth();
}

bool ClientDataSet::isNull(int field) const
{
    const Impl& d = *m_impl;
    const Column& column = d.column(field);
    return column.nulls[d.currentRow()];
}

std::int64_t ClientDataSet::asInteger(int field) const
{
    const Impl& d = *m_impl;
    // Like the other reads of the current record, it throws for a closed set, an unknown field
    // number or a view without a current record.
    return copy::integerAt(d, d.column(field), d.currentRow());
}

double ClientDataSet::asFloat(int field) const
{
    const Impl& d = *m_impl;
    return copy::realAt(d, d.column(field), d.currentRow());
}

std::string ClientDataSet::asString(int field) const
{
    const Impl& d = *m_impl;
    const Column& column = d.column(field);
    return copy::stringAt(d, column, d.currentRow());
}

common::Date ClientDataSet::asDate(int field) const
{
    const Impl& d = *m_impl;
    return copy::dateAt(d, d.column(field), d.currentRow());
}

common::TimeOfDay ClientDataSet::asTime(int field) const
{
    const Impl& d = *m_impl;
    return copy::timeAt(d, d.column(field), d.currentRow());
}

host::Value ClientDataSet::value(int field) const
{
    const Impl& d = *m_impl;
    const Column& column = d.column(field);
    return copy::valueAt(d, column, d.currentRow());
}

void ClientDataSet::setCurrentChanged(std::function<void()> handler)
{
    // There is one handler per event, so setting another replaces the first.
    m_impl->currentChanged.setHandler(std::move(handler));
}

void ClientDataSet::setVisibleRowsChanged(std::function<void()> handler)
{
    m_impl->visibleRowsChanged.setHandler(std::move(handler));
}

std::size_t ClientDataSet::memoryUsage() const noexcept
{
    const Impl& d = *m_impl;
    // Counts the capacity of the lists, which includes the gap at the front and room for growth,
    // not just the records in them.
    return sizeof(Impl) + d.ColumnStore::memoryUsage() +
           (d.order.capacity() + d.visible.capacity()) * sizeof(std::uint32_t);
}

// --- Field -----------------------------------------------------------------------------------------

const host::ColumnInfo& Field::info() const
{
    // Catches a Field kept from before the set was reopened with fewer fields. The reading methods
    // below do not come through here; they rely on the data set's own check of the number.
    if (m_index >= m_dataSet->fieldCount()) {
        throw DataSetError("The field is no longer part of its data set.");
    }
    return m_dataSet->fields()[static_cast<std::size_t>(m_index)];
}

const std::string& Field::name() const
{
    return info().name;
}

bool Field::isNull() const
{
    return m_dataSet->isNull(m_index);
}

std::int64_t Field::asInteger() const
{
    return m_dataSet->asInteger(m_index);
}

double Field::asFloat() const
{
    return m_dataSet->asFloat(m_index);
}

std::string Field::asString() const
{
    return m_dataSet->asString(m_index);
}

common::Date Field::asDate() const
{
    return m_dataSet->asDate(m_index);
}

common::TimeOfDay Field::asTime() const
{
    return m_dataSet->asTime(m_index);
}

host::Value Field::value() const
{
    return m_dataSet->value(m_index);
}

} // namespace mixorder
