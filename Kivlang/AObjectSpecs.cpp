#include "Kivlang/AObjectSpecs.h"

#include <algorithm>

std::size_t AObjectSpecs::IndexOf(const KivRuntimeClass* runtimeClass) const {
    const std::vector<const KivRuntimeClass*>& classes = m_classes.Get();
    return static_cast<std::size_t>(std::find(classes.begin(), classes.end(), runtimeClass) -
                                    classes.begin());
}

bool AObjectSpecs::AddClass(const KivRuntimeClass* runtimeClass) {
    if (IndexOf(runtimeClass) != m_classes.size())
        return false;
    m_classes.Change([runtimeClass](auto& classes) { classes.push_back(runtimeClass); });
    return true;
}

bool AObjectSpecs::RemoveClass(const KivRuntimeClass* runtimeClass) {
    const std::size_t index = IndexOf(runtimeClass);
    if (index == m_classes.size())
        return false;
    m_classes.Change(
        [index](auto& classes) { classes.erase(classes.begin() + static_cast<std::ptrdiff_t>(index)); });
    return true;
}
