// The class descriptors of the operation, study, output and data-file classes: their place in the
// class tree, their kinds and descriptions, and what a model may create of them.

#include "KivStd/datafiles/KivDataFileBase.h"
#include "KivStd/datafiles/KivInputFile.h"
#include "KivStd/operations/KivOperationDummy.h"
#include "KivStd/operations/KivOperationMacro.h"
#include "KivStd/operations/KivOperationReplay.h"
#include "KivStd/operations/KivOperationSequence.h"
#include "KivStd/operations/KivOperationSetValue.h"
#include "KivStd/operations/KivOperationShellExec.h"
#include "KivStd/operations/KivOprSetUI.h"
#include "KivStd/operations/KivTimeStudy.h"
#include "KivStd/outputs/KivOutputFile.h"
#include "KivStd/outputs/KivOutputFloat.h"
#include "KivStd/outputs/KivOutputFolder.h"
#include "KivStd/tests/StudyTestSupport.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

using namespace studytest;

using OperationClassDescriptorsTest = StudyTest;

// First follows one class up to the root, then asks for single relations. The ancestor list shows
// that a recorded output is a KivFloat and so a KivValue, not a folder.
TEST_F(OperationClassDescriptorsTest, RecordedOutputsAreValuesAndStudiesAndOperationsAreSiblings) {
    std::vector<std::string> names;
    for (const KivRuntimeClass* ancestor : KivOutputFloatPostProc::GetRuntimeClass()->GetAncestors())
        names.push_back(ancestor->GetClassName());
    EXPECT_EQ(names, (std::vector<std::string>{"KivObjectGeneral", "KivObjectTreeElement", "KivObject",
                                               "KivRealObject", "KivValue", "KivFloat", "KivOutputFloatLink",
                                               "KivOutputFloat", "KivOutputFloatPostProc"}));
    // The rows with false separate classes that might be taken for relatives. A time study is a
    // configuration folder but not an operation, and output files and input files share the base
    // KivDataFileBase without one deriving from the other.
    const struct {
        const KivRuntimeClass* derived;
        const KivRuntimeClass* base;
        bool answer;
    } cases[] = {
        {KivAbscissaFolder::GetRuntimeClass(), KivOutputFolderBase::GetRuntimeClass(), true},
        {KivOutputFolder::GetRuntimeClass(), KivOprBase::GetRuntimeClass(), true},
        {KivOutputFolder::GetRuntimeClass(), KivConfigFolder::GetRuntimeClass(), false},
        {KivTimeStudy::GetRuntimeClass(), KivOperation::GetRuntimeClass(), false},
        {KivTimeStudy::GetRuntimeClass(), KivConfigFolder::GetRuntimeClass(), true},
        {KivInputFile::GetRuntimeClass(), KivDataFileBase::GetRuntimeClass(), true},
        {KivOutputFile::GetRuntimeClass(), KivDataFileBase::GetRuntimeClass(), true},
        {KivOutputFile::GetRuntimeClass(), KivInputFile::GetRuntimeClass(), false},
        {KivOperationReplay::GetRuntimeClass(), KivOperation::GetRuntimeClass(), true},
    };
    // The names of both classes are added to a failure, since the compared values are just true or
    // false.
    for (const auto& c : cases)
        EXPECT_EQ(c.derived->IsDerivedFrom(c.base), c.answer)
            << c.derived->GetClassName() << " " << c.base->GetClassName();
}

TEST_F(OperationClassDescriptorsTest, KindsAndDescriptionsAreThoseOfTheClassTable) {
    // A class has one of three kinds here. Two of the bases, KivOutputFolderBase and
    // KivDataFileBase, differ in it: the first is Hidden, the second Abstract. An empty
    // description is an expected value too, so giving one of these classes a text means changing
    // its row.
    const struct {
        const KivRuntimeClass* runtimeClass;
        KivClassKind kind;
        const char* description;
    } cases[] = {
        {KivOperation::GetRuntimeClass(), KivClassKind::Abstract, ""},
        {KivOperationDummy::GetRuntimeClass(), KivClassKind::Creatable, ""},
        {KivOperationShellExec::GetRuntimeClass(), KivClassKind::Creatable, ""},
        {KivStudy::GetRuntimeClass(), KivClassKind::Abstract, "Study"},
        {KivTimeStudy::GetRuntimeClass(), KivClassKind::Abstract, "Time Study"},
        {KivOutputFolderBase::GetRuntimeClass(), KivClassKind::Hidden, ""},
        {KivDataFileBase::GetRuntimeClass(), KivClassKind::Abstract, "Data File"},
        {KivOutputFileBase::GetRuntimeClass(), KivClassKind::Abstract, "Output File"},
        {KivOutputFile::GetRuntimeClass(), KivClassKind::Creatable, ""},
        {KivInputFile::GetRuntimeClass(), KivClassKind::Creatable, "Input File"},
        {KivOutputFileHeaderFormat::GetRuntimeClass(), KivClassKind::Hidden, ""},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(c.runtimeClass->GetKind(), c.kind) << c.runtimeClass->GetClassName();
        EXPECT_EQ(c.runtimeClass->GetDescription(), c.description) << c.runtimeClass->GetClassName();
    }
}

// Tries CreateObject on both sides of the rule: creatable classes must give an object of exactly
// their own class, the others null.
TEST_F(OperationClassDescriptorsTest, AModelCreatesOperationsAndFilesButNoAbstractClasses) {
    const MemberSpec spec(InitDemand::Optional, EvalMoment::Const, AccessLevel::Normal);
    for (const KivRuntimeClass* creatable :
         {KivOperationDummy::GetRuntimeClass(), KivOperationMacro::GetRuntimeClass(),
          KivOperationReplay::GetRuntimeClass(), KivOperationSequence::GetRuntimeClass(),
          KivOperationSetValue::GetRuntimeClass(), KivOperationShellExec::GetRuntimeClass(),
          KivInputFile::GetRuntimeClass(), KivOutputFile::GetRuntimeClass()}) {
        // All objects get the same owner and the same name, which is why each is deleted at the
        // end of its round, before the next is made.
        KivObject* made = creatable->CreateObject(main, ACollectedStr::Collect("made"), spec);
        // ASSERT is needed because the next line calls a method on the object.
        ASSERT_NE(made, nullptr) << creatable->GetClassName();
        // Comparing the dynamic class catches a factory that makes an object of a base class or of
        // a neighbouring class.
        EXPECT_EQ(made->GetDynamicRuntimeClass(), creatable);
        delete made;
    }
    // The refusal is a null result and not an exception, so code that creates objects from a class
    // descriptor must check for null. The output folder and the recorded value are refused as
    // well: studies make these themselves when a model is loaded or a study is constructed.
    for (const KivRuntimeClass* abstract :
         {KivOperation::GetRuntimeClass(), KivTimeStudy::GetRuntimeClass(),
          KivOutputFolder::GetRuntimeClass(), KivOutputFloat::GetRuntimeClass()})
        EXPECT_EQ(abstract->CreateObject(main, ACollectedStr::Collect("made"), spec), nullptr)
            << abstract->GetClassName();
}
