// A collection's Item lookup, shared by the collections of the object
// layers: each reads its key argument by its own rules into a position or a
// name, and these find the item the key names.
#pragma once

#include <cstddef>
#include <vector>

#include "platform/com/comobject.h"

// The position of the item a key names among count items: position itself
// (0-based) or, byName, the first i for which nameMatches(i) holds; -1 when
// there is none.
template <class NameMatches>
long ItemPosition(size_t count, bool byName, long position, NameMatches nameMatches) {
    for (size_t i = 0; i < count; ++i)
        if (byName ? nameMatches(i) : static_cast<long>(i) == position) return static_cast<long>(i);
    return -1;
}

// The item a key names, handed out with a reference for the caller; null
// when there is none.
template <class Item, class NameMatches>
Item* HandOutItem(const std::vector<ComPtr<Item>>& items, bool byName, long position,
                  NameMatches nameMatches) {
    long i = ItemPosition(items.size(), byName, position, nameMatches);
    if (i < 0) return nullptr;
    Item* item = items[static_cast<size_t>(i)].Get();
    item->AddRef();
    return item;
}
