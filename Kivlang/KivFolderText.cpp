// The texts of folders (the body of their model text, their dump, their XML trace) and the
// class operations that folders add.

#include "Kivlang/KivFolder.h"

#include "Kivlang/AClassOperations.h"
#include "Kivlang/ClassRefXml.h"
#include "Kivlang/I2KivanoApp.h"
#include "Kivlang/IADataList.h"
#include "Kivlang/KivlangAppDefaults.h"
#include "Kivlang/ModelTextOptions.h"
#include "Kivlang/SaveModifiedValues.h"
#include "core/Format.h"
#include "core/LogStream.h"
#include "core/OLogStream.h"
#include "core/ProgramArgOption.h"

#include <algorithm>
#include <ostream>

namespace {

// The number of objects a dump writes before it asks whether to go on.
constexpr int kDumpBatch = 300;

// Each option acts alone and one match is enough: a member with system access is dropped under
// skipSystem even when the other two options are clear.
bool IsLeftOut(const KivObject& member, const ModelTextOptions& options) {
    const MemberSpec& spec = member.GetMemberSpec();
    return (options.skipDenied != 0 && spec.GetInitDemand() == InitDemand::Denied) ||
           (options.skipDeprecated != 0 && spec.GetAccess() == AccessLevel::Deprecated) ||
           (options.skipSystem != 0 && spec.GetAccess() == AccessLevel::System);
}

// The statement that stands for member number k of an expected class in a class template.
void WritePlaceholder(std::ostream& out, const KivRuntimeClass& expected, std::uint64_t k) {
    // The exact class KivValue is tested first, since its placeholder must tell the user to choose
    // a derived class. Other value classes get a name and a value, and the remaining classes a
    // reference marked with "&".
    out << expected.GetClassName();
    if (expected.GetClassName() == "KivValue")
        out << "/*Use a KivValue-derived class*/ <Insert name" << k << "> = <Insert value or expression>;";
    else if (expected.IsDerivedFromName("KivValue"))
        out << " <Insert name" << k << "> = <Insert value or expression>;";
    else
        out << " &<Insert name" << k << "> = <Insert object reference (or full object definition)>;";
}

} // namespace

// Null options stand for a default ModelTextOptions.
void KivFolder::WriteDefinition(std::ostream& out, int indent, const ModelTextOptions* options) const {
    WriteBody(out, indent, options != nullptr ? *options : ModelTextOptions(), true);
}

// With `close` clear the text ends before the closing brace, and the caller has to write it.
void KivFolder::WriteBody(std::ostream& out, int level, const ModelTextOptions& options, bool close) const {
    // Level 0 is written out even when folders are not expanded; only folders below it shrink to
    // "{...}". The return comes before MakeMembers, so a folded folder does not get its members
    // made for the text.
    if (options.expandFolders == 0 && level != 0) {
        out << "{...}";
        return;
    }
    out << "\n";
    WriteIndent(out, level);
    out << "{\n";
    // Must come before the copy, or members still put off would be missing from the text.
    MakeMembers();
    // A copy, so that sorting leaves the folder's own member order alone.
    std::vector<KivObject*> members(m_members.begin(), m_members.end());
    if (options.sorted != 0)
        SortedMembers(members);
    for (const KivObject* member : members) {
        if (!IsLeftOut(*member, options))
            member->WriteModelText(out, level + 1, options);
    }
    // The templates follow the real members and stand inside the braces, at the same indent as the
    // members.
    if (options.memberTemplates != 0)
        WriteMemberTemplates(out, level);
    if (close) {
        WriteIndent(out, level);
        out << "}";
    }
}

// Required members become live statements and optional ones commented lines, numbered on without a
// gap. Minimum 1 and maximum 3 give name0 live, then name1 and name2 behind "//".
void KivFolder::WriteMemberTemplates(std::ostream& out, int level) const {
    const AExpectedMembers& expectedMembers = GetExpectedMembers();
    for (std::size_t i = 0; i < expectedMembers.GetCount(); ++i) {
        const KivRuntimeClass& expected = *expectedMembers.GetClass(i);
        const std::uint64_t minimum = expectedMembers.GetMinimum(i);
        const std::uint64_t maximum = expectedMembers.GetMaximum(i);
        for (std::uint64_t k = 0; k < minimum; ++k) {
            WriteIndent(out, level + 1);
            WritePlaceholder(out, expected, k);
            out << "\n";
        }
        // A maximum of 0 means no upper limit. Minimum 2 then gives name0 and name1 live and a
        // single commented name2 with the note that more can follow.
        if (maximum != 0) {
            for (std::uint64_t k = minimum; k < maximum; ++k) {
                WriteIndent(out, level + 1);
                out << "//";
                WritePlaceholder(out, expected, k);
                out << "\n";
            }
        } else {
            WriteIndent(out, level + 1);
            out << "//";
            WritePlaceholder(out, expected, minimum);
            out << " You can make any number of these objects!\n";
        }
    }
}

// Replaces whatever the vector held. The sort is stable, so members with equal names keep their
// member order; by byte value "Z" comes before "a", and "A" before "Ab".
void KivFolder::SortedMembers(std::vector<KivObject*>& sorted) const {
    MakeMembers();
    sorted.assign(m_members.begin(), m_members.end());
    // std::string_view compares its characters as unsigned bytes; a prefix comes first.
    std::stable_sort(sorted.begin(), sorted.end(), [](const KivObject* a, const KivObject* b) {
        return a->GetName().GetView() < b->GetName().GetView();
    });
}

// `limit` and `counter` are references shared by the whole recursion, so the count runs on across
// folders and an answer given deep in the tree holds for the rest of the dump. Returns 0 when done
// and -1 when the user canceled.
int KivFolder::WriteModelTextCounted(std::ostream& out, int& limit, int& counter,
                                     const ModelTextOptions& options) const {
    ++counter;
    WriteModelText(out, 0, options);
    MakeMembers();
    for (const KivObject* member : m_members) {
        // A cancel below ends every loop on the way up; the notice was already written where the
        // question was asked.
        if (member->WriteModelTextCounted(out, limit, counter, options) == -1)
            return -1;
        // Checked after a member is written: with limit 300 a counter of 299 goes on and 300 asks.
        // A limit of 0 or less never asks, and where asking is not allowed the dump runs on to its
        // end.
        if (limit <= 0 || counter < limit || !IKivano::I2KivanoApp::AskingIsAllowed())
            continue;
        std::string answer;
        // The choice is the index in this list: 0 shows more, 2 shows all, and any other result
        // counts as a cancel.
        const int choice = IKivano::I2KivanoApp::Instance()->ChoiceRequest(
            "Dump seems to be very long", {"Show more...", "Cancel", "Show all"}, answer);
        if (choice == 0) {
            // Starts a new batch: the next question comes after another `limit` objects.
            counter = 0;
        } else if (choice == 2) {
            // Switches the question off for the callers' loops too, as they share this variable.
            limit = 0;
        } else {
            out << "Dump classoperation canceled" << std::endl;
            return -1;
        }
    }
    return 0;
}

// Each member is opened and closed here, but the folder's own element stays open, so the caller
// must follow with WriteXmlDumpClose.
void KivFolder::WriteXmlDumpOpen(std::ostream& out, int level, int flag) const {
    KivRealObject::WriteXmlDumpOpen(out, level, flag);
    MakeMembers();
    for (const KivObject* member : m_members) {
        member->WriteXmlDumpOpen(out, level + 1, flag);
        member->WriteXmlDumpClose(out, level + 1);
    }
}

// Adds "Save Values" and "Dump" to the operations of KivRealObject. The function objects are
// static because the entries take their addresses and the static table outlives the call.
AClassOperations* KivFolder::GetClassOperations() {
    static const CDoClassOperationFunction<KivFolder> saveValues(&KivFolder::SaveValuesOperation);
    static const CDoClassOperationFunction<KivFolder> dump(&KivFolder::DumpOperation);
    static const ClassOperationEntry own[] = {
        MakeClassOperation(
            "Save Values", &saveValues,
            {ArgumentSpec("f", "file", "Path of value file", ProgramArgOption::Text, "set-value-file")}),
        MakeClassOperation("Dump", &dump,
                           {ArgumentSpec("l", "limit", "Limit maximum number of outputs",
                                         ProgramArgOption::Integer, "number")}),
        {},
    };
    static AClassOperations table(KivRealObject::GetClassOperations(), own);
    table.BuildInterfaceTable();
    return &table;
}

void KivFolder::DumpOperation(const ACollectedStr&, const IADataList* arguments, void*) {
    int limit = kDumpBatch;
    int given = 0;
    // The limit is taken only when the argument is present, reads as an integer and is above 0.
    // Given 50, the dump asks after 50 objects; given 0 or -5, it keeps kDumpBatch, so the
    // argument cannot switch the question off.
    if (const AData* data = arguments != nullptr ? arguments->GetAt(0) : nullptr;
        data != nullptr && data->GetInt(&given, 0) == IKivano::IADataDone && given > 0)
        limit = given;
    ModelTextOptions options;
    options.completeNameAtTop = 1;
    options.value = 1;
    options.numberStyle = KivlangAppDefaults::GetNumberStyle();
    OLogStream out(LogTargets::Kivlang.Info);
    out << "\n";
    int counter = 0;
    // The result is not needed: after a cancel the notice already stands in the output.
    WriteModelTextCounted(out, limit, counter, options);
}

void KivFolder::SaveValuesOperation(const ACollectedStr&, const IADataList* arguments, void* context) {
    std::string fileName;
    GetOperationFilePath(fileName, arguments, 0, context);
    // The user is asked only when the arguments gave no path and there is an application to ask
    // through.
    if (fileName.empty() && IKivano::I2KivanoApp::Instance() != nullptr)
        IKivano::I2KivanoApp::Instance()->FileRequest(fileName, "Select file for modified values", true,
                                                      "kivset", "*.kivset", "Save Modified Values file",
                                                      "Kivlang (*.kivset)|*.kivset| All Files (*.*)|*.*||");
    // Still empty after a canceled request, or without an application; then no file is written.
    if (fileName.empty()) {
        LogStream(LogTargets::System.Info) << "...'Saving values' canceled\n";
        return;
    }
    SaveModifiedValues(this, fileName);
}

// --- Class reference -----------------------------------------------------------------------

namespace {

// An entry for every member below `folder`, depth first: a member, then the members below it.
void WriteMemberEntries(std::ostream& out, const KivFolder& folder, const KivObject* documented) {
    // `documented` stays the same at every depth, so each name is written relative to the object
    // being documented and not to the member's own folder.
    for (KivObject* member : folder.GetMembers()) {
        WriteClassRefOpen(out, "ObjectMember");
        WriteClassRefElement(out, "ObjectName", KivObject::GetCompleteName(member, documented));
        member->WriteMemberReference(out, documented);
        // Closed before the descent, so the entries form a flat list: for B holding C, the entry
        // of C follows that of B and is not nested in it.
        WriteClassRefClose(out, "ObjectMember");
        if (member->IsFolder())
            WriteMemberEntries(out, *static_cast<const KivFolder*>(member), documented);
    }
}

} // namespace

// Writes the base class's part, then the expected member classes with their ranges, then the
// members that exist below this object.
void KivFolder::WriteClassReference(std::ostream& out) {
    KivRealObject::WriteClassReference(out);

    const KivRuntimeClass* runtimeClass = GetDynamicRuntimeClass();
    const AExpectedMembers& expected = GetExpectedMembers();
    WriteClassRefOpen(out, "ExpectedMembers");
    for (std::size_t i = 0; i < expected.GetCount(); ++i) {
        const KivRuntimeClass* memberClass = expected.GetClass(i);
        // An expectation without class keeps its entry, with an empty class name.
        const std::string className = memberClass != nullptr ? memberClass->GetClassName() : std::string();
        WriteClassRefOpen(out, "ExpectedMember");
        WriteClassRefElement(out, "ClassName", className);
        WriteClassRefExpectation(out,
                                 {{"Min", std::to_string(expected.GetMinimum(i))},
                                  {"Max", std::to_string(expected.GetMaximum(i))},
                                  {"SearchLevels", std::to_string(expected.GetSearchLevels(i))}},
                                 expected.RangeText(i));
        // Looked up by the expected class's name in the documentation of this object's class;
        // without a class descriptor the description is empty.
        const std::string_view documentation =
            runtimeClass != nullptr
                ? runtimeClass->FindMemberDocumentation(className, KivMemberDocKind::ExpectedMemberClass)
                : std::string_view();
        WriteClassRefEscapedElement(out, "Description", EscapeXml(documentation));
        WriteClassRefClose(out, "ExpectedMember");
    }
    WriteClassRefClose(out, "ExpectedMembers");

    WriteClassRefOpen(out, "Members");
    // This object is both the start of the walk and the object that the names are relative to.
    WriteMemberEntries(out, *this, this);
    WriteClassRefClose(out, "Members");
}
