#pragma once

#include "host/hostdatabase.h"
#include "host/odbc/odbchandle.h"

#include <vector>

// Stored procedure parameters bound to ODBC buffers and read back after the call.
namespace host::odbc {

// One parameter's buffer as bound with SQLBindParameter.
struct ParamBuffer
{
    SQLSMALLINT cType = SQL_C_CHAR;
    SQLSMALLINT sqlType = SQL_CHAR;
    SQLULEN columnSize = 0;
    SQLSMALLINT digits = 0;
    std::vector<char> data;
    SQLLEN indicator = 0;
};

SQLSMALLINT parameterDirection(ParamDirection direction);

// The buffer for the parameter, holding its value unless it is an output parameter. Throws
// HostError for a value of another type than the parameter's or a type calls do not support.
ParamBuffer parameterBuffer(const ProcedureParam& param);

// The value the call left in the buffer (CHAR blank-padded to its size).
Value returnedValue(const ProcedureParam& param, const ParamBuffer& buffer);

} // namespace host::odbc
