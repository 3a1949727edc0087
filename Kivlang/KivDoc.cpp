/*
 * Creates two optional string members in the constructor, and each getter copies the text of
 * element 0.
 */
#include "Kivlang/KivDoc.h"

#include "Kivlang/KivString.h"

// Bases are constructed before fields, so "Hidden" comes ahead of the two strings in the member
// list.
KivDoc::KivDoc(KivFolder* owner, const ACollectedStr& name, MemberSpec spec)
    : KivSystemFolder(owner, name, std::move(spec)), HiddenProperty(this),
      m_link(KivStringVar::CreateMember(this, "DocumentationLink", InitDemand::Optional, EvalMoment::Const)),
      m_comment(KivStringVar::CreateMember(this, "DocumentationComment", InitDemand::Optional,
                                           EvalMoment::Const)) {}

std::string KivDoc::GetDocumentationLink() const {
    return std::string(m_link->GetStringAt(0).GetView());
}

std::string KivDoc::GetDocumentationComment() const {
    return std::string(m_comment->GetStringAt(0).GetView());
}
