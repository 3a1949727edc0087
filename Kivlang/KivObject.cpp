/*
 * Implements what model objects share: joining and leaving an owner's members, kind tests, dotted
 * names, path lookups, links to the model text, and owner and initialisation checks. Names, root
 * and declarations are found by climbing the owner chain. Seldom used data hangs on one tagged
 * word, which holds zero, a lone link block, a marked output or the rare parts. Rare and Seldom
 * allocate on demand and carry a link already kept there along; the Peek methods only look.
 */
#include "Kivlang/KivObject.h"

#include "Kivlang/IIKivObject.h"
#include "Kivlang/KivFolder.h"
#include "Kivlang/KivTreeRoots.h"
#include "Kivlang/KivValue.h"
#include "Kivlang/ObjectMessages.h"
#include "Kivlang/Parser/AData.h"
#include "Kivlang/Parser/AExpression3Gen.h"
#include "Kivlang/Parser/ANameScope.h"
#include "Kivlang/Parser/ANameScopeRecord.h"
#include "Kivlang/ParserMessages.h"

#include <boost/uuid/random_generator.hpp>
#include <boost/uuid/uuid.hpp>

#include <algorithm>
#include <array>
#include <string_view>

KivObject::KivObject(KivFolder* owner, const ACollectedStr& name, MemberSpec spec)
    : KivObjectTreeElement(owner, name), m_memberSpec(std::move(spec)) {
    // The owner receives the pointer while the derived parts do not exist yet, so AppendMember
    // must not depend on the object's final class.
    if (owner != nullptr)
        owner->AppendMember(this);
}

KivObject::~KivObject() {
    // The adaptor goes first, while the object still has its place among the owner's members; the
    // storage behind the word is freed last.
    if (SeldomParts* seldom = PeekSeldom())
        seldom->pluginAdaptor.reset();
    if (KivFolder* owner = GetOwner())
        owner->RemoveMember(this);
    // A word with only a marked output owns no block: both peeks give null, and deleting null does
    // nothing.
    if (OutputLink* link = PeekLoneOutputLink())
        delete link;
    else
        delete PeekRare();
}

KivObject::RareParts::RareParts() = default;
KivObject::RareParts::~RareParts() {
    delete Seldom();
}
KivObject::SeldomParts::SeldomParts() = default;
KivObject::SeldomParts::~SeldomParts() = default;

KivObject* KivObject::GetRoot() const {
    // An object keeps its owner for life, so the walk always ends at the same root.
    const KivObject* current = this;
    while (KivObject* owner = current->GetOwner())
        current = owner;
    return const_cast<KivObject*>(current);
}

bool KivObject::IsKindOfFolder() const {
    // Asked of most objects in every walk over a tree: the descriptor is looked up once.
    static const KivRuntimeClass* const folderClass = KivFolder::GetRuntimeClass();
    // A stamped class decides alone; dynamic_cast serves only objects that carry no stamp.
    if (const KivRuntimeClass* stored = GetStampedRuntimeClass())
        return stored->IsDerivedFrom(folderClass);
    return dynamic_cast<const KivFolder*>(this) != nullptr;
}

bool KivObject::IsKindOfValue() const {
    static const KivRuntimeClass* const valueClass = KivValue::GetRuntimeClass();
    if (const KivRuntimeClass* stored = GetStampedRuntimeClass())
        return stored->IsDerivedFrom(valueClass);
    return dynamic_cast<const KivValue*>(this) != nullptr;
}

// Collects the names innermost first, then writes them in reverse. For "Main.Model.Seg1.r" the
// name lengths sum to 14 at depth 4, so 14 + 4 - 1 = 17 characters are reserved, dots included.
std::string KivObject::GetCompleteName(const KivObject* object, const KivObject* stop) {
    // The names from the object up, kept on the stack for the depths that models have (pooled
    // names live as long as the process); the text is then written once, at its full length.
    constexpr std::size_t kStackDepth = 32;
    std::array<std::string_view, kStackDepth> nearNames;
    std::vector<std::string_view> allNames;
    std::size_t depth = 0;
    std::size_t length = 0;
    for (const KivObject* current = object; current != nullptr && current != stop;
         current = current->GetOwner()) {
        const std::string_view name = current->GetName().GetView();
        if (depth < kStackDepth) {
            nearNames[depth] = name;
        } else {
            // The 33rd name no longer fits the array: the 32 kept so far are copied once, and this
            // and later names go to the vector.
            if (allNames.empty())
                allNames.assign(nearNames.begin(), nearNames.end());
            allNames.push_back(name);
        }
        ++depth;
        length += name.size();
    }
    if (depth == 0)
        return {};
    const std::string_view* names = depth <= kStackDepth ? nearNames.data() : allNames.data();
    std::string completeName;
    completeName.reserve(length + depth - 1);
    for (std::size_t level = depth; level-- > 0;) {
        completeName += names[level];
        if (level != 0)
            completeName += '.';
    }
    return completeName;
}

// An initialiser is either an expression or a defining scope on the declaration record; an object
// without that record has neither.
bool KivObject::HasInitialiser() const {
    return GetDeclarationScope() != nullptr && (GetDeclarationScope()->GetInitialiser() != nullptr ||
                                                GetDeclarationScope()->GetDefiningScope() != nullptr);
}

bool KivObject::HasValue() const {
    return m_assignmentState > 0 || HasInitialiser();
}

bool KivObject::IsDefined() const {
    // Stricter than HasValue: in state 1 without an initialiser an object has a value but is not
    // defined.
    return m_assignmentState == 3 || m_assignmentState == 4 || HasInitialiser();
}

bool KivObject::IsDefinedInModel() const {
    if (m_assignmentState == 3 || m_assignmentState == 4)
        return true;
    // States 3 and 4 count under any root, but an initialiser counts only under the model root.
    return HasInitialiser() && GetRoot() == KivTreeRoots::GetModelRoot();
}

const KivObject* KivObject::GetDeclaredObject() const {
    const KivObject* current = this;
    while (current->GetDeclaringScope() == nullptr) {
        const KivObject* owner = current->GetOwner();
        if (owner == nullptr)
            return current->GetDeclarationScope() != nullptr ? current : nullptr;
        current = owner;
    }
    return current;
}

// Makes the same climb as GetDeclaredObject, but at the root falls back to the record's defining
// scope, which can be null even where GetDeclaredObject answers the root.
ANameScope* KivObject::GetDeclarationNode() const {
    const KivObject* current = this;
    while (current->GetDeclaringScope() == nullptr) {
        const KivObject* owner = current->GetOwner();
        if (owner == nullptr)
            return current->GetDeclarationScope() != nullptr
                       ? current->GetDeclarationScope()->GetDefiningScope()
                       : nullptr;
        current = owner;
    }
    return current->GetDeclaringScope();
}

const AToken* KivObject::GetDeclarationToken() const {
    const ANameScope* node = GetDeclarationNode();
    return node != nullptr ? node->GetNameToken() : nullptr;
}

KivObject::Uuid KivObject::GetUuid() const {
    SeldomParts& rare = Seldom();
    if (!rare.uuid) {
        // The generator marks version 4 and the RFC 4122 variant itself.
        boost::uuids::random_generator generator;
        const boost::uuids::uuid id = generator();
        auto made = std::make_unique<Uuid>();
        std::copy(id.begin(), id.end(), made->begin());
        rare.uuid = std::move(made);
    }
    return *rare.uuid;
}

// One dot is used up per climb: "..r" becomes ".r" for the owner and "r" for the owner's owner. A
// reference's link is followed only when no leading dot is left, so a dot climbs from the
// reference, not from its target.
KivObject* KivObject::FindByPath(std::string_view path) {
    if (!path.empty() && path.front() == '.') {
        KivFolder* owner = GetOwner();
        return owner != nullptr ? owner->FindByPath(path.substr(1)) : nullptr;
    }
    KivObject* target = m_isReferenceFlag ? GetLinkedTarget() : this;
    if (target == nullptr || !target->IsKindOfFolder())
        return nullptr;
    return target->FindMember(path);
}

void KivObject::CollectByPath(std::vector<KivObject*>& collected, std::string_view pattern) {
    if (!pattern.empty() && pattern.front() == '.') {
        if (KivFolder* owner = GetOwner())
            owner->CollectByPath(collected, pattern.substr(1));
        return;
    }
    KivObject* target = m_isReferenceFlag ? GetLinkedTarget() : this;
    // An unlinked reference or a target that is no folder adds nothing and leaves the collected
    // list as it was; the test also makes the cast below valid.
    if (target == nullptr || !target->IsKindOfFolder())
        return;
    static_cast<KivFolder*>(target)->CollectMembers(collected, pattern);
}

// Replaces the word's content by a full block. The new parts are built under unique_ptr before the
// old link is deleted, so a failed allocation leaves the object's link intact.
KivObject::RareParts& KivObject::Rare() const {
    if (RareParts* rare = PeekRare())
        return *rare;
    auto rare = std::make_unique<RareParts>();
    if (const OutputLink* link = PeekLoneOutputLink()) {
        auto seldom = std::make_unique<SeldomParts>();
        seldom->outputLinks.emplace_back(link->output, link->companion);
        rare->seldomBits = reinterpret_cast<std::uintptr_t>(seldom.release());
        delete link;
    } else if (m_rareBits & kLoneMark) {
        // Both words encode a marked output the same way, so it moves over unchanged and still
        // needs no seldom parts.
        rare->seldomBits = m_rareBits;
    }
    m_rareBits = reinterpret_cast<std::uintptr_t>(rare.release());
    return *PeekRare();
}

bool KivObject::KeepLoneOutputLink(KivObject* output, KivObject* companion) {
    static_assert(alignof(OutputLink) >= 4 && alignof(RareParts) >= 4 && alignof(KivObject) >= 4,
                  "the two low bits of the word are free");
    const bool marked = output != nullptr && PeekLoneOutputMark() == output;
    // A link without a companion needs no block: a word holds its output.
    const std::uintptr_t mark = reinterpret_cast<std::uintptr_t>(output) | kLoneMark;
    if (RareParts* rare = PeekRare()) {
        // Once rare parts exist, a link with a companion is refused, since this word can mark only
        // an output.
        if (companion == nullptr && output != nullptr && (rare->seldomBits == 0 || marked)) {
            rare->seldomBits = mark;
            return true;
        }
        return false;
    }
    // A link block or another output's mark is left alone, so the link already kept is not lost.
    if (m_rareBits != 0 && !marked)
        return false;
    if (companion == nullptr && output != nullptr) {
        m_rareBits = mark;
        return true;
    }
    // This may replace a mark for the same output, which owns nothing to free. The low bit then
    // tells the destructor and Rare that an owned link block hangs here.
    m_rareBits = reinterpret_cast<std::uintptr_t>(new OutputLink{output, companion}) | kLoneLink;
    return true;
}

KivObject::SeldomParts& KivObject::Seldom() const {
    RareParts& rare = Rare();
    if (SeldomParts* seldom = rare.Seldom())
        return *seldom;
    auto seldom = std::make_unique<SeldomParts>();
    // A marked output must enter the list before the word is overwritten, or the link would be
    // lost; it has no companion, hence the null.
    if (rare.seldomBits & kLoneMark)
        seldom->outputLinks.emplace_back(reinterpret_cast<KivObject*>(rare.seldomBits & ~kLoneMark), nullptr);
    rare.seldomBits = reinterpret_cast<std::uintptr_t>(seldom.release());
    return *reinterpret_cast<SeldomParts*>(rare.seldomBits);
}

void KivObject::AttachScope(ANameScopeRecord* record, ANameScope* scope, int which) {
    // Clearing links that were never set must not allocate rare parts or move a lone output link
    // out of the word.
    if (PeekRare() == nullptr && record == nullptr && scope == nullptr)
        return;
    ScopeLinks& scopes = Rare().scopes;
    if (which == 0) {
        scopes.declarationRecord = record;
        scopes.declaringScope = scope;
    } else {
        scopes.constructionRecord = record;
        scopes.constructingScope = scope;
    }
}

int KivObject::DetachScope(int which) {
    AttachScope(nullptr, nullptr, which);
    return 0;
}

void KivObject::CheckInitDemand() {
    if (m_memberSpec.GetInitDemand() == InitDemand::Obligatory && !HasInitialiser()) {
        AErrorInObject_DefineDemandUnsatisfied(this).Report(__FILE__, __LINE__);
    }
    if (m_memberSpec.GetInitDemand() != InitDemand::Denied || GetDeclarationScope() == nullptr)
        return;
    // The error stands at the initialiser expression if there is one, else at the name of the
    // defining scope.
    if (const AExpression3Gen* initialiser = GetDeclarationScope()->GetInitialiser())
        AError_InitDenied(initialiser->GetToken()).Report(__FILE__, __LINE__);
    else if (const ANameScope* defining = GetDeclarationScope()->GetDefiningScope())
        AError_InitDenied(defining->GetNameToken()).Report(__FILE__, __LINE__);
}

void KivObject::InheritEvalMoment(KivObject* other) const {
    if (other == nullptr)
        return;
    MemberSpec& spec = other->GetMemberSpec();
    // Only an undefined moment is filled in; one the other object already has stays.
    if (spec.GetEvalMoment() == EvalMoment::NotDefinedDemand)
        spec.SetEvalMoment(m_memberSpec.GetEvalMoment());
}

AAcceptedOwners& KivObject::GetAcceptedOwners() const {
    SeldomParts& seldom = Seldom();
    if (!seldom.acceptedOwners) {
        // The class's rules serve all its objects, so this one gets its own copy to change. Merely
        // asking for it makes ValidateOwner use the copy and pass by the per-thread shortcut.
        seldom.acceptedOwners = std::make_unique<AAcceptedOwners>(const_cast<KivObject*>(this));
        if (const AAcceptedOwners* ofClass = GetClassAcceptedOwners())
            seldom.acceptedOwners->CopyRules(*ofClass);
    }
    return *seldom.acceptedOwners;
}

int KivObject::ValidateOwner() const {
    // Without rules any owner is accepted.
    if (const SeldomParts* seldom = PeekSeldom(); seldom != nullptr && seldom->acceptedOwners)
        return seldom->acceptedOwners->Validate();
    const AAcceptedOwners* ofClass = GetClassAcceptedOwners();
    if (ofClass == nullptr)
        return 1;
    // A class's rules are made once and stay as made, and whether one class derives from another
    // never changes: rules that accepted an owner of a class accept every owner of that class. The
    // thread keeps the last rules and owner class that passed, which the configuration and the
    // updates of a class's objects (the drawings of a model, one after the other) meet again.
    thread_local const AAcceptedOwners* tPassedRules = nullptr;
    thread_local const KivRuntimeClass* tPassedOwnerClass = nullptr;
    const KivFolder* owner = GetOwner();
    const KivRuntimeClass* ownerClass = owner != nullptr ? owner->GetDynamicRuntimeClass() : nullptr;
    // After one object passes, the next one checked on this thread with the same class rules and
    // the same owner class returns here without running the rules. An owner without a class
    // descriptor does not take this shortcut.
    if (ownerClass != nullptr && ofClass == tPassedRules && ownerClass == tPassedOwnerClass)
        return 1;
    const int accepted = ofClass->ValidateOwnerOf(this);
    // Only a result of 1 is remembered, so an owner that did not pass is checked in full again
    // next time.
    if (accepted == 1 && ownerClass != nullptr) {
        tPassedRules = ofClass;
        tPassedOwnerClass = ownerClass;
    }
    return accepted;
}

// The base DoLoadPostProcess calls this, so the owner is also validated after a load.
void KivObject::Update() {
    ValidateOwner();
}
