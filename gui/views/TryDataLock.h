#pragma once
// The model's data lock, taken for as long as the object lives when it is free: the model views
// read the model only while no operation changes it. User-interface thread.

#include "Kivlang/ADataLock.h"
#include "Kivlang/I2KivanoApp.h"

class TryDataLock {
public:
    TryDataLock() {
        if (IKivano::I2KivanoApp* engine = IKivano::I2KivanoApp::Instance()) {
            m_lock = &engine->GetDataLock();
            m_held = m_lock->try_lock();
        }
    }
    ~TryDataLock() {
        if (m_held)
            m_lock->unlock();
    }
    TryDataLock(const TryDataLock&) = delete;
    TryDataLock& operator=(const TryDataLock&) = delete;

    // Held, or there is no engine whose lock could be held.
    bool Free() const { return m_lock == nullptr || m_held; }
    bool Held() const { return m_held; }

private:
    ADataLock* m_lock = nullptr;
    bool m_held = false;
};
