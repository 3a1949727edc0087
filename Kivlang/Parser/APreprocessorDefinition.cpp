/*
 * Builds token lists for definitions and replays them. AppendToken chains the tokens through their
 * own links, and an expansion walks that chain from Start through NextBodyToken with a cursor of
 * its own.
 */
#include "Kivlang/Parser/APreprocessorDefinition.h"

#include "Kivlang/Parser/AScriptParser.h"
#include "Kivlang/Parser/AToken.h"

void APreprocessorDefinition::AppendToken(AToken* token) {
    if (first_ == nullptr)
        first_ = token;
    else
        last_->SetNext(token);
    last_ = token;
}

APreprocessorDefinition* APreprocessorDefinition::AddTypedParameter(AToken* typeToken, AToken* nameToken,
                                                                    AScriptParser& parser) {
    APreprocessorDefinition* parameter = parser.NewParameter(typeToken, nameToken);
    parameters_.push_back(parameter);
    return parameter;
}

APreprocessorDefinition* APreprocessorDefinition::AddParameter(AToken* nameToken, AScriptParser& parser) {
    return AddTypedParameter(nullptr, nameToken, parser);
}

void APreprocessorExpansion::Reset() {
    line_ = -1;
    definition_ = nullptr;
    file_ = ACollectedStr();
    argumentCount_ = -1;
    arguments_.clear();
    cursor_ = nullptr;
}

void APreprocessorExpansion::Start() {
    cursor_ = definition_ != nullptr ? definition_->GetFirst() : nullptr;
}

AToken* APreprocessorExpansion::NextBodyToken() {
    AToken* token = cursor_;
    // The replay ends at the definition's last token by identity, not at a null link, so a link
    // that runs on past the body is not followed.
    if (token != nullptr)
        cursor_ = token == definition_->GetLast() ? nullptr : token->GetNext();
    return token;
}

void APreprocessorDefinition::MoveTokens(ATokenMoves& moves) {
    // While nothing is being moved yet, the body is handed over as a whole list from its first
    // token.
    if (!moves.IsMoving())
        moves.NoteList(first_);
    owner_ = moves(owner_);
    typeToken_ = moves(typeToken_);
    first_ = moves(first_);
    last_ = moves(last_);
    for (AToken*& token : parameterTokens_)
        token = moves(token);
}
