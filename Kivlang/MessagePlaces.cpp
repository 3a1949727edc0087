#include "Kivlang/MessagePlaces.h"

#include "Kivlang/ATexObjectBlocks.h"
#include "Kivlang/KivObject.h"
#include "Kivlang/Parser/AExpression3Gen.h"
#include "Kivlang/Parser/ANameScopeRecord.h"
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

MessageOrigin OriginOf(const KivObject* object) {
    MessageOrigin origin;
    if (object != nullptr)
        origin.location = std::make_unique<ATex::FileLocationOf>(ATex::FileLocationOfObject(object));
    origin.opening.AppendObject(
        ATex::NameOf(object, object != nullptr ? object->GetDeclaredObject() : nullptr));
    origin.opening.AppendText("  :  ");
    return origin;
}

} // namespace AUsrIO

namespace ATex {

FileLocationOf FileLocationOfToken(const AToken* token, const char* label) {
    if (token == nullptr)
        return FileLocationOf(nullptr, std::nullopt, label);
    return FileLocationOf(token->GetFileName().GetString(), token->GetLine(), label);
}

const AToken* SourceTokenOf(const KivObject* object) {
    if (object == nullptr)
        return nullptr;
    // Every message on an object has its place: a value where its definition stands, any other
    // object (and a value the model does not define) where it, or its nearest declared owner,
    // is declared.
    if (const AToken* defining = object->GetDefiningToken())
        return defining;
    // A value that its owner reads while the model text declares the owner (the file name of a
    // data input, read as the input is made) has no defining expression yet: the initialiser
    // of its record names the place, where the declaration of the owner would name a line
    // further out.
    if (const ANameScopeRecord* record = object->GetDeclarationScope())
        if (const AExpression3Gen* initialiser = record->GetInitialiser())
            if (const AToken* token = initialiser->GetToken())
                return token;
    return object->GetDeclarationToken();
}

FileLocationOf FileLocationOfObject(const KivObject* object, const char* label) {
    return FileLocationOfToken(SourceTokenOf(object), label);
}

void AppendObjectLocation(TextObjectArray& text, const KivObject* object) {
    text.AppendObject(FileLocationOfObject(object, ""));
    text.AppendText("  :  ");
    text.AppendObject(NameOf(object, object != nullptr ? object->GetDeclaredObject() : nullptr));
}

} // namespace ATex
