#pragma once
// The part of every Kivano model object that places it in the object tree: its name within its
// owner folder and the owner itself. Every object joins its owner's members when it is built and
// leaves them when it is destroyed (KivObject does both, so that the owner always records a
// KivObject). It also hands out a unique identifier on request, with which the user interface
// notices that an object it shows was replaced by a reload.

#include "Kivlang/KivObjectGeneral.h"
#include "core/ACollectedStr.h"

#include <array>
#include <cstdint>
#include <memory>
#include <optional>

class KivFolder;

class KivObjectTreeElement : public KivObjectGeneral {
    KIV_RUNTIME_CLASS(KivObjectTreeElement)

    using Uuid = std::array<std::uint8_t, 16>;

    KivObjectTreeElement(KivFolder* owner, const ACollectedStr& name)
        : m_nameNumber(name.GetNumber()), m_owner(owner) {}
    ~KivObjectTreeElement() override;

    // Whether the object is hidden from the user's view of the model.
    virtual bool IsHidden() const { return false; }
    // Whether the model has decided that the object is hidden: a decided yes or no, or no value
    // when the object leaves the question to its class's rule. Without a decision of the model
    // the answer is decided: not hidden. Folders that mix in a "Hidden" switch (HiddenProperty)
    // answer from it.
    virtual std::optional<bool> QueryHiddenProperty() const { return false; }

    // The pooled handle of the name.
    const ACollectedStr& GetName() const { return ACollectedStr::FromNumber(m_nameNumber); }
    // The number of the pooled name (ACollectedStr::GetNumber): objects of one name, and only
    // they, have the same number.
    std::uint32_t GetNameNumber() const { return m_nameNumber; }
    KivFolder* GetOwner() const { return m_owner; }

    // Renames the object. Name scopes keep the old name; the user interface uses this to
    // renumber objects it made itself.
    void SetName(const ACollectedStr& name);

private:
    // The pooled handle by its number (4 bytes beside the class's number in the object's second
    // word); the handle lives as long as the process.
    std::uint32_t m_nameNumber;
    KivFolder* m_owner;
};
