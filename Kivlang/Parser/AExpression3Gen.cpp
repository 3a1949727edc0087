#include "Kivlang/Parser/AExpression3Gen.h"

#include "Kivlang/Parser/AToken.h"

#include "Kivlang/Parser/AData.h"

AExpression3Gen::AExpression3Gen(ANameScope* ownerScope, const AToken* token)
    : m_ownerScope(ownerScope), m_token(token) {}

AExpression3Gen::~AExpression3Gen() = default;

void AExpression3Gen::SetOwnResult(std::unique_ptr<AData> data) {
    m_ownResult = std::move(data);
    m_result = m_ownResult.get();
}

AData& AExpression3Gen::ResultOfType(int elementType) {
    if (m_ownResult == nullptr || m_ownResult->GetElementType() != elementType)
        SetOwnResult(NewPlainData(elementType));
    return *m_ownResult;
}

AData& AExpression3Gen::ResultLike(const AData& sample) {
    if (m_ownResult == nullptr || m_ownResult->GetElementType() != sample.GetElementType())
        SetOwnResult(sample.NewEmpty());
    return *m_ownResult;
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
