// Links added, deleted and renamed in the catalogue of a real Jet 4/ACE
// file, as Access records them (catalog_rows.h for the values): the link's
// row in MSysObjects with both of its indexes (Id; ParentIdName, the parent
// and the name in the file's sort order) and its rights rows in MSysACEs
// with that table's index (ObjectId), the definitions' row counts and
// unique-entry counts kept in step (pages/table_write.h, pages/index_write.h).
//
// A CatalogWriter changes pages only in the overlay of the writer pager
// behind its PageSpace: the caller commits them (one journaled change) or
// leaves them to the open transaction. Each operation is one change: when
// it fails, the overlay is put back as it was before it (Pager::Mark), so
// the file and the transaction are left as they were.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "platform/jet/access/catalog_rows.h"
#include "platform/jet/pages/page_space.h"

namespace jet {

// A link as the catalogue stores it.
struct LinkToAdd {
    std::string name;  // UTF-8
    bool odbc = false, text = false;
    long attributes = 0;                   // the data access objects' (hidden, saved password)
    std::optional<std::string> database;   // DATABASE: the file's path (the folder of a text file)
    std::optional<std::string> connect;    // the rest of the Connect ("Text;...", an ODBC string)
    std::string foreignName;               // the source table (a text file's name with '#' for its dot)
};

class CatalogWriter {
public:
    // Over the pages of `space`'s writer pager. 3027 naming the file and the
    // reason when its catalogue cannot be changed here: a Jet 3 file, or an
    // index of MSysObjects or MSysACEs this writer cannot keep (text in a
    // sort order other than General and General Legacy, such as the Japanese
    // and Chinese ones). 3343 when the catalogue is damaged.
    explicit CatalogWriter(access::PageSpace& space);

    // Adds the link; returns its Id. 3010 when a table or link has the name
    // (letter case aside), 3012 when a query has it; 3125 for a name that
    // cannot name an object.
    int32_t AddLink(const LinkToAdd& link);
    // Deletes the link `name` and its rights rows. 3011 when there is no
    // such link.
    void DeleteLink(const std::string& name);
    // Gives the link `oldName` the name `newName` (its DateUpdate now).
    // 3011 when there is no such link; 3010, 3012 and 3125 as AddLink.
    void RenameLink(const std::string& oldName, const std::string& newName);

private:
    // The live catalogue row of a link by name, letter case aside; 3011
    // when there is none.
    CatalogEntry FindLink(const CatalogFacts& facts, const std::string& name) const;
    // 3125, 3010 or 3012 when `name` cannot be given to an object of the
    // Tables container; `self` is the row being renamed.
    void CheckNewName(const CatalogFacts& facts, const std::string& name, const CatalogEntry* self) const;

    access::PageSpace& space_;
};


}  // namespace jet
