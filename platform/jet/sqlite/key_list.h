// The keys (row ids) of a cursor, in cursor order. Runs of consecutive row
// ids are kept as one entry, so a table read in row-id order costs a few
// bytes whatever its size; a list that does not compress keeps its keys
// plainly. Lookups in order (a walk) cost O(1).
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace jet {

class KeyList {
public:
    void Clear();
    void PushBack(int64_t key);
    size_t Size() const { return size_; }
    bool Empty() const { return size_ == 0; }
    int64_t At(size_t index) const;
    // The bytes the list holds (for measurements).
    size_t Footprint() const { return runs_.capacity() * sizeof(Run) + plain_.capacity() * sizeof(int64_t); }

private:
    struct Run {
        int64_t firstKey;
        size_t firstIndex;
        size_t length;
    };
    void MakePlain();

    std::vector<Run> runs_;
    std::vector<int64_t> plain_;
    bool plainMode_ = false;
    size_t size_ = 0;
    mutable size_t lastRun_ = 0;
};

}  // namespace jet
