// An example of a program built on the Tarnwick recordset library: it opens
// a database with the newest DAO engine the machine has, lists its tables
// (a link with its connect string), writes the records of one table as
// tab-separated text, and re-points a linked table to another back-end.
//
//   relink_example DB TABLE FILE [LINK BACKEND]
//
// Exit code 0 on success, 1 when the library reports a failure, 2 on wrong
// usage. Strings are in the ANSI code page (UTF-8 unless the locale is
// Shift-JIS).
#include <cstdio>

#include "platform/com/objbase.h"
#include "recordset/recordset.h"

int main(int argc, char** argv) {
    if (argc != 4 && argc != 6) {
        std::fprintf(stderr, "usage: relink_example DB TABLE FILE [LINK BACKEND]\n");
        return 2;
    }
    const char* database = argv[1];
    const char* table = argv[2];
    const char* file = argv[3];
    OleInitialize(nullptr);

    // RS_ENGINE_DAO36: DAO 3.6, else 3.5, else 3.0, as installed.
    Recordset recordset(RS_ENGINE_DAO36);
    RecordsetImpl* engine = recordset.m_pEngine;
    try {
        engine->Open(database, table);
        std::printf("engine %s\n", engine->GetEngineVersion().GetString());

        CStringArray names;
        engine->GetTableNames(names, FALSE);
        for (int i = 0; i < names.GetSize(); ++i) {
            CString connect = engine->GetTableConnect(names[i]);
            if (connect.IsEmpty()) std::printf("table %s\n", names[i].GetString());
            else std::printf("link %s -> %s\n", names[i].GetString(), connect.GetString());
        }

        CFile out(file, CFile::modeCreate | CFile::modeWrite);
        engine->WriteDelimitedText(&out);
        out.Close();
        std::printf("exported %ld records of %s to %s\n", static_cast<long>(engine->GetRecordCount()),
                    table, file);

        if (argc == 6) {
            CString connect = CString(";Database=") + argv[5];
            engine->RefreshLink(argv[4], connect, "");
            std::printf("link %s -> %s\n", argv[4], engine->GetTableConnect(argv[4]).GetString());
        }
    } catch (RecordsetException* e) {
        std::fprintf(stderr, "%s\n", GetRecordsetErrorText(e).GetString());
        e->Delete();
        return 1;
    } catch (CFileException* e) {
        char text[512];
        e->GetErrorMessage(text, sizeof text);
        std::fprintf(stderr, "%s\n", text);
        e->Delete();
        return 1;
    }
    return 0;
}
