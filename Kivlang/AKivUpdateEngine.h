#pragma once
// The list of updates a study runs at every step: pairs of an object and one of its operations,
// run in the order they were registered, each pair once. A registration compares the pair with
// the pairs of the same object only, so that a study of n measures registers in time linear in n.

#include "Kivlang/KivBoundCallback.h"
#include "core/AFlatPointerMap.h"

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <vector>

class AKivUpdateEngine {
public:
    // Appends the pair unless the same object and operation are registered already.
    template <typename T> void Register(T* object, void (T::*operation)()) {
        Register(object, operation, nullptr);
    }
    // The same with the address of the three cache lines of the object that the operation reads
    // first (its state), which the run asks for ahead of the call (an operation that reads fewer
    // only wastes the requests for the others).
    template <typename T> void Register(T* object, void (T::*operation)(), const void* state) {
        Register(object, operation, state, nullptr);
    }
    // The same with the address of two further lines that the operation reads (`hint` and the line
    // after it, null for none: a table of the object's kept apart from it, another object's state),
    // which the run asks for ahead as well. A hint changes no result; an address gone stale only
    // costs the wasted request.
    template <typename T>
    void Register(T* object, void (T::*operation)(), const void* state, const void* hint) {
        static_assert(sizeof(operation) <= sizeof(Kind::operation), "a member function pointer fits a kind");
        Kind kind{&InvokeMember<T>, {}};
        std::memcpy(kind.operation, &operation, sizeof(operation));
        Register(KivBoundCallback::Bind(object, operation), state, object, kind, hint);
    }
    // The same with the operation named at compile time (`Register<&T::Operation>(object, ...)`):
    // the run calls it through a function made for that operation, with neither the member
    // pointer's adjustment nor its test for a virtual operation. The pair is the one registered
    // with the operation's pointer: registering both ways keeps it once.
    template <auto kOperation, typename T>
    void Register(T* object, const void* state = nullptr, const void* hint = nullptr) {
        void (T::*operation)() = kOperation;
        Kind kind{&CallMember<T, kOperation>, {}};
        std::memcpy(kind.operation, &operation, sizeof(operation));
        Register(KivBoundCallback::Bind(object, operation), state, object, kind, hint);
    }
    void Register(std::unique_ptr<KivBoundCallback> callback, const void* state = nullptr);
    // Lets the run pass by the pairs that would find nothing to do: while `*enabled` holds, a pair
    // registered with a state whose first word (a 64-bit stamp) equals `*current` is not invoked.
    // For engines whose operations return at once in that case, so that a run over objects that
    // are mostly current costs a look at each stamp instead of a call. Null pointers switch it off.
    void SkipWhenStateIs(const std::uint64_t* current, const bool* enabled);
    // Invokes every registered pair in registration order (but those SkipWhenStateIs passes by).
    void Run() const;
    std::size_t GetCount() const { return m_entries.size(); }
    // Gives back the room the lists grew by beyond the pairs registered, and the table that tells
    // a pair registered already, which the next registration makes again from the pairs (more may
    // still be registered).
    void FitToCount();

private:
    // How the run calls a pair: a member operation through a function of its class with the
    // operation's pointer kept here (one named at compile time through a function of its own, the
    // pointer kept only to tell the kinds apart), any other callback through the callback. The
    // pairs of an engine mostly share one or two of these (one operation of one class), so the
    // engine keeps each once and a pair names its own by its place. The function is handed the kind.
    struct Kind {
        void (*invoke)(void* object, const Kind& kind);
        alignas(8) unsigned char operation[16];
    };
    template <typename T> static void InvokeMember(void* object, const Kind& kind) {
        void (T::*member)();
        std::memcpy(&member, kind.operation, sizeof(member));
        (static_cast<T*>(object)->*member)();
    }
    template <typename T, auto kOperation> static void CallMember(void* object, const Kind&) {
        (static_cast<T*>(object)->*kOperation)();
    }
    static void InvokeCallback(void* callback, const Kind&) {
        static_cast<const KivBoundCallback*>(callback)->Invoke();
    }
    void Register(std::unique_ptr<KivBoundCallback> callback, const void* state, void* target,
                  const Kind& kind, const void* hint = nullptr);
    // The kind `place` bytes on from `kinds` (an entry of m_kindOf).
    static const Kind& KindAt(const Kind* kinds, std::uint32_t place) {
        return *reinterpret_cast<const Kind*>(reinterpret_cast<const char*>(kinds) + place);
    }
    // Makes the entries of each bound object again from the pairs (after FitToCount).
    void IndexObjects();
    // The run of every pair, with one kind for all pairs or a kind per pair.
    template <bool kOneKind> void RunAll() const;
    // Run while SkipWhenStateIs is on: the pairs whose state stamp is current are passed by.
    template <bool kOneKind> void RunSkippingCurrent() const;
    // The first pair from i on that the run calls while it skips at `current` (count for none),
    // from the pairs' states alone.
    template <bool kSomeWithoutState>
    static std::size_t FirstToCall(const char* const* states, std::size_t i, std::size_t count,
                                   std::uint64_t current);

    // The callbacks, which tell one pair from another.
    std::vector<std::unique_ptr<KivBoundCallback>> m_entries;
    // The pairs in registration order as the run calls them: the object each call goes to, and
    // apart from them each pair's state line, which a run that skips current states reads alone
    // (eight pairs to a cache line).
    std::vector<void*> m_objects;
    std::vector<const char*> m_states;
    // The kinds of call, and the kind of each pair while there are more than one (none while all
    // pairs share the first kind), as its place in the kinds in bytes (KindAt), which the run adds
    // to the kinds' address without scaling it first.
    std::vector<Kind> m_kinds;
    std::vector<std::uint32_t> m_kindOf;
    // Each pair's hint, from the first pair registered with one on (none while no pair has one).
    std::vector<const void*> m_hints;
    // The pairs registered without a state (which the run always calls).
    std::size_t m_pairsWithoutState = 0;
    // The entries of each bound object: the last one registered by object (the object-less
    // entries' apart), and for every entry the one of its object registered before it (kNoEntry
    // ends the chain). One table of slots instead of a node for every entry. Only registrations
    // read them: FitToCount lets them go (m_objectsIndexed false) until the next one.
    static constexpr std::uint32_t kNoEntry = UINT32_MAX;
    AFlatPointerMap<void, std::uint32_t> m_lastByObject;
    std::uint32_t m_lastWithoutObject = kNoEntry;
    bool m_objectsIndexed = true;
    std::vector<std::uint32_t> m_earlierOfObject;
    // The stamp that marks a state as current, and the switch that lets the run skip such pairs.
    const std::uint64_t* m_currentStamp = nullptr;
    const bool* m_skipEnabled = nullptr;
};
