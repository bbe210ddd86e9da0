#pragma once

#include "common/core/date.h"
#include "host/hostdatabase.h"
#include "mixorder/core/clientdataset.h"

#include <array>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

// How a client-side copy keeps its rows: one typed vector per column, shared texts stored once.
namespace mixorder::copy {

constexpr std::int64_t kSecondsPerDay = 86400;

// How a column keeps its values: one typed vector per column, never a variant per cell.
enum class Storage
{
    Int64, // Integer; Timestamp as seconds since 1970
    Real,  // Decimal, Float
    Int32, // Date as day number, Time as seconds
    Text,  // Char, VarChar as ids into the text pool
};

inline Storage storageOf(host::ColumnType type) noexcept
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

template <typename T> constexpr int compareValues(T left, T right) noexcept
{
    return left < right ? -1 : (right < left ? 1 : 0);
}

// A total order, NaN last, so that sorting and binary search stay well defined.
inline int compareReal(double left, double right) noexcept
{
    const bool leftNan = std::isnan(left);
    const bool rightNan = std::isnan(right);
    if (leftNan || rightNan) {
        return static_cast<int>(leftNan) - static_cast<int>(rightNan);
    }
    return compareValues(left, right);
}

inline std::int64_t floorDiv(std::int64_t value, std::int64_t divisor) noexcept
{
    std::int64_t quotient = value / divisor;
    if ((value % divisor != 0) && ((value < 0) != (divisor < 0))) {
        --quotient;
    }
    return quotient;
}

inline common::TimeOfDay timeOfSeconds(std::int64_t seconds) noexcept
{
    const auto s = static_cast<int>(seconds);
    return common::TimeOfDay{s / 3600, (s / 60) % 60, s % 60};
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

// One value converted for a column, before it is stored.
struct Cell
{
    bool null = true;
    std::int64_t integer = 0; // Int64 and Int32 storage
    double real = 0.0;
    std::string text;
};

// The columns of a copy and the texts they share, read from a cursor or written one cell at a time.
struct ColumnStore
{
    std::vector<host::ColumnInfo> infos;
    std::vector<Column> columns;
    TextPool pool;
    std::uint32_t rowCount = 0;

    // Reads every row of the cursor in place of what the store held.
    void load(host::ResultCursor& cursor);
    void clear();

    // Writes the cell at `row`; `row` == rowCount appends it (the caller counts the new row).
    void put(Column& column, std::uint32_t row, const Cell& cell);

    int fieldIndex(std::string_view name) const noexcept; // without regard to case; -1 when absent

    // Bytes held by the columns and their texts.
    std::size_t memoryUsage() const noexcept;

private:
    void readCell(host::ResultCursor& cursor, int index, Column& column);
    void indexNames();

    // The fields by name, found without regard to case: the writers and the view ask for fields by
    // name for every order. Column number + 1 by hash of the lower-case name; 0 is free.
    std::vector<std::uint16_t> m_nameSlots;
};

} // namespace mixorder::copy
