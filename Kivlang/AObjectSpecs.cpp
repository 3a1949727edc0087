/*
 * Edits the ordered class list of a rule while keeping each class in it at most once. Both edits
 * search the list first and leave it untouched if there is nothing to do; otherwise they go
 * through the thread's step object with a key naming the edit and a function that performs it.
 */
#include "Kivlang/AObjectSpecs.h"

#include "Kivlang/ASharedListSteps.h"

#include <algorithm>
#include <cstdint>

namespace {

enum ClassStep : std::uint64_t { kAppendClass, kEraseClass };

ASharedListSteps<const KivRuntimeClass*, 2>& ClassSteps() {
    thread_local ASharedListSteps<const KivRuntimeClass*, 2> steps;
    return steps;
}

} // namespace

std::size_t AObjectSpecs::IndexOf(const KivRuntimeClass* runtimeClass) const {
    const std::vector<const KivRuntimeClass*>& classes = m_classes.Get();
    return static_cast<std::size_t>(std::find(classes.begin(), classes.end(), runtimeClass) -
                                    classes.begin());
}

bool AObjectSpecs::AddClass(const KivRuntimeClass* runtimeClass) {
    if (IndexOf(runtimeClass) != m_classes.size())
        return false;
    ClassSteps().Change(m_classes, {kAppendClass, reinterpret_cast<std::uintptr_t>(runtimeClass)},
                        [runtimeClass](auto& classes) { classes.push_back(runtimeClass); });
    return true;
}

bool AObjectSpecs::RemoveClass(const KivRuntimeClass* runtimeClass) {
    const std::size_t index = IndexOf(runtimeClass);
    if (index == m_classes.size())
        return false;
    // The key carries the position, the same one the function erases at; the classes behind it
    // move up and keep their order.
    ClassSteps().Change(m_classes, {kEraseClass, index}, [index](auto& classes) {
        classes.erase(classes.begin() + static_cast<std::ptrdiff_t>(index));
    });
    return true;
}
