/*
 * Keeps one list for the whole process of holders that have writes held back, and writes them out
 * on request. Note and Forget add and remove entries, while WriteHeldOf and WriteAllHeld each pass
 * WriteTaken a test that picks the entries to write. The list, its count and the holders' m_noted
 * flags change together under the registry's mutex.
 */
#include "Kivlang/AHeldWrites.h"

#include "Kivlang/ADataLock.h"

#include <algorithm>
#include <atomic>
#include <mutex>
#include <vector>

namespace {

struct HeldEntry {
    AHeldWrites* holder;
    const ADataLock* lock;
    std::thread::id thread;
};

// Every noted holder, with the lock it was noted under and the thread that holds its writes.
struct HeldRegistry {
    std::mutex mutex;
    std::vector<HeldEntry> entries;
    std::atomic<int> count{0};
};

HeldRegistry& Registry() {
    static HeldRegistry registry;
    return registry;
}

// Takes the entries `mayWrite` accepts out of the registry and writes their holders' writes. The
// writes run outside the registry's mutex: a holder that is written notes itself again or forgets
// itself freely.
template <typename MayWrite> void WriteTaken(MayWrite mayWrite) {
    HeldRegistry& registry = Registry();
    // With nothing noted, the call ends here without locking the mutex.
    if (registry.count.load(std::memory_order_acquire) == 0)
        return;
    std::vector<AHeldWrites*> taken;
    {
        std::lock_guard guard(registry.mutex);
        // Refused entries stay in front and accepted ones move to the tail, both in noting order:
        // A, B, C with B accepted becomes A, C, B, and the count drops to 2.
        auto kept = std::stable_partition(registry.entries.begin(), registry.entries.end(),
                                          [&](const HeldEntry& entry) { return !mayWrite(entry); });
        for (auto it = kept; it != registry.entries.end(); ++it)
            taken.push_back(it->holder);
        registry.entries.erase(kept, registry.entries.end());
        registry.count.store(static_cast<int>(registry.entries.size()), std::memory_order_release);
    }
    for (AHeldWrites* holder : taken)
        holder->WriteHeld();
}

} // namespace

void AHeldWrites::Note(const ADataLock& lock) {
    // A repeated Note keeps the lock and thread of the first.
    if (m_noted)
        return;
    HeldRegistry& registry = Registry();
    std::lock_guard guard(registry.mutex);
    registry.entries.push_back({this, &lock, std::this_thread::get_id()});
    m_noted = true;
    registry.count.store(static_cast<int>(registry.entries.size()), std::memory_order_release);
}

void AHeldWrites::Forget() {
    if (!m_noted)
        return;
    HeldRegistry& registry = Registry();
    std::lock_guard guard(registry.mutex);
    std::erase_if(registry.entries, [this](const HeldEntry& entry) { return entry.holder == this; });
    m_noted = false;
    registry.count.store(static_cast<int>(registry.entries.size()), std::memory_order_release);
}

void AHeldWrites::WriteHeldOf(const ADataLock& lock) {
    WriteTaken([&](const HeldEntry& entry) {
        if (entry.lock != &lock)
            return false;
        // Cleared while WriteTaken holds the mutex and before WriteHeld runs; otherwise a Note
        // made during the write would return early and add no entry.
        entry.holder->m_noted = false;
        return true;
    });
}

void AHeldWrites::WriteAllHeld() {
    const std::thread::id self = std::this_thread::get_id();
    WriteTaken([&](const HeldEntry& entry) {
        // Another thread's entry is left alone when the caller holds zero levels of its lock.
        if (entry.thread != self && entry.lock->LevelsOfCaller() == 0)
            return false;
        entry.holder->m_noted = false;
        return true;
    });
}

bool AHeldWrites::AnyHeld() {
    return Registry().count.load(std::memory_order_relaxed) != 0;
}
