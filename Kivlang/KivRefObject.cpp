/*
 * Ties a reference to the folder that its declaration resolved to, then passes name lookups and
 * the search for circular references on to that folder. DoLoad_LinkIds stores the target through
 * LinkTo, and the other methods read that one pointer, so they must allow for null until linking
 * has succeeded. A target of the wrong class stays linked and is only marked. ReportWrongClass
 * does not test that mark itself, so its caller has to ask HasWrongClassTarget first.
 */
#include "Kivlang/KivRefObject.h"

#include "Kivlang/KivFolder.h"
#include "Kivlang/KivReferenceNode.h"
#include "Kivlang/KivRuntimeClass.h"
#include "Kivlang/KivTreeRoots.h"
#include "Kivlang/Parser/AExpression3Gen.h"
#include "Kivlang/Parser/ANameScope.h"
#include "Kivlang/Parser/ANameScopeRecord.h"
#include "Kivlang/ParserMessages.h"

#include <ostream>

KivRefObject::KivRefObject(KivFolder* owner, const ACollectedStr& name, MemberSpec spec,
                           const KivRuntimeClass* requiredClass)
    : KivObject(owner, name, std::move(spec)),
      m_requiredClassBits(reinterpret_cast<std::uintptr_t>(requiredClass)) {
    // An alignment above 1 makes the address even, so the mark fits beside it: a class at 0x1000
    // is kept as 0x1001 when marked, and GetRequiredClass masks it back to 0x1000.
    static_assert(alignof(KivRuntimeClass) > kWrongClassTarget,
                  "the lowest bit of a class's address is free");
    LinkTo(nullptr);
}

// Defined here because deleting the node held by the unique_ptr needs the complete
// KivReferenceNode.
KivRefObject::~KivRefObject() = default;

// The cast is unchecked, so this may be called only on an object that really is a KivRefObject.
KivObject* KivObject::GetReferenceLink() const {
    return static_cast<const KivRefObject*>(this)->GetTarget();
}

KivRefObject* KivRefObject::CreateReferenceObject(KivFolder* owner, const ACollectedStr& name,
                                                  const MemberSpec& spec,
                                                  const KivRuntimeClass* targetClass) {
    auto* reference = new KivRefObject(owner, name, spec, targetClass);
    reference->SetRuntimeClass(KivRefObject::GetRuntimeClass());
    return reference;
}

KivRefObject* KivRefObject::CreateReferenceObjectAlt(KivFolder* owner, const ACollectedStr& name,
                                                     const MemberSpec& spec,
                                                     const KivRuntimeClass* targetClass) {
    return CreateReferenceObject(owner, name, spec, targetClass);
}

void KivRefObject::SetTarget(KivObject* target) {
    if (target == GetLinkedTarget())
        return;
    LinkTo(target != nullptr && target->IsKindOfFolder() ? target : nullptr);
}

KivObject* KivRefObject::FindMember(std::string_view name) {
    // One dot is removed per step: ".A" asks the owner for "A", and "..A" asks it for ".A". An
    // empty name goes to the target.
    if (!name.empty() && name.front() == '.') {
        KivFolder* owner = GetOwner();
        return owner != nullptr ? owner->FindMember(name.substr(1)) : nullptr;
    }
    KivObject* target = GetLinkedTarget();
    return target != nullptr ? target->FindMember(name) : nullptr;
}

KivObject* KivRefObject::FindMemberAlongTexts(KivNameSegments path) {
    KivObject* target = GetLinkedTarget();
    return target != nullptr ? target->FindMemberAlongTexts(path) : nullptr;
}

void KivRefObject::DoLoad_LinkIds(int flag) {
    const ANameScopeRecord* record = GetDeclarationScope();
    if (flag != 0 || record == nullptr)
        return;
    const ANameScope* declaring = GetDeclarationNode();
    const AToken* token = declaring != nullptr ? declaring->GetNameToken() : nullptr;
    KivObject* object = record->GetObject();
    if (object == nullptr) {
        AError_UnresolvedObject(token).Report(__FILE__, __LINE__);
        return;
    }
    // An object that is not a folder also drops any earlier link, so the null test below stands
    // for this case alone; a missing object was reported above.
    LinkTo(object->IsKindOfFolder() ? object : nullptr);
    KivObject* target = GetLinkedTarget();
    if (target == nullptr) {
        AError_ReferenceToNonFolder(token, object).Report(__FILE__, __LINE__);
        return;
    }
    const KivRuntimeClass* targetClass = target->GetDynamicRuntimeClass();
    const KivRuntimeClass* requiredClass = GetRequiredClass();
    // A target without a run-time class counts as wrong when a class is required. Without a
    // required class the mark is cleared.
    SetWrongClassTarget(requiredClass != nullptr &&
                        (targetClass == nullptr || !targetClass->IsDerivedFrom(requiredClass)));
    // This error and the next are only reported; the link made above stays.
    if (target->GetRoot() == KivTreeRoots::GetGlobalRoot())
        AError_IncorrectGlobalObjectUse(token, target->GetName().GetString()).Report(__FILE__, __LINE__);
    if (AExpression3Gen* expression = record->GetInitialiser()) {
        expression->Link(false);
        AError_ExpressionAssignmentIsNotExpected(expression->GetToken()).Report(__FILE__, __LINE__);
    }
}

void KivRefObject::ReportWrongClass(bool endsLoad) const {
    const ANameScope* declaring = GetDeclarationNode();
    const KivObject* target = GetLinkedTarget();
    const AError_ReferenceToWrongClass message(
        declaring != nullptr ? declaring->GetNameToken() : nullptr, GetRequiredClass(),
        target != nullptr ? target->GetDynamicRuntimeClass() : nullptr);
    if (endsLoad)
        throw message;
    message.Report(__FILE__, __LINE__);
}

void KivRefObject::WriteDefinition(std::ostream& out, int indent, const ModelTextOptions* options) const {
    const KivObject* target = GetLinkedTarget();
    out << (target != nullptr ? GetCompleteName(target) : std::string("Object not found"));
}

std::string KivRefObject::GetShortDescription(const KivObject* stop, std::string_view suffix) const {
    return "Reference object: " + GetCompleteName(GetLinkedTarget(), stop);
}

KivReferenceNode* KivRefObject::BuildReferenceGraph() {
    KivObject* target = GetLinkedTarget();
    if (target == nullptr)
        return nullptr;
    // The node keeps the target it was built with, so FreeReferenceNode has to run before a graph
    // is built for a changed link.
    if (m_referenceNode)
        return m_referenceNode.get(); // built already in this check; the graph holds it
    // The node leads on to the members of the target as they are when the check walks it: a
    // reference inside the folder it refers to, or in a folder that its target refers back to,
    // then closes a circle even though that folder was not yet built when this node was made.
    m_referenceNode = std::make_unique<KivReferenceNode>();
    m_referenceNode->object = target;
    m_referenceNode->reference = this;
    return m_referenceNode.get();
}

// Graph nodes that list this one as a child hold a plain pointer to it, so the graph must not be
// walked afterwards.
void KivRefObject::FreeReferenceNode() {
    m_referenceNode.reset();
}

void KivRefObject::CheckReferenceChain(const KivReferenceChain* chain) {
    // If R1 leads to R2 and the walk comes back to R1, the chain is R2, R1; the second link
    // matches and the error is thrown before the walk can recurse endlessly.
    for (const KivReferenceChain* link = chain; link != nullptr; link = link->previous) {
        if (link->reference == this)
            throw AError_CircularReference(GetDeclarationToken());
    }
    KivObject* target = GetLinkedTarget();
    if (target == nullptr)
        return;
    // The new link lives on this call's stack, so the chain is valid only while the walk below is
    // running.
    const KivReferenceChain extended{this, chain};
    target->CheckReferenceChain(&extended);
}
