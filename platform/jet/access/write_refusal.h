// Why the records of a table of a real file cannot be changed here: the one
// place that says what is refused. Each refusal is JetError 3027 naming the
// table and the reason, thrown before anything is written.
#pragma once

#include <string>

#include "platform/jet/pages/index_def.h"
#include "platform/jet/pages/page_tdef.h"

namespace jet {

class AccessFile;
class AccessTable;

// Empty when the table's records can be changed; else why not: the file's
// reason (AccessFile::WriteRefusal), a field of a kind not written here (an
// attachment or multi-valued field, a calculated field, an extended
// Date/Time), a validation rule (not checked here), an index that cannot be
// kept (index_keys.h UnwritableReason: another sort order than General or
// General Legacy).
std::string TableWriteRefusal(const AccessFile& file, const AccessTable& table, const access::TableDef& def,
                              const access::IndexDefs& indexes);

// Throws JetError 3027: "Cannot update. Database or object is read-only.
// (The records of table 'NAME' are not changed here: REASON.)"
[[noreturn]] void RefuseTableWrite(const std::string& table, const std::string& reason);

}  // namespace jet
