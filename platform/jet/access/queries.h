// Stored queries of a real Access file: their type and their SQL, rebuilt
// from their parts in MSysQueries (tables, joins, columns, criteria,
// grouping, ordering, parameters) as the user wrote them.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace jet {

class AccessFile;
struct QueryRow;

struct StoredQuery {
    short type = 0;  // the QueryDef type: 0 select, 16 crosstab, 32 delete, ...
    std::string sql;
};

// The query whose catalogue Id is objectId. The caller holds the file's
// lock.
StoredQuery ReadStoredQuery(AccessFile& file, int32_t objectId);

// The query that its rows of MSysQueries make, in any order.
StoredQuery BuildStoredQuery(std::vector<QueryRow> rows);

}  // namespace jet
