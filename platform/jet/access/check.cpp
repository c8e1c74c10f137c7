// The full check of a real file: every table's definition and every value
// of every record read through the page model, and every stored query's
// SQL rebuilt. Opening reads only page 0 and the catalogue.
#include <set>

#include "platform/jet/access/database.h"
#include "platform/jet/access/file.h"
#include "platform/jet/access/table.h"
#include "platform/jet/access/values.h"
#include "platform/jet/seam/jet_error.h"

namespace jet {

std::vector<std::string> AccessDatabase::CheckFile(const std::string& path, const std::string& password,
                                                  std::shared_ptr<const StoreOpener> opener) {
    std::shared_ptr<AccessDatabase> db = Open(path, password, true, std::move(opener));
    std::vector<std::string> problems;
    {
        std::shared_ptr<AccessFile> file = db->File();
        auto lock = file->Lock();
        for (const CatalogRow& row : file->Catalog()) {
            if (row.type != 1) continue;  // local and system tables
            try {
                std::shared_ptr<AccessTable> table = file->Table(row.name);
                // A field is reported once, at its first damaged value; a
                // field of a kind not read here is not damage.
                std::set<size_t> reported;
                for (size_t i = 0; i < table->Columns().size(); ++i) {
                    if (!UnreadableKind(table->Columns()[i]).empty()) reported.insert(i);
                }
                RecordValues record;
                std::vector<JetError> errors;
                for (uint32_t address : table->RecordAddresses()) {
                    table->ReadRecord(address, &record.values, &errors);
                    for (size_t i = 0; i < errors.size(); ++i) {
                        if (errors[i].Number() == 0 || !reported.insert(i).second) continue;
                        problems.push_back(errors[i].Description());
                    }
                }
            } catch (const JetError& e) {
                problems.push_back(e.Description());
            }
        }
    }
    try {
        db->Queries();
    } catch (const JetError& e) {
        problems.push_back(e.Description());
    }
    db->Close();
    return problems;
}

}  // namespace jet
