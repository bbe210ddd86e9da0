#include "mixorder/core/clientdataset.h"

#include "common/core/regional.h"
#include "mixorder/core/filterexpression.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <limits>
#include <numeric>
#include <optional>
#include <utility>

namespace mixorder {

namespace {

constexpr std::int64_t kSecondsPerDay = 86400;

// How a column keeps its values: one typed vector per column, never a variant per cell.
enum class Storage
{
    Int64, // Integer; Timestamp as seconds since 1970
    Real,  // Decimal, Float
    Int32, // Date as day number, Time as seconds
    Text,  // Char, VarChar as ids into the text pool
};

Storage storageOf(host::ColumnType type) noexcept
{
    switch (type) {
    case host::ColumnType::Integer:
    case host::ColumnType::Timestamp:
        return Storage::Int64;
    case host::ColumnType::Decimal:
    case host::ColumnType::Float:
        return Storage::Real;
    case host::ColumnType::Date:
    case host::ColumnType::Time:
        return Storage::Int32;
    case host::ColumnType::Char:
    case host::ColumnType::VarChar:
        break;
    }
    return Storage::Text;
}

std::string_view withoutTrailingBlanks(std::string_view text) noexcept
{
    while (!text.empty() && text.back() == ' ') {
        text.remove_suffix(1);
    }
    return text;
}

std::string_view trimmed(std::string_view text) noexcept
{
    while (!text.empty() && std::isspace(static_cast<unsigned char>(text.front())) != 0) {
        text.remove_prefix(1);
    }
    while (!text.empty() && std::isspace(static_cast<unsigned char>(text.back())) != 0) {
        text.remove_suffix(1);
    }
    return text;
}

bool equalsNoCase(std::string_view left, std::string_view right) noexcept
{
    return left.size() == right.size() && std::equal(left.begin(), left.end(), right.begin(), [](char a, char b) {
               return std::tolower(static_cast<unsigned char>(a)) == std::tolower(static_cast<unsigned char>(b));
           });
}

template <typename T> int compareValues(T left, T right) noexcept
{
    return left < right ? -1 : (right < left ? 1 : 0);
}

// A total order, NaN last, so that sorting and binary search stay well defined.
int compareReal(double left, double right) noexcept
{
    const bool leftNan = std::isnan(left);
    const bool rightNan = std::isnan(right);
    if (leftNan || rightNan) {
        return static_cast<int>(leftNan) - static_cast<int>(rightNan);
    }
    return compareValues(left, right);
}

std::int64_t floorDiv(std::int64_t value, std::int64_t divisor) noexcept
{
    std::int64_t quotient = value / divisor;
    if ((value % divisor != 0) && ((value < 0) != (divisor < 0))) {
        --quotient;
    }
    return quotient;
}

common::TimeOfDay timeOfSeconds(std::int64_t seconds) noexcept
{
    const auto s = static_cast<int>(seconds);
    return common::TimeOfDay{s / 3600, (s / 60) % 60, s % 60};
}

std::string formatDate(const common::Date& date)
{
    const char separator = common::regional().dateSeparator;
    char buffer[32];
    std::snprintf(buffer, sizeof buffer, "%02d%c%02d%c%04d", date.month, separator, date.day, separator, date.year);
    return buffer;
}

std::string formatReal(double value)
{
    char buffer[512];
    auto result = std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::fixed);
    if (result.ec != std::errc()) {
        result = std::to_chars(buffer, buffer + sizeof buffer, value);
    }
    std::string text(buffer, result.ptr);
    const char separator = common::regional().decimalSeparator;
    std::replace(text.begin(), text.end(), '.', separator);
    return text;
}

std::optional<std::int64_t> parseInteger(std::string_view text) noexcept
{
    text = trimmed(text);
    if (!text.empty() && text.front() == '+') {
        text.remove_prefix(1);
    }
    std::int64_t value = 0;
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (text.empty() || ec != std::errc() || end != text.data() + text.size()) {
        return std::nullopt;
    }
    return value;
}

std::optional<double> parseReal(std::string_view text) noexcept
{
    text = trimmed(text);
    if (!text.empty() && text.front() == '+') {
        text.remove_prefix(1);
    }
    double value = 0.0;
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value, std::chars_format::fixed);
    if (text.empty() || ec != std::errc() || end != text.data() + text.size()) {
        return std::nullopt;
    }
    return value;
}

std::optional<common::Date> parseDate(std::string_view text)
{
    text = trimmed(text);
    if (auto date = common::Date::parseMdy(text, common::regional().dateSeparator)) {
        return date;
    }
    return common::Date::parseIso(text);
}

std::optional<std::int64_t> parseTimestamp(std::string_view text)
{
    text = trimmed(text);
    const auto blank = text.find_first_of(" T");
    const auto date = parseDate(text.substr(0, blank));
    std::optional<common::TimeOfDay> time = common::TimeOfDay{};
    if (blank != std::string_view::npos) {
        time = common::TimeOfDay::parseIso(trimmed(text.substr(blank + 1)));
    }
    if (!date || !time) {
        return std::nullopt;
    }
    return std::int64_t{date->toDayNumber()} * kSecondsPerDay + time->toSeconds();
}

// A quick hash for the short texts of host columns, eight bytes at a time; every text cell of a
// load passes through it.
inline std::size_t textHash(std::string_view text) noexcept
{
    constexpr std::uint64_t kMultiplier = 0x9E3779B97F4A7C15ULL;
    std::uint64_t hash = text.size() * kMultiplier;
    std::size_t position = 0;
    for (; position + 8 <= text.size(); position += 8) {
        std::uint64_t word;
        std::memcpy(&word, text.data() + position, 8);
        hash = (hash ^ word) * kMultiplier;
        hash ^= hash >> 29;
    }
    if (position < text.size()) {
        std::uint64_t word = 0;
        for (std::size_t shift = 0; position < text.size(); ++position, shift += 8) {
            word |= std::uint64_t{static_cast<unsigned char>(text[position])} << shift;
        }
        hash = (hash ^ word) * kMultiplier;
        hash ^= hash >> 29;
    }
    return static_cast<std::size_t>(hash ^ (hash >> 32));
}

// Distinct texts stored once, each addressed by a 32-bit id; an open-addressing table of ids finds
// them again without a node per text.
class TextPool final
{
public:
    TextPool() { clear(); }

    void clear()
    {
        m_bytes.clear();
        m_offsets.assign(1, 0);
        m_slots.assign(1024, 0);
        m_count = 0;
        intern({});
    }

    std::uint32_t intern(std::string_view text) { return intern(text, textHash(text)); }

    std::uint32_t intern(std::string_view text, std::size_t hash)
    {
        const std::size_t mask = m_slots.size() - 1;
        std::size_t slot = hash & mask;
        while (m_slots[slot] != 0) {
            const std::uint32_t id = m_slots[slot] - 1;
            if (at(id) == text) {
                return id;
            }
            slot = (slot + 1) & mask;
        }
        if (m_bytes.size() + text.size() >= std::numeric_limits<std::uint32_t>::max() ||
            m_count + 2 >= std::numeric_limits<std::uint32_t>::max()) {
            throw DataSetError("The data set holds more text than it can keep in memory.");
        }
        m_bytes.append(text);
        m_offsets.push_back(static_cast<std::uint32_t>(m_bytes.size()));
        const auto id = static_cast<std::uint32_t>(m_count++);
        m_slots[slot] = id + 1;
        if (m_count * 2 > m_slots.size()) {
            grow();
        }
        return id;
    }

    std::string_view at(std::uint32_t id) const noexcept
    {
        return std::string_view(m_bytes).substr(m_offsets[id], m_offsets[id + 1] - m_offsets[id]);
    }

    void shrink()
    {
        m_bytes.shrink_to_fit();
        m_offsets.shrink_to_fit();
    }

    std::size_t memoryUsage() const noexcept
    {
        return m_bytes.capacity() + (m_offsets.capacity() + m_slots.capacity()) * sizeof(std::uint32_t);
    }

private:
    void grow()
    {
        std::vector<std::uint32_t> slots(m_slots.size() * 2, 0);
        const std::size_t mask = slots.size() - 1;
        for (std::uint32_t id = 0; id < m_count; ++id) {
            std::size_t slot = textHash(at(id)) & mask;
            while (slots[slot] != 0) {
                slot = (slot + 1) & mask;
            }
            slots[slot] = id + 1;
        }
        m_slots = std::move(slots);
    }

    std::string m_bytes;
    std::vector<std::uint32_t> m_offsets; // text id: bytes [m_offsets[id], m_offsets[id + 1])
    std::vector<std::uint32_t> m_slots;   // id + 1; 0 is free
    std::size_t m_count = 0;
};

// Column values in fixed blocks: loading appends without ever moving what was read, and a large
// copy needs no second, exact-size copy at the end.
template <typename T> class ChunkedVector final
{
public:
    static constexpr std::size_t kShift = 10;
    static constexpr std::size_t kChunk = std::size_t{1} << kShift;

    T& operator[](std::size_t index) noexcept { return m_chunks[index >> kShift][index & (kChunk - 1)]; }
    const T& operator[](std::size_t index) const noexcept { return m_chunks[index >> kShift][index & (kChunk - 1)]; }

    void push_back(T value)
    {
        if (m_free == 0) [[unlikely]] {
            addChunk();
        }
        *m_tail++ = value;
        --m_free;
        ++m_size;
    }

    std::size_t memoryUsage() const noexcept
    {
        return m_chunks.size() * kChunk * sizeof(T) + m_chunks.capacity() * sizeof(std::unique_ptr<T[]>);
    }

private:
    [[gnu::noinline]] void addChunk()
    {
        m_chunks.push_back(std::unique_ptr<T[]>(new T[kChunk]));
        m_tail = m_chunks.back().get();
        m_free = kChunk;
    }

    std::vector<std::unique_ptr<T[]>> m_chunks;
    std::size_t m_size = 0;
    T* m_tail = nullptr;    // next free slot of the last chunk
    std::size_t m_free = 0; // free slots left in the last chunk
};

// NULL marks, one bit per row; no storage at all for a column without NULLs.
class NullBits final
{
public:
    bool operator[](std::size_t row) const noexcept
    {
        const std::size_t word = row >> 6;
        return word < m_words.size() && ((m_words[word] >> (row & 63)) & 1U) != 0;
    }

    void set(std::size_t row, bool null)
    {
        const std::size_t word = row >> 6;
        if (word >= m_words.size()) {
            if (!null) {
                return;
            }
            m_words.resize(word + 1, 0);
        }
        const std::uint64_t bit = std::uint64_t{1} << (row & 63);
        m_words[word] = null ? (m_words[word] | bit) : (m_words[word] & ~bit);
    }

    void shrink() { m_words.shrink_to_fit(); }
    std::size_t memoryUsage() const noexcept { return m_words.capacity() * sizeof(std::uint64_t); }

private:
    std::vector<std::uint64_t> m_words;
};

struct Column
{
    host::ColumnInfo info;
    Storage storage = Storage::Text;
    // CHAR(n): kept without trailing blanks and given back blank-padded to n.
    bool padded = false;
    ChunkedVector<std::int64_t> ints;
    ChunkedVector<double> reals;
    ChunkedVector<std::int32_t> smalls;
    ChunkedVector<std::uint32_t> texts;
    NullBits nulls;
    // The texts a column met last, by hash: a column's few distinct values are found here without
    // a probe into the whole pool.
    static constexpr std::size_t kRecentTexts = 64;
    std::array<std::uint32_t, kRecentTexts> recentTexts{};

    void shrink() { nulls.shrink(); }

    std::size_t memoryUsage() const noexcept
    {
        return ints.memoryUsage() + reals.memoryUsage() + smalls.memoryUsage() + texts.memoryUsage() +
               nulls.memoryUsage();
    }
};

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
    RowList(const RowList& other) : m_rows(other.begin(), other.end()) {}
    RowList(RowList&&) noexcept = default;
    RowList& operator=(const RowList& other)
    {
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
        compact();
        m_rows.resize(count);
    }
    void push_back(std::uint32_t row) { m_rows.push_back(row); }

    iterator erase(const_iterator at)
    {
        const auto index = static_cast<std::size_t>(at - begin());
        if (index < size() / 2) {
            std::move_backward(begin(), begin() + index, begin() + index + 1);
            ++m_start;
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

// One value converted for a column, before it is stored.
struct Cell
{
    bool null = true;
    std::int64_t integer = 0; // Int64 and Int32 storage
    double real = 0.0;
    std::string text;
};

// Runs a handler after a change; a change made from inside the handler runs it again afterwards
// instead of nesting.
class Notifier final
{
public:
    void setHandler(std::function<void()> handler) { m_handler = std::move(handler); }

    void fire()
    {
        if (m_running) {
            m_pending = true;
            return;
        }
        m_running = true;
        struct Reset
        {
            bool& running;
            ~Reset() { running = false; }
        } reset{m_running};
        do {
            m_pending = false;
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

struct ClientDataSet::Impl
{
    bool open = false;
    std::vector<host::ColumnInfo> infos;
    std::vector<Column> columns;
    TextPool pool;
    std::uint32_t rowCount = 0;

    std::string indexNames;
    std::vector<int> indexColumns;

    FilterExpression filter;
    bool filtered = false;

    RowList order;   // every record, in index order
    RowList visible; // the records that pass the filter, in index order
    int pos = -1;
    bool bof = true;
    bool eof = true;

    Notifier currentChanged;
    Notifier visibleRowsChanged;

    // --- reading ---------------------------------------------------------------------------------

    void load(host::ResultCursor& cursor)
    {
        infos = cursor.columns();
        columns.clear();
        columns.resize(infos.size());
        for (std::size_t i = 0; i < infos.size(); ++i) {
            columns[i].info = infos[i];
            columns[i].storage = storageOf(infos[i].type);
            columns[i].padded = infos[i].type == host::ColumnType::Char && infos[i].size > 0;
        }
        pool.clear();
        rowCount = 0;
        while (cursor.next()) {
            if (rowCount == std::numeric_limits<std::uint32_t>::max() - 1) {
                throw DataSetError("The query returns more rows than a data set can hold.");
            }
            for (std::size_t i = 0; i < columns.size(); ++i) {
                readCell(cursor, static_cast<int>(i), columns[i]);
            }
            ++rowCount;
        }
        for (Column& column : columns) {
            column.shrink();
        }
        pool.shrink();
    }

    void readCell(host::ResultCursor& cursor, int index, Column& column)
    {
        bool null = cursor.isNull(index);
        switch (column.storage) {
        case Storage::Int64: {
            std::int64_t value = 0;
            if (!null && column.info.type == host::ColumnType::Timestamp) {
                const common::Date date = cursor.date(index);
                null = !date.isValid();
                value = null ? 0 : std::int64_t{date.toDayNumber()} * kSecondsPerDay + cursor.time(index).toSeconds();
            } else if (!null) {
                value = cursor.integer(index);
            }
            column.ints.push_back(value);
            break;
        }
        case Storage::Real:
            column.reals.push_back(null ? 0.0 : cursor.number(index));
            break;
        case Storage::Int32: {
            std::int32_t value = 0;
            if (!null && column.info.type == host::ColumnType::Date) {
                const common::Date date = cursor.date(index);
                null = !date.isValid();
                value = null ? 0 : date.toDayNumber();
            } else if (!null) {
                const common::TimeOfDay time = cursor.time(index);
                null = !time.isValid();
                value = null ? 0 : time.toSeconds();
            }
            column.smalls.push_back(value);
            break;
        }
        case Storage::Text: {
            std::string_view text;
            if (!null) {
                text = column.padded ? cursor.trimmedText(index) : cursor.text(index);
            }
            const std::size_t hash = textHash(text);
            std::uint32_t& recent = column.recentTexts[hash & (Column::kRecentTexts - 1)];
            if (pool.at(recent) != text) {
                recent = pool.intern(text, hash);
            }
            column.texts.push_back(recent);
            break;
        }
        }
        if (null) {
            column.nulls.set(rowCount, true);
        }
    }

    // --- ordering and comparing ------------------------------------------------------------------

    int compareCells(const Column& column, std::uint32_t left, std::uint32_t right) const noexcept
    {
        const bool leftNull = column.nulls[left];
        const bool rightNull = column.nulls[right];
        if (leftNull || rightNull) {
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
        const std::vector<const FilterCondition*> equalities = filter.requiredEqualities();
        for (int index : indexColumns) {
            const auto found =
                std::find_if(equalities.begin(), equalities.end(),
                             [&](const FilterCondition* condition) { return condition->column == index; });
            if (found == equalities.end()) {
                break;
            }
            key.push_back(&(*found)->literal);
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
        if (!indexColumns.empty() && !std::is_sorted(order.begin(), order.end(), less)) {
            std::sort(order.begin(), order.end(), less);
        }
    }

    void rebuildVisible()
    {
        if (!filterActive()) {
            visible = order;
            return;
        }
        visible.clear();
        const auto [lower, upper] = candidateRange();
        for (std::size_t i = lower; i < upper; ++i) {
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
            const std::string_view name = trimmed(names.substr(0, semicolon));
            names = semicolon == std::string_view::npos ? std::string_view() : names.substr(semicolon + 1);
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

    int fieldIndex(std::string_view name) const noexcept
    {
        for (std::size_t i = 0; i < infos.size(); ++i) {
            if (equalsNoCase(infos[i].name, name)) {
                return static_cast<int>(i);
            }
        }
        return -1;
    }

    // --- positions -------------------------------------------------------------------------------

    std::int64_t currentId() const noexcept
    {
        return pos >= 0 ? std::int64_t{visible[static_cast<std::size_t>(pos)]} : -1;
    }

    void positionFirst() noexcept
    {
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
        const auto at =
            std::lower_bound(order.begin(), order.end(), row,
                             [this](std::uint32_t left, std::uint32_t right) { return rowLess(left, right); });
        if (at != order.end() && *at == row) {
            order.erase(at);
        }
    }

    static std::size_t insertSorted(RowList& rows, std::uint32_t row, const Impl& self)
    {
        const auto at =
            std::lower_bound(rows.begin(), rows.end(), row,
                             [&self](std::uint32_t left, std::uint32_t right) { return self.rowLess(left, right); });
        const auto index = static_cast<std::size_t>(at - rows.begin());
        rows.insert(at, row);
        return index;
    }

    // --- values ----------------------------------------------------------------------------------

    [[noreturn]] static void misfit(const Column& column, const std::string& what)
    {
        throw DataSetError("Field " + column.info.name + " cannot take " + what + ".");
    }

    Cell toCell(const Column& column, const host::Value& value) const
    {
        Cell cell;
        if (std::holds_alternative<std::monostate>(value)) {
            return cell;
        }
        cell.null = false;
        const auto* integer = std::get_if<std::int64_t>(&value);
        const auto* real = std::get_if<double>(&value);
        const auto* text = std::get_if<std::string>(&value);
        const auto* date = std::get_if<common::Date>(&value);
        const auto* time = std::get_if<common::TimeOfDay>(&value);
        const std::string quoted = text ? "'" + *text + "'" : std::string();
        switch (column.info.type) {
        case host::ColumnType::Integer:
            if (integer) {
                cell.integer = *integer;
            } else if (real && std::trunc(*real) == *real && std::fabs(*real) < 9.2e18) {
                cell.integer = static_cast<std::int64_t>(*real);
            } else if (const auto parsed = text ? parseInteger(*text) : std::nullopt) {
                cell.integer = *parsed;
            } else {
                misfit(column,
                       text ? quoted + ", which is not a whole number" : "this value (a whole number is needed)");
            }
            return cell;
        case host::ColumnType::Decimal:
        case host::ColumnType::Float:
            if (integer) {
                cell.real = static_cast<double>(*integer);
            } else if (real) {
                cell.real = *real;
            } else if (const auto parsed = text ? parseReal(*text) : std::nullopt) {
                cell.real = *parsed;
            } else {
                misfit(column, text ? quoted + ", which is not a number" : "this value (a number is needed)");
            }
            return cell;
        case host::ColumnType::Char:
        case host::ColumnType::VarChar:
            if (!text) {
                misfit(column, "this value (a text is needed)");
            }
            cell.text = column.padded ? std::string(withoutTrailingBlanks(*text)) : *text;
            return cell;
        case host::ColumnType::Date:
            if (date && date->isValid()) {
                cell.integer = date->toDayNumber();
            } else if (const auto parsed = text ? parseDate(*text) : std::nullopt) {
                cell.integer = parsed->toDayNumber();
            } else {
                misfit(column, text ? quoted + ", which is not a date" : "this value (a date is needed)");
            }
            return cell;
        case host::ColumnType::Time:
            if (time && time->isValid()) {
                cell.integer = time->toSeconds();
            } else if (const auto parsed = text ? common::TimeOfDay::parseIso(trimmed(*text)) : std::nullopt) {
                cell.integer = parsed->toSeconds();
            } else {
                misfit(column, text ? quoted + ", which is not a time" : "this value (a time is needed)");
            }
            return cell;
        case host::ColumnType::Timestamp:
            if (date && date->isValid()) {
                cell.integer = std::int64_t{date->toDayNumber()} * kSecondsPerDay;
            } else if (const auto parsed = text ? parseTimestamp(*text) : std::nullopt) {
                cell.integer = *parsed;
            } else {
                misfit(column, text ? quoted + ", which is not a time stamp" : "this value (a time stamp is needed)");
            }
            return cell;
        }
        return cell;
    }

    FilterLiteral literalOf(const Column& column, const Cell& cell) const
    {
        FilterLiteral literal;
        switch (column.storage) {
        case Storage::Int64:
        case Storage::Int32:
            literal.kind = FilterLiteral::Kind::Integer;
            literal.integer = cell.integer;
            break;
        case Storage::Real:
            literal.kind = FilterLiteral::Kind::Real;
            literal.real = cell.real;
            break;
        case Storage::Text:
            literal.kind = FilterLiteral::Kind::Text;
            literal.text = std::string(withoutTrailingBlanks(cell.text));
            break;
        }
        return literal;
    }

    void store(Column& column, std::uint32_t row, const Cell& cell)
    {
        const bool append = row == rowCount;
        const auto put = [&](auto& values, auto value) {
            if (append) {
                values.push_back(value);
            } else {
                values[row] = value;
            }
        };
        switch (column.storage) {
        case Storage::Int64:
            put(column.ints, cell.integer);
            break;
        case Storage::Real:
            put(column.reals, cell.real);
            break;
        case Storage::Int32:
            put(column.smalls, static_cast<std::int32_t>(cell.integer));
            break;
        case Storage::Text:
            put(column.texts, cell.null ? std::uint32_t{0} : pool.intern(cell.text));
            break;
        }
        column.nulls.set(row, cell.null);
    }

    host::Value valueAt(const Column& column, std::uint32_t row) const
    {
        if (column.nulls[row]) {
            return std::monostate{};
        }
        switch (column.info.type) {
        case host::ColumnType::Integer:
            return column.ints[row];
        case host::ColumnType::Decimal:
        case host::ColumnType::Float:
            return column.reals[row];
        case host::ColumnType::Date:
            return common::Date::fromDayNumber(column.smalls[row]);
        case host::ColumnType::Time:
            return timeOfSeconds(column.smalls[row]);
        case host::ColumnType::Timestamp: {
            const std::int64_t stamp = column.ints[row];
            const std::int64_t day = floorDiv(stamp, kSecondsPerDay);
            return common::Date::fromDayNumber(static_cast<int>(day)).toIso() + " " +
                   timeOfSeconds(stamp - day * kSecondsPerDay).toIso();
        }
        case host::ColumnType::Char:
        case host::ColumnType::VarChar:
            break;
        }
        return textAt(column, row);
    }

    std::string textAt(const Column& column, std::uint32_t row) const
    {
        std::string text(pool.at(column.texts[row]));
        if (column.padded && text.size() < static_cast<std::size_t>(column.info.size)) {
            text.resize(static_cast<std::size_t>(column.info.size), ' ');
        }
        return text;
    }

    std::string stringAt(const Column& column, std::uint32_t row) const
    {
        if (column.nulls[row]) {
            return {};
        }
        switch (column.info.type) {
        case host::ColumnType::Integer:
            return std::to_string(column.ints[row]);
        case host::ColumnType::Decimal:
        case host::ColumnType::Float:
            return formatReal(column.reals[row]);
        case host::ColumnType::Date:
            return formatDate(common::Date::fromDayNumber(column.smalls[row]));
        case host::ColumnType::Time:
            return timeOfSeconds(column.smalls[row]).toIso();
        case host::ColumnType::Timestamp: {
            const std::int64_t stamp = column.ints[row];
            const std::int64_t day = floorDiv(stamp, kSecondsPerDay);
            return formatDate(common::Date::fromDayNumber(static_cast<int>(day))) + " " +
                   timeOfSeconds(stamp - day * kSecondsPerDay).toIso();
        }
        case host::ColumnType::Char:
        case host::ColumnType::VarChar:
            break;
        }
        return textAt(column, row);
    }

    void notifyBoth()
    {
        visibleRowsChanged.fire();
        currentChanged.fire();
    }

    void moveTo(int newPos, bool newBof, bool newEof)
    {
        const std::int64_t before = currentId();
        pos = newPos;
        bof = newBof;
        eof = newEof;
        if (currentId() != before) {
            currentChanged.fire();
        }
    }
};

// --- ClientDataSet ---------------------------------------------------------------------------------

ClientDataSet::ClientDataSet() : m_impl(std::make_unique<Impl>()) {}

ClientDataSet::~ClientDataSet() = default;

void ClientDataSet::open(host::ResultCursor& cursor)
{
    Impl& d = *m_impl;
    close();
    try {
        d.load(cursor);
        d.indexColumns = d.resolveIndex(d.indexNames);
        d.filter.bind(d.infos);
    } catch (...) {
        close();
        throw;
    }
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
    d.open = false;
    d.infos.clear();
    d.columns.clear();
    d.pool.clear();
    d.rowCount = 0;
    d.indexColumns.clear();
    d.order = {};
    d.visible = {};
    d.pos = -1;
    d.bof = d.eof = true;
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
    return Field(*this, index);
}

void ClientDataSet::setIndexFieldNames(std::string_view names)
{
    Impl& d = *m_impl;
    if (!d.open) {
        d.indexNames = std::string(names);
        return;
    }
    std::vector<int> columns = d.resolveIndex(names);
    const std::int64_t current = d.currentId();
    d.indexNames = std::string(names);
    d.indexColumns = std::move(columns);
    d.sortOrder();
    d.rebuildVisible();
    if (current >= 0) {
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
    FilterExpression expression = FilterExpression::parse(text);
    if (d.open) {
        expression.bind(d.infos);
    }
    d.filter = std::move(expression);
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
    return m_impl->pos;
}

void ClientDataSet::moveTo(int visibleIndex)
{
    Impl& d = *m_impl;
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
    return d.valueAt(column, d.visibleRow(row));
}

std::string ClientDataSet::displayText(int row, int field) const
{
    const Impl& d = *m_impl;
    const Column& column = d.column(field);
    return d.stringAt(column, d.visibleRow(row));
}

bool ClientDataSet::findKey(const std::vector<host::Value>& key)
{
    Impl& d = *m_impl;
    d.requireOpen();
    if (key.empty() || key.size() > d.indexColumns.size()) {
        throw DataSetError("A key search needs between 1 and " + std::to_string(d.indexColumns.size()) +
                           " values for the index fields \"" + d.indexNames + "\", not " + std::to_string(key.size()) +
                           ".");
    }
    std::vector<FilterLiteral> literals;
    literals.reserve(key.size());
    for (std::size_t k = 0; k < key.size(); ++k) {
        const Column& column = d.columns[static_cast<std::size_t>(d.indexColumns[k])];
        const Cell cell = d.toCell(column, key[k]);
        if (cell.null) {
            return false;
        }
        literals.push_back(d.literalOf(column, cell));
    }
    std::vector<const FilterLiteral*> pointers;
    for (const FilterLiteral& literal : literals) {
        pointers.push_back(&literal);
    }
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
    static_cast<void>(d.column(field));
    Column& column = d.columns[static_cast<std::size_t>(field)];
    const Cell cell = d.toCell(column, value);

    const bool keyField = std::find(d.indexColumns.begin(), d.indexColumns.end(), field) != d.indexColumns.end();
    if (keyField) {
        d.eraseFromOrder(row);
    }
    d.store(column, row, cell);
    if (keyField) {
        Impl::insertSorted(d.order, row, d);
    }

    const auto removedAt = static_cast<std::size_t>(d.pos);
    d.visible.erase(d.visible.begin() + d.pos);
    if (d.passes(row)) {
        d.pos = static_cast<int>(Impl::insertSorted(d.visible, row, d));
        if (keyField) {
            d.visibleRowsChanged.fire();
        }
        return;
    }
    d.settleAfterRemoval(removedAt);
    d.notifyBoth();
}

void ClientDataSet::deleteRecord()
{
    Impl& d = *m_impl;
    const std::uint32_t row = d.currentRow();
    d.eraseFromOrder(row);
    const auto removedAt = static_cast<std::size_t>(d.pos);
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
    if (d.rowCount == std::numeric_limits<std::uint32_t>::max() - 1) {
        throw DataSetError("The data set cannot hold more records.");
    }
    std::vector<Cell> cells(d.columns.size());
    for (std::size_t i = 0; i < values.size(); ++i) {
        cells[i] = d.toCell(d.columns[i], values[i]);
    }
    const std::uint32_t row = d.rowCount;
    for (std::size_t i = 0; i < d.columns.size(); ++i) {
        d.store(d.columns[i], row, cells[i]);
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
    const Column& column = d.column(field);
    const std::uint32_t row = d.currentRow();
    if (column.nulls[row]) {
        return 0;
    }
    switch (column.info.type) {
    case host::ColumnType::Integer:
        return column.ints[row];
    case host::ColumnType::Decimal:
    case host::ColumnType::Float: {
        const double value = column.reals[row];
        if (!(std::fabs(value) < 9.2e18)) {
            throw DataSetError("The value of field " + column.info.name + " is too large for a whole number.");
        }
        return static_cast<std::int64_t>(value);
    }
    case host::ColumnType::Char:
    case host::ColumnType::VarChar:
        if (const auto parsed = parseInteger(d.pool.at(column.texts[row]))) {
            return *parsed;
        }
        throw DataSetError("The value '" + d.textAt(column, row) + "' of field " + column.info.name +
                           " is not a whole number.");
    default:
        throw DataSetError("Field " + column.info.name + " holds dates or times, not numbers.");
    }
}

double ClientDataSet::asFloat(int field) const
{
    const Impl& d = *m_impl;
    const Column& column = d.column(field);
    const std::uint32_t row = d.currentRow();
    if (column.nulls[row]) {
        return 0.0;
    }
    switch (column.info.type) {
    case host::ColumnType::Integer:
        return static_cast<double>(column.ints[row]);
    case host::ColumnType::Decimal:
    case host::ColumnType::Float:
        return column.reals[row];
    case host::ColumnType::Char:
    case host::ColumnType::VarChar:
        if (const auto parsed = parseReal(d.pool.at(column.texts[row]))) {
            return *parsed;
        }
        throw DataSetError("The value '" + d.textAt(column, row) + "' of field " + column.info.name +
                           " is not a number.");
    default:
        throw DataSetError("Field " + column.info.name + " holds dates or times, not numbers.");
    }
}

std::string ClientDataSet::asString(int field) const
{
    const Impl& d = *m_impl;
    const Column& column = d.column(field);
    return d.stringAt(column, d.currentRow());
}

common::Date ClientDataSet::asDate(int field) const
{
    const Impl& d = *m_impl;
    const Column& column = d.column(field);
    const std::uint32_t row = d.currentRow();
    if (column.nulls[row]) {
        return {};
    }
    switch (column.info.type) {
    case host::ColumnType::Date:
        return common::Date::fromDayNumber(column.smalls[row]);
    case host::ColumnType::Timestamp:
        return common::Date::fromDayNumber(static_cast<int>(floorDiv(column.ints[row], kSecondsPerDay)));
    case host::ColumnType::Char:
    case host::ColumnType::VarChar:
        if (const auto parsed = parseDate(d.pool.at(column.texts[row]))) {
            return *parsed;
        }
        throw DataSetError("The value '" + d.textAt(column, row) + "' of field " + column.info.name +
                           " is not a date.");
    default:
        throw DataSetError("Field " + column.info.name + " does not hold dates.");
    }
}

common::TimeOfDay ClientDataSet::asTime(int field) const
{
    const Impl& d = *m_impl;
    const Column& column = d.column(field);
    const std::uint32_t row = d.currentRow();
    if (column.nulls[row]) {
        return {};
    }
    switch (column.info.type) {
    case host::ColumnType::Time:
        return timeOfSeconds(column.smalls[row]);
    case host::ColumnType::Timestamp: {
        const std::int64_t stamp = column.ints[row];
        return timeOfSeconds(stamp - floorDiv(stamp, kSecondsPerDay) * kSecondsPerDay);
    }
    case host::ColumnType::Char:
    case host::ColumnType::VarChar:
        if (const auto parsed = common::TimeOfDay::parseIso(trimmed(d.pool.at(column.texts[row])))) {
            return *parsed;
        }
        throw DataSetError("The value '" + d.textAt(column, row) + "' of field " + column.info.name +
                           " is not a time.");
    default:
        throw DataSetError("Field " + column.info.name + " does not hold times.");
    }
}

host::Value ClientDataSet::value(int field) const
{
    const Impl& d = *m_impl;
    const Column& column = d.column(field);
    return d.valueAt(column, d.currentRow());
}

void ClientDataSet::setCurrentChanged(std::function<void()> handler)
{
    m_impl->currentChanged.setHandler(std::move(handler));
}

void ClientDataSet::setVisibleRowsChanged(std::function<void()> handler)
{
    m_impl->visibleRowsChanged.setHandler(std::move(handler));
}

std::size_t ClientDataSet::memoryUsage() const noexcept
{
    const Impl& d = *m_impl;
    std::size_t bytes =
        sizeof(Impl) + d.pool.memoryUsage() + (d.order.capacity() + d.visible.capacity()) * sizeof(std::uint32_t);
    for (const Column& column : d.columns) {
        bytes += sizeof(Column) + column.memoryUsage();
    }
    return bytes;
}

// --- Field -----------------------------------------------------------------------------------------

const host::ColumnInfo& Field::info() const
{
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
