#pragma once
// Finding the objects of one class in a model: the standard application fills its lists of
// drawing objects, cameras, recorders, 3-D objects and GUI plug-ins with it after every load.

#include "Kivlang/KivFolder.h"
#include "Kivlang/KivRuntimeClass.h"

#include <span>
#include <vector>

// Appends to `found` every object below `folder` whose class (its class descriptor) is `wanted`
// or derives from it: for each member in member order, the member when it is of the class, then,
// when it is a folder, the objects below it (depth first, pre-order). The folder itself is not
// tested, and references are neither followed nor collected. A null class collects nothing.
void CollectMembersOfClass(const KivFolder& folder, const KivRuntimeClass* wanted,
                           std::vector<KivObject*>& found);

// The same for a class T with its own descriptor, into a list of T.
template <typename T> void CollectMembersOfClass(const KivFolder& folder, std::vector<T*>& found) {
    std::vector<KivObject*> objects;
    CollectMembersOfClass(folder, T::GetRuntimeClass(), objects);
    // The descriptor test made sure that each object is a T.
    for (KivObject* object : objects)
        found.push_back(static_cast<T*>(object));
}

// Several classes in as few walks as one: `wanted[i].found` receives what CollectMembersOfClass of
// `wanted[i].wanted` would append, as if the calls ran one after the other in list order.
struct CollectWanted {
    const KivRuntimeClass* wanted;
    std::vector<KivObject*>* found;
};
void CollectMembersOfClasses(const KivFolder& folder, std::span<const CollectWanted> wanted);

// The same for classes T... with their own descriptors, each into its list.
template <typename... T> void CollectMembersOfClasses(const KivFolder& folder, std::vector<T*>&... found) {
    std::vector<KivObject*> objects[sizeof...(T)];
    std::size_t next = 0;
    const CollectWanted wanted[] = {CollectWanted{T::GetRuntimeClass(), &objects[next++]}...};
    CollectMembersOfClasses(folder, wanted);
    next = 0;
    (
        [&] {
            for (KivObject* object : objects[next])
                found.push_back(static_cast<T*>(object));
            ++next;
        }(),
        ...);
}
