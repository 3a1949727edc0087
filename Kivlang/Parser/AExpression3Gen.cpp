/*
 * Manages the result a node shows, which is either its own or borrowed from a value. Each
 * replacement first goes through DropResult, which deletes owned data only, so borrowed data is
 * left to its owner.
 */
#include "Kivlang/Parser/AExpression3Gen.h"

#include "Kivlang/Parser/AToken.h"

#include "Kivlang/Parser/AData.h"

#include <cassert>

AExpression3Gen::AExpression3Gen(ANameScope* ownerScope, const AToken* token)
    : m_ownerScope(ownerScope), m_token(token) {}

AExpression3Gen::~AExpression3Gen() {
    DropResult();
}

void AExpression3Gen::DropResult() {
    if (OwnsResult())
        delete GetResult();
    m_result = 0;
}

void AExpression3Gen::ShowResult(AData* data) {
    DropResult();
    m_result = reinterpret_cast<std::uintptr_t>(data);
}

void AExpression3Gen::SetOwnResult(std::unique_ptr<AData> data) {
    DropResult();
    AData* owned = data.release();
    assert((reinterpret_cast<std::uintptr_t>(owned) & kOwnedResult) == 0);
    // An array at 0x1000 is stored as 0x1001, and GetResult masks the bit off; null is stored as
    // plain 0, so it never counts as owned.
    m_result = owned != nullptr ? reinterpret_cast<std::uintptr_t>(owned) | kOwnedResult : 0;
}

AData& AExpression3Gen::ResultOfType(int elementType) {
    // Borrowed data is not reused even when its type fits, as refilling it would overwrite a
    // value's elements. A reused own result still holds its old contents.
    if (!OwnsResult() || GetResult()->GetElementType() != elementType)
        SetOwnResult(NewPlainData(elementType));
    return *GetResult();
}

AData& AExpression3Gen::ResultLike(const AData& sample) {
    // NewEmpty also serves types for which NewPlainData gives null, such as enumeration data.
    if (!OwnsResult() || GetResult()->GetElementType() != sample.GetElementType())
        SetOwnResult(sample.NewEmpty());
    return *GetResult();
}

std::unique_ptr<AData> NewPlainData(int elementType) {
    switch (elementType) {
    case ADataDouble:
        return std::make_unique<AFloatData>();
    case ADataInt:
        return std::make_unique<AIntData>();
    case ADataString:
        return std::make_unique<AStringData>();
    default:
        return nullptr;
    }
}

void AExpression3Gen::MoveToken(ATokenMoves& moves) {
    m_token = moves(m_token);
}
