#include "Kivlang/MessagePlaces.h"

#include "Kivlang/Parser/AToken.h"

namespace AUsrIO {

MessageOrigin OriginOf(const AToken* token) {
    MessageOrigin origin;
    if (token == nullptr)
        return origin;
    origin.location = std::make_unique<ATex::FileLocationOf>(ATex::FileLocationOfToken(token));
    origin.definedAtFile = token->GetRootFileName().GetString();
    origin.definedAtLine = token->GetRootLine();
    return origin;
}

} // namespace AUsrIO

namespace ATex {

FileLocationOf FileLocationOfToken(const AToken* token, const char* label) {
    if (token == nullptr)
        return FileLocationOf(nullptr, std::nullopt, label);
    return FileLocationOf(token->GetFileName().GetString(), token->GetLine(), label);
}

} // namespace ATex
