// The pages a change edits in memory before any is written: each read once
// through the pager, with the slots the change may alter on each and the
// rows it adds there, which the change's own checks compare against the
// pages as read (every other slot must stay as it was).
#pragma once

#include <cstdint>
#include <map>
#include <set>

#include "platform/jet/pages/pager.h"

namespace jet::access {

class PageEdits {
public:
    explicit PageEdits(const Pager& pager) : pager_(pager) {}

    // Page `n` being edited (read the first time).
    Page& Get(uint32_t n) {
        auto it = pages_.find(n);
        if (it == pages_.end()) it = pages_.emplace(n, pager_.Read(n)).first;
        return it->second;
    }
    // Notes that `slot` of page `n` may change, or was added there.
    void Touch(uint32_t n, unsigned slot) { slots_[n].insert(slot); }
    void Added(uint32_t n, unsigned slot) {
        Touch(n, slot);
        ++added_[n];
    }
    const std::map<uint32_t, std::set<uint32_t>>& TouchedSlots() const { return slots_; }
    unsigned AddedRows(uint32_t n) const {
        auto it = added_.find(n);
        return it == added_.end() ? 0 : it->second;
    }
    // Forgets every edit.
    void Reset() {
        pages_.clear();
        slots_.clear();
        added_.clear();
    }
    // The pages that differ from what the pager reads now.
    std::map<uint32_t, Page> Changed() const {
        std::map<uint32_t, Page> out;
        for (const auto& [n, after] : pages_) {
            if (pager_.Read(n) != after) out.emplace(n, after);
        }
        return out;
    }

private:
    const Pager& pager_;
    std::map<uint32_t, Page> pages_;
    std::map<uint32_t, std::set<uint32_t>> slots_;
    std::map<uint32_t, unsigned> added_;
};

}  // namespace jet::access
