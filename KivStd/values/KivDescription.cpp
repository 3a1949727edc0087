/*
 * Keeps a description's texts and file list as members, writes them out as a table, and supplies
 * its HTML body, URL and links as UTF-16. WriteTable sends tag and text blocks through a
 * TableWriter, which passes the same mode and flags to each block. The wide getters first ask
 * whether the member is defined in the model, then share WideOf, which converts again only after
 * the source text has changed. ResolveLink works from the file that holds the object's
 * declaration.
 */
#include "KivStd/values/KivDescription.h"

#include "Kivlang/ATexObjectBlocks.h"
#include "Kivlang/CreateMember.h"
#include "Kivlang/KivFile.h"
#include "Kivlang/KivString.h"
#include "Kivlang/Parser/AToken.h"
#include "core/ARegularExpression.h"
#include "core/ATex.h"
#include "core/ATexFileLocationOf.h"
#include "core/TextEncoding.h"

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <utility>

namespace {

// The layout tags of the description table: HTML, output-pane markup, plain text.
const ATex::TagObject& TableStart() {
    static const ATex::TagObject tag("<table border=\"0\" cellpadding=\"0\" cellspacing=\"0\">\n", "", "");
    return tag;
}
const ATex::TagObject& TableEnd() {
    static const ATex::TagObject tag("</table>\n", "", "");
    return tag;
}
const ATex::TagObject& RowStart() {
    static const ATex::TagObject tag("<tr>\n", "", "");
    return tag;
}
const ATex::TagObject& RowEnd() {
    static const ATex::TagObject tag("</tr>\n", "\n", "");
    return tag;
}
const ATex::TagObject& LabelCell() {
    static const ATex::TagObject tag("<td width=\"160\" valign=\"top\">", "", "");
    return tag;
}
const ATex::TagObject& Cell() {
    // In the output pane a cell is just a tab and RowEnd a newline, so the columns come out as
    // tab-separated lines.
    static const ATex::TagObject tag("<td>", "\t", "");
    return tag;
}

// Writes blocks in one text mode.
class TableWriter {
public:
    // The stream is held by reference and must outlive the writer.
    TableWriter(std::ostream& out, int mode, int flags) : m_out(out), m_mode(mode), m_view(flags) {}
    TableWriter& operator<<(const ATex::TextObject& block) {
        block.Write(m_out, m_mode, m_view);
        return *this;
    }
    TableWriter& operator<<(const char* text) { return *this << ATex::TextString(text); }
    // The bold label.
    TableWriter& Bold(const ATex::TextObject& block) {
        return *this << ATex::TagBoldOn() << block << ATex::TagBoldOff();
    }

private:
    std::ostream& m_out;
    int m_mode;
    int m_view;
};

KivString* Text(KivFolder* owner, const char* name) {
    return CreateMember<KivStringVar>(owner, name, InitDemand::Optional, EvalMoment::RuntimeVar);
}

std::string FirstText(const KivString& value) {
    // The count is tested first so that element 0 is read only when it exists; a value without
    // elements gives an empty text.
    return value.Data().GetCount() > 0 ? std::string(value.GetStringAt(0).GetView()) : std::string();
}

// The UTF-16 form of a text with its references decoded, kept in `kept` until the text changes.
const std::u16string* WideOf(const KivString& value, std::unique_ptr<std::u16string>& kept,
                             std::string& keptFrom) {
    const std::string text = FirstText(value);
    if (!kept || keptFrom != text) {
        std::optional<std::u16string> wide = AnsiToWideDecoded(text);
        // Replacing the string destroys the old one, so a pointer returned earlier dangles once a
        // call finds the text changed. When the first conversion yields nothing, the bytes are
        // read as UTF-8 instead.
        kept = std::make_unique<std::u16string>(wide ? std::move(*wide) : Utf8ToWide(text));
        keptFrom = text;
    }
    return kept.get();
}

// Whether the link starts with a scheme: a letter, then letters, digits, "+", "-" or ".", then
// a colon, in any letter case.
bool StartsWithScheme(const std::string& link) {
    // Compiled on the first call only and reused by later ones.
    static const ARegularExpression_Impl::Handle scheme = [] {
        ARegularExpression_Impl::Handle handle;
        // The hyphen stands first in the second bracket so that it is a literal and not a range.
        ARegularExpression_Impl::Compile(handle, "[a-zA-Z][-a-zA-Z0-9+.]*:");
        return handle;
    }();
    int position = 0;
    return ARegularExpression_Impl::Match(scheme, link.c_str(), position) != 0;
}

} // namespace

// The base class is constructed before the members, so `this` can already be handed over as their
// owner in the initialiser list.
KivDescription::KivDescription(KivFolder* owner, const ACollectedStr& name, MemberSpec spec)
    : KivProjectObject(owner, name, std::move(spec)), m_bodyText(Text(this, "BodyText")),
      m_title(Text(this, "Title")), m_bodyHTML(Text(this, "BodyHTML")), m_htmlURL(Text(this, "HTMLURL")),
      m_tooltip(Text(this, "Tooltip")),
      m_files(CreateMember<KivFile>(this, "Files", InitDemand::Optional, EvalMoment::Const)) {
    GetAcceptedOwners().Add(KivProjectDescriptionObject::GetRuntimeClass(), true);
}

KivDescription::~KivDescription() = default;

void KivDescription::WriteTable(std::ostream& out, int mode, int flags) {
    TableWriter table(out, mode, flags);
    table << TableStart() << RowStart() << LabelCell();
    table.Bold(ATex::TextString("Title:        "));
    table << Cell() << LabelCell();
    // An untitled description is headed by the complete name of its owner.
    if (m_title->HasValue())
        table.Bold(ATex::TextString(FirstText(*m_title)));
    else
        table.Bold(ATex::CompleteNameOf(GetOwner()));
    table << Cell() << RowEnd() << TableEnd() << ATex::TagLineBreak();

    if (m_bodyText->HasValue()) {
        table.Bold(ATex::TextString("Description"));
        table << ":";
        ATex::WriteText(out, ATex::TagLineBreak());
        // The body goes directly to the stream, so its characters are the same in every mode. The
        // writer keeps no buffer of its own, so the order of output holds.
        out << "\n" << FirstText(*m_bodyText) << "\n";
        for (int i = 0; i < 2; ++i) {
            ATex::WriteText(out, ATex::TagLineBreak());
            out << "\n";
        }
    }

    if (m_files->HasValue()) {
        table << TableStart() << RowStart() << LabelCell();
        table.Bold(ATex::TextString("File links:"));
        table << Cell();
        const int count = m_files->Data().GetCount();
        for (int i = 0; i < count; ++i) {
            // The first file shares the row opened for the "File links:" label. Each later one
            // opens a row with a blank label, so three files give three rows, each closed at the
            // end of its pass.
            if (i > 0)
                table << RowStart() << LabelCell() << "       " << Cell();
            const std::string path(m_files->Data().GetFileName(i).GetView());
            table << LabelCell() << ATex::FileNameOf(path.c_str(), std::nullopt) << Cell() << RowEnd();
        }
        table << TableEnd() << ATex::TagLineBreak();
    }
}

bool KivDescription::HasBodyHTML() const {
    // This asks for a definition, not for content: a body that is defined but has no elements
    // makes GetBodyHTML return an empty string rather than none.
    return m_bodyHTML->IsDefinedInModel();
}

std::optional<std::string> KivDescription::GetBodyHTML() const {
    if (!HasBodyHTML())
        return std::nullopt;
    return FirstText(*m_bodyHTML);
}

// The string stays owned by this object; use the pointer before the next call, which may replace
// it.
const std::u16string* KivDescription::GetBodyHTMLWide() {
    if (!HasBodyHTML())
        return nullptr;
    return WideOf(*m_bodyHTML, m_bodyHTMLWide, m_bodyHTMLFrom);
}

bool KivDescription::HasHTMLURL() const {
    return m_htmlURL->IsDefinedInModel();
}

const std::u16string* KivDescription::GetHTMLURL() {
    if (!HasHTMLURL())
        return nullptr;
    return WideOf(*m_htmlURL, m_htmlURLWide, m_htmlURLFrom);
}

// Takes the cases in order, the first that fits deciding. For example, "pics/a.png" in an object
// declared in "models/main" becomes "models/pics/a.png".
std::u16string KivDescription::ResolveLink(std::u16string_view link) const {
    const std::string text = WideToAnsi(link);
    // A drive path such as "C:\docs" also matches the scheme pattern, a letter and a colon, and so
    // stays as it is.
    if (text.empty() || StartsWithScheme(text) || text.front() == '/' || text.front() == '\\')
        return std::u16string(link);
    std::string lower = text;
    // std::tolower is undefined for negative values other than EOF, hence the unsigned char
    // parameter.
    std::transform(lower.begin(), lower.end(), lower.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    if (lower.rfind("www.", 0) == 0)
        return u"http://" + std::u16string(link);
    const AToken* declaration = GetDeclarationToken();
    if (declaration == nullptr)
        return std::u16string(link);
    const std::filesystem::path folder =
        std::filesystem::path(std::string(declaration->GetFileName().GetView())).parent_path();
    // A bare file name has no folder part; joining would put "/" in front and turn the relative
    // link into a rooted one.
    if (folder.empty())
        return std::u16string(link);
    const std::string resolved = folder.string() + "/" + text;
    // Converts as WideOf does, so references are decoded in a joined path, while the returns above
    // keep the link's own characters.
    std::optional<std::u16string> wide = AnsiToWideDecoded(resolved);
    return wide ? *wide : Utf8ToWide(resolved);
}
