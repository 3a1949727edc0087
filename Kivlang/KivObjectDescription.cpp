// The description page of every object: what the model browser shows of a selected object (HTML
// with links) and what the class operation "Object Description" shows in a text window (output-pane
// markup). One writer serves the four text modes; the tag blocks write what belongs to the mode.

#include "Kivlang/KivObject.h"

#include "Kivlang/AClassOperations.h"
#include "Kivlang/ATexObjectBlocks.h"
#include "Kivlang/HtmlDescription.h"
#include "Kivlang/KivFile.h"
#include "Kivlang/KivValue.h"
#include "Kivlang/KivlangAppDefaults.h"
#include "Kivlang/Parser/ANameScope.h"
#include "Kivlang/Parser/ANameScopeRecord.h"
#include "Kivlang/Parser/AToken.h"
#include "core/ATexFileLocationOf.h"
#include "core/TextEncoding.h"

#include <filesystem>
#include <ostream>
#include <string>
#include <vector>

namespace {

// Keeps the process-wide text mode at the page's mode while the page is written.
class CurrentTextModeScope {
public:
    explicit CurrentTextModeScope(int mode) { ATex::SetCurrentTextMode(mode); }
    // Sets Plain instead of restoring the earlier mode, so these scopes do not nest on their own:
    // when an inner page ends, the outer one has to set its mode again before it writes on.
    ~CurrentTextModeScope() { ATex::SetCurrentTextMode(ATex::Plain); }
    CurrentTextModeScope(const CurrentTextModeScope&) = delete;
    CurrentTextModeScope& operator=(const CurrentTextModeScope&) = delete;
};

// How deep the page being written is nested in the pages of references: 0 for the page asked for,
// 1 for the description of its target, and so on. Descriptions are written by one thread at a
// time, as the current text mode requires.
int descriptionDepth = 0;

class DescriptionDepthScope {
public:
    DescriptionDepthScope() { ++descriptionDepth; }
    // Lowering the count in a destructor keeps it right even when a page is left by an exception;
    // otherwise later pages would take the wrong kind of box tag.
    ~DescriptionDepthScope() { --descriptionDepth; }
    DescriptionDepthScope(const DescriptionDepthScope&) = delete;
    DescriptionDepthScope& operator=(const DescriptionDepthScope&) = delete;
};

// The name and type boxes of the page: identified by "id" on the page itself; a target's page
// inside it marks its boxes by class, so that every identifier stays unique in the document.
ATex::TagObject BoxTag(const char* box) {
    // The page being written has already counted itself. The page asked for thus runs at depth 1
    // and gets id="topbox", while its target's page runs at depth 2 and gets class="topbox".
    return HtmlTag("div", descriptionDepth <= 1 ? "id" : "class", box);
}

// The token that locates the object in descriptions: the token that defines a value, else the
// name token of its declaration.
const AToken* DescriptionToken(const KivObject& object) {
    if (const AToken* defining = object.GetDefiningToken())
        return defining;
    return object.GetDeclarationToken();
}

// The documentation comments of every scope that names the object, in order.
std::vector<const CommentNode*> CommentsOf(const KivObject& object) {
    // The list borrows the comments from the tokens and owns none of them, so it is meant for use
    // while the page is built, not for keeping.
    std::vector<const CommentNode*> comments;
    const ANameScopeRecord* record = object.GetDeclarationScope();
    if (record == nullptr)
        return comments;
    for (const ANameScope* scope : record->GetScopes()) {
        // A scope without a name token adds nothing and does not end the search.
        if (const AToken* token = scope->GetNameToken())
            comments.insert(comments.end(), token->GetComments().begin(), token->GetComments().end());
    }
    return comments;
}

std::string WithoutTrailingNewlines(std::string text) {
    // Only line ends at the very end go, and those within the text stay. A text made of nothing
    // but line ends becomes empty, which the test before back() allows for.
    while (!text.empty() && text.back() == '\n')
        text.pop_back();
    return text;
}

std::string WithoutApostrophes(std::string text) {
    if (!text.empty() && text.front() == '\'')
        text.erase(0, 1);
    // Emptiness is tested again because the first step may have taken the only character: a lone
    // apostrophe is empty by now, and back() on an empty string is undefined.
    if (!text.empty() && text.back() == '\'')
        text.pop_back();
    return text;
}

// The location label of the top box: "main.kiv (Line: 12)", the base name written in ASCII
// with character references; empty without token.
std::string LocationLabel(const AToken* token) {
    if (token == nullptr)
        return {};
    // The directory is dropped. Only the stem goes through the conversion to character references;
    // the extension is added as it stands.
    const std::filesystem::path file(std::string(token->GetFileName().GetView()));
    return AnsiToAsciiCharRefs(file.stem().string()) + file.extension().string() +
           " (Line: " + std::to_string(token->GetLine()) + ")";
}

ATex::FileLocationOf LocationOf(const AToken* token, const std::string& label) {
    // Without a token the location has neither file nor line but keeps the label, so callers can
    // place the block without a test of their own.
    if (token == nullptr)
        return ATex::FileLocationOf(nullptr, std::nullopt, label.c_str());
    return ATex::FileLocationOf(std::string(token->GetFileName().GetView()).c_str(), token->GetLine(),
                                label.c_str());
}

ATex::FileLocationOf CommentLocation(const CommentNode& comment, const char* label) {
    return ATex::FileLocationOf(std::string(comment.file.GetView()).c_str(), comment.line, label);
}

// Takes addresses because the blocks are of different derived types. Callers therefore keep each
// block in a named local, which must live until this call has appended it.
ATex::TextObjectArray Blocks(std::initializer_list<const ATex::TextObject*> blocks) {
    ATex::TextObjectArray array;
    for (const ATex::TextObject* block : blocks)
        array.AppendObject(block);
    return array;
}

// The div is opened and closed within the heading, so the text of the section follows after it and
// not inside it.
void AppendSeparatorHeading(ATex::TextObjectArray& blocks, const char* heading) {
    blocks.AppendObject(HtmlTag("div", "class", "seperator_heading"));
    blocks.AppendObject(ATex::TagRule());
    blocks.AppendObject(ATex::TagBoldOn());
    blocks.AppendText(heading);
    blocks.AppendObject(ATex::TagBoldOff());
    blocks.AppendObject(ATex::TagLineBreak());
    blocks.AppendObject(ATex::TagLineBreak());
    blocks.AppendObject(HtmlDivClose());
}

// The blocks are collected first and rendered here for the mode given, which lets one heading or
// table serve several modes.
void WriteBlocks(std::ostream& out, const ATex::TextObjectArray& blocks, int mode) {
    blocks.Write(out, mode, ATex::NormalView);
}

void WriteBlock(std::ostream& out, const ATex::TextObject& block, int mode) {
    block.Write(out, mode, ATex::NormalView);
}

// The head of the page in HTML with links: the name and class box and the sections.
void AppendTopBox(ATex::TextObjectArray& blocks, const KivObject& object) {
    const ANumberFormat* style = KivlangAppDefaults::GetNumberStyle();
    blocks.AppendObject(BoxTag("topbox"));
    blocks.AppendObject(ATex::NameOf(&object));
    blocks.AppendObject(HtmlDivClose());

    blocks.AppendObject(BoxTag("typebox"));
    blocks.AppendObject(HtmlSpan("link", "class"));
    blocks.AppendObject(ATex::ClassOf(&object));
    blocks.AppendObject(HtmlSpanClose());
    // The type box of a value also names its type and evaluation moment. Both are rendered to text
    // first so that the enclosing apostrophes can be removed: 'A' and 'B' appear as " ( A B )".
    if (object.IsKindOfValue()) {
        std::string type;
        ATex::ValueTypeOf(&object).GetText(type);
        std::string moment;
        ATex::EvalMomentOf(static_cast<int>(object.GetMemberSpec().GetEvalMoment())).GetText(moment);
        blocks.AppendObject(HtmlSpan("value_type", "class"));
        blocks.AppendText(" ( " + WithoutApostrophes(type) + " " + WithoutApostrophes(moment) + " )");
        blocks.AppendObject(HtmlSpanClose());
    }
    blocks.AppendObject(HtmlDivClose());

    blocks.AppendObject(HtmlTag("div", "class", "default_body"));
    HtmlSection(blocks, "Model Tree:", "link", ATex::CompleteNameOf(&object));
    const AToken* token = DescriptionToken(object);
    HtmlSection(blocks, "Kivlang Location:", "link", LocationOf(token, LocationLabel(token)));

    ATex::TextObjectArray comments;
    for (const CommentNode* comment : CommentsOf(object)) {
        comments.AppendObject(ATex::CommentString(WithoutTrailingNewlines(comment->text)));
        comments.AppendObject(HtmlSpan("link", "class"));
        comments.AppendObject(CommentLocation(*comment, "(Edit)"));
        comments.AppendObject(HtmlSpanClose());
        comments.AppendObject(ATex::TagLineBreak());
    }
    // The section appears only when a comment was found and the object is real; AppendFactTables
    // keeps the same condition for its comments.
    if (!comments.IsEmpty() && object.IsReal())
        HtmlSection(blocks, "Documentation:", "doc_section", comments);

    if (object.IsKindOfValue()) {
        std::string value;
        ATex::ValueOf(&object, 0, style).GetText(value);
        // A matrix of 3 to 5 columns shows one row per line.
        const AData* data = ATex::ValueDataOf(&object);
        // The rank is tested before GetSize(1) because the index 1 asks for a second dimension,
        // which only the rank of 2 vouches for. Values without data skip the reformatting.
        if (data != nullptr && data->GetRank() == 2 && data->GetSize(1) >= 3 && data->GetSize(1) <= 5) {
            // Both texts are three characters long, so the string keeps its length and the search
            // resumes right behind the replacement at + 3. "{{1, 2, 3}, {4, 5, 6}}" breaks once,
            // after "3},", because the closing "}}" does not match.
            for (std::size_t at = value.find("}, "); at != std::string::npos; at = value.find("}, ", at + 3))
                value.replace(at, 3, "},\n");
        }
        HtmlSection(blocks, "Value:", "value_section", ATex::TextString(value));
        // The second argument of ValueOf selects the text: 0 gave the value above, 2 gives the
        // dependencies and 1 the expression. The section reads as dependencies, " = ", expression.
        const ATex::ValueOf dependencies(&object, 2, style);
        const ATex::TextString equals(" = ");
        const ATex::ValueOf expression(&object, 1, style);
        HtmlSection(blocks, "Expression:", "depend_section", Blocks({&dependencies, &equals, &expression}));
    }
    // Closes the default_body div opened before the model tree; the system description later opens
    // one of its own.
    blocks.AppendObject(HtmlDivClose());
}

// The head of the page in the other modes: tables of facts, the value and the comments.
void AppendFactTables(ATex::TextObjectArray& blocks, const KivObject& object) {
    const ANumberFormat* style = KivlangAppDefaults::GetNumberStyle();
    const AToken* token = DescriptionToken(object);
    blocks.AppendObject(HtmlTableOpen());
    const ATex::ClassOf className(&object);
    // The three labels of this table are padded to 15 characters each, so the facts begin in one
    // column when shown in a fixed-width font.
    HtmlTableRow(blocks, "Class:         ", Blocks({&className}));
    const ATex::CompleteNameOf completeName(&object);
    HtmlTableRow(blocks, "Complete name: ", Blocks({&completeName}));
    const ATex::FileLocationOf construction = LocationOf(token, std::string());
    HtmlTableRow(blocks, "Construction:  ", Blocks({&construction}));
    blocks.AppendObject(HtmlTableClose());
    blocks.AppendObject(ATex::TagLineBreak());

    blocks.AppendObject(ATex::NameOf(&object));
    blocks.AppendText(" = ");
    // Stands outside the test for values below, so this line is written for every object that gets
    // the fact tables.
    blocks.AppendObject(ATex::ValueOf(&object, 0, style));
    blocks.AppendObject(ATex::TagLineBreak());
    blocks.AppendObject(ATex::TagLineBreak());

    if (object.IsKindOfValue()) {
        // The cast relies on the IsKindOfValue test just made and must stay inside this branch.
        const auto& value = static_cast<const KivValue&>(object);
        blocks.AppendObject(HtmlTableOpen());
        const ATex::ValueTypeOf type(&object);
        HtmlTableRow(blocks, "Value Type: ", Blocks({&type}));
        const ATex::EvalMomentOf declared(static_cast<int>(object.GetMemberSpec().GetEvalMoment()));
        const ATex::TextString slash("/");
        const ATex::EvalMomentOf effective(static_cast<int>(value.GetEffectiveMoment()));
        // Shows the moment declared in the member specification, a slash, and then the one the
        // value reports as effective, so a difference between the two can be seen.
        HtmlTableRow(blocks, "Evaluation: ", Blocks({&declared, &slash, &effective}));
        const ATex::ValueOf dependencies(&object, 2, style);
        const ATex::TextString equals(" = ");
        const ATex::ValueOf expression(&object, 1, style);
        HtmlTableRow(blocks, "Symbolic: ", Blocks({&dependencies, &equals, &expression}));
        if (object.IsDerivedFrom(KivFile::GetRuntimeClass())) {
            // The cast to file data rests on the class test above. Null data is caught by the loop
            // condition, and then no row is written.
            const auto* files = static_cast<const AFileData*>(value.GetData());
            for (int i = 0; files != nullptr && i < files->GetCount(); ++i) {
                const std::string path(files->GetSourceFileName(i).GetView());
                const ATex::FileNameOf link(path.c_str(), std::nullopt, "");
                // Only the first file carries the label; the rows after it have blanks there, so
                // the files read as one group.
                HtmlTableRow(blocks, i == 0 ? "File links: " : "       ", Blocks({&link}));
            }
        }
        blocks.AppendObject(HtmlTableClose());
        blocks.AppendText("\n");
    }

    const std::vector<const CommentNode*> comments = CommentsOf(object);
    if (!comments.empty() && object.IsReal()) {
        blocks.AppendObject(ATex::TagRule());
        blocks.AppendObject(ATex::TagBoldOn());
        blocks.AppendText("Comments");
        blocks.AppendObject(ATex::TagBoldOff());
        blocks.AppendText(":");
        blocks.AppendObject(ATex::TagLineBreak());
        blocks.AppendObject(ATex::TagLineBreak());
        for (const CommentNode* comment : comments) {
            // The text goes out with its trailing line ends here, whereas the top box strips them
            // before its link.
            blocks.AppendObject(ATex::CommentString(comment->text));
            blocks.AppendObject(CommentLocation(*comment, "(Edit this comment)"));
            blocks.AppendObject(ATex::TagLineBreak());
            blocks.AppendObject(ATex::TagLineBreak());
        }
    }
}

} // namespace

// Writes the page in a fixed order: head, system description, class operations outside the linked
// HTML mode, and last the page of the reference target, nested by a recursive call.
void KivObject::WriteHtmlDescription(std::ostream& out, int mode) {
    const CurrentTextModeScope modeScope(mode);
    // Must exist before the head is built, since BoxTag reads the depth while the blocks are
    // collected, not when they are written.
    const DescriptionDepthScope depthScope;
    ATex::TextObjectArray head;
    if (mode == ATex::HtmlLinks)
        AppendTopBox(head, *this);
    else
        AppendFactTables(head, *this);
    WriteBlocks(out, head, mode);

    // This div is written even when there is no system description; its closing tag below stands
    // outside the condition as well.
    WriteBlock(out, HtmlTag("div", "class", "default_body"), mode);
    if (HasSystemDescription()) {
        ATex::TextObjectArray heading;
        AppendSeparatorHeading(heading, "System description:");
        // The heading has to reach the stream now, because WriteSystemDescription writes directly
        // to it. Blocks still held back would end up behind that text.
        WriteBlocks(out, heading, mode);
        WriteBlock(out, HtmlTag("div", "class", "no_wrap"), mode);
        WriteSystemDescription(out);
        if (mode == ATex::HtmlLinks)
            out << "<br />" << std::endl;
        WriteBlock(out, HtmlDivClose(), mode);
    }
    WriteBlock(out, HtmlDivClose(), mode);

    if (mode != ATex::HtmlLinks)
        WriteHtmlClassOperations(out, mode);

    KivObject* target = GetReferenceTarget();
    // The dot belongs to the test: "Main.a.b" passes, "Main" and "MainX.a" do not. Other targets
    // get no description here.
    if (target != nullptr && GetCompleteName(target).starts_with("Main.")) {
        ATex::TextObjectArray heading;
        AppendSeparatorHeading(heading, "Target-object description:");
        WriteBlocks(out, heading, mode);
        WriteBlock(out, HtmlTag("div", "class", "target_object_info"), mode);
        // Runs the whole page for the target, including that object's own target if it has one,
        // all inside the div just opened.
        target->WriteHtmlDescription(out, mode);
        // The nested page has left the process-wide mode at Plain when its scope ended, so the
        // mode of this page is set again before its closing tag is written.
        ATex::SetCurrentTextMode(mode);
        WriteBlock(out, HtmlDivClose(), mode);
    }
}

void KivObject::WriteHtmlClassOperations(std::ostream& out, int mode) {
    AClassOperations* operations = GetOfferedClassOperations();
    // Returning before the heading is built keeps an object without operations from showing an
    // empty section.
    if (operations->GetCount() < 1)
        return;
    ATex::TextObjectArray heading;
    heading.AppendObject(ATex::TagLineBreak());
    AppendSeparatorHeading(heading, "Class Operations:");
    WriteBlocks(out, heading, mode);

    ATex::TextObjectArray blocks;
    for (int i = 0; i < operations->GetCount(); ++i) {
        const ClassOperationEntry& entry = *operations->GetAt(i);
        // As in the class reference, an entry without a name ends the list, whatever the count
        // says.
        if (entry.name == nullptr)
            break;
        blocks.AppendObject(ATex::TagBoldOn());
        blocks.AppendText(std::string(entry.name->GetView()));
        blocks.AppendText(entry.enabled != 0 ? " (Enabled)" : " (Disabled)");
        blocks.AppendObject(ATex::TagBoldOff());
        // Tells whether an argument row has been written. The first row adds " :  " and a line
        // break after the name; without rows the flag stays true and the test after the loop
        // supplies the break instead.
        bool first = true;
        for (const ArgumentSpec& row : entry.GetArguments()) {
            if (first) {
                blocks.AppendObject(ATex::TagBoldOn());
                blocks.AppendText(" :  ");
                blocks.AppendObject(ATex::TagBoldOff());
                blocks.AppendObject(ATex::TagLineBreak());
                first = false;
            }
            // Builds the row as one text, for example "-f --file=<path> :  description"; without a
            // value hint the part from the equals sign to the bracket is missing.
            std::string line =
                "-" + std::string(row.shortName.GetView()) + " --" + std::string(row.longName.GetView());
            if (!row.valueHint.IsEmpty())
                line += "=<" + std::string(row.valueHint.GetView()) + ">";
            line += " :  " + std::string(row.description.GetView());
            blocks.AppendObject(ATex::TagIndent());
            blocks.AppendText(line);
            blocks.AppendObject(ATex::TagLineBreak());
        }
        if (first)
            blocks.AppendObject(ATex::TagLineBreak());
    }
    // The operations are gathered in one array and written together, after the heading that went
    // out before the loop.
    WriteBlocks(out, blocks, mode);
}
