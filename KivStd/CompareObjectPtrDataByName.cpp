/*
 * Compares object pointers by the complete names of their objects, and thins a list to the first
 * object of each complete name. Names are computed at the call, so two different objects with
 * equal names count as the same entry.
 */
#include "KivStd/CompareObjectPtrDataByName.h"

#include "Kivlang/KivObject.h"
#include "Kivlang/Parser/AObjectPtrData.h"

#include <map>
#include <string>

// std::string compares its characters as unsigned char, and a prefix first: the order wanted.
bool CompareObjectPtrDataByName(const TObjectPtrData& a, const TObjectPtrData& b) {
    return KivObject::GetCompleteName(a.object) < KivObject::GetCompleteName(b.object);
}

std::vector<KivObject*> UniqueByCompleteName(const std::vector<KivObject*>& objects, bool byName) {
    std::map<std::string, KivObject*> set;
    std::vector<KivObject*> firstFound;
    // emplace leaves an existing entry alone, so for objects named B, A, B the second B is
    // dropped: firstFound holds B, A, while the map is walked as A, B.
    for (KivObject* object : objects)
        if (set.emplace(KivObject::GetCompleteName(object), object).second)
            firstFound.push_back(object);
    if (!byName)
        return firstFound;
    std::vector<KivObject*> ordered;
    ordered.reserve(set.size());
    for (const auto& entry : set)
        ordered.push_back(entry.second);
    return ordered;
}
