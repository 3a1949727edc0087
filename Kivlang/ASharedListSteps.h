#pragma once
// ASharedListSteps: the changes of shared lists (ASharedList) that the constructors of a class
// make, remembered. Every object of a class declares the same rules in the same order, so the
// same change is made of the same list again and again; a list is one per content, so the list
// changed and what the change is (its key: the kind of change and its arguments) decide the list
// it gives. A change found here takes that list without copying the items, and without the
// shared store's lock and search.
//
//   thread_local ASharedListSteps<int, 2> steps;
//   steps.Change(m_flags, {kAppend, value}, [value](auto& flags) { flags.push_back(value); });
//
// Each thread keeps its own steps (thread_local): a table of a few hundred slots by a hash of the
// list and the key, a slot taken over by the last change that falls on it.

#include "Kivlang/ASharedList.h"
#include "core/ARecentTable.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <vector>

template <typename T, std::size_t KeyLength> class ASharedListSteps {
public:
    using Key = std::array<std::uint64_t, KeyLength>;

    // Makes `list` hold what `edit` makes of its items: `key` must tell apart every change whose
    // result may differ for the same list.
    template <typename Edit> void Change(ASharedList<T>& list, const Key& key, Edit edit) {
        const std::vector<T>* const from = &list.Get();
        std::uint64_t hash = AHashAddress(from);
        for (const std::uint64_t part : key)
            hash = AHashStep(hash, part);
        Slot& slot = m_slots.SlotOf(hash);
        if (slot.result && slot.from == from && slot.key == key) {
            list = *slot.result;
            return;
        }
        list.Change(edit);
        slot.from = from;
        slot.key = key;
        slot.result = list;
    }

private:
    struct Slot {
        const std::vector<T>* from = nullptr;
        Key key{};
        std::optional<ASharedList<T>> result;
    };

    ARecentTable<Slot, 256> m_slots;
};
