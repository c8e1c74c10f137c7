// The full check of a real file: every table's definition and every value
// of every record read through the page model, every index of a Jet 4/ACE
// table walked and its keys made again from the rows, every data page's
// layout and usage maps checked (index_check.h), and every stored query's
// SQL rebuilt. Opening reads only page 0 and the catalogue.
#include <map>
#include <set>

#include "platform/jet/access/database.h"
#include "platform/jet/access/file.h"
#include "platform/jet/access/table.h"
#include "platform/jet/access/values.h"
#include "platform/jet/pages/index_check.h"
#include "platform/jet/pages/page_tdef.h"
#include "platform/jet/seam/jet_error.h"

namespace jet {

std::vector<std::string> AccessDatabase::CheckFile(const std::string& path, const std::string& password,
                                                  std::shared_ptr<const StoreOpener> opener) {
    std::shared_ptr<AccessDatabase> db = Open(path, password, true, std::move(opener));
    std::vector<std::string> problems;
    {
        std::shared_ptr<AccessFile> file = db->File();
        auto lock = file->Lock();
        const access::Pager& pages = *file->Pages();
        std::map<uint32_t, std::vector<uint32_t>> dataPages;
        if (!file->IsJet3()) {
            try {
                dataPages = access::DataPagesByTable(pages);
            } catch (const JetError& e) {
                problems.push_back(e.Description());
            }
        }
        for (const CatalogRow& row : file->Catalog()) {
            if (row.type != 1) continue;  // local and system tables
            if (!file->IsJet3()) {
                const uint32_t tdef = row.name == "MSysObjects" ? access::kCatalogTableDefPage
                                                               : static_cast<uint32_t>(row.id) & 0x00FFFFFFu;
                for (std::string& p : access::CheckIndexes(pages, tdef, row.name)) problems.push_back(std::move(p));
                for (std::string& p : access::CheckTablePages(pages, tdef, row.name, dataPages[tdef])) {
                    problems.push_back(std::move(p));
                }
            }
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
