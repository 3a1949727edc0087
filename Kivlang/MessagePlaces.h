#pragma once
// Where user messages of the language stand: the origins (core/AStdUsrMsg.h) and file-location
// blocks made from a token of the model text or from a model object.
//
// A message at a token is located at the token's file and line. When the token was produced by
// a macro or a class template, the message also names the place where the text that produced it
// was written ("Defined at"), unless that is the same place.

#include "core/AStdUsrMsg.h"
#include "core/ATexFileLocationOf.h"
#include "core/ATexTextObjectArray.h"

class AToken;
class KivObject;

namespace AUsrIO {

// Where a built-in function is called, as its messages need it: the token of the call (which
// locates the message) and the name token of the name scope whose declaration holds the call
// (the object that the call helps to define). The expression tree answers it for a call node;
// either token is null when the call has no such place in the model text. The scope object is
// the object of that name scope (the value whose definition holds the call); functions that
// search the model start from its owner. It is null when the call stands in no declaration.
struct CallPlace {
    const AToken* token = nullptr;
    const AToken* scopeNameToken = nullptr;
    KivObject* scopeObject = nullptr;
};

// The origin of a message at a token; none (no location) for a null token.
MessageOrigin OriginOf(const AToken* token);
// The origin of a message about a model object: located at the object's source token, and the
// text opened with the object's name (relative to its nearest declared object) and "  :  ".
// A null object gives no location and the name 'nullptr'.
MessageOrigin OriginOf(const KivObject* object);

} // namespace AUsrIO

namespace ATex {

// The token's file and line; the empty path and no line for a null token.
FileLocationOf FileLocationOfToken(const AToken* token, const char* label = nullptr);

// The token in the model text that an object comes from: the token that defines a value
// (KivObject::GetDefiningToken, or the initialiser of its record while its owner is still being
// declared), else the name token of the declaration of the object or of its nearest declared
// owner (KivObject::GetDeclarationToken); null when there is neither, as for objects that Kivano
// makes outside any model.
const AToken* SourceTokenOf(const KivObject* object);
// The file and line of the object's source token; the empty path and no line without one.
FileLocationOf FileLocationOfObject(const KivObject* object, const char* label = nullptr);
// Appends the object's location, "  :  " and its name relative to its nearest declared object.
void AppendObjectLocation(TextObjectArray& text, const KivObject* object);

} // namespace ATex
