#pragma once
// KivObject: the base of every object of a Kivano model: folders, values, references and the
// several hundred classes built on them. It carries what every object has: its place in the
// object tree (name, owner, root), its links back to the model text that declared it, its
// MemberSpec, its assignment state and the rules about which folders may own it. Through its
// virtual operations the model load, the writers and the user interface reach any object; most
// of them do nothing in the base and get their meaning in folders, values and references.

#include "Kivlang/AAcceptedOwners.h"
#include "Kivlang/KivObjectTreeElement.h"
#include "Kivlang/MemberSpec.h"

#include <cstdint>
#include <iosfwd>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

class AClassOperations;
class AExpression3Gen;
class ANameScope;
class ANameScopeRecord;
class AToken;
class IADataList;
class IIKivObject;
class KivFolder;
class KivRefObject;
class KivValue;
struct KivValueRareParts;
struct ArgumentSpec;
struct ClassOperationEntry;
struct ModelTextOptions;
struct KivDependencyChain;
struct KivReferenceChain;
struct KivReferenceNode;

// A path of member names, one per level ("Model", "Seg1", "r").
using KivNameSegments = std::span<const std::string_view>;

class KivObject : public KivObjectTreeElement {
    KIV_RUNTIME_CLASS(KivObject)

    // Builds the object inside `owner` (null for a root) and appends it to the owner's members:
    // an object is a member of its owner from its construction on. The root is the owner's root,
    // or the object itself without owner.
    KivObject(KivFolder* owner, const ACollectedStr& name, MemberSpec spec);
    // Leaves the owner's members.
    ~KivObject() override;

    KivObject(const KivObject&) = delete;
    KivObject& operator=(const KivObject&) = delete;

    // --- Identity and kind -------------------------------------------------------------------

    bool IsFolder() const { return m_isFolder; }
    bool IsValue() const { return m_isValue; }
    // True when the object's class is KivFolder or derives from it (by its stored class
    // descriptor, else by its C++ type).
    bool IsKindOfFolder() const;
    // The same for KivValue.
    bool IsKindOfValue() const;
    KivObject* GetRoot() const;

    // The dotted complete name: the names of the object and its owners, outermost first, up to
    // but not including `stop`; with no stop object up to and including the root
    // ("Main.Model.Seg1.r"). Empty for a null object or for the stop object itself.
    static std::string GetCompleteName(const KivObject* object, const KivObject* stop = nullptr);

    // --- Member settings and assignment -------------------------------------------------------

    MemberSpec& GetMemberSpec() { return m_memberSpec; }
    const MemberSpec& GetMemberSpec() const { return m_memberSpec; }
    // Gives `other` this object's evaluation moment when its own is undefined; a null `other` is
    // passed over. A value written at design time this way becomes a design-time value.
    void InheritEvalMoment(KivObject* other) const;
    // 0 after construction; values raise it when they are assigned (above 0: a value was
    // assigned; 3 and 4: the object counts as defined).
    std::int32_t GetAssignmentState() const { return m_assignmentState; }
    void SetAssignmentState(std::int32_t state) { m_assignmentState = static_cast<std::uint8_t>(state) & 7u; }
    // True when the model text gives the object an initialiser or a value was assigned.
    bool HasValue() const;
    // True when the model text gives the object an initialiser or the assignment state is 3 or 4.
    bool IsDefined() const;
    // As IsDefined, but an initialiser counts only for objects of the model under the root "Main".
    bool IsDefinedInModel() const;

    // --- Links into the model text -----------------------------------------------------------

    ANameScopeRecord* GetDeclarationScope() const {
        const RareParts* rare = PeekRare();
        return rare ? rare->scopes.declarationRecord : nullptr;
    }
    ANameScope* GetDeclaringScope() const {
        const RareParts* rare = PeekRare();
        return rare ? rare->scopes.declaringScope : nullptr;
    }
    ANameScopeRecord* GetConstructionScope() const {
        const RareParts* rare = PeekRare();
        return rare ? rare->scopes.constructionRecord : nullptr;
    }
    ANameScope* GetConstructingScope() const {
        const RareParts* rare = PeekRare();
        return rare ? rare->scopes.constructingScope : nullptr;
    }
    // The object itself or its nearest owner that has a declaring scope; null when none has.
    const KivObject* GetDeclaredObject() const;
    // The declaring scope of the object or of its nearest owner that has one.
    ANameScope* GetDeclarationNode() const;
    // The name token of that scope: where the object stands in the model text; null when none.
    const AToken* GetDeclarationToken() const;

    // A random (version 4) UUID, made on the first call and the same for the object's whole
    // life. Throws the UUID library's entropy error when the system's random source fails;
    // nothing is kept then and the next call tries again.
    Uuid GetUuid() const;

    // --- References --------------------------------------------------------------------------

    // Set on references: lookups through a flagged object continue at its target.
    bool IsReferenceFlagSet() const { return m_isReferenceFlag; }
    // The object a reference stands for; null until linked, and for every object that is no
    // reference.
    KivObject* GetLinkedTarget() const { return m_isReferenceFlag ? GetReferenceLink() : nullptr; }

    // --- Owner rules -------------------------------------------------------------------------

    // The object's own owner rules, made on the first request from the rules of its class
    // (GetClassAcceptedOwners; empty when the class has none); from then on they alone count.
    AAcceptedOwners& GetAcceptedOwners() const;
    // The owner rules that every object of the class starts with; null when the class has none
    // (any owner will do). A class whose objects all accept the same owners gives them here, so
    // that its objects hold no rules of their own until someone changes them.
    virtual const AAcceptedOwners* GetClassAcceptedOwners() const { return nullptr; }
    // Validates the owner against the accepted owners (see AAcceptedOwners::Validate): the
    // object's own, else those of its class; 1 when there are none, without making them.
    int ValidateOwner() const;

    // --- Path lookups ------------------------------------------------------------------------

    // Each leading "." climbs to the owner; a reference continues at its target; a folder then
    // answers its member lookup. Null for every miss.
    KivObject* FindByPath(std::string_view path);
    // The same walk, then the folder collects the members that match the pattern.
    void CollectByPath(std::vector<KivObject*>& collected, std::string_view pattern);

    // --- Virtual operations ------------------------------------------------------------------

    bool IsHidden() const override { return false; }

    // which 0 stores the declaration pair (record and declaring scope), any other value the
    // construction pair.
    virtual void AttachScope(ANameScopeRecord* record, ANameScope* scope, int which);
    // Clears the declaration pair (which 0) or the construction pair; answers 0.
    virtual int DetachScope(int which);
    // Folders bind their members to the child scopes of their declaration record.
    virtual void RegisterMembersInScope() {}
    // Clears the declaration record only.
    virtual void ForgetDeclarationScope() {
        if (RareParts* rare = PeekRare())
            rare->scopes.declarationRecord = nullptr;
    }

    virtual bool IsReference() const { return false; }
    virtual bool IsReal() const { return false; }

    // Member lookups; null in the base. Folders and references answer them.
    virtual KivObject* FindMember(std::string_view name) { return nullptr; }
    virtual KivObject* FindMemberAlongNames(KivNameSegments path) { return nullptr; }
    virtual KivObject* FindMemberByName(const ACollectedStr& name) { return nullptr; }
    virtual KivObject* FindMemberByNameText(const ACollectedStr& name) { return nullptr; }
    virtual KivObject* FindMemberAlongTexts(KivNameSegments path) { return nullptr; }

    // Value queries; no in the base.
    virtual bool SetValueBreaksDependency() const { return false; }
    virtual bool SetValueAllowed() const { return false; }
    virtual bool WasSet() const { return false; }
    // The token that defines a value; it replaces the declaration token in descriptions.
    virtual const AToken* GetDefiningToken() const { return nullptr; }

    // Run by the constructing name scope right after it created the object for a declaration.
    virtual void AfterDeclaredCreation() {}
    virtual void ResetUpdateState() {}
    // Checks the object against the initialisation demand of its MemberSpec: an Obligatory
    // object that the model does not define is reported.
    virtual void CheckInitDemand();
    virtual void UpdateValidEvaluationMoment() {}
    virtual void CollectDependencies() {}
    virtual void CheckCircularDependency() {}
    virtual void CheckCircularChain(KivDependencyChain* chain, bool countVisit, bool pass) {}
    // Post-processing after a load: the object's update.
    virtual void DoLoadPostProcess() { Update(); }
    // Validates the object's owner against its accepted owners (a wrong owner is a fatal error).
    virtual void Update();

    // --- Model text ----------------------------------------------------------------------------

    // The right-hand side of the object's model text; nothing in the base. `options` are the
    // switches of the model-text writers (null: all off).
    virtual void WriteDefinition(std::ostream& out, int indent, const ModelTextOptions* options) const {}
    // The object as a statement of model text at indentation `level`: the name part, the
    // definition one level deeper and ";" with a line end; Optional members as comments when the
    // options ask for it; a comment block with the model-text locations when they ask for that.
    // Flushes the stream at the end.
    virtual void WriteModelText(std::ostream& out, int level, const ModelTextOptions& options) const;
    // Counts the object and writes it at indentation 0; folders then write their subtree member
    // by member and may ask the user whether to go on after every `limit` objects (0: no
    // limit). Answers 0, or -1 when the user cancelled.
    virtual int WriteModelTextCounted(std::ostream& out, int& limit, int& counter,
                                      const ModelTextOptions& options) const;
    // The name part of a statement: the class name and a blank when asked, the object's name (the
    // complete name at indentation 0 when asked) and " = ".
    void WriteNameLine(std::ostream& out, int level, const ModelTextOptions& options) const;
    // The template that the editor inserts for the object's class: "<ObjectName>" in place of the
    // name, members and placeholder lines for the expected members.
    virtual void WriteClassTemplate(std::ostream& out, int level) const;
    // The opening element of the object in the XML trace of objects and their source locations,
    // and its closing element.
    virtual void WriteXmlDumpOpen(std::ostream& out, int level, int flag) const;
    virtual void WriteXmlDumpClose(std::ostream& out, int level) const;
    // The object's description page in text mode `mode` (see ATex::TextMode): in HTML with links
    // (the model browser) a box with its name and class and sections for its place in the model
    // tree, its location in the model files, its documentation comments and, for values, its
    // value and expression; in the other modes tables of the same facts followed by the class
    // operations. A reference inside "Main" adds the description of its target. The process-wide
    // current text mode is the given mode while the page is written, and 0 afterwards.
    virtual void WriteHtmlDescription(std::ostream& out, int mode);
    // The class operations the object offers, each with its state and arguments; nothing when it
    // offers none.
    virtual void WriteHtmlClassOperations(std::ostream& out, int mode);

    // --- Class operations ----------------------------------------------------------------------

    // The table of the object's class with every entry enabled. The object base offers "Object
    // Description", "Dump" and "Dump All".
    virtual AClassOperations* GetClassOperations();
    // The table as offered for this object; values disable the operations they do not allow.
    virtual AClassOperations* GetOfferedClassOperations() { return GetClassOperations(); }
    // The operation of the object's class with this name (a disabled one too); null when none.
    const ClassOperationEntry* FindClassOperation(const ACollectedStr& name);
    // Runs the named operation with its arguments (null: none) and the caller's context. Answers 1
    // when it ran, 0 when the class has no such operation (nothing happens), and -1 when the
    // operation is not offered for this object: it does not run, and an error naming the
    // operation and the object goes to the log.
    int RunClassOperation(const ACollectedStr& name, const IADataList* arguments, void* context);
    // Reads an argument text against the argument rows of a class operation into one cell per
    // row: a text row gives a string, an integer row an integer and a number row a real number;
    // a row not given and a flag stay empty, and so does a number that is no finite number of its
    // type (a word, nan, inf, beyond the range: rejected). A value-text row is read by the installed
    // value-text parser into a copy of `value`'s data (a text value's argument as a quoted text);
    // without a value it stays empty, and so does a text the parser rejects (reported).
    // A quoted text or value text that another character follows without a blank was cut at a
    // double quote (a quoted argument cannot hold one): it is reported and stays empty.
    // `leftover` (when given) receives the text that was not used; `rejected` (when given) the
    // number of rejected number, value-text and cut arguments, each reported once in the log.
    static IADataList ParseOperationArguments(std::span<const ArgumentSpec> rows, const char* text,
                                              KivValue* value, std::string* leftover = nullptr,
                                              int* rejected = nullptr);

    // The handlers of the object base's operations.
    void ObjectDescriptionOperation(const ACollectedStr& name, const IADataList* arguments, void* context);
    void DumpOperation(const ACollectedStr& name, const IADataList* arguments, void* context);
    void DumpAllOperation(const ACollectedStr& name, const IADataList* arguments, void* context);

    // --- Plug-in adaptors ----------------------------------------------------------------------

    // The object's adaptor for extensions and plug-ins (see IIKivObject.h); when it has none yet,
    // a plain object adaptor is made, whatever the object's kind, and kept.
    IIKivObject* GetPluginAdaptor();
    // Gives the object the adaptor of its kind when it has none: folders take theirs and then
    // ask every member, values and references take theirs. The model load runs it on the model
    // root once the tree is built and again at its end. The adaptor itself is made when it is
    // first asked for (GetPluginAdaptor), since most objects are never seen by a plug-in.
    virtual void CreatePluginAdaptors();

    // --- Class reference -----------------------------------------------------------------------

    // The class reference of the object's class (see ClassRefXml.h): with a class descriptor the
    // XML declaration and the opening Class element with the class's name, parent and kind; then
    // its accepted owners and its offered class operations with their documentation and
    // arguments. Enumeration values add their states, folders their expected members and every
    // member below them. WriteClassReferenceEnd closes the document.
    virtual void WriteClassReference(std::ostream& out);
    virtual void WriteClassReferenceEnd(std::ostream& out);
    // The object's own entry as a member of `documented`: its class, demand, evaluation moment,
    // documentation, appearance and deprecation note; values add their default value, overloads
    // of functions their return class and arguments.
    virtual void WriteMemberReference(std::ostream& out, const KivObject* documented);
    // The member documentation of the object: the entry under its name (followed by `suffix`) on
    // its owner's class; when that is empty and the owner is not `stop`, the owner's own member
    // documentation for the dotted name ("F.V" on the class that owns F). An object without owner
    // answers its short description.
    std::string GetMemberDescription(const KivObject* stop, std::string_view suffix) const;

    // --- Descriptions --------------------------------------------------------------------------

    // A one-line description of the object's class; empty in the base.
    virtual std::string GetShortDescription(const KivObject* stop, std::string_view suffix) const {
        return {};
    }

    // Passes over the tree; folders forward them to their members.
    virtual void PassForMoment(EvalMoment moment) {}
    virtual void ResetForMoment(EvalMoment moment) {}
    virtual void PrepareOutputs() {}
    virtual void DoLoad_LinkIds(int flag) {}

    // The node of the reference graph that the load's circular-reference check walks: folders
    // and references build one, other objects none.
    virtual KivReferenceNode* BuildReferenceGraph() { return nullptr; }
    // Deletes the object's node, if any (not the nodes below it).
    virtual void FreeReferenceNode() {}
    // References raise a circular-reference error when they meet themselves in the chain.
    virtual void CheckReferenceChain(const KivReferenceChain* chain) {}
    // A reference's target; null for other objects.
    virtual KivObject* GetReferenceTarget() { return nullptr; }

    virtual bool HasSystemDescription() const { return false; }
    virtual void WriteSystemDescription(std::ostream& out) const {}

protected:
    // True when the object has its adaptor, or the adaptor of its kind is due on first request.
    bool HasPluginAdaptor() const {
        const SeldomParts* seldom = PeekSeldom();
        return (seldom && seldom->pluginAdaptor) || m_pluginAdaptorOfKind;
    }
    // Marks the adaptor of the object's kind as due.
    void SetPluginAdaptorOfKind() { m_pluginAdaptorOfKind = true; }
    // A new adaptor of the object's kind: a plain object adaptor here; folders, values and
    // references make theirs.
    virtual std::unique_ptr<IIKivObject> MakePluginAdaptorOfKind();
    void SetPluginAdaptor(std::unique_ptr<IIKivObject> adaptor);
    void SetFolderFlag() { m_isFolder = true; }
    void SetValueFlag() { m_isValue = true; }
    // Marks the object as a reference (KivRefObject keeps the target itself): lookups through it
    // continue at its target from now on.
    void SetReferenceFlag() {
        m_isReferenceFlag = true;
        CountTreeShapeChange();
    }

    // The object's links into the model text.
    struct ScopeLinks {
        ANameScopeRecord* declarationRecord = nullptr;
        ANameScope* declaringScope = nullptr;
        ANameScopeRecord* constructionRecord = nullptr;
        ANameScope* constructingScope = nullptr;
    };
    // What still fewer objects have, behind a pointer of the rare parts: what few values have
    // (KivValue.h), owner rules of the object's own (asked for by few classes), a plug-in adaptor
    // (made when a plug-in first asks) and the UUID (made when the user interface first asks).
    // A value's output links (KivValue::SetOutputLink) stand here, as pairs of output folder and
    // companion, once the value has rare parts or a second link (see OutputLink).
    struct SeldomParts {
        SeldomParts();
        ~SeldomParts();
        std::vector<std::pair<KivObject*, KivObject*>> outputLinks;
        std::unique_ptr<KivValueRareParts> valueParts;
        std::unique_ptr<AAcceptedOwners> acceptedOwners;
        std::unique_ptr<IIKivObject> pluginAdaptor;
        std::unique_ptr<Uuid> uuid;
    };
    // What most objects never have, behind one pointer made when the first of them is: links into
    // the model text (only objects that the text names have them) and a value's defining
    // expression, which the load gives thousands of objects, in 48 bytes; the seldom parts behind
    // one more word: their block (owned), or, while a value has no seldom parts and one output
    // link without a companion, that link's output marked by kLoneMark (a study passes by many
    // values the model text names without recording them); 0 for neither.
    struct RareParts {
        RareParts();
        ~RareParts();
        RareParts(const RareParts&) = delete;
        RareParts& operator=(const RareParts&) = delete;
        ScopeLinks scopes;
        AExpression3Gen* expression = nullptr;
        std::uintptr_t seldomBits = 0;
        SeldomParts* Seldom() const {
            return (seldomBits & kLoneMark) ? nullptr : reinterpret_cast<SeldomParts*>(seldomBits);
        }
    };
    // A value's one output link while the object has no rare parts. A study's outputs give one
    // link to most values of the model it records, which have nothing else rare: the link alone
    // takes the heap's block of 16 bytes, where the rare and seldom parts with their list would
    // take 128. Making the rare parts moves the link into the seldom parts' list.
    struct OutputLink {
        KivObject* output;
        KivObject* companion;
    };
    // The rare parts, made when first asked for (the lone output link, if any, then moves into
    // the seldom parts).
    RareParts& Rare() const;
    // The rare parts when made; null otherwise.
    RareParts* PeekRare() const {
        return (m_rareBits & kLoneBits) ? nullptr : reinterpret_cast<RareParts*>(m_rareBits);
    }
    // The seldom parts, made (with the rare parts) when first asked for.
    SeldomParts& Seldom() const;
    // The seldom parts when made; null otherwise.
    SeldomParts* PeekSeldom() const {
        const RareParts* rare = PeekRare();
        return rare ? rare->Seldom() : nullptr;
    }
    // The lone output link; null when the object has none, or has rare parts.
    OutputLink* PeekLoneOutputLink() const {
        return (m_rareBits & kLoneLink) ? reinterpret_cast<OutputLink*>(m_rareBits & ~kLoneLink) : nullptr;
    }
    // The output of the lone output link without a companion, which the object keeps in its own
    // word or in that of its rare parts; null when the object has no such link.
    KivObject* PeekLoneOutputMark() const {
        if (m_rareBits & kLoneMark)
            return reinterpret_cast<KivObject*>(m_rareBits & ~kLoneMark);
        const RareParts* rare = PeekRare();
        if (rare != nullptr && (rare->seldomBits & kLoneMark))
            return reinterpret_cast<KivObject*>(rare->seldomBits & ~kLoneMark);
        return nullptr;
    }
    // Keeps the link as the object's lone output link when the object has neither seldom parts
    // nor a lone link, or has a lone link to the same output without a companion (a link without
    // a companion goes into the rare parts' word where they are made); false, with nothing done,
    // otherwise.
    bool KeepLoneOutputLink(KivObject* output, KivObject* companion);

private:
    // The target of a reference (the object is a KivRefObject).
    KivObject* GetReferenceLink() const;
    // Whether the model text gives the object an initialiser (read from its declaration record).
    bool HasInitialiser() const;
    // Whether the writers add the location of the nearest declared owner: true for an object that
    // the system made inside a declared one.
    bool IsOwnerConstructed() const;
    // The comment block with the object's model-text locations.
    void WriteLocations(std::ostream& out, int level) const;
    // The object as model text into one "KIVLANG" record; `expandFolders` writes folders whole.
    void WriteDump(bool expandFolders) const;

    // The rare parts (owned), or the lone output link (owned) marked by the low bit, or the output
    // of a lone link without a companion marked by the next bit; 0 for none. A study passes by
    // most values it does not record with such a link, which then takes no block of its own.
    // Both blocks and the objects are aligned to at least 8 bytes.
    mutable std::uintptr_t m_rareBits = 0;
    static constexpr std::uintptr_t kLoneLink = 1;
    static constexpr std::uintptr_t kLoneMark = 2;
    static constexpr std::uintptr_t kLoneBits = kLoneLink | kLoneMark;
    // The small fields below share the MemberSpec's last byte: with them the object ends on a
    // word, 40 bytes (its class and name by their numbers, see KivObjectGeneral and
    // KivObjectTreeElement), and the plain value classes take the heap's size class of 80 bytes.
    [[no_unique_address]] MemberSpec m_memberSpec;
    // The assignment states are 0 to 4 (the field holds up to 7).
    std::uint8_t m_assignmentState : 3 = 0;
    std::uint8_t m_isFolder : 1 = 0;
    std::uint8_t m_isValue : 1 = 0;
    std::uint8_t m_isReferenceFlag : 1 = 0;
    // Set by CreatePluginAdaptors: the adaptor of the object's kind is made on the first request.
    std::uint8_t m_pluginAdaptorOfKind : 1 = 0;
};
