-- Tillgrove Feed Mixer Interface: what the IBM i needs so that mixorder and filehop can call host
-- programs over their ODBC connection (the setup dialog's AS/400 and Data Library lists, and the
-- commit program after a data library is chosen). See docs/host-programs.md.
--
-- Run once per system by a security officer, with SQL naming, for example from the IBM i:
--   RUNSQLSTM SRCSTMF('/home/admin/host-programs.sql') COMMIT(*NONE) NAMING(*SQL)
-- or from ACS "Run SQL Scripts". Running it again replaces the procedures.
--
-- Every procedure has the name of the program it calls and one CHAR(n) FOR BIT DATA parameter per
-- program parameter, of exactly the program's length, so the bytes the programs send (EBCDIC text,
-- big-endian BINARY(4)) reach the program unchanged. The programs call them as
--   CALL TGHOSTPGM.<PROGRAM>(?, ...)
-- on their one ODBC connection, so all calls and commands run in the same job (its QTEMP holds the
-- user space QTEMP/OBJLIST between the calls). Commands run through QSYS2.QCMDEXC, which IBM ships.

CREATE SCHEMA TGHOSTPGM;

-- QUSCRTUS: create user space (name, extended attribute, initial size, initial value, public
-- authority, text description).
CREATE OR REPLACE PROCEDURE TGHOSTPGM.QUSCRTUS (
    IN NAME        CHAR(20) FOR BIT DATA,
    IN ATTRIBUTES  CHAR(10) FOR BIT DATA,
    IN SIZE        CHAR(4)  FOR BIT DATA,
    IN INITVALUE   CHAR(1)  FOR BIT DATA,
    IN AUTHORITY   CHAR(10) FOR BIT DATA,
    IN DESCRIPTION CHAR(50) FOR BIT DATA)
    LANGUAGE CL PARAMETER STYLE GENERAL NO SQL
    EXTERNAL NAME 'QSYS/QUSCRTUS';

-- QUSLOBJ: list objects into the user space (user space, format, object and library, type,
-- error code).
CREATE OR REPLACE PROCEDURE TGHOSTPGM.QUSLOBJ (
    IN USERSPACE   CHAR(20) FOR BIT DATA,
    IN FORMAT      CHAR(8)  FOR BIT DATA,
    IN OBJECTS     CHAR(20) FOR BIT DATA,
    IN OBJTYPE     CHAR(10) FOR BIT DATA,
    IN ERRORCODE   CHAR(10) FOR BIT DATA)
    LANGUAGE CL PARAMETER STYLE GENERAL NO SQL
    EXTERNAL NAME 'QSYS/QUSLOBJ';

-- QUSRTVUS: retrieve user space (name, starting position, length, receiver of 22528 bytes).
CREATE OR REPLACE PROCEDURE TGHOSTPGM.QUSRTVUS (
    IN  NAME       CHAR(20)    FOR BIT DATA,
    IN  STARTPOS   CHAR(4)     FOR BIT DATA,
    IN  DATALENGTH CHAR(4)     FOR BIT DATA,
    OUT RECEIVER   CHAR(22528) FOR BIT DATA)
    LANGUAGE CL PARAMETER STYLE GENERAL NO SQL
    EXTERNAL NAME 'QSYS/QUSRTVUS';

-- QUSDLTUS: delete user space (name, error code).
CREATE OR REPLACE PROCEDURE TGHOSTPGM.QUSDLTUS (
    IN NAME        CHAR(20) FOR BIT DATA,
    IN ERRORCODE   CHAR(10) FOR BIT DATA)
    LANGUAGE CL PARAMETER STYLE GENERAL NO SQL
    EXTERNAL NAME 'QSYS/QUSDLTUS';

-- U4COMMIT: the installation's commit program (file, journal, journal library), found through the
-- job's library list as the command UASETLIBL has just set it. With system naming an unqualified
-- external name is resolved through the library list when the procedure is called; if your
-- installation keeps U4COMMIT in one library, qualify it here ('LIB/U4COMMIT') instead.
CREATE OR REPLACE PROCEDURE TGHOSTPGM.U4COMMIT (
    IN FILENAME    CHAR(10) FOR BIT DATA,
    IN JOURNAL     CHAR(10) FOR BIT DATA,
    IN JOURNALLIB  CHAR(10) FOR BIT DATA)
    LANGUAGE CL PARAMETER STYLE GENERAL NO SQL
    EXTERNAL NAME 'U4COMMIT';

-- The operators' profiles (or a group profile) need to run the procedures; the APIs and the
-- installation's programs keep their own authorities.
GRANT EXECUTE ON PROCEDURE TGHOSTPGM.QUSCRTUS TO PUBLIC;
GRANT EXECUTE ON PROCEDURE TGHOSTPGM.QUSLOBJ TO PUBLIC;
GRANT EXECUTE ON PROCEDURE TGHOSTPGM.QUSRTVUS TO PUBLIC;
GRANT EXECUTE ON PROCEDURE TGHOSTPGM.QUSDLTUS TO PUBLIC;
GRANT EXECUTE ON PROCEDURE TGHOSTPGM.U4COMMIT TO PUBLIC;
