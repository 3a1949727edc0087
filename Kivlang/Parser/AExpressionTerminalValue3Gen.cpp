/*
 * Builds the nodes for literals. A grammar passes a token to one of the New...Literal functions,
 * which puts the token's value into scalar data and has the parse tree create the node around it.
 * Integers and numbers first look for equal data in the tree, while a string's data belongs to its
 * node. The result stands from construction on, so evaluation has nothing to do; Link later fills
 * in the objects of pointer data.
 */
#include "Kivlang/Parser/AExpressionTerminalValue3Gen.h"

#include "Kivlang/Parser/AData.h"
#include "Kivlang/Parser/ANameScope.h"
#include "Kivlang/Parser/ANameScopeRecord.h"
#include "Kivlang/Parser/AObjectPtrData.h"
#include "Kivlang/Parser/AParseTree.h"
#include "Kivlang/Parser/AToken.h"

#include <cstdint>
#include <cstring>
#include <ostream>

AExpressionTerminalValue3Gen::AExpressionTerminalValue3Gen(ANameScope* ownerScope, const AToken* token,
                                                           std::unique_ptr<AData> value)
    : AExpression3Gen(ownerScope, token) {
    // The node takes over the data here; the caller's pointer is empty afterwards.
    SetOwnResult(std::move(value));
}

AExpressionTerminalValue3Gen::AExpressionTerminalValue3Gen(ANameScope* ownerScope, const AToken* token,
                                                           AData* shared)
    : AExpression3Gen(ownerScope, token) {
    // Only a plain pointer is handed on: the tree keeps the data, which must live as long as the
    // nodes showing it.
    ShowResult(shared);
}

void AExpressionTerminalValue3Gen::Print(std::ostream& out) const {
    out << AToken::TextOf(GetToken()) << ' ';
}

EvalMoment AExpressionTerminalValue3Gen::GetEvalMoment(KivMomentDecision& record) {
    // A node without an owner scope records a null object.
    record = {GetOwnerScope() != nullptr ? GetOwnerScope()->GetObject() : nullptr,
              KivMomentDecision::Constant};
    return EvalMoment::Const;
}

void AExpressionTerminalValue3Gen::Link(bool tolerant) {
    AData* data = GetResult();
    // Data of other element types yields no pointers and needs no linking.
    TObjectPtrData* pointers = data != nullptr ? data->ObjectPtrElements() : nullptr;
    if (pointers == nullptr)
        return;
    for (int i = 0; i < data->GetCount(); ++i) {
        // Each link starts again from the scope, so a repeated call replaces the earlier object. A
        // missing scope or record leaves null, whatever `tolerant` says.
        const ANameScope* scope = pointers[i].scope;
        const ANameScopeRecord* record = scope != nullptr ? scope->GetRecord() : nullptr;
        pointers[i].object = record != nullptr ? record->GetObject() : nullptr;
    }
}

namespace {

template <typename Data, typename Element> std::unique_ptr<Data> ScalarData(Element element) {
    auto data = std::make_unique<Data>();
    // An empty size list means rank 0, a single value, not an empty vector. The shape has to be
    // set before element 0 is written.
    data->SetDimensions(std::vector<int32_t>{});
    (*data)[0] = element;
    return data;
}

template <typename Data, typename Element>
AExpressionTerminalValue3Gen* NewScalarLiteral(AParseTree& tree, ANameScope* ownerScope, const AToken* token,
                                               Element element) {
    return tree.NewExpression<AExpressionTerminalValue3Gen>(ownerScope, token, ScalarData<Data>(element));
}

// A literal integer or number: its data shared with the equal literals of the tree before it.
template <typename Data, typename Element>
AExpressionTerminalValue3Gen* NewSharedLiteral(AParseTree& tree, ANameScope* ownerScope, const AToken* token,
                                               int kind, Element element) {
    // Starts at zero because a 4-byte element fills only part of the key; leftover bytes would
    // keep equal literals from matching.
    std::uint64_t bits = 0;
    static_assert(sizeof(Element) <= sizeof(bits));
    std::memcpy(&bits, &element, sizeof(Element));
    // The key compares bits, not values, so 0.0 and -0.0 stay separate. `kind` is needed too: int
    // 0 and 0.0 both have all bits zero.
    AData* shared = tree.FindSharedLiteral(kind, bits);
    if (shared == nullptr)
        shared = tree.ShareLiteral(kind, bits, ScalarData<Data>(element));
    return tree.NewExpression<AExpressionTerminalValue3Gen>(ownerScope, token, shared);
}

} // namespace

AExpressionTerminalValue3Gen* NewIntLiteral(AParseTree& tree, ANameScope* ownerScope, const AToken* token) {
    return NewSharedLiteral<AIntData>(tree, ownerScope, token, ADataInt, token->GetIntValue());
}

AExpressionTerminalValue3Gen* NewNumberLiteral(AParseTree& tree, ANameScope* ownerScope,
                                               const AToken* token) {
    return NewSharedLiteral<AFloatData>(tree, ownerScope, token, ADataDouble, token->GetDoubleValue());
}

AExpressionTerminalValue3Gen* NewStringLiteral(AParseTree& tree, ANameScope* ownerScope,
                                               const AToken* token) {
    return NewScalarLiteral<AStringData>(tree, ownerScope, token, token->GetText());
}
