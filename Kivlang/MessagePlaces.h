#pragma once
// Where user messages of the language stand: the origins (core/AStdUsrMsg.h) and file-location
// blocks made from a token of the model text.
//
// A message at a token is located at the token's file and line. When the token was produced by
// a macro or a class template, the message also names the place where the text that produced it
// was written ("Defined at"), unless that is the same place.

#include "core/AStdUsrMsg.h"
#include "core/ATexFileLocationOf.h"

class AToken;

namespace AUsrIO {

// The origin of a message at a token; none (no location) for a null token.
MessageOrigin OriginOf(const AToken* token);

} // namespace AUsrIO

namespace ATex {

// The token's file and line; the empty path and no line for a null token.
FileLocationOf FileLocationOfToken(const AToken* token, const char* label = nullptr);

} // namespace ATex
