/*
 * Declares a typed reference name, then builds its object in a later step. Declare looks up the
 * class and enters the scope in its name's record, SetTarget merges that record with the target's,
 * and Construct relies on the class and name left by Declare to create the object that GetObject
 * answers.
 */
#include "Kivlang/Parser/AConstructRefNameScope.h"

#include "Kivlang/ALibraryRegistry.h"
#include "Kivlang/KivFolder.h"
#include "Kivlang/KivRefObject.h"
#include "Kivlang/MemberSpec.h"
#include "Kivlang/Parser/AConstructNameScope.h"
#include "Kivlang/Parser/ANameScopeRecord.h"
#include "Kivlang/Parser/AToken.h"
#include "Kivlang/ParserMessages.h"

void AConstructRefNameScope::Declare(ANameScope* parent, AToken* classToken, AToken* nameToken) {
    const ALibraryRegistry& registry = ALibraryRegistry::Instance();
    m_class = registry.FindDeclarable(classToken->GetText().GetView());
    if (m_class == nullptr)
        AError_ClassNameExpected(classToken).Report(__FILE__, __LINE__);
    AttachNamed(parent, nameToken, ScopeReferenceDeclarationFlags);
    ANameScopeRecord* record = GetRecord();
    const ANameScopeRecord* parentRecord = parent != nullptr ? parent->GetRecord() : nullptr;
    // AddScope runs only after this loop, so the new declaration is not compared with itself.
    const std::vector<ANameScope*> scopes = record->GetScopes();
    for (const ANameScope* scope : scopes) {
        if ((scope->GetFlags() & (ScopeDeclaration | ScopeReferenceDeclaration)) == 0)
            continue;
        const ANameScopeRecord* otherParent =
            scope->GetParent() != nullptr ? scope->GetParent()->GetRecord() : nullptr;
        // Merged records can hold scopes of other names, so a clash needs both the same text and
        // the same parent record.
        if (scope->GetNameToken()->GetText() == nameToken->GetText() && otherParent == parentRecord)
            AError_ObjectAlreadyDeclared(nameToken, scope->GetNameToken()).Report(__FILE__, __LINE__);
    }
    record->AddScope(this);
    if (record->GetInitialiser() != nullptr)
        AError_IllegalReassignment(nameToken, record->FindAssignmentToken(this)).Report(__FILE__, __LINE__);
}

// A null target is stored, but the records stay unmerged.
void AConstructRefNameScope::SetTarget(ANameScope* target) {
    m_target = target;
    if (target != nullptr)
        MergeScopeRecords(target->GetRecord(), GetRecord());
}

KivObject* AConstructRefNameScope::GetObject() const {
    return m_reference;
}

void AConstructRefNameScope::Construct() {
    // The count rises before the checks below, so a call that ends early is not retried.
    if (m_constructCount++ > 0)
        return;
    CheckDuplicateMember();
    KivFolder* owner = GetParent() != nullptr ? KivFolder::DynamicCast(GetParent()->GetObject()) : nullptr;
    // A class that Declare could not find leaves the reference null.
    if (owner == nullptr || m_class == nullptr)
        return;
    m_reference =
        m_class->CreateReference(owner, GetNameToken()->GetText(), DeclaredMemberSpec(owner, m_class));
    if (m_reference == nullptr)
        return;
    if (!m_class->IsDerivedFrom(KivFolder::GetRuntimeClass()))
        AError_NonFolderReferenceDeclaration(GetNameToken()).Report(__FILE__, __LINE__);
    m_reference->AttachScope(GetRecord(), this, 0);
}
