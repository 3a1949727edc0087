#pragma once
// AAcceptedOwners: the classes whose folders may own an object, each accepted exactly or "or
// derived". Every KivObject carries one, empty by default (any owner will do); a class's
// constructor fills it, for example to accept only a segment or a class derived from it. The
// object's update checks it, and an owner of another class is a fatal error of the model.

#include "Kivlang/AObjectSpecs.h"

#include <string>

class AAcceptedOwners : public AObjectSpecs {
public:
    using AObjectSpecs::AObjectSpecs;

    // Answers 1 when the object's owner is accepted; otherwise reports a wrong owner (a fatal
    // error, which throws) and answers 0.
    int Validate() override;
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
