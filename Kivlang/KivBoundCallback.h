#pragma once
// A callback bound to one object and one of its operations: how an owner lets a member value
// be computed by the owner's own code (a value's evaluation or update function), and how
// studies collect the updates they run every step.
//
//   auto callback = KivBoundCallback::Bind(this, &KivSeg::UpdatePosition);
//   callback->Invoke();   // calls this->UpdatePosition()

#include <cstddef>
#include <memory>
#include <mutex>
#include <vector>

class KivBoundCallback {
public:
    template <typename T> static std::unique_ptr<KivBoundCallback> Bind(T* object, void (T::*operation)());

    virtual ~KivBoundCallback() = default;
    // Calls the operation on the object.
    virtual void Invoke() const = 0;
    // True when `other` binds the same object to the same operation.
    virtual bool IsSame(const KivBoundCallback& other) const = 0;
    virtual const void* GetBoundObject() const = 0;
};

template <typename T> class KivBoundMemberCallback final : public KivBoundCallback {
public:
    KivBoundMemberCallback(T* object, void (T::*operation)()) : m_object(object), m_operation(operation) {}

    void Invoke() const override { (m_object->*m_operation)(); }
    bool IsSame(const KivBoundCallback& other) const override {
        const auto* same = dynamic_cast<const KivBoundMemberCallback*>(&other);
        return same != nullptr && same->m_object == m_object && same->m_operation == m_operation;
    }
    const void* GetBoundObject() const override { return m_object; }

private:
    T* m_object;
    void (T::*m_operation)();
};

template <typename T>
std::unique_ptr<KivBoundCallback> KivBoundCallback::Bind(T* object, void (T::*operation)()) {
    return std::make_unique<KivBoundMemberCallback<T>>(object, operation);
}

// One operation of a class T, run on an object handed over at each call: shared by every value
// whose owner computes it with the same operation of its own (the update counters of every
// configuration folder), so that such a value keeps no callback block of its own. One exists per
// class and operation; they live as long as the program.
template <typename Base> class KivSharedOperation {
public:
    virtual ~KivSharedOperation() = default;
    // Calls the operation on `object`, which is of the class T the operation was made for.
    virtual void Invoke(Base* object) const = 0;
    // The shared operation of T (derived from Base) for `operation`.
    template <typename T> static const KivSharedOperation* Of(void (T::*operation)());
};

template <typename Base, typename T> class KivSharedMemberOperation final : public KivSharedOperation<Base> {
public:
    explicit KivSharedMemberOperation(void (T::*operation)()) : m_operation(operation) {}
    void Invoke(Base* object) const override { (static_cast<T*>(object)->*m_operation)(); }
    bool Runs(void (T::*operation)()) const { return m_operation == operation; }

private:
    void (T::*m_operation)();
};

template <typename Base>
template <typename T>
const KivSharedOperation<Base>* KivSharedOperation<Base>::Of(void (T::*operation)()) {
    // Each thread keeps the operations it was answered last: a class's constructors ask for the
    // same few, object after object. An operation, once made, is the answer for good.
    constexpr std::size_t kRecent = 4;
    thread_local const KivSharedMemberOperation<Base, T>* recent[kRecent] = {};
    thread_local std::size_t nextRecent = 0;
    for (const KivSharedMemberOperation<Base, T>* shared : recent)
        if (shared != nullptr && shared->Runs(operation))
            return shared;
    const KivSharedMemberOperation<Base, T>* found = nullptr;
    {
        // Never freed: values may run them while the program ends.
        static auto* const mutex = new std::mutex;
        static auto* const known = new std::vector<KivSharedMemberOperation<Base, T>*>;
        std::lock_guard<std::mutex> lock(*mutex);
        for (const KivSharedMemberOperation<Base, T>* shared : *known)
            if (shared->Runs(operation)) {
                found = shared;
                break;
            }
        if (found == nullptr) {
            known->push_back(new KivSharedMemberOperation<Base, T>(operation));
            found = known->back();
        }
    }
    recent[nextRecent] = found;
    nextRecent = (nextRecent + 1) % kRecent;
    return found;
}
