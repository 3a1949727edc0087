#pragma once
// Small classes and helpers for the object-tree tests: model classes with owner and member rules
// of their own, registered with the class registry like Kivano's classes, and a leaf that
// records which passes reached it.

#include "Kivlang/KivFolder.h"
#include "Kivlang/KivRefObject.h"

#include <memory>
#include <string>
#include <vector>

namespace objtreetest {

// A segment-like folder class and one derived from it.
class TestSeg : public KivFolder {
    KIV_RUNTIME_CLASS(TestSeg)
    using KivFolder::KivFolder;
};

class TestSubSeg : public TestSeg {
    KIV_RUNTIME_CLASS(TestSubSeg)
    using TestSeg::TestSeg;
};

// A frame-like folder class, unrelated to the segments.
class TestFrame : public KivFolder {
    KIV_RUNTIME_CLASS(TestFrame)
    using KivFolder::KivFolder;
};

// A leaf that writes each pass it receives into a shared journal ("name:pass").
class TestLeaf : public KivRealObject {
    KIV_RUNTIME_CLASS(TestLeaf)
    TestLeaf(KivFolder* owner, const char* name, std::vector<std::string>* journal = nullptr);

    void ResetForMoment(EvalMoment moment) override { Note("reset"); }
    void PassForMoment(EvalMoment moment) override { Note("pass"); }
    void PrepareOutputs() override { Note("outputs"); }
    void CheckInitDemand() override { Note("demand"); }
    void DoLoadPostProcess() override {
        Note("post");
        KivRealObject::DoLoadPostProcess();
    }

private:
    void Note(const char* pass) {
        if (m_journal != nullptr)
            m_journal->push_back(std::string(GetName().GetView()) + ":" + pass);
    }

    std::vector<std::string>* m_journal;
};

// An object that counts as a value, as every value class does.
class TestValue : public KivRealObject {
public:
    TestValue(KivFolder* owner, const char* name)
        : KivRealObject(owner, ACollectedStr::Collect(name), kSpec) {
        SetValueFlag();
    }

private:
    static inline const MemberSpec kSpec{InitDemand::Optional, EvalMoment::Const, AccessLevel::Normal};
};

// A folder whose moment hooks write into the journal, and whose member-list version a test can
// place just before it wraps around.
class TestHookFolder : public KivFolder {
    KIV_RUNTIME_CLASS(TestHookFolder)
    TestHookFolder(KivFolder* owner, const char* name, std::vector<std::string>* journal);

    bool MomentHook(EvalMoment moment) override;
    bool ReevaluationHook(EvalMoment moment) override;

private:
    std::vector<std::string>* m_journal;
};

// A folder whose member-list version a test can put just before the wrap-around.
class WrappingFolder : public KivFolder {
public:
    using KivFolder::KivFolder;
    using KivFolder::SetMemberListVersion;
};

// Gives an object made in a test the runtime class of its own class, and answers it.
template <typename T> T* Stamp(T* object) {
    object->SetRuntimeClass(T::GetRuntimeClass());
    return object;
}

// The interned form of a text.
inline const ACollectedStr& Name(const char* text) {
    return ACollectedStr::Collect(text);
}

inline MemberSpec DeclaredSpec() {
    return MemberSpec(InitDemand::Obligatory, EvalMoment::NotDefinedDemand, AccessLevel::Normal);
}

inline MemberSpec OptionalSpec() {
    return MemberSpec(InitDemand::Optional, EvalMoment::Const, AccessLevel::Normal);
}

// A plain member folder of `owner` (a root when `owner` is null).
KivFolder* MakeFolder(KivFolder* owner, const char* name);
// A root folder that the test owns.
std::unique_ptr<KivFolder> MakeRoot(const char* name);
// A reference member of `owner` linked to `target`.
KivRefObject* MakeReference(KivFolder* owner, const char* name, KivObject* target);

// Names the model root for the time of a test and clears it afterwards.
class ModelRootScope {
public:
    explicit ModelRootScope(KivFolder* root);
    ~ModelRootScope();
};

} // namespace objtreetest
