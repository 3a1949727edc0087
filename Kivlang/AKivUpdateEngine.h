#pragma once
// The list of updates a study runs at every step: pairs of an object and one of its operations,
// run in the order they were registered, each pair once. A registration compares the pair with
// the pairs of the same object only, so that a study of n measures registers in time linear in n.

#include "Kivlang/KivBoundCallback.h"

#include <cstddef>
#include <memory>
#include <unordered_map>
#include <vector>

class AKivUpdateEngine {
public:
    // Appends the pair unless the same object and operation are registered already.
    template <typename T> void Register(T* object, void (T::*operation)()) {
        Register(KivBoundCallback::Bind(object, operation));
    }
    void Register(std::unique_ptr<KivBoundCallback> callback);
    // Invokes every registered pair in registration order.
    void Run() const;
    std::size_t GetCount() const { return m_entries.size(); }

private:
    std::vector<std::unique_ptr<KivBoundCallback>> m_entries;
    // The entries' indices by bound object.
    std::unordered_multimap<const void*, std::size_t> m_byObject;
};
