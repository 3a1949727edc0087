#pragma once
// The scene lock: a lock that the thread holding it may take again (re-entrant), behind a small
// interface so that a scene can be handed a lock of another kind.

#include <mutex>

namespace ZEP {

class lock_base {
public:
    virtual ~lock_base() = default;
    virtual void lock() = 0;
    // Takes the lock when that needs no waiting: true; false, leaving it, when another thread
    // holds it.
    virtual bool try_lock() = 0;
    virtual void unlock() = 0;
};

// The scene lock over a recursive mutex.
class critical_section_sync : public lock_base {
public:
    critical_section_sync() = default;
    critical_section_sync(const critical_section_sync&) = delete;
    critical_section_sync& operator=(const critical_section_sync&) = delete;
    void lock() override { m_mutex.lock(); }
    bool try_lock() override { return m_mutex.try_lock(); }
    void unlock() override { m_mutex.unlock(); }

private:
    std::recursive_mutex m_mutex;
};

} // namespace ZEP
