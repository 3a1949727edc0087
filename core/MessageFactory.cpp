/*
 * Keeps registered entries sorted by ascending priority and calls their getters in list order. The
 * list stores addresses, so an entry must outlive its use.
 */
#include "core/MessageFactory.h"

#include <algorithm>

std::vector<MessageFactoryEntry*>& GetMessageFactoryList() {
    static std::vector<MessageFactoryEntry*> list;
    return list;
}

void RegisterMessageFactory(MessageFactoryEntry& entry, MessageTypeGetter getter, int priority) {
    entry.getter = getter;
    entry.priority = priority;
    std::vector<MessageFactoryEntry*>& list = GetMessageFactoryList();
    // upper_bound finds the place after equal priorities, so ties keep registration order: a new 2
    // in 1, 2, 3 goes before the 3.
    const auto after = std::upper_bound(list.begin(), list.end(), priority,
                                        [](int p, const MessageFactoryEntry* e) { return p < e->priority; });
    list.insert(after, &entry);
}

void RunMessageFactories(const std::vector<MessageFactoryEntry*>& list) {
    for (size_t i = 0; i < list.size(); ++i)
        if (list[i]->getter != nullptr)
            list[i]->getter();
}
