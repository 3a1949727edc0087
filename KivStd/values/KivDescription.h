#pragma once
// KivDescription: the description of a project object or a model-view definition: a title, a
// body (plain text with the text formatting functions' links, HTML, or the address of an HTML
// page), a tooltip and a list of file links. The project views show BodyHTML inside their
// default page when the model gives it, else the page HTMLURL names, else the table that
// WriteTable writes.
//
// The five texts are run-time values, so they may use anything the model computes. BodyText is
// written as the model gives it: markup in it is the point (the desktop shows descriptions in a
// browser that runs no scripts); the title and the file names are escaped.

#include "KivStd/values/KivProjectObject.h"

#include <memory>
#include <optional>
#include <ostream>
#include <string>
#include <string_view>

class KivFile;
class KivString;

class KivDescription : public KivProjectObject {
    KIV_RUNTIME_CLASS(KivDescription)
    KivDescription(KivFolder* owner, const ACollectedStr& name, MemberSpec spec);
    ~KivDescription() override;

    // The title row (Title, else the owner's complete name, in bold), the body when BodyText has
    // a value, and the file links when Files has one, in the text mode; flags 1 leaves out every
    // tag.
    virtual void WriteTable(std::ostream& out, int mode, int flags);
    KivDescription* Self() { return this; }

    // Whether the model defines BodyHTML; its text and its UTF-16 form with the numeric
    // character references decoded (made once and kept), none when it is not defined.
    bool HasBodyHTML() const;
    std::optional<std::string> GetBodyHTML() const;
    const std::u16string* GetBodyHTMLWide();
    // The same for HTMLURL, in UTF-16 only.
    bool HasHTMLURL() const;
    const std::u16string* GetHTMLURL();

    // The link to follow for a link of the description: a link with a scheme ("http:",
    // "mailto:", "file:", in any letter case), an absolute path and the empty link unchanged; a
    // link starting with "www." as a web address ("http://" before it); any other link as a
    // path relative to the folder of the model file that declares the description (or its
    // nearest declared owner), unchanged when there is none.
    std::u16string ResolveLink(std::u16string_view link) const;

private:
    KivString* m_bodyText;
    KivString* m_title;
    KivString* m_bodyHTML;
    KivString* m_htmlURL;
    KivString* m_tooltip;
    KivFile* m_files;
    // The UTF-16 forms, made on the first request and again when the text has changed since.
    std::unique_ptr<std::u16string> m_bodyHTMLWide;
    std::unique_ptr<std::u16string> m_htmlURLWide;
    std::string m_bodyHTMLFrom;
    std::string m_htmlURLFrom;
};
