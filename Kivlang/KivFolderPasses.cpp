// The passes of folders over their subtree that do work of their own: the deprecation report,
// the documentation lists and the count of drawn objects.

#include "Kivlang/KivFolder.h"

#include "Kivlang/KivDoc.h"
#include "Kivlang/SystemMessages.h"

void KivFolder::ReportDeprecatedMembers() {
    for (std::size_t i = 0; i < m_members.size(); ++i) {
        const KivObject& member = *m_members[i];
        const MemberSpec& spec = member.GetMemberSpec();
        if (spec.GetAccess() == AccessLevel::Deprecated && member.IsDefinedInModel())
            ASystemMessages::AError_DeprecatedObject(&member, spec.GetNote().c_str(),
                                                     AUsrIO::ImportantWarning)
                .Report(__FILE__, __LINE__);
        const KivObject* target = member.IsReference() ? member.GetLinkedTarget() : nullptr;
        if (target != nullptr && target->GetMemberSpec().GetAccess() == AccessLevel::Deprecated)
            ASystemMessages::AError_DeprecatedRefObjectTarget(
                &member, target->GetMemberSpec().GetNote().c_str(), AUsrIO::ImportantWarning)
                .Report(__FILE__, __LINE__);
    }
}

void KivFolder::ReportDeprecatedRecursive() {
    ReportDeprecatedMembers();
    ForEachMember([](KivObject& member) {
        if (member.IsKindOfFolder())
            static_cast<KivFolder&>(member).ReportDeprecatedRecursive();
    });
}

void KivFolder::BuildDocumentationLists() {
    m_documentationLinks.clear();
    m_documentationComments.clear();
    const std::string folderName = GetCompleteName(this);
    for (KivObject* member : m_members) {
        const KivRuntimeClass* runtimeClass = member->GetDynamicRuntimeClass();
        if (runtimeClass == nullptr || !runtimeClass->IsDerivedFrom(KivDoc::GetRuntimeClass()))
            continue;
        const auto& doc = static_cast<const KivDoc&>(*member);
        if (std::string link = doc.GetDocumentationLink(); !link.empty())
            m_documentationLinks.push_back({std::move(link), folderName});
        if (std::string comment = doc.GetDocumentationComment(); !comment.empty())
            m_documentationComments.push_back({std::move(comment), folderName});
    }
    if (KivFolder* owner = GetOwner()) {
        const std::vector<KivDocumentationEntry>& links = owner->GetDocumentationLinks();
        m_documentationLinks.insert(m_documentationLinks.end(), links.begin(), links.end());
        const std::vector<KivDocumentationEntry>& comments = owner->GetDocumentationComments();
        m_documentationComments.insert(m_documentationComments.end(), comments.begin(), comments.end());
    }
    m_documentationBuilt = true;
}

const std::vector<KivDocumentationEntry>& KivFolder::GetDocumentationLinks() {
    if (!m_documentationBuilt)
        BuildDocumentationLists();
    return m_documentationLinks;
}

const std::vector<KivDocumentationEntry>& KivFolder::GetDocumentationComments() {
    if (!m_documentationBuilt)
        BuildDocumentationLists();
    return m_documentationComments;
}

void KivFolder::ResetDocumentation() {
    m_documentationLinks.clear();
    m_documentationComments.clear();
    m_documentationBuilt = false;
    ForEachMember([](KivObject& member) {
        if (member.IsKindOfFolder())
            static_cast<KivFolder&>(member).ResetDocumentation();
    });
}

int KivFolder::CountSceneObjects() const {
    int count = 0;
    for (const KivObject* member : m_members) {
        if (const auto* folder = dynamic_cast<const KivFolder*>(member))
            count += folder->CountSceneObjects();
    }
    return count;
}
