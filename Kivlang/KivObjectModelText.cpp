// The model-text and XML-trace writers of every object: the frame of a statement (indentation,
// name, separator, comments and location notes). Each kind of object writes its own definition.

#include "Kivlang/KivObject.h"

#include "Kivlang/KivFolder.h"
#include "Kivlang/KivTreeRoots.h"
#include "Kivlang/KivlangAppDefaults.h"
#include "Kivlang/MessagePlaces.h"
#include "Kivlang/ModelTextOptions.h"
#include "Kivlang/Parser/ANameScope.h"
#include "Kivlang/Parser/ANameScopeRecord.h"
#include "Kivlang/Parser/AParseTree.h"
#include "Kivlang/Parser/AToken.h"
#include "core/ATexFileLocationOf.h"
#include "core/AUsrMsg.h"
#include "core/Format.h"

#include <array>
#include <sstream>
#include <stdexcept>
#include <string_view>

namespace {

// Optional members of the drawing classes that a template or a commented-out text leaves out.
bool IsSilentOptionalView(const ACollectedStr& name) {
    static constexpr std::array<std::string_view, 4> kNames = {"viewRefFrame", "viewNodes", "viewInertia",
                                                               "viewJoint"};
    // Only whole names match, so a longer name that merely begins with one of these is still
    // written as a comment.
    for (std::string_view silent : kNames) {
        if (name.GetView() == silent)
            return true;
    }
    return false;
}

std::string ClassNameOf(const KivObject& object) {
    const KivRuntimeClass* runtimeClass = object.GetDynamicRuntimeClass();
    return runtimeClass != nullptr ? runtimeClass->GetClassName() : std::string();
}

} // namespace

// Three cases in order: an object without a declaration scope counts as made by its owner, the
// model root never does, and any other does when its scope record has no declaring scope. The
// first test also protects the last line from a null record.
bool KivObject::IsOwnerConstructed() const {
    if (GetDeclarationScope() == nullptr)
        return true;
    if (this == KivTreeRoots::GetModelRoot())
        return false;
    return GetDeclarationScope()->GetDeclaringScope() == nullptr;
}

void KivObject::WriteNameLine(std::ostream& out, int level, const ModelTextOptions& options) const {
    if (options.classNameFirst != 0)
        out << ClassNameOf(*this) << ' ';
    // Only the outermost statement can take the complete name; nested ones sit inside their
    // owner's text and use their own name.
    if (level == 0 && options.completeNameAtTop != 0)
        out << GetCompleteName(this);
    else
        out << GetName().GetView();
    out << " = ";
}

void KivObject::WriteModelText(std::ostream& out, int level, const ModelTextOptions& options) const {
    // A statement ends in one of three ways: written normally, written inside a comment, or left
    // out when it is optional and on the silent list. Location notes, if asked for, follow in all
    // three cases.
    if (options.commentOutOptional == 0 || m_memberSpec.GetInitDemand() != InitDemand::Optional) {
        WriteIndent(out, level);
        WriteNameLine(out, level, options);
        WriteDefinition(out, level + 1, &options);
        out << ";\n";
    } else if (!IsSilentOptionalView(GetName())) {
        // Inside the comment the members are written plainly: a comment cannot hold comments.
        ModelTextOptions plain = options;
        plain.commentOutOptional = 0;
        // The definition is written to a buffer first because the kind of comment depends on it
        // and has to be known before the name goes out.
        std::ostringstream definition;
        WriteDefinition(definition, level + 1, &plain);
        const std::string text = definition.str();
        const bool multiLine = text.find('\n') != std::string::npos;
        WriteIndent(out, level);
        out << (multiLine ? "/*" : "//");
        WriteNameLine(out, level, options);
        out << text << (multiLine ? ";*/\n" : ";\n");
    }
    if (options.locations != 0)
        WriteLocations(out, level);
    out.flush();
}

void KivObject::WriteLocations(std::ostream& out, int level) const {
    WriteIndent(out, level + 1);
    out << "/*Object Kivlang locations :\n";
    if (IsOwnerConstructed()) {
        const ANameScope* declaration = GetDeclarationNode();
        WriteIndent(out, level + 2);
        out << "OWNER CONSTRUCT : ";
        // Without a declaration node or name token the block receives a null token, and the line
        // is still written.
        ATex::FileLocationOfToken(declaration != nullptr ? declaration->GetNameToken() : nullptr)
            .Write(out, AUsrIO::GetRenderMode(), ATex::NormalView);
        out << "\n";
    }
    // Not an alternative to the line above: an object whose scope record lacks a declaring scope
    // gets both notes.
    if (GetDeclarationScope() != nullptr)
        GetDeclarationScope()->WriteLocationsText(out, level + 1);
    WriteIndent(out, level + 1);
    out << "*/\n";
}

// Counts the object itself as one, whatever its definition holds, and writes it as an outermost
// statement at level 0.
int KivObject::WriteModelTextCounted(std::ostream& out, int& limit, int& counter,
                                     const ModelTextOptions& options) const {
    ++counter;
    WriteModelText(out, 0, options);
    return 0;
}

void KivObject::WriteClassTemplate(std::ostream& out, int level) const {
    ModelTextOptions options;
    options.expandFolders = 1;
    options.skipDenied = 1;
    options.commentOutOptional = 1;
    options.value = 1;
    options.memberTemplates = 1;
    options.skipDeprecated = 1;
    options.skipSystem = 1;
    options.numberStyle = KivlangAppDefaults::GetNumberStyle();
    WriteIndent(out, level);
    // The head is written here because the name is a placeholder. As WriteDefinition is called
    // directly, the object itself is not commented out, even if its own init demand is optional.
    out << ClassNameOf(*this) << ' ' << "<ObjectName>"
        << " = ";
    WriteDefinition(out, level, &options);
    out << ";\n";
}

// Leaves the Obj element open; WriteXmlDumpClose with the same level ends it, and whatever belongs
// to the object goes between the two calls.
void KivObject::WriteXmlDumpOpen(std::ostream& out, int level, int flag) const {
    WriteIndent(out, level);
    out << "<Obj type = \"" << ClassNameOf(*this) << "\" name = \"" << GetName().GetView() << "\" >\n";
    if (IsOwnerConstructed()) {
        if (const ANameScope* declaration = GetDeclarationNode()) {
            const AToken* token = declaration->GetNameToken();
            WriteIndent(out, level + 1);
            // The file is given as an index from the declaration's parser, not as a path. A
            // declaration without a name token yields -1 for both file and line, and without a
            // declaration node there is no FileLoc at all.
            out << "<FileLoc loc = \"OWNER\" file = \""
                << (token != nullptr ? declaration->GetParser().GetFileIndex(token->GetFileName()) : -1)
                << "\" line = \"" << (token != nullptr ? token->GetLine() : -1) << "\"/>\n";
        }
    }
    if (GetDeclarationScope() != nullptr)
        GetDeclarationScope()->WriteLocationsXml(out, level);
}

void KivObject::WriteXmlDumpClose(std::ostream& out, int level) const {
    WriteIndent(out, level);
    out << "</Obj>\n";
}
