// The part of a read-only dynaset that does not depend on where its records
// come from: moves over a known number of records, bookmarks (the records'
// positions) and counts as every dynaset has them; every change gives 3027
// (3020 where there is no pending record).
#pragma once

#include <cstdint>

#include "platform/jet/seam/engine.h"

namespace jet {

class ReadOnlyCursor : public Cursor {
public:
    bool Bof() const override { return pos_ < 0 || count_ == 0; }
    bool Eof() const override { return pos_ >= count_; }
    long RecordCount() const override { return maxReached_ + 1; }
    long TotalCount() const override { return count_; }
    int EditMode() const override { return 0; }
    void MoveFirst() override;
    void MoveLast() override;
    void MoveNext() override;
    void MovePrevious() override;
    void SetValue(int field, const VARIANT& value) override;
    void AddNew() override;
    void Edit() override;
    void Update() override;
    void CancelUpdate() override;
    void Delete() override;
    uint32_t Bookmark() const override;
    void SetBookmark(uint32_t bookmark) override;
    bool HasLastModified() const override { return false; }
    uint32_t LastModified() const override { return 0; }

protected:
    // Throws 3420 once the cursor or its database is closed.
    virtual void Require() const = 0;
    // Also throws 3021 without a current record.
    void RequireCurrent() const;
    long Position() const { return pos_; }
    // Starts over on count records, the first one current.
    void Restart(long count);

private:
    void MoveTo(long pos);

    long count_ = 0;
    long pos_ = 0;
    long maxReached_ = -1;
};

}  // namespace jet
