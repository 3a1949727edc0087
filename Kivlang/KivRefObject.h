#pragma once
// KivRefObject: a name that stands for a folder declared elsewhere in the model, written with an
// ampersand ("&R = Model.Seg1;"). Lookups and collections that reach a linked reference continue
// in its target, so a model can attach one segment or joint to several places of its tree
// without copying it. A reference owns neither its target nor its required class.

#include "Kivlang/KivObject.h"

#include <cstdint>

class KivRefObject : public KivObject {
    KIV_RUNTIME_CLASS(KivRefObject)

    // An unlinked reference whose target must be of `requiredClass` or derive from it.
    KivRefObject(KivFolder* owner, const ACollectedStr& name, MemberSpec spec,
                 const KivRuntimeClass* requiredClass = nullptr);
    ~KivRefObject() override;

    // The reference factory of the classes a model may name in a reference declaration: an
    // unlinked reference whose target must be of `targetClass`, stamped with KivRefObject's
    // class. The second form is the one KivObject's class registers; it does the same.
    static KivRefObject* CreateReferenceObject(KivFolder* owner, const ACollectedStr& name,
                                               const MemberSpec& spec, const KivRuntimeClass* targetClass);
    static KivRefObject* CreateReferenceObjectAlt(KivFolder* owner, const ACollectedStr& name,
                                                  const MemberSpec& spec, const KivRuntimeClass* targetClass);

    const KivRuntimeClass* GetRequiredClass() const {
        return reinterpret_cast<const KivRuntimeClass*>(m_requiredClassBits & ~kWrongClassTarget);
    }
    // Links the reference to `target` when it is a folder; any other object, or none, leaves it
    // unlinked. Giving the current target again changes nothing.
    void SetTarget(KivObject* target);
    // The folder the reference stands for; null while unlinked.
    KivObject* GetTarget() const { return m_target; }
    KivReferenceNode* GetReferenceNode() const { return m_referenceNode.get(); }

    bool IsReference() const override { return true; }
    // Leading dots climb to the owner; any other name is looked up in the target.
    KivObject* FindMember(std::string_view name) override;
    KivObject* FindMemberAlongTexts(KivNameSegments path) override;
    // A reference is never asked for a definition of its own.
    void CheckInitDemand() override {}
    // Links the reference to the object its declaration resolved to. A target of a class the
    // reference does not accept stays linked and is only marked: the load reports it once the
    // references are known to close no circle (ReportWrongClass).
    void DoLoad_LinkIds(int flag) override;
    // Whether linking found the target of a class that the reference does not accept.
    bool HasWrongClassTarget() const { return (m_requiredClassBits & kWrongClassTarget) != 0; }
    // The error that the target is of a class the reference does not accept, at the reference's
    // declaration: written to the log, or thrown when it ends the load (a circle of references
    // that passes through this reference exists only because of it).
    void ReportWrongClass(bool endsLoad) const;
    // The target's complete name, or "Object not found".
    void WriteDefinition(std::ostream& out, int indent, const ModelTextOptions* options) const override;
    // "Reference object: " and the target's complete name (relative to `stop` when given).
    std::string GetShortDescription(const KivObject* stop, std::string_view suffix) const override;
    // A node naming this reference and its target, whose children are (a copy of) those of the
    // target's node; null while unlinked.
    KivReferenceNode* BuildReferenceGraph() override;
    void FreeReferenceNode() override;
    // Throws a circular-reference error when this reference is in the chain already; otherwise
    // walks on into the target with itself added to the chain.
    void CheckReferenceChain(const KivReferenceChain* chain) override;
    KivObject* GetReferenceTarget() override { return GetLinkedTarget(); }
    // The object's adaptor of the reference kind, when it has none.
    void CreatePluginAdaptors() override;
    std::unique_ptr<IIKivObject> MakePluginAdaptorOfKind() override;

protected:
    // Links the reference to `target` as it is (the load links only folders), or to none.
    void LinkTo(KivObject* target) {
        m_target = target;
        SetReferenceFlag();
    }

private:
    void SetWrongClassTarget(bool wrong) {
        m_requiredClassBits = (m_requiredClassBits & ~kWrongClassTarget) | (wrong ? kWrongClassTarget : 0);
    }

    // The mark of a target of a class the reference does not accept, in the lowest bit of the
    // required class's address (always 0 there): with the target kept here, a reference takes the
    // heap's size class of 80 bytes.
    static constexpr std::uintptr_t kWrongClassTarget = 1;
    KivObject* m_target = nullptr;
    std::uintptr_t m_requiredClassBits;
    std::unique_ptr<KivReferenceNode> m_referenceNode;
};
