/*
 * Fills and edits the column-wise copy of a query's rows and finds its fields by name. load() sets
 * up the columns and the name table, then has readCell() append one value per column for each
 * cursor row; put() later changes or appends single cells in the same vectors. rowCount ties the
 * columns together: while a row is being appended it is that row's index, so it may go up only
 * after every column has its value. Texts go into the shared pool, and the columns keep only their
 * ids.
 */
#include "mixorder/core/columnstore.h"

#include "common/core/textutil.h"

namespace mixorder::copy {

namespace {

// FNV-1a over the lower-cased bytes, so that "Name" and "NAME" start probing at the same slot.
std::size_t nameHash(std::string_view name) noexcept
{
    std::size_t hash = 14695981039346656037ULL;
    for (const char c : name) {
        hash = (hash ^ static_cast<unsigned char>(common::lowerAscii(c))) * 1099511628211ULL;
    }
    return hash;
}

} // namespace

void ColumnStore::indexNames()
{
    m_nameSlots.clear();
    if (infos.empty() || infos.size() >= std::numeric_limits<std::uint16_t>::max()) {
        return; // a data set this wide is searched name by name
    }
    // The size stays a power of two so that `size - 1` works as a mask, and at least twice the
    // number of fields, so that free slots remain to end a probe: 20 fields take 64 slots.
    std::size_t size = 16;
    while (size < infos.size() * 2) {
        size *= 2;
    }
    m_nameSlots.assign(size, 0);
    for (std::size_t i = 0; i < infos.size(); ++i) {
        std::size_t slot = nameHash(infos[i].name) & (size - 1);
        while (m_nameSlots[slot] != 0) {
            if (common::equalsNoCase(infos[m_nameSlots[slot] - 1U].name, infos[i].name)) {
                break; // the same name twice: the first one is found, as by a search from the start
            }
            slot = (slot + 1) & (size - 1);
        }
        if (m_nameSlots[slot] == 0) {
            m_nameSlots[slot] = static_cast<std::uint16_t>(i + 1);
        }
    }
}

void ColumnStore::load(host::ResultCursor& cursor)
{
    infos = cursor.columns();
    indexNames();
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

void ColumnStore::readCell(host::ResultCursor& cursor, int index, Column& column)
{
    bool null = cursor.isNull(index);
    switch (column.storage) {
    case Storage::Int64: {
        std::int64_t value = 0;
        // A timestamp whose date is not valid is stored as NULL. Otherwise day number 1 at
        // 00:01:00 becomes 86460 seconds.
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
        // The entries start as id 0, the empty text that TextPool::clear() interns first, so they
        // can be read before the column has met any text. The comparison below is needed because
        // different texts can share one of the 64 places.
        std::uint32_t& recent = column.recentTexts[hash & (Column::kRecentTexts - 1)];
        if (pool.at(recent) != text) {
            recent = pool.intern(text, hash);
        }
        column.texts.push_back(recent);
        break;
    }
    }
    // A value was pushed above for NULL too, so each vector in use keeps one entry per row and the
    // row number stays a valid index.
    if (null) {
        column.nulls.set(rowCount, true);
    }
}

void ColumnStore::put(Column& column, std::uint32_t row, const Cell& cell)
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
    // Called for a value that is not NULL as well, since an overwritten cell may still carry the
    // mark of its earlier content.
    column.nulls.set(row, cell.null);
}

int ColumnStore::fieldIndex(std::string_view name) const noexcept
{
    // A probe ends at the first free slot. The table is empty when there are no fields or too many
    // for it, and then the search below goes through the names in order.
    if (!m_nameSlots.empty()) {
        const std::size_t mask = m_nameSlots.size() - 1;
        for (std::size_t slot = nameHash(name) & mask; m_nameSlots[slot] != 0; slot = (slot + 1) & mask) {
            const std::size_t index = m_nameSlots[slot] - 1U;
            if (common::equalsNoCase(infos[index].name, name)) {
                return static_cast<int>(index);
            }
        }
        return -1;
    }
    for (std::size_t i = 0; i < infos.size(); ++i) {
        if (common::equalsNoCase(infos[i].name, name)) {
            return static_cast<int>(i);
        }
    }
    return -1;
}

void ColumnStore::clear()
{
    infos.clear();
    m_nameSlots.clear();
    columns.clear();
    pool.clear();
    rowCount = 0;
}

std::size_t ColumnStore::memoryUsage() const noexcept
{
    std::size_t bytes = pool.memoryUsage();
    for (const Column& column : columns) {
        bytes += sizeof(Column) + column.memoryUsage();
    }
    return bytes;
}

} // namespace mixorder::copy
