// The messages of the muscle system: texts, kinds, the calibration kinds by their texts, the
// prototypes and their numbering in the MUS and MATH groups.

#include "KivModelLib/KivModelLibMessageCatalogue.h"
#include "KivModelLib/MechanicalMessages.h"
#include "KivModelLib/muscles/MuscleSystemTexts.h"

#include "KivModelLib/KivModelLibModule.h"
#include "KivStd/KivStdModule.h"
#include "Kivlang/KivanoStartup.h"
#include "Kivlang/tests/RegistryTestSupport.h"
#include "core/MessageGroup.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

namespace {

// Builds the messages in tables of cases and compares what they render with expectations written
// out in full. Each test runs between its own KivanoStartup and KivanoShutdown, so the message
// types it reads belong to a runtime with three modules loaded. The first two tests work on
// message instances, and the second also feeds the result of the calibration kind functions into
// the constructors. The last two start from the static GetClassMessageType of each class and go on
// to its prototype, its id, its group and the library's list of getters.
class MuscleSystemMessagesTest : public testing::Test {
protected:
    // GoogleTest calls this after constructing the fixture, so log already exists while the
    // modules start up. It is likewise destroyed only after TearDown has shut them down.
    void SetUp() override {
        const KivanoModule modules[] = {KivlangModule(), KivStdModule(), KivModelLibModule()};
        KivanoStartup(modules);
    }
    void TearDown() override { KivanoShutdown(); }
    registrytest::LogCapture log;
};

// Exact, case-sensitive substring search. Spacing counts too, including the double blank after a
// colon in the rendered texts.
bool Mentions(const std::string& text, const std::string& piece) {
    return text.find(piece) != std::string::npos;
}

// Every message here is built with null objects, so the texts compared are those without an owner
// or a muscle.
TEST_F(MuscleSystemMessagesTest, ClassesRenderTheirTextsAndKinds) {
    struct Case {
        const char* title;
        // A reference, so each row looks at the derived message itself without slicing it. The
        // messages are therefore named locals declared before the table, which keeps them alive
        // through the loop.
        const AUsrIO::AStdUsrMsg& message;
        int kind;
        std::string text;
        std::string explanationStart;
    };
    const AWarningMuscSystem_NoMuscleSystemLoading noLoading(nullptr);
    const AWarningMuscSystem_MuscleWithNoStrength noStrength(nullptr, "stretched");
    const AWarningMuscSystem_OverloadedMuscleConfiguration overloaded(nullptr);
    // This class takes its kind from the caller. Error is passed on purpose: the prototype of the
    // same class reports FatalError, so a constructor that ignored the argument would show up
    // here.
    const AErrorMuscSystem_MuscleRecruitmentSolverMessage solver(nullptr, "no solution", AUsrIO::Error);
    const AErrorMuscSystem_MuscleRecruitmentProblemIndeterminate indeterminate(nullptr, "weights");
    const AMessageMuscSystem_MuscleCalibration muscleCal(nullptr, MuscleCalibratedText,
                                                         AUsrIO::ImportantNotice);
    const AMessageMuscSystem_LigamentCalibration ligamentCal(nullptr, CalibrationFailedText, AUsrIO::Error);
    // The two null pointers leave this message without a muscle, and its kind again differs from
    // the prototype's, which is Error.
    const AMessageMuscSystem_MuscleModel muscleModel(nullptr, nullptr, "odd", AUsrIO::ImportantWarning);
    const AMessageMuscSystem_MetabolicModel metab(nullptr, nullptr, "Zero muscle volume :  x", AUsrIO::Error);
    const AErrorMath_ConvergenceFailed convergence(nullptr, "Muscle model failure");
    // The expected strings must match the messages character by character, spelling included, so
    // rewording a message means changing its row as well. The calibration explanations are
    // assembled from the shared text constants, which ties the numbered lists to the order of
    // those constants: five entries for muscles, three for ligaments.
    const Case cases[] = {
        {"no loading", noLoading, AUsrIO::ImportantWarning,
         "The muscles in the model are not loaded due to kinetically over-constrained mechanical system.",
         "This message is send when the model contains the same number of (or more) independent reaction "
         "forces "
         "than degrees of freedom. This implies"},
        {"no strength", noStrength, AUsrIO::ImportantWarning, "Muscle without strength  :  stretched",
         "This warning indicates that a muscle has lost its strength, for instance because it has been "
         "strected"},
        {"overloaded", overloaded, AUsrIO::ImportantWarning, "Overloaded muscle configuration.",
         "This warning indicates that the upper bounds for the muscle configuration could not be satisfied"},
        {"solver, kind of the caller", solver, AUsrIO::Error, "Muscle recruitment solver :  no solution",
         "The muscle recruitment problem is solved by numerical optimization. If the"},
        {"indeterminate", indeterminate, AUsrIO::FatalError,
         "Muscle recruitment problem is indeterminate :  weights",
         "Muscle recruitment problems can become indeterminate"},
        {"muscle calibration", muscleCal, AUsrIO::ImportantNotice,
         std::string("Muscle calibration :  ") + MuscleCalibratedText,
         std::string("The supplied additional message is typically one of the following:\n1) ") +
             MuscleCalibratedText + "\n2) " + MuscleNotCalibratedText + "\n3) " + CalibrationFailedText +
             "\n4) " + TendonRoomReducedText + " (Operation TendonLengthAdjustment only)\n5) " +
             InsufficientLmtIntervalText + " (Operation FiberAndTendonLengthAdjustment only)\n"},
        {"ligament calibration", ligamentCal, AUsrIO::Error, "Ligament calibration :  Calibration failed.",
         std::string("The supplied additional message is typically one of the following:\n1) ") +
             LigamentCalibratedText + "\n2) " + LigamentNotCalibratedText + "\n3) " + CalibrationFailedText +
             "\n"},
        {"muscle model without muscle", muscleModel, AUsrIO::ImportantWarning, "Muscle model :  odd",
         "This type of message indicates an issue occuring in a muscle model, typically associated with a "
         "given "
         "muscle that it was applied to. If the message is muscle-specific, the muscle is indicated in the "
         "message.For similar issues"},
        {"metabolic model without muscle", metab, AUsrIO::Error, "Metabolic model :  Zero muscle volume :  x",
         "This type of message indicates an issue occuring in a metabolic model, typically associated with a "
         "given "
         "muscle that it was applied to. If the message is muscle specific, the muscle is indicated in the "
         "message.For similar issues"},
        {"convergence", convergence, AUsrIO::FatalError, "Convergence failed :  Muscle model failure",
         "A numerical routine failed to converge. The \"additional message\" may provide more detail"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.title);
        EXPECT_EQ(c.message.GetKind(), c.kind);
        const std::string text = c.message.ToString();
        EXPECT_TRUE(Mentions(text, c.text)) << text;
        // With no muscle given, the part that would name one has to vanish altogether, rather than
        // appear with an empty name.
        EXPECT_FALSE(Mentions(text, " for muscle :  ")) << text;
        // Searching backwards from position 0 can only match at the very start, so this is a
        // prefix test. The rows give just the opening of the long explanations; whatever follows
        // it is not compared.
        EXPECT_EQ(c.message.ExplanationString().rfind(c.explanationStart, 0), 0u)
            << c.message.ExplanationString();
    }
}

// The kind is derived from what the text says, not from which constant was passed.
TEST_F(MuscleSystemMessagesTest, CalibrationKindFollowsTheTextsCharacters) {
    // The copies have the same characters at another address, so a comparison of pointers would
    // miss them. They must outlive the table, which keeps only their c_str() pointers.
    const std::string failedCopy = CalibrationFailedText;
    const std::string intervalCopy = InsufficientLmtIntervalText;
    struct Case {
        const char* text;
        int muscleKind;
        int ligamentKind;
    };
    // The insufficient interval text is an Error for muscles but only an ImportantNotice for
    // ligaments. The match is on the whole text: "Calibration failed" without its final full stop
    // falls back to ImportantNotice, and so does null.
    const Case cases[] = {
        {CalibrationFailedText, AUsrIO::Error, AUsrIO::Error},
        // A copy of the failure text is a failure too.
        {failedCopy.c_str(), AUsrIO::Error, AUsrIO::Error},
        {InsufficientLmtIntervalText, AUsrIO::Error, AUsrIO::ImportantNotice},
        {intervalCopy.c_str(), AUsrIO::Error, AUsrIO::ImportantNotice},
        {TendonRoomReducedText, AUsrIO::ImportantNotice, AUsrIO::ImportantNotice},
        {MuscleCalibratedText, AUsrIO::ImportantNotice, AUsrIO::ImportantNotice},
        {PennationTooLargeText, AUsrIO::ImportantNotice, AUsrIO::ImportantNotice},
        {LigamentCalibratedText, AUsrIO::ImportantNotice, AUsrIO::ImportantNotice},
        {"Calibration failed", AUsrIO::ImportantNotice, AUsrIO::ImportantNotice},
        {nullptr, AUsrIO::ImportantNotice, AUsrIO::ImportantNotice},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text != nullptr ? c.text : "null");
        EXPECT_EQ(MuscleCalibrationKind(c.text), c.muscleKind);
        EXPECT_EQ(LigamentCalibrationKind(c.text), c.ligamentKind);
        // The message must report the kind it was handed. The null row also passes a null text to
        // both constructors.
        const AMessageMuscSystem_MuscleCalibration muscle(nullptr, c.text, MuscleCalibrationKind(c.text));
        EXPECT_EQ(muscle.GetKind(), c.muscleKind);
        const AMessageMuscSystem_LigamentCalibration ligament(nullptr, c.text,
                                                              LigamentCalibrationKind(c.text));
        EXPECT_EQ(ligament.GetKind(), c.ligamentKind);
    }
}

// A prototype is the message that its type holds without a caller's arguments, so it shows the
// default kind and a placeholder where the additional text would go.
TEST_F(MuscleSystemMessagesTest, PrototypesShowTheMissingAdditionalText) {
    struct Case {
        MessageType* type;
        // False for the two classes whose constructors take no additional text.
        bool hasAdditionalText;
        int kind;
    };
    // For classes whose kind the caller chooses, these are the defaults: FatalError for the
    // recruitment solver, ImportantNotice for both calibrations and Error for both models.
    const Case cases[] = {
        {AWarningMuscSystem_NoMuscleSystemLoading::GetClassMessageType(), false, AUsrIO::ImportantWarning},
        {AWarningMuscSystem_MuscleWithNoStrength::GetClassMessageType(), true, AUsrIO::ImportantWarning},
        {AWarningMuscSystem_OverloadedMuscleConfiguration::GetClassMessageType(), false,
         AUsrIO::ImportantWarning},
        {AErrorMuscSystem_MuscleRecruitmentSolverMessage::GetClassMessageType(), true, AUsrIO::FatalError},
        {AErrorMuscSystem_MuscleRecruitmentProblemIndeterminate::GetClassMessageType(), true,
         AUsrIO::FatalError},
        {AMessageMuscSystem_MuscleCalibration::GetClassMessageType(), true, AUsrIO::ImportantNotice},
        {AMessageMuscSystem_LigamentCalibration::GetClassMessageType(), true, AUsrIO::ImportantNotice},
        {AMessageMuscSystem_MuscleModel::GetClassMessageType(), true, AUsrIO::Error},
        {AMessageMuscSystem_MetabolicModel::GetClassMessageType(), true, AUsrIO::Error},
        {AErrorMath_ConvergenceFailed::GetClassMessageType(), true, AUsrIO::FatalError},
    };
    for (const Case& c : cases) {
        const AUsrIO::AStdUsrMsg* prototype = c.type->GetPrototype();
        // Stops the test here, since the lines below dereference the prototype.
        ASSERT_NE(prototype, nullptr);
        SCOPED_TRACE(c.type->GetId());
        EXPECT_EQ(prototype->GetKind(), c.kind);
        // Comparing the two booleans checks both directions: the placeholder must be present where
        // a text is expected and absent where none is.
        EXPECT_EQ(Mentions(prototype->ToString(), "MISSING MESSAGE"), c.hasAdditionalText)
            << prototype->ToString();
    }
}

// Ids come from a class's position, so inserting or moving a class renumbers those after it.
TEST_F(MuscleSystemMessagesTest, ClassesAreNumberedInTheTablesOrder) {
    const std::vector<MessageType*> expected = {
        AWarningMuscSystem_NoMuscleSystemLoading::GetClassMessageType(),
        AWarningMuscSystem_MuscleWithNoStrength::GetClassMessageType(),
        AWarningMuscSystem_OverloadedMuscleConfiguration::GetClassMessageType(),
        AErrorMuscSystem_MuscleRecruitmentSolverMessage::GetClassMessageType(),
        AErrorMuscSystem_MuscleRecruitmentProblemIndeterminate::GetClassMessageType(),
        AMessageMuscSystem_MuscleCalibration::GetClassMessageType(),
        AMessageMuscSystem_LigamentCalibration::GetClassMessageType(),
        AMessageMuscSystem_MuscleModel::GetClassMessageType(),
        AMessageMuscSystem_MetabolicModel::GetClassMessageType(),
    };
    // Ids count from 1: index 0 gives OBJ.MCH.MUS1 and index 8 gives OBJ.MCH.MUS9.
    for (std::size_t i = 0; i < expected.size(); ++i)
        EXPECT_EQ(expected[i]->GetId(), "OBJ.MCH.MUS" + std::to_string(i + 1));
    // Compares the same type pointers, in order and in number, so a further class in the group
    // fails here until it is added to the list above.
    EXPECT_EQ(GetMessageGroup("OBJ.MCH.MUS")->GetTypes(), expected);
    EXPECT_EQ(AErrorMath_ConvergenceFailed::GetClassMessageType()->GetId(), "OBJ.MATH1");

    // The library's getters list the MUS classes consecutively in that order, then OBJ.MATH1 later.
    std::vector<std::string> ids;
    // Calls every getter in the library's list, keeping the list's order, so that positions in ids
    // stand for positions there.
    for (const KivlangMessageClass& c : GetKivModelLibMessageClasses())
        ids.push_back(c.getter()->GetId());
    const auto first = std::find(ids.begin(), ids.end(), "OBJ.MCH.MUS1");
    // The offsets from first below are only meaningful once the first id has been found.
    ASSERT_NE(first, ids.end());
    // Nine is the size of expected written out again, so a longer list needs this bound and the
    // offset 8 below, which stands for OBJ.MCH.MUS9, raised with it.
    for (int i = 0; i < 9; ++i)
        EXPECT_EQ(*(first + i), "OBJ.MCH.MUS" + std::to_string(i + 1));
    EXPECT_GT(std::find(ids.begin(), ids.end(), "OBJ.MATH1"), first + 8);
}

} // namespace
