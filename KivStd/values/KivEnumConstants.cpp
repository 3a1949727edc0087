/*
 * Turns the rows of the constant table into members of the global root and takes them down through
 * the same shared slots.
 */
#include "KivStd/values/KivEnumConstants.h"

#include "KivStd/KivEnumConstantTable.h"
#include "Kivlang/KivEnum.h"

#include <stdexcept>

void BuildKivEnumConstants(KivFolder& global) {
    const auto slots = GetKivEnumConstantSlots();
    // Slot 0 stands for the whole table: it is filled first and emptied last.
    if (slots.front() != nullptr)
        throw std::logic_error("the enumeration constants exist already");
    const auto rows = GetKivEnumConstantRows();
    try {
        for (std::size_t i = 0; i < rows.size(); ++i) {
            auto* constant = new KivEnumState(&global, ACollectedStr::Collect(rows[i].name), rows[i].value);
            constant->SetRuntimeClass(KivEnumState::GetRuntimeClass());
            slots[i] = constant;
            GetKivEnumStateListSlot(rows[i].type).push_back(constant);
        }
    } catch (...) {
        // Slots not reached yet are null, which delete ignores, so a half-built table comes down
        // the same way.
        DestroyKivEnumConstants();
        throw;
    }
}

void DestroyKivEnumConstants() {
    // Cleared first so that no list keeps a pointer to a deleted constant.
    for (int type = 0; type < KivEnumConstantTypeCount; ++type)
        GetKivEnumStateListSlot(static_cast<KivEnumConstantType>(type)).clear();
    const auto slots = GetKivEnumConstantSlots();
    for (std::size_t i = slots.size(); i-- > 0;) {
        delete slots[i];
        slots[i] = nullptr;
    }
}
