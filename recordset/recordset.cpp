/*
 * Builds the engine that a Recordset owns, from the requested type and the DAO versions available,
 * and deletes it with its owner. The platform objects are installed before the availability
 * checks, which could not find them otherwise.
 */
#include "recordset/recordset.h"

#include "platform/com/objbase.h"
#include "recordset/ado/ado_recordset_impl.h"
#include "recordset/dao/dao_recordset_impl.h"
#include "recordset/installed_engines.h"

Recordset::Recordset(int nEngineType) : m_pEngine(nullptr) {
    InstallEnginesOnce();
    RecordsetImpl* engine;
    switch (nEngineType) {
        case RS_ENGINE_DAO35:
            if (Dao35RecordsetImpl::IsAvailable()) engine = new Dao35RecordsetImpl;
            else engine = new Dao30RecordsetImpl;
            break;
        case RS_ENGINE_DAO30:
            if (Dao30RecordsetImpl::IsAvailable()) engine = new Dao30RecordsetImpl;
            else engine = new Dao35RecordsetImpl;
            break;
        // The fallback stays within DAO: with only 3.0 installed, both checks fail and
        // Dao30RecordsetImpl is built.
        case RS_ENGINE_DAO36:
            if (Dao36RecordsetImpl::IsAvailable()) engine = new Dao36RecordsetImpl;
            else if (Dao35RecordsetImpl::IsAvailable()) engine = new Dao35RecordsetImpl;
            else engine = new Dao30RecordsetImpl;
            break;
        default:
            engine = new AdoRecordsetImpl;
            break;
    }
    m_pEngine = engine;
}

Recordset::~Recordset() { delete m_pEngine; }

void InitializeRecordsetLibrary() {
    InstallEnginesOnce();
    OleInitialize(nullptr);
}
