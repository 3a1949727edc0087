#pragma once
// AAcceptedOwners: the classes whose folders may own an object, each accepted exactly or "or
// derived". Every KivObject has them, empty by default (any owner will do); a class's
// constructor fills them, for example to accept only a segment or a class derived from it, or the
// class gives the rules of all its objects at once (KivObject::GetClassAcceptedOwners). The
// object's update checks them, and an owner of another class is a fatal error of the model.

#include "Kivlang/AObjectSpecs.h"

#include <string>

class AAcceptedOwners : public AObjectSpecs {
public:
    using AObjectSpecs::AObjectSpecs;

    // Answers 1 when the object's owner is accepted; otherwise reports a wrong owner (a fatal
    // error, which throws) and answers 0.
    int Validate() override;
    // The same check for `object` under these rules (the rules of its class, which belong to no
    // object).
    int ValidateOwnerOf(const KivObject* object) const;
    // Takes the entries of `other` in their order, replacing its own.
    void CopyRules(const AAcceptedOwners& other) {
        CopyClasses(other);
        m_orDerived = other.m_orDerived;
    }
    // Accepts owners of `runtimeClass` (orDerived: or of a class derived from it). Listing a
    // class again can narrow its entry to the exact class but never widen it.
    virtual void Add(const KivRuntimeClass* runtimeClass, bool orDerived);
    virtual void Remove(const KivRuntimeClass* runtimeClass);
    virtual void Clear();

    bool IsOrDerived(std::size_t index) const { return m_orDerived.at(index) != 0; }
    // The class name of entry `index`, followed by " or derived" when its flag is set.
    std::string EntryText(std::size_t index) const;
    // True when an owner of this class is accepted.
    bool Accepts(const KivRuntimeClass* ownerClass) const;

private:
    ASharedList<int> m_orDerived;
};
