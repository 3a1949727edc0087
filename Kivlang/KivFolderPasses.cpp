// The passes of folders over their subtree that do work of their own: the deprecation report,
// the documentation lists and the count of drawn objects.

#include "Kivlang/KivFolder.h"

#include "Kivlang/KivDoc.h"
#include "Kivlang/KivMemberFetch.h"
#include "Kivlang/SystemMessages.h"

// Covers the direct members only; ReportDeprecatedRecursive takes this check down the tree.
void KivFolder::ReportDeprecatedMembers() {
    FetchMembersAhead(m_members);
    for (std::size_t i = 0; i < m_members.size(); ++i) {
        const KivObject& member = *m_members[i];
        const MemberSpec& spec = member.GetMemberSpec();
        // A deprecated member that the model does not define itself gives no warning.
        if (spec.GetAccess() == AccessLevel::Deprecated && member.IsDefinedInModel())
            ASystemMessages::AError_DeprecatedObject(&member, spec.GetNote().c_str(),
                                                     AUsrIO::ImportantWarning)
                .Report(__FILE__, __LINE__);
        // Tested apart from the member's own access: a deprecated reference defined in the model
        // that points to a deprecated target gives two warnings, and a reference that is not
        // deprecated can still give this one.
        const KivObject* target = member.IsReference() ? member.GetLinkedTarget() : nullptr;
        if (target != nullptr && target->GetMemberSpec().GetAccess() == AccessLevel::Deprecated)
            ASystemMessages::AError_DeprecatedRefObjectTarget(
                &member, target->GetMemberSpec().GetNote().c_str(), AUsrIO::ImportantWarning)
                .Report(__FILE__, __LINE__);
    }
}

// Reports a folder's own members before it descends, so the warnings of an outer folder come
// before those of the folders inside it.
void KivFolder::ReportDeprecatedRecursive() {
    ReportDeprecatedMembers();
    ForEachMember([](KivObject& member) {
        if (IsSubfolder(member))
            static_cast<KivFolder&>(member).ReportDeprecatedRecursive();
    });
}

// Collects the folder's own entries first and then the owner's complete lists, which the owner's
// getters build on demand up to the root. With one link here and two in the owner's list, this
// folder holds three, its own first.
void KivFolder::BuildDocumentationLists() {
    RareFolder().documentation.reset();
    auto lists = std::make_unique<DocumentationLists>();
    std::vector<KivDocumentationEntry>& links = lists->links;
    std::vector<KivDocumentationEntry>& comments = lists->comments;
    const std::string folderName = GetCompleteName(this);
    for (KivObject* member : m_members) {
        const KivRuntimeClass* runtimeClass = member->GetDynamicRuntimeClass();
        // The cast below relies on this test. It looks at the member's own class, so a reference
        // to a KivDoc is not followed.
        if (runtimeClass == nullptr || !runtimeClass->IsDerivedFrom(KivDoc::GetRuntimeClass()))
            continue;
        const auto& doc = static_cast<const KivDoc&>(*member);
        // One KivDoc can give a link, a comment, both or neither; empty texts get no entry.
        if (std::string link = doc.GetDocumentationLink(); !link.empty())
            links.push_back({std::move(link), folderName});
        if (std::string comment = doc.GetDocumentationComment(); !comment.empty())
            comments.push_back({std::move(comment), folderName});
    }
    // A folder without owner ends the climb. The owner's entries are copied, so a later change
    // there stays unseen here until ResetDocumentation has passed through this folder.
    if (KivFolder* owner = GetOwner()) {
        const std::vector<KivDocumentationEntry>& ownerLinks = owner->GetDocumentationLinks();
        links.insert(links.end(), ownerLinks.begin(), ownerLinks.end());
        const std::vector<KivDocumentationEntry>& ownerComments = owner->GetDocumentationComments();
        comments.insert(comments.end(), ownerComments.begin(), ownerComments.end());
    }
    // Stored last, because the getters take a set pointer to mean complete lists.
    RareFolder().documentation = std::move(lists);
}

// The reference stays valid until this folder's lists are reset or built again.
const std::vector<KivDocumentationEntry>& KivFolder::GetDocumentationLinks() {
    if (!m_rareFolder || !m_rareFolder->documentation)
        BuildDocumentationLists();
    return m_rareFolder->documentation->links;
}

const std::vector<KivDocumentationEntry>& KivFolder::GetDocumentationComments() {
    if (!m_rareFolder || !m_rareFolder->documentation)
        BuildDocumentationLists();
    return m_rareFolder->documentation->comments;
}

// Goes through the whole subtree because each folder below may hold copies of this folder's
// entries. A folder without rare part has no lists to drop, but its members are still visited.
void KivFolder::ResetDocumentation() {
    if (m_rareFolder)
        m_rareFolder->documentation.reset();
    ForEachMember([](KivObject& member) {
        if (member.IsKindOfFolder())
            static_cast<KivFolder&>(member).ResetDocumentation();
    });
}

// The making loop tests the put-off mask before each slot, so it ends as soon as nothing is put
// off.
int KivFolder::CountSceneObjects() const {
    // Members put off in place (the default drawings of model objects) are made: the scene that
    // counts them draws them.
    for (unsigned slot = 0; m_membersInPlacePutOff != 0 && slot < kSlotsInPlace; ++slot)
        MakeMemberInPlace(slot);
    int count = 0;
    // Every folder carries the folder flag from its construction: no type search per member.
    for (const KivObject* member : m_members) {
        // Members that are no folders add nothing, and this body adds nothing for the folder
        // itself.
        if (member->IsFolder())
            count += static_cast<const KivFolder*>(member)->CountSceneObjects();
    }
    return count;
}

// Walks as CountSceneObjects does but stops at the first member folder that draws.
bool KivFolder::DrawsAnything() const {
    // The members put off in place are made as the count makes them.
    for (unsigned slot = 0; m_membersInPlacePutOff != 0 && slot < kSlotsInPlace; ++slot)
        MakeMemberInPlace(slot);
    for (const KivObject* member : m_members) {
        if (member->IsFolder() && static_cast<const KivFolder*>(member)->DrawsAnything())
            return true;
    }
    return false;
}
