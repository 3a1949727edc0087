#include "gui/kit/UpdateManager.h"

#include <algorithm>

void UpdateManagerImpl::Notify(const void* sender, std::int64_t hint, void* object) {
    // The groups of the sender, gathered first: a callback may register or end groups.
    std::vector<UpdateController*> groups;
    for (const Registration& registration : m_registrations)
        if (registration.key == sender)
            groups.push_back(registration.controller);
    for (UpdateController* group : groups)
        group->Notify(sender, hint, object);
}

void UpdateManagerImpl::NotifyAll(std::int64_t hint, void* object) {
    // Each group once, in an order of identity, gathered before any callback runs.
    std::vector<UpdateController*> groups;
    groups.reserve(m_registrations.size());
    for (const Registration& registration : m_registrations)
        groups.push_back(registration.controller);
    std::sort(groups.begin(), groups.end());
    groups.erase(std::unique(groups.begin(), groups.end()), groups.end());
    for (UpdateController* group : groups)
        group->Notify(nullptr, hint, object);
}

void UpdateManagerImpl::Register(const void* key, UpdateController* controller) {
    m_registrations.insert(m_registrations.begin(), Registration{key, controller});
}

void UpdateManagerImpl::Unregister(UpdateController* controller) {
    std::erase_if(m_registrations, [controller](const Registration& registration) {
        return registration.controller == controller;
    });
}

UpdateManagerI& GetUpdateManager() {
    static UpdateManagerImpl manager;
    return manager;
}

UpdateController::~UpdateController() {
    m_manager.Unregister(this);
}

void UpdateController::AddListener(const void* window, UpdateCallback callback) {
    m_members.push_back(Member{window, std::move(callback)});
    m_manager.Register(window, this);
}

void UpdateController::RegisterUnder(const void* key) {
    m_manager.Register(key, this);
}

bool UpdateController::Notify(const void* skip, std::int64_t hint, void* object) {
    // Members added by a callback during the call do not hear it (the deque keeps the others in
    // place).
    bool called = false;
    const std::size_t count = m_members.size();
    for (std::size_t i = 0; i < count; ++i) {
        if (m_members[i].window == skip)
            continue;
        m_members[i].callback(nullptr, hint, object);
        called = true;
    }
    return called;
}

OnIdleFunction::~OnIdleFunction() {
    if (m_remove)
        m_remove(m_id);
}
