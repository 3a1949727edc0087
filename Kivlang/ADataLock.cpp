#include "Kivlang/ADataLock.h"

void ADataLock::lock() {
    m_mutex.lock();
    m_owner.store(std::this_thread::get_id());
    ++m_levels;
}

bool ADataLock::try_lock() {
    if (!m_mutex.try_lock())
        return false;
    m_owner.store(std::this_thread::get_id());
    ++m_levels;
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
    for (int i = 0; i < m_released; ++i)
        m_lock.lock();
    m_lock.unlock();
}
