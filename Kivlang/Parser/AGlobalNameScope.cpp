/*
 * Binds a scope to an object that exists already, and hands the construct pass on to the children
 * of the object's record.
 */
#include "Kivlang/Parser/AGlobalNameScope.h"

#include "Kivlang/KivObject.h"
#include "Kivlang/Parser/ANameScopeRecord.h"
#include "Kivlang/Parser/AParseTree.h"

void AGlobalNameScope::AttachToObject(ANameScope* parent, AToken* nameToken, uint32_t flags,
                                      KivObject* object) {
    SetParentAndToken(parent, nameToken, flags);
    ANameScopeRecord* record = object->GetDeclarationScope();
    // An object that already has a record keeps it, so several scopes can share one.
    if (record == nullptr) {
        record = GetParser().NewScopeRecord();
        record->SetObject(object);
        object->AttachScope(record, nullptr, 0);
        GetParser().NoteGlobalBinding(object);
    }
    SetRecord(record);
    record->AddScope(this);
}

void AGlobalNameScope::Construct() {
    GetRecord()->ConstructChildren();
}
