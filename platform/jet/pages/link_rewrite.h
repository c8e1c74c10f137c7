// Re-pointing a link of a real database file (Jet 4 or ACE) in place: the
// link's Database, Connect and ForeignName values in its MSysObjects row are
// rewritten where they are stored (inline in the row, or in their record on
// a long-value page), every other row, flag and byte of the file kept. The
// change is committed through the pager (pager.h): under a byte-range lock
// on the whole file, through a rollback journal, so a kill at any moment
// leaves the old or the new file once Pager::RecoverIfNeeded has run.
//
// Placement: a row grows or shrinks within its page's free space. A grown
// row its page cannot hold moves to another data page of MSysObjects (one
// in its usage map, those its map of pages with room lists first): the row
// is added there flagged deleted, and its own slot, which the catalogue's
// indexes name, keeps its place and holds a 4-byte pointer flagged 0x4000,
// as Access stores overflow rows. A row that already is an overflow row is
// rewritten at its target, or moved to a new one and its pointer changed
// (the old target then flagged as a deleted row). A memo value stored on a
// long-value record, or as a chain of them, is rewritten in one record: the
// old value's first record when its page has the room, else a new record on
// another long-value page MSysObjects already uses; the records given up
// are flagged deleted. A new memo value longer than 64 stored bytes gets
// such a record, a shorter one is stored inline unless the row would then
// not fit. Only records on the long-value pages that MSysObjects' own
// columns list are changed or added, and an overflow row only on a data page
// of MSysObjects: a link pointing elsewhere is refused as damaged (3343).
// No page is allocated and no usage map changes: whatever cannot
// be placed so is refused with JetError 3163 and the file left
// byte-identical. Before anything is written, the whole catalogue is read
// back through the planned pages: the same rows in the same slots, every
// other row and long value as before, the link's other columns unchanged.
// Jet 3 files are refused with JetError 3251. The pages of an RC4-encoded
// Jet 4 file are decoded, changed and stored encoded.
#pragma once

#include <optional>
#include <string>
#include <vector>

namespace jet::access {

struct LinkValues {
    std::string database;                // UTF-8; empty stores NULL
    std::optional<std::string> connect;  // UTF-8; nullopt (or empty) stores NULL
    std::string foreignName;             // UTF-8; empty stores NULL
};

// Re-points the link named `linkName` (a Type 6 row of MSysObjects, the name
// compared without letter case) of the real database file at `path`, in
// place. Throws JetError: 3024 no such file; 3045 the file is in use (a lock
// file NAME.ldb/.laccdb beside it, or a byte-range lock held on it); 3027
// read-only file, or one with other names (hard links), through which a
// journal left by a change cut short would not be found; 3011 no such link; 3343 not a real database file or a
// damaged one; 3163 the new values cannot be placed; 3251 a format this
// rewriter does not change; 3219 a row whose layout is not understood, or a
// change the self-check finds would alter anything else; 3043 an I/O
// failure, or a journal found beside the file that is not applied to it
// (journal.h). On every error but 3043 the file is byte-identical; after 3043
// it is rolled back at once, or by the next Pager::RecoverIfNeeded if that fails
// too.
void RewriteLink(const std::string& path, const std::string& linkName, const LinkValues& values);

struct LinkChange {
    std::string linkName;
    LinkValues values;
};

// Re-points several links of the file at once, in one journaled write: all
// of them or, on any error, none (the errors as for RewriteLink).
void RewriteLinks(const std::string& path, const std::vector<LinkChange>& changes);

}  // namespace jet::access
