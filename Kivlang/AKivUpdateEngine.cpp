#include "Kivlang/AKivUpdateEngine.h"

#include <algorithm>
#include <cstring>
#include <stdexcept>

void AKivUpdateEngine::Register(std::unique_ptr<KivBoundCallback> callback, const void* state) {
    if (!callback)
        return;
    KivBoundCallback* bound = callback.get();
    Register(std::move(callback), state, bound, Kind{&InvokeCallback, {}});
}

void AKivUpdateEngine::Register(std::unique_ptr<KivBoundCallback> callback, const void* state, void* target,
                                const Kind& kind, const void* hint) {
    if (!m_objectsIndexed)
        IndexObjects();
    const void* object = callback->GetBoundObject();
    std::uint32_t* last =
        object != nullptr ? m_lastByObject.TryEmplace(object, kNoEntry).first : &m_lastWithoutObject;
    for (std::uint32_t entry = *last; entry != kNoEntry; entry = m_earlierOfObject[entry])
        if (m_entries[entry]->IsSame(*callback))
            return;
    if (m_entries.size() >= kNoEntry)
        throw std::length_error("An update engine holds fewer than 2^32 - 1 pairs");
    const auto sameKind = [&](const Kind& other) {
        return other.invoke == kind.invoke &&
               std::memcmp(other.operation, kind.operation, sizeof(kind.operation)) == 0;
    };
    const std::size_t kindIndex =
        static_cast<std::size_t>(std::find_if(m_kinds.begin(), m_kinds.end(), sameKind) - m_kinds.begin());
    if (kindIndex == m_kinds.size())
        m_kinds.push_back(kind);
    // The pairs are numbered by kind from the first pair of a second kind on.
    if (kindIndex != 0 && m_kindOf.empty())
        m_kindOf.assign(m_objects.size(), 0);
    if (!m_kindOf.empty())
        m_kindOf.push_back(static_cast<std::uint32_t>(kindIndex * sizeof(Kind)));
    if (hint != nullptr && m_hints.empty())
        m_hints.assign(m_objects.size(), nullptr);
    if (!m_hints.empty())
        m_hints.push_back(hint);
    m_entries.push_back(std::move(callback));
    m_objects.push_back(target);
    m_states.push_back(static_cast<const char*>(state));
    m_pairsWithoutState += state == nullptr ? 1 : 0;
    // The entry joins its object's chain last (nothing above adds to the table, so `last` stays
    // where it is).
    m_earlierOfObject.push_back(*last);
    *last = static_cast<std::uint32_t>(m_entries.size() - 1);
}

void AKivUpdateEngine::IndexObjects() {
    m_lastByObject = AFlatPointerMap<void, std::uint32_t>(m_entries.size());
    m_lastWithoutObject = kNoEntry;
    m_earlierOfObject.clear();
    m_earlierOfObject.reserve(m_entries.size());
    // Each entry joins its object's chain last, in registration order, as Register joined it.
    for (std::size_t entry = 0; entry < m_entries.size(); ++entry) {
        const void* object = m_entries[entry]->GetBoundObject();
        std::uint32_t* last =
            object != nullptr ? m_lastByObject.TryEmplace(object, kNoEntry).first : &m_lastWithoutObject;
        m_earlierOfObject.push_back(*last);
        *last = static_cast<std::uint32_t>(entry);
    }
    m_objectsIndexed = true;
}

void AKivUpdateEngine::FitToCount() {
    m_entries.shrink_to_fit();
    m_objects.shrink_to_fit();
    m_states.shrink_to_fit();
    m_kinds.shrink_to_fit();
    m_kindOf.shrink_to_fit();
    m_hints.shrink_to_fit();
    // The run reads neither table: a study registers its pairs once, when it is configured.
    m_lastByObject = AFlatPointerMap<void, std::uint32_t>();
    m_lastWithoutObject = kNoEntry;
    std::vector<std::uint32_t>().swap(m_earlierOfObject);
    m_objectsIndexed = false;
}

void AKivUpdateEngine::SkipWhenStateIs(const std::uint64_t* current, const bool* enabled) {
    const bool on = current != nullptr && enabled != nullptr;
    m_currentStamp = on ? current : nullptr;
    m_skipEnabled = on ? enabled : nullptr;
}

void AKivUpdateEngine::Run() const {
    const bool oneKind = m_kindOf.empty();
    if (m_skipEnabled != nullptr && *m_skipEnabled) {
        if (oneKind)
            RunSkippingCurrent<true>();
        else
            RunSkippingCurrent<false>();
        return;
    }
    if (oneKind)
        RunAll<true>();
    else
        RunAll<false>();
}

namespace {

// Asks for the lines a pair's call reads first: its object and the state lines it was registered
// with. (Inlined by force: a call to it, which has no effect the compiler can see, would be dropped
// before it could be inlined. A pair without a state asks for addresses 0, 64 and 128, which a
// prefetch passes by without a fault, so that the run need not test for one.)
[[gnu::always_inline]] inline void AskFor(const void* object, const char* state) {
    __builtin_prefetch(object);
    __builtin_prefetch(state);
    __builtin_prefetch(state + 64);
    __builtin_prefetch(state + 128);
}

} // namespace

template <bool kOneKind> void AKivUpdateEngine::RunAll() const {
    // The objects lie far apart in a large model: the run asks early for the object (and the state
    // lines it was registered with) four pairs on, so that the waits for them overlap with the
    // calls before. The calls with one kAhead pairs on, then the last ones, in loops for pairs
    // with hints and without, which step through the pairs (their objects, states, kinds and
    // hints) by one place: between calls the run asks nothing but what comes next.
    constexpr std::size_t kAhead = 4;
    const std::size_t count = m_objects.size();
    if (count == 0)
        return;
    void* const* const objects = m_objects.data();
    const char* const* const states = m_states.data();
    const std::size_t lastAhead = count > kAhead ? count - kAhead : 0;
    const Kind* kinds = m_kinds.data();
    const std::uint32_t* kindOf = kOneKind ? nullptr : m_kindOf.data();
    std::size_t i = 0;
    const auto call = [&] {
        const Kind& kind = kOneKind ? kinds[0] : KindAt(kinds, kindOf[i]);
        kind.invoke(objects[i], kind);
        ++i;
    };
    if (!m_hints.empty()) {
        // (A null hint asks for addresses 0 and 64, which a prefetch passes by without a fault.)
        const void* const* hints = m_hints.data();
        while (i < lastAhead) {
            AskFor(objects[i + kAhead], states[i + kAhead]);
            const auto* hint = static_cast<const char*>(hints[i + kAhead]);
            __builtin_prefetch(hint);
            __builtin_prefetch(hint + 64);
            call();
        }
    } else {
        while (i < lastAhead) {
            AskFor(objects[i + kAhead], states[i + kAhead]);
            call();
        }
    }
    while (i < count)
        call();
}

template <bool kOneKind> void AKivUpdateEngine::RunSkippingCurrent() const {
    // Most states are current: the run reads the stamps, which it asks for eight pairs ahead,
    // and reaches an object only when its state turns out stale. Each pair is judged by the switch
    // and the current stamp as the operation itself would read them: only an operation can change
    // them, so they are read before the first pair and again after every call. Between calls the
    // run only looks for the next pair to call, in the states alone, testing for pairs without a
    // state only where the engine has some.
    const std::size_t count = m_objects.size();
    void* const* const objects = m_objects.data();
    const char* const* const states = m_states.data();
    const Kind* kinds = m_kinds.data();
    std::size_t i = 0;
    while (i < count) {
        if (*m_skipEnabled) {
            const std::uint64_t current = *m_currentStamp;
            i = m_pairsWithoutState == 0 ? FirstToCall<false>(states, i, count, current)
                                         : FirstToCall<true>(states, i, count, current);
            if (i == count)
                return;
        }
        const Kind& kind = kOneKind ? kinds[0] : KindAt(kinds, m_kindOf[i]);
        kind.invoke(objects[i], kind);
        ++i;
    }
}

template <bool kSomeWithoutState>
std::size_t AKivUpdateEngine::FirstToCall(const char* const* states, std::size_t i, std::size_t count,
                                          std::uint64_t current) {
    // The pairs with one kAhead pairs on, then the last ones. (Asking for the line of a pair
    // without a state asks for address 0, which a prefetch passes by without a fault.)
    constexpr std::size_t kAhead = 8;
    const auto isCurrent = [current](const char* state) {
        if (kSomeWithoutState && state == nullptr)
            return false;
        std::uint64_t stamp;
        std::memcpy(&stamp, state, sizeof(stamp));
        return stamp == current;
    };
    // Two pairs a turn, the stamps still compared one pair after the other.
    const std::size_t withAhead = count > kAhead ? count - kAhead : 0;
    for (; i + 1 < withAhead; i += 2) {
        __builtin_prefetch(states[i + kAhead]);
        __builtin_prefetch(states[i + 1 + kAhead]);
        if (!isCurrent(states[i]))
            return i;
        if (!isCurrent(states[i + 1]))
            return i + 1;
    }
    for (; i < withAhead; ++i) {
        __builtin_prefetch(states[i + kAhead]);
        if (!isCurrent(states[i]))
            return i;
    }
    for (; i < count; ++i)
        if (!isCurrent(states[i]))
            return i;
    return count;
}
