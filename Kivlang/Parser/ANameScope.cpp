/*
 * Links scopes into a tree and lets scopes that name the same object share a record, then binds
 * those records to objects by name lookup. While a model is read, the Attach methods set parent,
 * token, flags and record, and the Mark methods add use bits up the dotted name. Later,
 * AttachFromParent and ResolveObject look up members in the parents' objects and store the result
 * in the shared record, so one binding serves its other scopes too. Most methods use the record
 * without a null check, so a scope must be attached before they are called. The Write methods dump
 * locations and comments.
 */
#include "Kivlang/Parser/ANameScope.h"

#include "Kivlang/ALibraryRegistry.h"
#include "Kivlang/KivFolder.h"
#include "Kivlang/KivMainFolder.h"
#include "Kivlang/KivObject.h"
#include "Kivlang/KivTreeRoots.h"
#include "Kivlang/MessagePlaces.h"
#include "Kivlang/Parser/ANameResolution.h"
#include "Kivlang/Parser/ANameScopeRecord.h"
#include "Kivlang/Parser/AParseTree.h"
#include "Kivlang/Parser/AToken.h"
#include "Kivlang/ParserMessages.h"
#include "core/AUsrMsg.h"

#include <algorithm>
#include <ostream>
#include <string>

namespace {

const ACollectedStr& NameOf(const ANameScope* scope) {
    const AToken* token = scope->GetNameToken();
    return token != nullptr ? token->GetText() : ACollectedStr::Empty();
}

// Re-indents a comment text for its XML element: each line keeps its leading blanks and gets
// further blanks before its first other character, so that at least `width` blanks precede it;
// blanks and line breaks at the end of the text are dropped.
std::string IndentComment(const std::string& text, size_t width) {
    std::string out;
    size_t start = 0;
    // Text that ends in a line break yields one last empty line at start == size; its padding is
    // removed by the trimming below.
    while (start <= text.size()) {
        size_t end = text.find('\n', start);
        const bool last = end == std::string::npos;
        if (last)
            end = text.size();
        const std::string line = text.substr(start, end - start);
        size_t blanks = 0;
        while (blanks < line.size() && line[blanks] == ' ')
            ++blanks;
        if (blanks < width)
            out.append(width - blanks, ' ');
        out += line;
        if (last)
            break;
        out += '\n';
        start = end + 1;
    }
    while (!out.empty() &&
           (out.back() == ' ' || out.back() == '\n' || out.back() == '\r' || out.back() == '\t'))
        out.pop_back();
    return out;
}

} // namespace

ANameScope::ANameScope(AParseTree& parser) : m_parser(parser) {}

ANameScope::~ANameScope() = default;

// The parent's record is told as well as the parent, because other scopes may share that record.
// Attach gives the child its record before calling this.
void ANameScope::AddChild(ANameScope* child) {
    m_children.push_back(child);
    if (m_record != nullptr)
        m_record->NoteChild(child);
}

// The instance itself is kept in the parser and the scope holds just a flag, so both must change
// together. Passing null clears the flag.
void ANameScope::SetTemplateInstance(ANameScope* instance) {
    m_parser.SetTemplateInstanceOf(this, instance);
    m_inTemplateInstance = instance != nullptr;
}

ANameScope* ANameScope::GetTemplateInstance() const {
    return m_inTemplateInstance ? m_parser.FindTemplateInstanceOf(this) : nullptr;
}

KivObject* ANameScope::GetObject() const {
    return m_record != nullptr ? m_record->GetObject() : nullptr;
}

int32_t ANameScope::GetTokenIndex() const {
    return m_nameToken != nullptr ? m_nameToken->GetIndex() : -1;
}

void ANameScope::SetParentAndToken(ANameScope* parent, AToken* nameToken, uint32_t flags) {
    m_flags = flags;
    m_parent = parent;
    m_nameToken = nameToken;
}

void ANameScope::Attach(ANameScope* parent, AToken* nameToken, uint32_t flags) {
    // Must come before the record search, since NameOf reads the token set here.
    SetParentAndToken(parent, nameToken, flags);
    // A record set beforehand is kept, which AttachWithObject relies on. Otherwise, when a.b is
    // written twice in one folder, the second a takes the first a's record, and through it the
    // second b finds the first b's record.
    if (m_record == nullptr && parent != nullptr && parent->GetRecord() != nullptr)
        m_record = parent->GetRecord()->FindChildRecord(NameOf(this));
    if (m_record == nullptr)
        m_record = m_parser.NewScopeRecord();
    if (parent != nullptr)
        parent->AddChild(this);
}

void ANameScope::AttachNamed(ANameScope* parent, AToken* nameToken, uint32_t flags) {
    if (IsReservedName(nameToken->GetText()))
        AError_ReservedName(nameToken).Report(__FILE__, __LINE__);
    Attach(parent, nameToken, flags);
}

void ANameScope::AttachAsIdentifier(ANameScope* parent, AToken* nameToken, uint32_t flags) {
    AttachNamed(parent, nameToken, flags | ScopeIdentifier);
    m_record->AddScope(this);
}

void ANameScope::AttachRoot(AToken* nameToken, KivObject* object, int which) {
    ANameScopeRecord* record = m_parser.NewScopeRecord();
    record->SetObject(object);
    record->SetBodyScope(this);
    object->AttachScope(record, nullptr, which);
    m_parser.NoteGlobalBinding(object, which);
    // For a nonzero which, this scope is just the new record's body scope; its own parent, flags
    // and record stay as they were.
    if (which != 0)
        return;
    SetParentAndToken(nullptr, nameToken, ScopeModelRootFlags);
    m_record = object->GetDeclarationScope();
    m_record->AddScope(this);
}

void ANameScope::AttachWithObject(ANameScope* parent, AToken* nameToken, KivObject* object, uint32_t flags) {
    // Set before Attach so that Attach does not search the parent's record for a same-named child
    // and share that one instead.
    m_record = m_parser.NewScopeRecord();
    m_record->SetObject(object);
    Attach(parent, nameToken, flags);
    m_record->AddScope(this);
}

// For a.b.c written in a folder body, the walk marks c, b and a, and stops below the folder
// because that is a complete name. The comments read at a then move to c, the component that
// stands for the object.
void ANameScope::MarkInitialised(uint32_t use) {
    ANameScope* outermost = this;
    for (ANameScope* scope = this; scope != nullptr;) {
        scope->m_flags |= use | ScopeInitialised;
        outermost = scope;
        ANameScope* parent = scope->m_parent;
        // Tests the parent and not the scope itself, since the starting scope is usually a
        // complete name and would end the walk at once.
        if (parent == nullptr || parent->HasFlags(ScopeCompleteName))
            break;
        scope = parent;
    }
    // A name of one component already holds its own comments, and clearing them here would lose
    // them.
    if (outermost != this && outermost->m_nameToken != nullptr && m_nameToken != nullptr) {
        TakeComments(*m_nameToken, *outermost->m_nameToken);
        outermost->m_nameToken->ClearComments();
    }
}

void ANameScope::MarkReferenced(uint32_t use) {
    m_flags |= use | ScopeReferenced;
    for (ANameScope* parent = m_parent; parent != nullptr && parent->HasFlags(ScopeIntermediate);
         parent = parent->m_parent)
        parent->m_flags |= use | ScopeReferenced;
}

void ANameScope::SetInitialiser(AExpression3Gen* initialiser) {
    m_record->SetAssignment(this, initialiser);
}

// Adds up independent parts: 3 for a scope that is no declaration, 6 for the var mark, then 2 for
// the default mark or 1 for an initialiser. An assignment with the var mark and an initialiser
// gives 3 + 6 + 1 = 10. The default mark takes precedence over an initialiser.
int ANameScope::GetAssignmentKind() const {
    int kind = HasFlags(ScopeDeclaration) ? 0 : 3;
    if (m_varMark)
        kind += 6;
    if (m_defaultMark)
        kind += 2;
    else if (m_initialiser != nullptr)
        kind += 1;
    return kind;
}

bool ANameScope::InitialisesMember(const ANameScopeRecord* record) const {
    return std::any_of(m_children.begin(), m_children.end(), [record](const ANameScope* child) {
        return child->HasFlags(ScopeInitialised) && child->GetRecord() == record;
    });
}

// Climbs the components of one written name to the nearest global one, counting the steps, and
// objects if that one is the model root. Reaching a complete name or the top first means the name
// has no global component.
void ANameScope::CheckGlobalObjectUse(bool strict) const {
    const ANameScope* scope = this;
    int steps = 0;
    for (;;) {
        if (scope != this && scope->HasFlags(ScopeCompleteName))
            return;
        if (scope->HasFlags(ScopeGlobal))
            break;
        if (scope->m_parent == nullptr)
            return;
        scope = scope->m_parent;
        ++steps;
    }
    if (!scope->HasFlags(ScopeModelRoot))
        return;
    const ANameScope* above = scope->m_parent;
    // With Main flagged as the model root, a strict check of Main.x from x has taken one step and
    // finds a complete name above Main, so it passes. Main alone has taken no step and is
    // reported, as is a.Main.x, where an ordinary component stands above.
    if (strict && steps > 0 && (above == nullptr || above->HasFlags(ScopeCompleteName)))
        return;
    AError_IncorrectGlobalObjectUse(scope->m_nameToken).Report(__FILE__, __LINE__);
}

ANameScope* ANameScope::GetLookupParent(const AToken* token) const {
    if (m_parent == nullptr)
        AError_NameLookUpOutOfMain(token).Report(__FILE__, __LINE__);
    return m_parent;
}

ANameScope* ANameScope::FindEnclosingCompleteName() const {
    ANameScope* scope = m_parent;
    while (scope != nullptr && !scope->HasFlags(ScopeCompleteName))
        scope = scope->m_parent;
    return scope;
}

// Belongs before the new object joins its owner, because afterwards the lookup could find that
// very object. A parent without a folder object is not checked.
void ANameScope::CheckDuplicateMember() const {
    KivFolder* owner = m_parent != nullptr ? KivFolder::DynamicCast(m_parent->GetObject()) : nullptr;
    if (owner == nullptr)
        return;
    KivObject* member = owner->FindMemberByName(NameOf(this));
    if (member == nullptr)
        return;
    if (const ANameScope* declaring = member->GetDeclaringScope())
        AError_ObjectAlreadyDeclared(m_nameToken, declaring->GetNameToken()).Report(__FILE__, __LINE__);
    else
        AError_ObjectAlreadyDeclaredByOwner(m_nameToken, member).Report(__FILE__, __LINE__);
}

void ANameScope::ReportUnresolved() const {
    for (const ANameScope* target : m_record->GetScopes()) {
        // An exact comparison with 0x1221, not a bit test: a scope that also has, say,
        // ScopeInitialised is no plain reference target and is passed over.
        if (target->GetFlags() != (ScopeIdentifier | ScopeReferenced | ScopeCompleteName | ScopeUsedAsFolder))
            continue;
        // A target is skipped when another scope of the record has the same name but different
        // flags, as an initialisation of that name would.
        const bool namedOtherwise = std::any_of(
            m_record->GetScopes().begin(), m_record->GetScopes().end(), [target](const ANameScope* s) {
                return s->GetFlags() != target->GetFlags() && NameOf(s) == NameOf(target);
            });
        if (namedOtherwise)
            continue;
        // Climbs past parents whose records are unbound too, so the report names the first
        // component that failed. If a and b in a.b.c are both unbound, it names a.
        const ANameScope* highest = target;
        while (highest->m_parent != nullptr && highest->m_parent->m_record != nullptr &&
               highest->m_parent->m_record->GetObject() == nullptr)
            highest = highest->m_parent;
        AError_UnresolvedObject(highest->m_nameToken).Report(__FILE__, __LINE__);
    }
    AError_UnresolvedObject(m_nameToken).Report(__FILE__, __LINE__);
}

void ANameScope::CheckTree() {
    if (m_record->GetObject() == nullptr)
        ReportUnresolved();
    for (size_t i = 0; i < m_children.size(); ++i)
        m_children[i]->CheckTree();
}

void ANameScope::AttachFromParent() {
    if (m_record->GetObject() == nullptr) {
        KivFolder* owner = m_parent != nullptr ? KivFolder::DynamicCast(m_parent->GetObject()) : nullptr;
        KivObject* member = owner != nullptr ? owner->FindMemberByName(NameOf(this)) : nullptr;
        if (member == nullptr) {
            ReportUnresolved();
        } else {
            member->AttachScope(m_record, this, 0);
            m_record->SetObject(member);
        }
    }
    // Copied so that the loop stays valid if the calls below change the record's list.
    const std::vector<ANameScope*> scopes = m_record->GetScopes();
    // Visits the children of all scopes in the record's list, because a.b and a.c hang under
    // different a scopes that share one record. A scope that has not joined the list does not get
    // its own children visited.
    for (const ANameScope* scope : scopes)
        for (ANameScope* child : scope->m_children)
            child->AttachFromParent();
}

void ANameScope::ResolveObject() {
    std::vector<ANameScope*> chain;
    ANameScope* scope = this;
    // Collects unbound scopes from the inside out. For a.b.c in a bound folder the chain is c, b,
    // a, and the loop below walks it backwards, since each member is looked up in the object found
    // just before.
    while (scope != nullptr && scope->GetObject() == nullptr) {
        chain.push_back(scope);
        scope = scope->m_parent;
    }
    KivObject* found = scope != nullptr ? scope->GetObject() : nullptr;
    for (auto it = chain.rbegin(); it != chain.rend(); ++it) {
        ANameScope* link = *it;
        // A reference on the way is replaced by its target, so members are looked up there. The
        // last component is bound to the member itself, even if that is a reference.
        KivObject* target =
            found != nullptr && found->IsReferenceFlagSet() ? found->GetLinkedTarget() : found;
        KivFolder* folder = KivFolder::DynamicCast(target);
        KivObject* member = folder != nullptr ? folder->FindMemberByName(NameOf(link)) : nullptr;
        if (member == nullptr) {
            // The error is placed at the name being resolved, not at the link that failed. Links
            // bound before the failure keep their objects.
            AError_UnresolvedObject(m_nameToken).Report(__FILE__, __LINE__);
            return;
        }
        link->m_record->SetObject(member);
        member->AttachScope(link->m_record, link, 0);
        if (auto* root = dynamic_cast<KivMainFolder*>(KivTreeRoots::GetModelRoot()))
            root->GetFoundObjects().push_back(member);
        found = member;
    }
}

void ANameScope::WriteCommentsXml(std::ostream& out, int level) const {
    // Both bits are required, so the intermediate components of a dotted name, which
    // MarkInitialised also marks, write nothing.
    if (!HasFlags(ScopeCompleteName | ScopeInitialised) || m_nameToken == nullptr)
        return;
    const std::string indent(static_cast<size_t>(2 * (level > 0 ? level : 0)), ' ');
    for (const CommentNode* comment : m_nameToken->GetComments()) {
        out << indent << "<Comment file = \"" << m_parser.GetFileIndex(comment->file) << "\" line = \""
            << comment->line << "\" >\n";
        // At level 2 the tags get four blanks and the text at least six; a negative level counts
        // as 0.
        out << IndentComment(comment->text, static_cast<size_t>(2 * (level > 0 ? level : 0) + 2)) << "\n";
        out << indent << "</Comment>\n";
    }
}

void ANameScope::WriteLocationLine(std::ostream& out, int level, const char* label) const {
    // Indents one level deeper than asked: level 1 gives four blanks, and level -1 or less gives
    // none.
    out << std::string(static_cast<size_t>(2 * (level + 1 > 0 ? level + 1 : 0)), ' ') << label
        << ATex::ToString(ATex::FileLocationOfToken(m_nameToken), AUsrIO::GetRenderMode()) << "\n";
}

void ANameScope::WriteFileLocLine(std::ostream& out, int level, const char* loc) const {
    // A scope without a name token still writes its line, with -1 for both file and line.
    const int file = m_nameToken != nullptr ? m_parser.GetFileIndex(m_nameToken->GetFileName()) : -1;
    const int line = m_nameToken != nullptr ? m_nameToken->GetLine() : -1;
    out << std::string(static_cast<size_t>(2 * (level + 1 > 0 ? level + 1 : 0)), ' ') << "<FileLoc loc = \""
        << loc << "\" file = \"" << file << "\" line = \"" << line << "\"/>\n";
}

void ANameScope::WriteInitLocationText(std::ostream& out, int level) const {
    if (HasFlags(ScopeCompleteName | ScopeInitialised))
        WriteLocationLine(out, level, "INIT LOCATION : ");
}

void ANameScope::WriteInitFileLocXml(std::ostream& out, int level) const {
    if (HasFlags(ScopeCompleteName | ScopeInitialised))
        WriteFileLocLine(out, level, "INIT");
}

void ANameScope::MoveTokens(ATokenMoves& moves) {
    m_nameToken = moves(m_nameToken);
}
