/*
 * Copies demo tables between two hosts by turning each row read into SQL text. copyDemoLibrary()
 * first settles the list of tables, then reads each through one cursor and gathers rows into
 * INSERT statements, with literal() writing each value in the form its column type needs.
 */
#include "tests/support/democopy.h"

#include "host/demo/demodialect.h"
#include "host/demo/demogenerator.h"
#include "host/demo/demoschema.h"

#include <algorithm>
#include <string>

namespace testsupport {

namespace {

std::string literal(const host::ResultCursor& cursor, int column, host::ColumnType type)
{
    if (cursor.isNull(column)) {
        return "NULL";
    }
    // Numbers go in unquoted, dates and times in ISO form. Everything else is treated as text, and
    // a text of blanks only becomes an empty literal, not NULL.
    switch (type) {
    case host::ColumnType::Integer:
    case host::ColumnType::Decimal:
    case host::ColumnType::Float:
        return std::string(cursor.text(column));
    case host::ColumnType::Date:
        return host::demo::quoteText(cursor.date(column).toIso());
    case host::ColumnType::Time:
        return host::demo::quoteText(cursor.time(column).toIso());
    default: {
        std::string_view text = cursor.text(column);
        while (!text.empty() && text.back() == ' ') {
            text.remove_suffix(1);
        }
        return host::demo::quoteText(text);
    }
    }
}

} // namespace

std::int64_t copyDemoLibrary(host::HostDatabase& source, host::HostDatabase& target, std::string_view library,
                             const std::vector<std::string_view>& tables, int rowsPerInsert)
{
    std::vector<const host::DemoTable*> chosen;
    if (tables.empty()) {
        for (const host::DemoTable& table : host::demoTables()) {
            chosen.push_back(&table);
        }
    } else {
        // Names are resolved before any row is copied, so an unknown one throws while the target
        // is still untouched.
        for (const std::string_view name : tables) {
            const host::DemoTable* table = host::findDemoTable(name);
            if (table == nullptr) {
                throw host::DemoHostError("The demo host has no table " + std::string(name));
            }
            chosen.push_back(table);
        }
    }
    // Zero or a negative number counts as 1; a batch of 0 would never equal the row count, and the
    // whole table would end up in one statement.
    const int batch = std::max(1, rowsPerInsert);
    std::int64_t copied = 0;
    for (const host::DemoTable* table : chosen) {
        std::string columns;
        for (const host::DemoColumn& column : table->columns) {
            columns += columns.empty() ? "" : ", ";
            columns += column.name;
        }
        const std::string name = host::demo::quoteIdentifier(library) + "." + host::demo::quoteIdentifier(table->name);
        // The same column list serves SELECT and INSERT, so values match by name even if the
        // target orders its columns differently.
        auto cursor = source.query("SELECT " + columns + " FROM " + name);
        std::vector<host::ColumnType> types;
        for (const host::ColumnInfo& info : cursor->columns()) {
            types.push_back(info.type);
        }
        const std::string prefix = "INSERT INTO " + name + " (" + columns + ") VALUES ";
        std::string statement;
        int rows = 0;
        while (cursor->next()) {
            // With a batch of 2 and three rows, rows 1 and 2 share one statement and row 3 starts
            // a new one, which is sent after the loop.
            statement += rows == 0 ? prefix : ", ";
            statement += '(';
            for (std::size_t i = 0; i < types.size(); ++i) {
                if (i > 0) {
                    statement += ", ";
                }
                statement += literal(*cursor, static_cast<int>(i), types[i]);
            }
            statement += ')';
            if (++rows == batch) {
                target.execute(statement);
                copied += rows;
                statement.clear();
                rows = 0;
            }
        }
        if (rows > 0) {
            target.execute(statement);
            copied += rows;
        }
    }
    return copied;
}

} // namespace testsupport
