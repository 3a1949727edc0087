#include "KivStd/values/CompareObjectPtrDataByName.h"

#include "Kivlang/KivObject.h"
#include "Kivlang/Parser/AObjectPtrData.h"

#include <algorithm>
#include <string>
#include <utility>

// std::string compares its characters as unsigned char, and a prefix first: the order wanted.
bool CompareObjectPtrDataByName(const TObjectPtrData& a, const TObjectPtrData& b) {
    return KivObject::GetCompleteName(a.object) < KivObject::GetCompleteName(b.object);
}

std::vector<KivObject*> UniqueByCompleteName(const std::vector<KivObject*>& objects, bool byName) {
    // (name, position) pairs sorted: equal names stand together, the first occurrence first.
    std::vector<std::pair<std::string, std::size_t>> named;
    named.reserve(objects.size());
    for (std::size_t i = 0; i < objects.size(); ++i)
        named.emplace_back(KivObject::GetCompleteName(objects[i]), i);
    std::sort(named.begin(), named.end());
    named.erase(std::unique(named.begin(), named.end(),
                            [](const auto& a, const auto& b) { return a.first == b.first; }),
                named.end());
    std::vector<std::size_t> kept;
    kept.reserve(named.size());
    for (const auto& entry : named)
        kept.push_back(entry.second);
    if (!byName)
        std::sort(kept.begin(), kept.end());
    std::vector<KivObject*> unique;
    unique.reserve(kept.size());
    for (const std::size_t i : kept)
        unique.push_back(objects[i]);
    return unique;
}
