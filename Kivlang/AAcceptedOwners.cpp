/*
 * Keeps a list of owner classes with one flag each and checks an object's owner against it. The
 * classes sit in the base class and the flags in m_orDerived, matched by index, so a change to one
 * list must be made to the other as well. Add and Remove keep the two in step, Clear works through
 * Remove, and Validate hands its object to ValidateOwnerOf, which asks Accepts.
 */
#include "Kivlang/AAcceptedOwners.h"

#include "Kivlang/ASharedListSteps.h"
#include "Kivlang/KivFolder.h"
#include "Kivlang/ObjectMessages.h"

#include <cstdint>

namespace {

// Each key passed to Change joins one of these steps with the value its lambda captures, so
// different changes have different keys.
enum FlagStep : std::uint64_t { kAppendFlag, kClearFlag, kEraseFlag };

ASharedListSteps<int, 2>& FlagSteps() {
    thread_local ASharedListSteps<int, 2> steps;
    return steps;
}

} // namespace

void AAcceptedOwners::Add(const KivRuntimeClass* runtimeClass, bool orDerived) {
    if (AddClass(runtimeClass)) {
        FlagSteps().Change(m_orDerived, {kAppendFlag, orDerived ? 1u : 0u},
                           [orDerived](auto& flags) { flags.push_back(orDerived ? 1 : 0); });
        return;
    }
    // The class is already listed here: adding it with true and then false leaves its flag 0, and
    // a later true changes nothing.
    if (const std::size_t index = IndexOf(runtimeClass); !orDerived && m_orDerived[index] != 0)
        FlagSteps().Change(m_orDerived, {kClearFlag, index}, [index](auto& flags) { flags[index] = 0; });
}

void AAcceptedOwners::Remove(const KivRuntimeClass* runtimeClass) {
    // The index must be read before RemoveClass takes the class out, since the flag to erase is
    // found by it.
    const std::size_t index = IndexOf(runtimeClass);
    if (RemoveClass(runtimeClass))
        FlagSteps().Change(m_orDerived, {kEraseFlag, index}, [index](auto& flags) {
            flags.erase(flags.begin() + static_cast<std::ptrdiff_t>(index));
        });
}

void AAcceptedOwners::Clear() {
    while (GetCount() > 0)
        Remove(GetClass(GetCount() - 1));
}

std::string AAcceptedOwners::EntryText(std::size_t index) const {
    const KivRuntimeClass* entry = GetClass(index);
    std::string text = entry != nullptr ? entry->GetClassName() : std::string();
    if (IsOrDerived(index))
        text += " or derived";
    return text;
}

bool AAcceptedOwners::Accepts(const KivRuntimeClass* ownerClass) const {
    if (ownerClass == nullptr)
        return false;
    // One matching entry is enough; an exact entry compares class pointers, so a derived class
    // does not match it.
    for (std::size_t i = 0; i < GetCount(); ++i) {
        const bool accepted =
            IsOrDerived(i) ? ownerClass->IsDerivedFrom(GetClass(i)) : ownerClass == GetClass(i);
        if (accepted)
            return true;
    }
    return false;
}

int AAcceptedOwners::Validate() {
    return ValidateOwnerOf(GetObject());
}

int AAcceptedOwners::ValidateOwnerOf(const KivObject* object) const {
    if (GetCount() == 0)
        return 1;
    // An object with rules about its owner but without an owner is as misplaced as one in a
    // folder of the wrong class.
    const KivFolder* owner = object != nullptr ? object->GetOwner() : nullptr;
    if (owner != nullptr && Accepts(owner->GetDynamicRuntimeClass()))
        return 1;
    std::string accepted;
    for (std::size_t i = 0; i < GetCount(); ++i) {
        if (i > 0)
            accepted += ", ";
        accepted += EntryText(i);
    }
    AErrorInObject_OwnerNotAccepted(object, accepted.c_str()).Report(__FILE__, __LINE__);
    return 0;
}
