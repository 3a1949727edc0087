#include "Kivlang/ADataLock.h"

#include "Kivlang/AHeldWrites.h"

namespace {

// Set while ReleaseAllLevels takes back the levels its thread held: the thread goes on with the
// work it was doing, which reads nothing its own held writes lack.
thread_local bool t_restoringLevels = false;

// Whoever takes the first level of the lock finds the writes that threads held back under it
// written (AHeldWrites.h); the levels ReleaseAllLevels takes back write nothing.
void WriteHeldWrites(const ADataLock& lock) {
    if (!t_restoringLevels && AHeldWrites::AnyHeld())
        AHeldWrites::WriteHeldOf(lock);
}

} // namespace

void ADataLock::lock() {
    // The caller holds no level before it waits: whether it takes the first level is known then.
    const bool first = LevelsOfCaller() == 0;
    m_mutex.lock();
    m_owner.store(std::this_thread::get_id());
    ++m_levels;
    if (first)
        WriteHeldWrites(*this);
}

bool ADataLock::try_lock() {
    if (!m_mutex.try_lock())
        return false;
    m_owner.store(std::this_thread::get_id());
    if (m_levels++ == 0)
        WriteHeldWrites(*this);
    return true;
}

void ADataLock::unlock() {
    if (--m_levels == 0)
        m_owner.store(std::thread::id());
    m_mutex.unlock();
}

int ADataLock::LevelsOfCaller() const {
    return m_owner.load() == std::this_thread::get_id() ? m_levels : 0;
}

ReleaseAllLevels::ReleaseAllLevels(ADataLock& lock) : m_lock(lock) {
    if (!m_lock.try_lock())
        return;
    m_released = m_lock.LevelsOfCaller();
    for (int i = 0; i < m_released; ++i)
        m_lock.unlock();
}

ReleaseAllLevels::~ReleaseAllLevels() {
    if (m_released == 0)
        return;
    t_restoringLevels = true;
    for (int i = 0; i < m_released; ++i)
        m_lock.lock();
    t_restoringLevels = false;
    m_lock.unlock();
}
