#include "Kivlang/Parser/AExpressionTerminalValue3Gen.h"

#include "Kivlang/Parser/AData.h"
#include "Kivlang/Parser/ANameScope.h"
#include "Kivlang/Parser/ANameScopeRecord.h"
#include "Kivlang/Parser/AObjectPtrData.h"
#include "Kivlang/Parser/AParseTree.h"
#include "Kivlang/Parser/AToken.h"

#include <ostream>

AExpressionTerminalValue3Gen::AExpressionTerminalValue3Gen(ANameScope* ownerScope, const AToken* token,
                                                           std::unique_ptr<AData> value)
    : AExpression3Gen(ownerScope, token) {
    SetOwnResult(std::move(value));
}

void AExpressionTerminalValue3Gen::Print(std::ostream& out) const {
    out << AToken::TextOf(GetToken()) << ' ';
}

EvalMoment AExpressionTerminalValue3Gen::GetEvalMoment(KivMomentDecision& record) {
    record = {GetOwnerScope() != nullptr ? GetOwnerScope()->GetObject() : nullptr,
              KivMomentDecision::Constant};
    return EvalMoment::Const;
}

void AExpressionTerminalValue3Gen::Link(bool tolerant) {
    AData* data = GetResult();
    TObjectPtrData* pointers = data != nullptr ? data->ObjectPtrElements() : nullptr;
    if (pointers == nullptr)
        return;
    for (int i = 0; i < data->GetCount(); ++i) {
        const ANameScope* scope = pointers[i].scope;
        const ANameScopeRecord* record = scope != nullptr ? scope->GetRecord() : nullptr;
        pointers[i].object = record != nullptr ? record->GetObject() : nullptr;
    }
}

namespace {

template <typename Data, typename Element>
AExpressionTerminalValue3Gen* NewScalarLiteral(AParseTree& tree, ANameScope* ownerScope, const AToken* token,
                                               Element element) {
    auto data = std::make_unique<Data>();
    data->SetDimensions(std::vector<int32_t>{});
    (*data)[0] = element;
    return tree.NewExpression<AExpressionTerminalValue3Gen>(ownerScope, token, std::move(data));
}

} // namespace

AExpressionTerminalValue3Gen* NewIntLiteral(AParseTree& tree, ANameScope* ownerScope, const AToken* token) {
    return NewScalarLiteral<AIntData>(tree, ownerScope, token, token->GetIntValue());
}

AExpressionTerminalValue3Gen* NewNumberLiteral(AParseTree& tree, ANameScope* ownerScope,
                                               const AToken* token) {
    return NewScalarLiteral<AFloatData>(tree, ownerScope, token, token->GetDoubleValue());
}

AExpressionTerminalValue3Gen* NewStringLiteral(AParseTree& tree, ANameScope* ownerScope,
                                               const AToken* token) {
    return NewScalarLiteral<AStringData>(tree, ownerScope, token, token->GetText());
}
