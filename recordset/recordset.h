// Recordset: the owner of one engine, chosen when it is constructed from an
// engine type and from the DAO versions that can be created on the machine.
// Callers use the engine through m_pEngine; destroying the owner closes and
// deletes the engine.
#pragma once

#include "recordset/database_files.h"
#include "recordset/recordset_impl.h"
#include "recordset/table_definition.h"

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

// Makes the library ready for the calling program, as OleInitialize does
// for code written for Windows: installs the engines' platform objects (as
// the machine's settings allow) and initialises OLE for the calling
// thread. The library installs the engines by itself when it is loaded,
// and OLE's initialisation here only counts calls, so a program need not
// call it; calling it again does no harm.
void InitializeRecordsetLibrary();
