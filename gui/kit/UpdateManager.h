#pragma once
// The update bus: windows that must react to the same events (a model load began or ended, an
// operation stepped, a setting changed, a value was edited in a sibling) join a group, an
// UpdateController, with a callback; the group is registered with the one process-wide manager,
// and any code sends an update hint (a number with an optional object) to every group, or from one
// window to the other members of its groups. Windows are identities only. User-interface thread
// only; no lock.

#include <cstdint>
#include <deque>
#include <functional>
#include <vector>

class UpdateController;

// The callback of a group member: (sender window, hint, object). The sender is always null when the
// bus calls it.
using UpdateCallback = std::function<void(const void* sender, std::int64_t hint, void* object)>;

// The hints carried by the bus.
enum UpdateHint : std::int64_t {
    HintValuesChanged = 0,
    HintChartSeriesChosen = 106,
    HintModelLoadRequested = 201,
    HintSettingsChanged = 202,
    HintModelLoadAboutToBeRequested = 204,
    HintApplicationStateRestored = 209,
    HintWorkerNotify = 400,
};

class UpdateManagerI {
public:
    // Every group registered under the sender hears the hint, except the sender itself; the newest
    // registration first.
    virtual void Notify(const void* sender, std::int64_t hint, void* object) = 0;
    // Every member of every group hears the hint once; groups registered by a callback during the
    // call do not hear it.
    virtual void NotifyAll(std::int64_t hint, void* object) = 0;
    // A new registration of the group under the key, in front of the others; a pair registered
    // twice counts twice for Notify.
    virtual void Register(const void* key, UpdateController* controller) = 0;
    // Every registration of the group, whatever its key.
    virtual void Unregister(UpdateController* controller) = 0;

protected:
    ~UpdateManagerI() = default;
};

class UpdateManagerImpl final : public UpdateManagerI {
public:
    void Notify(const void* sender, std::int64_t hint, void* object) override;
    void NotifyAll(std::int64_t hint, void* object) override;
    void Register(const void* key, UpdateController* controller) override;
    void Unregister(UpdateController* controller) override;

    // The registrations, for tests and diagnostics.
    std::size_t GetRegistrationCount() const { return m_registrations.size(); }

private:
    struct Registration {
        const void* key;
        UpdateController* controller;
    };
    // Newest first.
    std::vector<Registration> m_registrations;
};

// The one bus of the process, made on first use.
UpdateManagerI& GetUpdateManager();

// A group of windows that hear each other's hints. A data member of the window that owns the
// group; its members are that window's children or the window itself.
class UpdateController {
public:
    explicit UpdateController(UpdateManagerI& manager = GetUpdateManager()) : m_manager(manager) {}
    virtual ~UpdateController();
    UpdateController(const UpdateController&) = delete;
    UpdateController& operator=(const UpdateController&) = delete;

    // Appends the window with its callback and registers the group under the window.
    void AddListener(const void* window, UpdateCallback callback);
    template <typename Window>
    void AddListener(Window* window, void (Window::*method)(const void*, std::int64_t, void*)) {
        AddListener(static_cast<const void*>(window),
                    [window, method](const void* sender, std::int64_t hint, void* object) {
                        (window->*method)(sender, hint, object);
                    });
    }
    // Registers the group under a further key without adding a member.
    void RegisterUnder(const void* key);
    // Calls, in member order, every member except the one to skip, with a null sender; true when
    // at least one was called.
    bool Notify(const void* skip, std::int64_t hint, void* object);

    std::size_t GetMemberCount() const { return m_members.size(); }

private:
    struct Member {
        const void* window;
        UpdateCallback callback;
    };
    UpdateManagerI& m_manager;
    std::deque<Member> m_members;
};

// A window's callback in the application's idle processing, registered for the owner's lifetime:
// made from the identifier the application returned and the way to remove it, it removes the
// callback when it ends.
class OnIdleFunction {
public:
    OnIdleFunction(std::int64_t id, std::function<void(std::int64_t)> remove)
        : m_id(id), m_remove(std::move(remove)) {}
    virtual ~OnIdleFunction();
    OnIdleFunction(const OnIdleFunction&) = delete;
    OnIdleFunction& operator=(const OnIdleFunction&) = delete;

    std::int64_t GetId() const { return m_id; }

private:
    std::int64_t m_id;
    std::function<void(std::int64_t)> m_remove;
};
