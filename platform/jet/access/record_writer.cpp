/*
 * Turns the records that a statement writes into changes of one table, under the file's lock. The
 * table, its change and its record addresses are made when first needed and shared until
 * StatementStarts drops them, so a statement's rowids keep their meaning while it runs.
 */
#include "platform/jet/access/record_writer.h"

#include "platform/jet/access/database.h"
#include "platform/jet/access/file.h"
#include "platform/jet/seam/jet_error.h"

namespace jet {

AccessRecordWriter::AccessRecordWriter(AccessDatabase* db, std::string table) : db_(db), name_(std::move(table)) {}

void AccessRecordWriter::StatementStarts() {
    change_.reset();
    table_.reset();
    addresses_.reset();
}

TableChange& AccessRecordWriter::Change() {
    if (!change_) {
        std::shared_ptr<AccessFile> file = db_->File();
        auto lock = file->Lock();
        table_ = file->Table(name_);
        change_.emplace(file, table_);
    }
    return *change_;
}

uint32_t AccessRecordWriter::AddressOf(uint32_t rowid) {
    if (!addresses_) {
        auto lock = db_->File()->Lock();
        addresses_ = table_->RecordAddresses();
    }
    // Rowids count from 0: with 3 addresses, 2 is the last that is found.
    if (rowid >= addresses_->size()) Fail(kErrRecordDeleted);
    return (*addresses_)[rowid];
}

void AccessRecordWriter::Insert(const std::vector<VARIANT>& values) {
    auto lock = db_->File()->Lock();
    Change().Insert(values);
}

void AccessRecordWriter::Update(uint32_t rowid, const std::vector<VARIANT>& values) {
    auto lock = db_->File()->Lock();
    // Change comes before AddressOf, which reads table_, and only Change sets that.
    TableChange& change = Change();
    change.Update(AddressOf(rowid), values);
}

void AccessRecordWriter::Delete(uint32_t rowid) {
    auto lock = db_->File()->Lock();
    TableChange& change = Change();
    change.Delete(AddressOf(rowid));
}

}  // namespace jet
