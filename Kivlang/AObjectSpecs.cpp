#include "Kivlang/AObjectSpecs.h"

#include <algorithm>

std::size_t AObjectSpecs::IndexOf(const KivRuntimeClass* runtimeClass) const {
    return static_cast<std::size_t>(std::find(m_classes.begin(), m_classes.end(), runtimeClass) -
                                    m_classes.begin());
}

bool AObjectSpecs::AddClass(const KivRuntimeClass* runtimeClass) {
    if (IndexOf(runtimeClass) != m_classes.size())
        return false;
    m_classes.push_back(runtimeClass);
    return true;
}

bool AObjectSpecs::RemoveClass(const KivRuntimeClass* runtimeClass) {
    const std::size_t index = IndexOf(runtimeClass);
    if (index == m_classes.size())
        return false;
    m_classes.erase(m_classes.begin() + static_cast<std::ptrdiff_t>(index));
    return true;
}
