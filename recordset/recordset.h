// Recordset: the owner of one engine, chosen when it is constructed from an
// engine type and from the DAO versions that can be created on the machine.
// Callers use the engine through m_pEngine; destroying the owner closes and
// deletes the engine.
#pragma once

#include "recordset/recordset_impl.h"

#define RS_ENGINE_DAO35 0  // DAO 3.5, else DAO 3.0
#define RS_ENGINE_DAO30 1  // DAO 3.0, else DAO 3.5
#define RS_ENGINE_ADO 2    // ADO; so is every value other than 0, 1 and 3
#define RS_ENGINE_DAO36 3  // DAO 3.6, else 3.5, else 3.0

class Recordset {
public:
    // Never throws a RecordsetException: when no version of a DAO row can
    // be created, its last choice is built and fails with 1002 when bound.
    explicit Recordset(int nEngineType);
    virtual ~Recordset();

    Recordset(const Recordset&) = delete;
    Recordset& operator=(const Recordset&) = delete;

    RecordsetImpl* m_pEngine;
};

// Appends the files that make up the database file lpszDatabase on this
// machine, as its store names them: the file itself, the companion files
// the store keeps beside it (journals, lock files; whether they exist or
// not), then the same for the database file behind each of its links (a
// Windows path through the path mapping), and behind theirs. Writing over
// any of them could destroy what the database reads. Throws a
// RecordsetException with the engine's error when the file cannot be opened.
// lpszPassword, when given, opens a file that has a database password.
void GetDatabaseFiles(LPCTSTR lpszDatabase, CStringArray& arrFiles, LPCTSTR lpszPassword = nullptr);
