/*
 * Turns a declaration in the model text into an object in two steps. Declare looks the class name
 * up in the registry, reports misuse and ties the scope to its record; Construct later uses the
 * class and name kept there to create the object inside the parent's folder. Declare has to run
 * first, since Construct creates nothing while the class is null. An error reported in Declare
 * does not stop it: the scope is still attached.
 */
#include "Kivlang/Parser/AConstructNameScope.h"

#include "Kivlang/ALibraryRegistry.h"
#include "Kivlang/KivFolder.h"
#include "Kivlang/KivValue.h"
#include "Kivlang/MemberSpec.h"
#include "Kivlang/Parser/ANameScopeRecord.h"
#include "Kivlang/Parser/AToken.h"
#include "Kivlang/ParserMessages.h"

MemberSpec DeclaredMemberSpec(const KivObject* owner, const KivRuntimeClass* declaredClass) {
    const KivRuntimeClass* ownerClass = owner != nullptr ? owner->GetDynamicRuntimeClass() : nullptr;

    // Either side is enough: a detailed class gives Detailed under a plain owner too, and a null
    // pointer counts as not detailed.
    const bool detailed = (ownerClass != nullptr && ownerClass->HasMembersDetailed()) ||
                          (declaredClass != nullptr && declaredClass->IsDeclaredDetailed());
    return MemberSpec(InitDemand::Obligatory, EvalMoment::NotDefinedDemand,
                      detailed ? AccessLevel::Detailed : AccessLevel::Normal);
}

void AConstructNameScope::Declare(ANameScope* parent, AToken* classToken, AToken* nameToken, uint32_t use) {
    if (parent != nullptr && parent->HasFlags(ScopeGlobal) && !parent->HasFlags(ScopeModelRoot))
        AError_ConstructionOfObjectInsideGlobal(nameToken).Report(__FILE__, __LINE__);
    const ALibraryRegistry& registry = ALibraryRegistry::Instance();
    const std::string_view className = classToken->GetText().GetView();
    m_class = registry.FindCreatable(className);
    if (m_class == nullptr) {
        if (const KivRuntimeClass* abstract = registry.FindAbstract(className))
            AError_AbstractClassCreation(classToken, abstract).Report(__FILE__, __LINE__);
        else
            AError_ClassNameExpected(classToken).Report(__FILE__, __LINE__);
    }
    // An unresolved class skips the value and folder checks, so a bad class name is not reported a
    // second time as misuse.
    if (m_class != nullptr) {
        if ((use & ScopeUsedAsValue) != 0 && !m_class->IsDerivedFrom(KivValue::GetRuntimeClass()))
            AError_ExpressionAssignmentToConstructedFolder(nameToken).Report(__FILE__, __LINE__);
        if ((use & ScopeUsedAsFolder) != 0 && !m_class->IsDerivedFrom(KivFolder::GetRuntimeClass()))
            AError_FolderAssignmentToConstructedValue(nameToken).Report(__FILE__, __LINE__);
    }
    m_classToken = classToken;
    AttachNamed(parent, nameToken, use | ScopeDeclaration);
    GetRecord()->AddDeclaringScope(this);
}

void AConstructNameScope::Construct() {
    // Every call is counted, but only the one that finds 0 goes on; a first call that returns
    // early below is therefore not retried.
    if (m_constructCount++ > 0)
        return;
    CheckDuplicateMember();
    KivFolder* owner = GetParent() != nullptr ? KivFolder::DynamicCast(GetParent()->GetObject()) : nullptr;
    if (owner == nullptr || m_class == nullptr)
        return;
    KivObject* object =
        m_class->CreateObject(owner, GetNameToken()->GetText(), DeclaredMemberSpec(owner, m_class));
    if (object == nullptr)
        return;
    object->AfterDeclaredCreation();
    GetRecord()->SetObject(object);
    object->AttachScope(GetRecord(), this, 0);
    object->RegisterMembersInScope();
}

void AConstructNameScope::MoveTokens(ATokenMoves& moves) {
    ANameScope::MoveTokens(moves);
    // The base class cannot reach this private pointer, so it is remapped here.
    m_classToken = moves(m_classToken);
}
