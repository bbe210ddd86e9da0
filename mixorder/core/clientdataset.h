#pragma once

#include "common/core/date.h"
#include "common/core/error.h"
#include "host/hostdatabase.h"

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace mixorder {

// Misuse of a client-side copy: unknown field, no current record, a value that does not fit a field.
class DataSetError : public common::Error
{
public:
    using common::Error::Error;
};

class ClientDataSet;

// A field of a data set, read on its current record.
class Field final
{
public:
    int index() const noexcept { return m_index; }
    const host::ColumnInfo& info() const;
    const std::string& name() const;

    bool isNull() const;
    std::int64_t asInteger() const;
    double asFloat() const;
    std::string asString() const;
    common::Date asDate() const;
    common::TimeOfDay asTime() const;
    host::Value value() const;

private:
    friend class ClientDataSet;
    Field(const ClientDataSet& dataSet, int index) noexcept : m_dataSet(&dataSet), m_index(index) {}

    const ClientDataSet* m_dataSet;
    int m_index;
};

// An in-memory copy of one query's rows with an index on named fields, a filter expression, key
// search, navigation and local edits that never go back to the host.
//
// Records are presented in index order (equal keys in query order), or in query order without an
// index; "visible" records are those that pass the filter while it is switched on. Positions
// (recNo, moveTo, the row of value/displayText) count the visible records from 0.
class ClientDataSet final
{
public:
    ClientDataSet();
    ~ClientDataSet();
    ClientDataSet(const ClientDataSet&) = delete;
    ClientDataSet& operator=(const ClientDataSet&) = delete;

    // Reads every row of the cursor, dropping earlier rows and local edits, and positions on the first
    // visible record. The filter text and its on/off state are kept; when they, or the index field
    // names, do not fit the new fields, the copy stays closed and the error is thrown.
    void open(host::ResultCursor& cursor);
    void close();
    bool isOpen() const noexcept;

    const std::vector<host::ColumnInfo>& fields() const noexcept;
    int fieldCount() const noexcept;
    int fieldIndex(std::string_view name) const noexcept; // without regard to case; -1 when absent
    Field fieldByName(std::string_view name) const;       // throws DataSetError when absent
    int existingFieldIndex(std::string_view name) const { return fieldByName(name).index(); }

    // Field names separated by ";"; empty for query order.
    void setIndexFieldNames(std::string_view names);
    const std::string& indexFieldNames() const noexcept;

    // Throws FilterError for a malformed filter or one that does not fit the fields (checked at once
    // when open, otherwise the syntax now and the fields at the next open).
    void setFilter(std::string_view text);
    const std::string& filter() const noexcept;
    void setFiltered(bool on);
    bool filtered() const noexcept;

    void first();
    void prior();
    void next();
    void last();
    bool bof() const noexcept;
    bool eof() const noexcept;
    bool isEmpty() const noexcept;
    int recordCount() const noexcept;
    int recNo() const noexcept; // -1 when there is no current record
    void moveTo(int visibleIndex);

    // Random access to the visible records for grids; the current record does not move.
    int visibleCount() const noexcept;
    host::Value value(int row, int field) const;
    std::string displayText(int row, int field) const;

    // Moves to the first visible record whose leading index fields equal the values; the cursor
    // stays where it was when there is none.
    bool findKey(const std::vector<host::Value>& key);

    // Local edits of the copy.
    void setFieldValue(int field, const host::Value& value);
    void deleteRecord();
    void insertRecord(const std::vector<host::Value>& values);

    // The current record. NULL reads as 0, empty text and the null date.
    bool isNull(int field) const;
    std::int64_t asInteger(int field) const;
    double asFloat(int field) const;
    std::string asString(int field) const;
    common::Date asDate(int field) const;
    common::TimeOfDay asTime(int field) const;
    host::Value value(int field) const;

    // Called after the current record changed: opening, filtering, deleting and inserting always;
    // moving and editing when another record became current.
    void setCurrentChanged(std::function<void()> handler);
    // Called after the visible records changed in number or order (open, close, filter, edits).
    void setVisibleRowsChanged(std::function<void()> handler);

    // Bytes held by the rows, their text and the record lists.
    std::size_t memoryUsage() const noexcept;

private:
    struct Impl;
    std::unique_ptr<Impl> m_impl;
};

} // namespace mixorder
