// Database files and their connect strings, as a program that works on
// them needs them besides the engines: which files make up a database,
// checking a file through and through, making a new one, and reading and
// hiding the parts of a connect string.
//
// Texts are in the ANSI code page, as everywhere in the library; file
// names are those of this machine. Failures throw a RecordsetException
// whose code is the engine's error number (3024 missing file, 3031 wrong
// password, 3343 not a database, ...) and whose description is its text.
#pragma once

#include "recordset/recordset_impl.h"

// Appends the files that make up the database file lpszDatabase on this
// machine, as its store names them: the file itself, the companion files
// the store keeps beside it (journals, lock files; whether they exist or
// not), then the same for the database file behind each of its links (a
// Windows path through the path mapping), and behind theirs. Writing over
// any of them could destroy what the database reads. Throws a
// RecordsetException with the engine's error when the file cannot be opened.
// lpszPassword, when given, opens a file that has a database password.
void GetDatabaseFiles(LPCTSTR lpszDatabase, CStringArray& arrFiles, LPCTSTR lpszPassword = nullptr);

// Appends the lock files that programs which have the database file open
// keep beside it (the kind a real Access file has, by the name given: the
// name without its extension, then ".ldb", then ".laccdb"), whether they
// exist or not. The file is not opened, so this answers for a file that
// cannot be opened as well.
void GetDatabaseLockFiles(LPCTSTR lpszDatabase, CStringArray& arrFiles);

// Reads the whole database file and checks its structure, which opening
// does not: appends the damage found, one text a problem, and none when
// the file is sound. Throws the errors of opening (3031 for a missing or
// wrong lpszPassword) when the file cannot be opened at all.
void CheckDatabaseFile(LPCTSTR lpszDatabase, CStringArray& arrProblems, LPCTSTR lpszPassword = nullptr);

// Makes a new, empty database file through the data access objects of
// the engine type (recordset.h's RS_ENGINE_*; the version chosen as
// Recordset chooses it: RS_ENGINE_DAO36 gives 3.6, else 3.5, else 3.0). Throws RSERR_BAD_PARAMETER for ADO, which makes no files,
// RSERR_NO_ENGINE when no DAO engine can be created, and the engine's
// error otherwise (3204 when the file exists).
void CreateDatabaseFile(LPCTSTR lpszPath, int nEngineType);

// The database file that a connect string names: the DATABASE value of
// a DAO connect string (a file name holding ";" runs on as far as it
// names an existing file), else the Data Source of an ADO connection
// string; empty when it names none.
CString GetConnectDatabase(LPCTSTR lpszConnect);

// The database password in a connect string, read as the engine of type
// nEngineType reads it: PWD for DAO, "Jet OLEDB:Database Password" for
// ADO (RS_ENGINE_ADO); empty when it holds none.
CString GetConnectPassword(LPCTSTR lpszConnect, int nEngineType);

// The text with the value of every password item of a connect or
// connection string (PWD, Password, Jet OLEDB:Database Password) shown as
// "***", for messages and listings; any other text is returned as it is.
CString HideConnectPasswords(LPCTSTR lpszText);
