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
    // The same with the address of the two cache lines of the object that the operation reads
    // first (its state), which the run asks for ahead of the call.
    template <typename T> void Register(T* object, void (T::*operation)(), const void* state) {
        Register(KivBoundCallback::Bind(object, operation), state);
    }
    void Register(std::unique_ptr<KivBoundCallback> callback, const void* state = nullptr);
    // Invokes every registered pair in registration order.
    void Run() const;
    std::size_t GetCount() const { return m_entries.size(); }

private:
    std::vector<std::unique_ptr<KivBoundCallback>> m_entries;
    // The entries' bound objects and their state lines in the same order, read ahead of the calls.
    struct Lines {
        const void* object;
        const char* state;
    };
    std::vector<Lines> m_lines;
    // The entries' indices by bound object.
    std::unordered_multimap<const void*, std::size_t> m_byObject;
};
