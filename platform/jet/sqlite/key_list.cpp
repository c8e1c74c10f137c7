/*
 * Stores row ids as runs of consecutive keys and finds them again by position. PushBack lengthens
 * the last run or starts another, and changes the list to plain keys once runs no longer pay; At
 * remembers the run it last used.
 */
#include "platform/jet/sqlite/key_list.h"

#include <algorithm>

namespace jet {

void KeyList::Clear() {
    runs_.clear();
    plain_.clear();
    plainMode_ = false;
    size_ = 0;
    lastRun_ = 0;
}

void KeyList::PushBack(int64_t key) {
    if (plainMode_) {
        plain_.push_back(key);
    } else if (!runs_.empty() && key == runs_.back().firstKey + static_cast<int64_t>(runs_.back().length)) {
        ++runs_.back().length;
    } else {
        runs_.push_back({key, size_, 1});
        // Runs three times the size of plain keys would be a bad bargain.
        if (runs_.size() > 1024 && runs_.size() * 3 > size_) {
            // The new key is already in runs_, so it must be counted before the early return. The
            // 1025th run converts the list if fewer than 3075 keys came before it.
            ++size_;
            MakePlain();
            return;
        }
    }
    ++size_;
}

void KeyList::MakePlain() {
    plain_.reserve(size_ * 2);
    for (const Run& r : runs_)
        for (size_t i = 0; i < r.length; ++i) plain_.push_back(r.firstKey + static_cast<int64_t>(i));
    runs_.clear();
    runs_.shrink_to_fit();
    plainMode_ = true;
}

int64_t KeyList::At(size_t index) const {
    if (plainMode_) return plain_[index];
    auto inRun = [&](size_t r) {
        return r < runs_.size() && index >= runs_[r].firstIndex && index < runs_[r].firstIndex + runs_[r].length;
    };
    if (!inRun(lastRun_)) {
        if (inRun(lastRun_ + 1)) {
            ++lastRun_;
        } else {
            auto it = std::upper_bound(runs_.begin(), runs_.end(), index,
                                       [](size_t i, const Run& r) { return i < r.firstIndex; });
            // Runs cover the positions without gaps, so the run before the first later one holds
            // index, which must be below Size(). With runs starting at 0, 5 and 9, index 7 falls
            // in the second.
            lastRun_ = static_cast<size_t>(it - runs_.begin()) - 1;
        }
    }
    const Run& r = runs_[lastRun_];
    return r.firstKey + static_cast<int64_t>(index - r.firstIndex);
}

}  // namespace jet
