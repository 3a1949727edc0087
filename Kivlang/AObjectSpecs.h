#pragma once
// AObjectSpecs: the common part of the two rules that a class's constructor can declare about
// the objects around it: which classes may own its objects (AAcceptedOwners) and which classes
// of members its folders expect (AExpectedMembers). Both hold an ordered list of classes, each
// at most once, and the object the rule belongs to. The lists are those of the class, shared by
// its objects (ASharedList): an object holds a pointer to each.

#include "Kivlang/ASharedList.h"

#include <cstddef>
#include <vector>

class KivObject;
class KivRuntimeClass;

class AObjectSpecs {
public:
    explicit AObjectSpecs(KivObject* object) : m_object(object) {}
    virtual ~AObjectSpecs() = default;
    AObjectSpecs(const AObjectSpecs&) = delete;
    AObjectSpecs& operator=(const AObjectSpecs&) = delete;

    // Checks the rule; a broken rule is reported as a user message against the object.
    virtual int Validate() = 0;

    std::size_t GetCount() const { return m_classes.size(); }
    const KivRuntimeClass* GetClass(std::size_t index) const { return m_classes.at(index); }
    const std::vector<const KivRuntimeClass*>& GetClasses() const { return m_classes.Get(); }
    KivObject* GetObject() const { return m_object; }

protected:
    // Appends the class when it is not listed yet and answers true; false when it is.
    bool AddClass(const KivRuntimeClass* runtimeClass);
    // Removes the class, keeping the order of the rest; false when it was not listed.
    bool RemoveClass(const KivRuntimeClass* runtimeClass);
    // The position of the class in the list, or GetCount() when it is not listed.
    std::size_t IndexOf(const KivRuntimeClass* runtimeClass) const;
    // Takes the classes of `other` in their order (the same shared list).
    void CopyClasses(const AObjectSpecs& other) { m_classes = other.m_classes; }

private:
    ASharedList<const KivRuntimeClass*> m_classes;
    KivObject* m_object;
};
