#pragma once
// A callback bound to one object and one of its operations: how an owner lets a member value
// be computed by the owner's own code (a value's evaluation or update function), and how
// studies collect the updates they run every step.
//
//   auto callback = KivBoundCallback::Bind(this, &KivSeg::UpdatePosition);
//   callback->Invoke();   // calls this->UpdatePosition()

#include <memory>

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
