#include "Kivlang/KivRefObject.h"

#include "Kivlang/AInterimUsrMsg.h"
#include "Kivlang/KivFolder.h"
#include "Kivlang/KivReferenceNode.h"

#include <ostream>
#include <stdexcept>

KivRefObject::KivRefObject(KivFolder* owner, const ACollectedStr& name, MemberSpec spec,
                           const KivRuntimeClass* requiredClass)
    : KivObject(owner, name, std::move(spec)), m_requiredClass(requiredClass) {
    SetReferenceLink(nullptr);
}

KivRefObject::~KivRefObject() = default;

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
    SetReferenceLink(target != nullptr && target->IsKindOfFolder() ? target : nullptr);
}

KivObject* KivRefObject::FindMember(std::string_view name) {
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
    if (flag != 0 || GetDeclarationScope() == nullptr)
        return;
    // The target is the object the declaration resolved to, which the name scopes answer.
    throw std::logic_error("KivRefObject: a declared reference is linked through the model-text name scopes");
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
    if (m_referenceNode)
        return m_referenceNode.get(); // built already in this check; the graph holds it
    m_referenceNode = std::make_unique<KivReferenceNode>();
    m_referenceNode->object = target;
    m_referenceNode->reference = this;
    if (KivReferenceNode* targetNode = target->BuildReferenceGraph())
        m_referenceNode->children = targetNode->children;
    return m_referenceNode.get();
}

void KivRefObject::FreeReferenceNode() {
    m_referenceNode.reset();
}

void KivRefObject::CheckReferenceChain(const KivReferenceChain* chain) {
    for (const KivReferenceChain* link = chain; link != nullptr; link = link->previous) {
        if (link->reference == this)
            throw AInterimUsrMsg("AError_CircularReference", AInterimUsrMsg::FatalError, this,
                                 GetCompleteName(this) + " : Circular reference");
    }
    KivObject* target = GetLinkedTarget();
    if (target == nullptr)
        return;
    const KivReferenceChain extended{this, chain};
    target->CheckReferenceChain(&extended);
}
