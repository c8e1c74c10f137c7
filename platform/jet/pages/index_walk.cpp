/*
 * Checks one index's tree and reports what does not fit, going on where the damage allows. Run
 * starts Walk at the root; Walk calls itself for each child and hands back a Sub, from which the
 * parent judges its own entries and the links between its children. Leaves gather in leaves_ and
 * entries_ along the way, and Run compares them across pages once the recursion is done. Nothing
 * is reset, so an object is good for one Run: in a second, seen_ would already hold the root.
 */
#include "platform/jet/pages/index_walk.h"

#include "platform/jet/seam/jet_error.h"

namespace jet::access {
namespace {

constexpr int kDeepest = 16;

}  // namespace

// The pager, `free` and `owned` are held by reference and must outlive the walk.
IndexWalk::IndexWalk(const Pager& file, uint32_t tdefPage, const std::vector<bool>& free,
                     const std::set<uint32_t>& owned, Report report)
    : file_(file), tdefPage_(tdefPage), free_(free), owned_(owned), report_(std::move(report)) {}

void IndexWalk::Run(uint32_t root) {
    Walk(root, 0);
    for (size_t i = 0; i < leaves_.size(); ++i) {
        const Leaf& l = leaves_[i];
        // 0 stands for no neighbour, at either end of the chain. A leaf that could not be parsed
        // is not in leaves_, so the leaves on either side of it are taken as neighbours.
        uint32_t prev = i ? leaves_[i - 1].page : 0, next = i + 1 < leaves_.size() ? leaves_[i + 1].page : 0;
        if (l.prev != prev || l.next != next) {
            report_("leaf page " + std::to_string(l.page) + " links to " + std::to_string(l.prev) + " and " +
                    std::to_string(l.next) + " where its neighbours are " + std::to_string(prev) + " and " +
                    std::to_string(next));
        }
        // Walk checks the order within a page, this the order across two. With leaves of 3 and 2
        // entries the second has firstEntry 3, so entries_[2] must sort before entries_[3]. An
        // empty last leaf has firstEntry equal to entries_.size() and nothing to compare.
        if (i && !entries_.empty() && l.firstEntry > 0 && l.firstEntry < entries_.size() &&
            !EntryBefore(entries_[l.firstEntry - 1], entries_[l.firstEntry])) {
            report_("the first entry of leaf page " + std::to_string(l.page) +
                    " does not sort after the last of the page before it");
        }
    }
}

IndexWalk::Sub IndexWalk::Walk(uint32_t number, int depth) {
    Sub out;
    if (depth > kDeepest) {
        report_("the tree is deeper than " + std::to_string(kDeepest) + " levels");
        return out;
    }
    if (number == 0 || number >= file_.PageCount()) {
        report_("it names page " + std::to_string(number) + ", which the file does not have");
        return out;
    }
    // Marking the page before its children are walked ends the recursion when a page points back
    // to one above it.
    if (!seen_.insert(number).second) {
        report_("page " + std::to_string(number) + " is reached twice");
        return out;
    }
    if (!owned_.count(number)) report_("page " + std::to_string(number) + " is not in the index's usage map");
    if (free_[number]) report_("page " + std::to_string(number) + " is free in the global map");
    const std::string at = "page " + std::to_string(number);
    Page page = file_.Read(number);
    IndexPage ip;
    try {
        ip = ParseIndexPage(page, file_.Path());
    } catch (const JetError& e) {
        report_(at + ": " + e.Description());
        return out;
    }
    if (ip.tdefPage != tdefPage_) report_(at + " names table definition " + std::to_string(ip.tdefPage));
    if (Get16(&page[2]) != file_.PageSize() - 480 - StoredEntriesEnd(page)) {
        report_(at + ": its free-space field does not match its entries");
    }
    for (size_t i = 1; i < ip.entries.size(); ++i) {
        if (!EntryBefore(ip.entries[i - 1], ip.entries[i])) {
            report_(at + ": entry " + std::to_string(i) + " does not sort after the one before it");
            break;
        }
    }
    // ok says that the page could be parsed, not that it is sound: the reports above leave it
    // true. Where it is false the parent skips its comparisons.
    out.ok = true;
    out.leaf = ip.Leaf();
    out.prev = ip.prev;
    out.next = ip.next;
    if (ip.Leaf()) {
        if (leafDepth_ < 0) leafDepth_ = depth;
        else if (leafDepth_ != depth) report_("leaf " + at + " lies at another depth than the first leaf");
        leaves_.push_back({number, ip.prev, ip.next, entries_.size()});
        entries_.insert(entries_.end(), ip.entries.begin(), ip.entries.end());
        if (!ip.entries.empty()) {
            out.hasLast = true;
            out.last = ip.entries.back();
        }
        return out;
    }
    if (ip.tail == 0) report_("node " + at + " has no child tail");
    std::vector<Sub> children;
    for (size_t i = 0; i < ip.entries.size(); ++i) {
        const IndexEntry& e = ip.entries[i];
        Sub c = Walk(e.child, depth + 1);
        if (c.ok && c.hasLast && (c.last.key != e.key || !(c.last.row == e.row))) {
            report_("entry " + std::to_string(i) + " of node " + at + " is not the last entry of its child page " +
                    std::to_string(e.child));
        }
        if (c.ok && !c.hasLast) report_("child page " + std::to_string(e.child) + " of node " + at + " is empty");
        children.push_back(c);
    }
    if (ip.tail != 0) {
        Sub t = Walk(ip.tail, depth + 1);
        if (t.ok && t.hasLast && !ip.entries.empty() && !EntryBefore(ip.entries.back(), t.last)) {
            report_("the child tail of node " + at + " does not hold its greatest entries");
        }
        children.push_back(t);
        out.hasLast = t.hasLast;
        out.last = t.last;
    } else if (!children.empty()) {
        // Without a tail the last entry's child is the rightmost, so its greatest entry stands for
        // the subtree.
        out.hasLast = children.back().hasLast;
        out.last = children.back().last;
    }
    // Node pages link to their siblings under the same parent.
    std::vector<uint32_t> pages;
    for (const IndexEntry& e : ip.entries) pages.push_back(e.child);
    // pages runs parallel to children. Without a tail this adds a 0 that has no child beside it;
    // the loop stops at children.size() and never reads it.
    pages.push_back(ip.tail);
    for (size_t i = 0; i + 1 < children.size(); ++i) {
        const Sub& a = children[i];
        const Sub& b = children[i + 1];
        // Leaves are left out here, as Run checks their chain across parents.
        if (a.ok && b.ok && !a.leaf && !b.leaf && (a.next != pages[i + 1] || b.prev != pages[i])) {
            report_("node pages " + std::to_string(pages[i]) + " and " + std::to_string(pages[i + 1]) +
                    " under " + at + " do not link to each other");
        }
    }
    return out;
}

}  // namespace jet::access
