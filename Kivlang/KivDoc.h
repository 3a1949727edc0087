#pragma once
// KivDoc: documentation that a model attaches to a folder: a link to a documentation page and a
// comment. A folder collects the links and comments of its KivDoc members, and of those of its
// owners, for the user interface to offer when the user asks for the documentation of an object.
// Whether the documentation object itself shows in the model view follows its "Hidden" switch.
//
//   KivDoc Doc = { DocumentationLink = "https://..."; DocumentationComment = "Knee model"; };

#include "Kivlang/HiddenProperty.h"
#include "Kivlang/KivSystemFolder.h"

#include <string>

class KivStringVar;

class KivDoc : public KivSystemFolder, public HiddenProperty {
    KIV_RUNTIME_CLASS(KivDoc)

    // Makes the members "Hidden", "DocumentationLink" and "DocumentationComment", in this order.
    KivDoc(KivFolder* owner, const ACollectedStr& name, MemberSpec spec);

    // The text of "DocumentationLink" and of "DocumentationComment"; empty when not set.
    std::string GetDocumentationLink() const;
    std::string GetDocumentationComment() const;

private:
    KivStringVar* m_link;
    KivStringVar* m_comment;
};
