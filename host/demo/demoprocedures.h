#pragma once

#include "host/hostdatabase.h"

#include <string_view>
#include <vector>

namespace host::demo {

// The host's stored procedures as the demo host provides them, each working through the given
// database's own statements on the tables of `library` (an upper-case library name the database
// has attached):
//   ORDCHGED (CHGD out; ORCNO, ORINV, ORLC, ORDATE, CHGDATE, CHGTIME in): CHGD 1 when the order is
//     not in UFHFTRN or its HFIDAT/HFTIME differ from CHGDATE/CHGTIME, else 0.
//   MIXREFER (REFID out; ORCNO, ORINV, ORDATE, ORLC in): the order's number from table MIXREF; an
//     order seen for the first time gets the highest number so far + 1 (the first is 1).
//   ORDEQRAT (CHGD out; ORCNO, ORINV, ORDATE, ORLC in; FEEDNAME inout): CHGD 1 when table RATIONCHG
//     names the order, else 0; FEEDNAME comes back unchanged, blank-padded to its size.
// Dates are yyyymmdd and times hhmmss integers. An unknown procedure, a library without the tables
// a procedure keeps, or a parameter list that does not match throws HostError ("... not found").
void callDemoProcedure(HostDatabase& database, std::string_view library, std::string_view name,
                       std::vector<ProcedureParam>& params);

} // namespace host::demo
