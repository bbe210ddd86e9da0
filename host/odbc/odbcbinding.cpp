/*
 * Converts procedure parameters to ODBC buffers before a call and back to values after it.
 * parameterBuffer picks the C type, SQL type and size from the declared type and copies the value
 * in; returnedValue reads the same buffer by the same declared type, so both switches must agree
 * on what the bytes hold. The indicator carries the null mark or the text length in both
 * directions.
 */
#include "host/odbc/odbcbinding.h"

#include <algorithm>
#include <cstring>
#include <string>
#include <utility>

namespace host::odbc {

namespace {

[[noreturn]] void badParameter(const ProcedureParam& param, std::string_view problem)
{
    throw HostError("Parameter " + param.name + " of the procedure call " + std::string(problem) + ".");
}

template <typename T> void storeValue(ParamBuffer& buffer, const T& value)
{
    buffer.data.resize(sizeof(T));
    std::memcpy(buffer.data.data(), &value, sizeof(T));
}

// CHAR(n) values are n characters; some drivers hand output parameters back unpadded.
std::string paddedText(std::string text, int size)
{
    // Counts UTF-8 characters by skipping continuation bytes (10xxxxxx), so that padding goes by
    // characters, not bytes. "Mü" is three bytes but two characters; with size 5 it gets three
    // blanks. Longer text is left uncut.
    std::size_t characters = 0;
    for (const char c : text) {
        if ((static_cast<unsigned char>(c) & 0xC0) != 0x80) {
            ++characters;
        }
    }
    if (size > 0 && characters < static_cast<std::size_t>(size)) {
        text.append(static_cast<std::size_t>(size) - characters, ' ');
    }
    return text;
}

} // namespace

SQLSMALLINT parameterDirection(ParamDirection direction)
{
    switch (direction) {
    case ParamDirection::In:
        return SQL_PARAM_INPUT;
    case ParamDirection::Out:
        return SQL_PARAM_OUTPUT;
    case ParamDirection::InOut:
        return SQL_PARAM_INPUT_OUTPUT;
    }
    return SQL_PARAM_INPUT;
}

ParamBuffer parameterBuffer(const ProcedureParam& param)
{
    ParamBuffer buffer;
    const bool sendsValue = param.direction != ParamDirection::Out;
    const bool isNull = std::holds_alternative<std::monostate>(param.value);
    // An output-only parameter has nothing to send, so its empty value is not marked as null.
    buffer.indicator = sendsValue && isNull ? SQL_NULL_DATA : 0;
    // Checks the value's type just when it will be sent: a null fits every type, and what an
    // output-only parameter holds beforehand does not matter.
    const auto expect = [&](bool matches) {
        if (sendsValue && !isNull && !matches) {
            badParameter(param, "holds a value of another type");
        }
    };
    switch (param.type) {
    case ColumnType::Integer: {
        expect(std::holds_alternative<std::int64_t>(param.value));
        buffer.cType = SQL_C_SBIGINT;
        buffer.sqlType = SQL_INTEGER;
        buffer.columnSize = 10;
        const auto* value = std::get_if<std::int64_t>(&param.value);
        // A null still fills eight bytes, because an InOut parameter needs the room for the value
        // that comes back.
        storeValue(buffer, value != nullptr ? *value : std::int64_t{0});
        break;
    }
    case ColumnType::Decimal:
    case ColumnType::Float: {
        // Whole numbers are accepted here too: an int64 of 3 is sent as 3.0.
        expect(std::holds_alternative<double>(param.value) || std::holds_alternative<std::int64_t>(param.value));
        buffer.cType = SQL_C_DOUBLE;
        buffer.sqlType = SQL_DOUBLE;
        buffer.columnSize = 15;
        double value = 0;
        if (const auto* number = std::get_if<double>(&param.value)) {
            value = *number;
        } else if (const auto* integer = std::get_if<std::int64_t>(&param.value)) {
            value = static_cast<double>(*integer);
        }
        storeValue(buffer, value);
        break;
    }
    case ColumnType::Char:
    case ColumnType::VarChar: {
        expect(std::holds_alternative<std::string>(param.value));
        const auto* text = std::get_if<std::string>(&param.value);
        const std::size_t length = text != nullptr && sendsValue ? text->size() : 0;
        // The size is the room reserved for the answer, so returned text cannot do without it; for
        // pure input the value's own length is enough.
        if (param.size <= 0 && param.direction != ParamDirection::In) {
            badParameter(param, "needs a size for its returned text");
        }
        const std::size_t perChar = param.binary ? 1 : kBytesPerChar;
        // size counts characters unless the data is binary, so text gets kBytesPerChar bytes for
        // each. An input longer than that widens the buffer and is not cut: binary size 4 with a
        // 6-byte value gives room for 6.
        const std::size_t room = std::max(static_cast<std::size_t>(std::max(param.size, 0)) * perChar, length);
        buffer.cType = param.binary ? SQL_C_BINARY : SQL_C_CHAR;
        buffer.sqlType = param.binary ? SQL_VARBINARY : (param.type == ColumnType::Char ? SQL_CHAR : SQL_VARCHAR);
        // Without a declared size the value's length in bytes stands in, and 1 for empty text, so
        // the column size is never zero.
        buffer.columnSize = static_cast<SQLULEN>(param.size > 0 ? param.size : std::max<std::size_t>(length, 1));
        // The extra byte leaves space for a terminating NUL; returnedValue subtracts it again.
        buffer.data.assign(room + 1, '\0');
        if (length > 0) {
            std::memcpy(buffer.data.data(), text->data(), length);
        }
        if (buffer.indicator != SQL_NULL_DATA) {
            buffer.indicator = static_cast<SQLLEN>(length);
        }
        break;
    }
    case ColumnType::Date: {
        expect(std::holds_alternative<common::Date>(param.value));
        buffer.cType = SQL_C_TYPE_DATE;
        buffer.sqlType = SQL_TYPE_DATE;
        buffer.columnSize = 10;
        SQL_DATE_STRUCT value{};
        if (const auto* date = std::get_if<common::Date>(&param.value)) {
            value.year = static_cast<SQLSMALLINT>(date->year);
            value.month = static_cast<SQLUSMALLINT>(date->month);
            value.day = static_cast<SQLUSMALLINT>(date->day);
        }
        storeValue(buffer, value);
        break;
    }
    case ColumnType::Time: {
        expect(std::holds_alternative<common::TimeOfDay>(param.value));
        buffer.cType = SQL_C_TYPE_TIME;
        buffer.sqlType = SQL_TYPE_TIME;
        buffer.columnSize = 8;
        SQL_TIME_STRUCT value{};
        if (const auto* time = std::get_if<common::TimeOfDay>(&param.value)) {
            value.hour = static_cast<SQLUSMALLINT>(time->hour);
            value.minute = static_cast<SQLUSMALLINT>(time->minute);
            value.second = static_cast<SQLUSMALLINT>(time->second);
        }
        storeValue(buffer, value);
        break;
    }
    case ColumnType::Timestamp:
        badParameter(param, "has a type that procedure calls do not support (timestamp)");
    }
    return buffer;
}

Value returnedValue(const ProcedureParam& param, const ParamBuffer& buffer)
{
    // Tested first, since the buffer of a null holds no meaningful bytes.
    if (buffer.indicator == SQL_NULL_DATA) {
        return std::monostate{};
    }
    switch (param.type) {
    case ColumnType::Integer:
        return readStruct<std::int64_t>(buffer.data.data());
    case ColumnType::Decimal:
    case ColumnType::Float:
        return readStruct<double>(buffer.data.data());
    case ColumnType::Char:
    case ColumnType::VarChar: {
        const std::size_t room = buffer.data.size() - 1;
        std::size_t length = buffer.indicator == SQL_NO_TOTAL ? room : static_cast<std::size_t>(buffer.indicator);
        // The indicator gives the full length even when the driver had to cut the value, so a
        // length beyond the room means lost text and is refused.
        if (length > room) {
            badParameter(param, "came back longer than its size");
        }
        std::string text(buffer.data.data(), length);
        if (param.binary) {
            return text;
        }
        return param.type == ColumnType::Char ? paddedText(std::move(text), param.size) : Value(std::move(text));
    }
    case ColumnType::Date: {
        const auto value = readStruct<SQL_DATE_STRUCT>(buffer.data.data());
        return common::Date{value.year, value.month, value.day};
    }
    case ColumnType::Time: {
        const auto value = readStruct<SQL_TIME_STRUCT>(buffer.data.data());
        return common::TimeOfDay{value.hour, value.minute, value.second};
    }
    case ColumnType::Timestamp:
        break;
    }
    return std::monostate{};
}

} // namespace host::odbc
