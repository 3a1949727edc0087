// The messages of the mechanical studies, solvers and design studies: their catalogue texts and
// numbering, and how the raised messages compose their texts.

#include "KivModelLib/KivModelLibMessageCatalogue.h"
#include "KivModelLib/DataInputMessages.h"
#include "KivModelLib/MechanicalMessages.h"

#include "KivModelLib/KivModelLibModule.h"
#include "KivStd/KivStdModule.h"
#include "Kivlang/ALibraryRegistry.h"
#include "Kivlang/KivanoStartup.h"
#include "Kivlang/tests/MessageCatalogueTestSupport.h"
#include "Kivlang/tests/RegistryTestSupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>

namespace {

// Starts the library modules, then checks the message classes they register: prototype texts
// against a golden catalogue, identifiers and their order, the texts composed from constructor
// arguments, and what reporting a message does. Each test runs between a startup and a shutdown of
// its own, so the registry lookups by identifier or group work only inside a test body. The log
// capture gathers what reported messages write, and the last test counts entries in it.
class KivModelLibMessageCatalogueTest : public testing::Test {
protected:
    void SetUp() override {
        const KivanoModule modules[] = {KivlangModule(), KivStdModule(), KivModelLibModule()};
        KivanoStartup(modules);
    }
    void TearDown() override { KivanoShutdown(); }
    // As a fixture member the capture is constructed before SetUp and destroyed after TearDown, so
    // it is in place during startup and shutdown as well as in the test body.
    registrytest::LogCapture log;
};

TEST_F(KivModelLibMessageCatalogueTest, EveryPrototypeShowsItsCatalogueText) {
    messagetest::ExpectCatalogueMatchesGolden(GetKivModelLibMessageClasses(), "KivModelLib");
}

// An identifier is the group's name followed by the class's position in that group, counted from
// 1. Inserting a class in the middle of a group therefore renumbers the ones after it and changes
// the identifiers users see; a new class at the end leaves them alone.
TEST_F(KivModelLibMessageCatalogueTest, ClassesAreNumberedInTheirGroupsInTheLibrarysOrder) {
    EXPECT_EQ(AErrorMechSystem_StudyIssueWithObjects::GetClassMessageType()->GetId(), "OBJ.MCH1");
    EXPECT_EQ(AErrorMechSystem_KinematicAnalysisFailed::GetClassMessageType()->GetId(), "OBJ.MCH.KIN3");
    EXPECT_EQ(AWarningMechSystem_SegmentForgottenInStudy::GetClassMessageType()->GetId(), "OBJ.MCH.KIN10");
    const std::vector<MessageType*>& kin = GetMessageGroup("OBJ.MCH.KIN")->GetTypes();
    // The size is asserted first because the next lines index the vector. Positions count from 0
    // and identifiers from 1, so kin[9] is OBJ.MCH.KIN10.
    ASSERT_EQ(kin.size(), 10u);
    EXPECT_EQ(kin[8], AWarningMechSystem_NonUniqueClosestPoint::GetClassMessageType());
    EXPECT_EQ(kin[9], AWarningMechSystem_SegmentForgottenInStudy::GetClassMessageType());
    EXPECT_EQ(FindMessageTypeById("OBJ.MCH.KIN3"),
              AErrorMechSystem_KinematicAnalysisFailed::GetClassMessageType());

    // The library hands the registry its getters in its order: OBJ.MCH, its DYN, KIN, SURF and
    // MUS groups, OBJ.DES, OBJ.MATH, OBJ.LIB.OOS, then the data inputs' OBJ.KIVDATA, OBJ.C3D and
    // OBJ.DB.
    const std::vector<KivlangMessageClass>& classes = GetKivModelLibMessageClasses();
    ASSERT_EQ(classes.size(), 36u);
    std::vector<std::string> ids;
    for (const KivlangMessageClass& c : classes)
        ids.push_back(c.getter()->GetId());
    // The indices follow from the group sizes: OBJ.MCH has one class at 0, its DYN group three at
    // 1 to 3, so KIN starts at 4. From the end, DB2 is at 35, the last of 36. A class added to one
    // group shifts the indices of the groups behind it.
    EXPECT_EQ(ids.front(), "OBJ.MCH1");
    EXPECT_EQ(ids[1], "OBJ.MCH.DYN1");
    EXPECT_EQ(ids[3], "OBJ.MCH.DYN3");
    EXPECT_EQ(ids[4], "OBJ.MCH.KIN1");
    EXPECT_EQ(ids[31], "OBJ.LIB.OOS1");
    EXPECT_EQ(ids[32], "OBJ.KIVDATA1");
    EXPECT_EQ(ids[33], "OBJ.C3D1");
    EXPECT_EQ(ids[34], "OBJ.DB1");
    EXPECT_EQ(ids.back(), "OBJ.DB2");
    EXPECT_EQ(AErrorInDBConnection::GetClassMessageType()->GetPrototype()->GetKind(), AUsrIO::FatalError);
    EXPECT_EQ(AErrorInDBQuery::GetClassMessageType()->GetPrototype()->GetKind(), AUsrIO::Error);
    EXPECT_STREQ(AErrorInDBQuery::GetClassMessageType()->GetGroup()->GetTitle(),
                 "Messages from database connection objects.");
    EXPECT_EQ(FindMessageTypeById("OBJ.C3D1"), AErrorInputc3d::GetClassMessageType());
    EXPECT_EQ(AErrorInputc3d::GetClassMessageType()->GetCode(), 1);
    EXPECT_STREQ(AErrorInputc3d::GetClassMessageType()->GetGroup()->GetTitle(),
                 "Messages from KivInputC3D objects.");
    EXPECT_EQ(AErrorInputc3d::GetClassMessageType()->GetPrototype()->GetKind(), AUsrIO::FatalError);
    const std::vector<MessageType*>& collected = ALibraryRegistry::Instance().GetMessageTypes();
    // A count of exactly 1 catches both a class that never reached the registry and one that was
    // registered twice. The pointers are compared, so an equal text in another type does not
    // count.
    for (const KivlangMessageClass& c : classes)
        EXPECT_EQ(std::count(collected.begin(), collected.end(), c.getter()), 1) << c.className;
}

TEST_F(KivModelLibMessageCatalogueTest, RaisedMessagesComposeTheirTexts) {
    const std::string prefix = "ERROR(OBJ.MCH.KIN";
    struct Case {
        const char* title;
        std::string text;
        std::string expected;
    };
    // The texts are composed while the table is built; the loop only compares them. A null pointer
    // and an empty string differ: null prints MISSING MESSAGE, while an empty text drops the colon
    // and the part behind it. An empty error value likewise leaves out the reason. The flag `true`
    // turns the ERROR prefix into WARNING, and FatalError still prints as ERROR.
    const Case cases[] = {
        {"analysis failed, success value",
         AErrorMechSystem_KinematicAnalysisFailed(nullptr, 12, t_ErrVal()).ToString(),
         "ERROR(OBJ.MCH.KIN3) :   'nullptr'  :  Kinematic analysis failed in time step 12\n"},
        {"analysis failed with a reason",
         AErrorMechSystem_KinematicAnalysisFailed(nullptr, 3, t_ErrVal("Newton iterations did not converge."))
             .ToString(),
         "ERROR(OBJ.MCH.KIN3) :   'nullptr'  :  Kinematic analysis failed in time step 3 : Newton iterations "
         "did not "
         "converge.\n"},
        {"over-constrained, empty text",
         AErrorMechSystem_KinematicallyOverconstrained(nullptr, "").ToString(),
         "ERROR(OBJ.MCH.KIN2) :   'nullptr'  :  Model is kinematically over-constrained\n"},
        {"over-constrained, no text",
         AErrorMechSystem_KinematicallyOverconstrained(nullptr, nullptr).ToString(),
         "ERROR(OBJ.MCH.KIN2) :   'nullptr'  :  Model is kinematically over-constrained :  MISSING "
         "MESSAGE\n"},
        {"over-constrained as a warning",
         AErrorMechSystem_KinematicallyOverconstrained(nullptr, "3 rows", true).ToString(),
         "WARNING(OBJ.MCH.KIN2) :   'nullptr'  :  Model is kinematically over-constrained :  3 rows\n"},
        {"redundant reactions with a list",
         AErrorMechSystem_RedundantConstraintReactions(nullptr, "Main.J.Constraints.Reaction", true)
             .ToString(),
         "WARNING(OBJ.MCH.DYN2) :   'nullptr'  :  Model contains redundant constraint reactions :  \n"
         "Main.J.Constraints.Reaction\n"},
        {"redundant reactions without a list",
         AErrorMechSystem_RedundantConstraintReactions(nullptr, nullptr).ToString(),
         "ERROR(OBJ.MCH.DYN2) :   'nullptr'  :  Model contains redundant constraint reactions :  MISSING "
         "MESSAGE\n"},
        {"bounds, text without owner",
         AErrorInDesignStudy_DesVarBoundsNotUserDefined(nullptr, "Min", AUsrIO::FatalError).ToString(),
         "ERROR(OBJ.DES4) :   'nullptr'  :  Design variable bounds must be specified\n"},
        {"negative value with its owner",
         AWarningMechSystem_NegativePhysicalValue(nullptr, nullptr, "mass", -0.25).ToString(),
         "WARNING(OBJ.MCH.DYN3) :   'nullptr'  :  Negative mass of 'nullptr' :  -0.25\n"},
        {"study issue without related objects",
         AErrorMechSystem_StudyIssueWithObjects(nullptr, "no segments").ToString(),
         "ERROR(OBJ.MCH1) :   'nullptr'  :  Mechanical system problem :  no segments\n  "
         "''No Class Information'' :  'nullptr'\n"},
        {"ZIVor failure", AErrorZIVor(nullptr, nullptr).ToString(),
         "ERROR(OBJ.LIB.OOS1) :   'nullptr'  :  Unexpected exception in the library ZIVor : \n   ZIVor "
         "exception : "
         "MISSING MESSAGE.\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.title);
        EXPECT_EQ(c.text, c.expected);
    }
    // The two parts of the exception are joined with a colon and closed with a full stop, giving
    // "Curve : too few points."; the table above covers the null exception.
    const ZIVorException failure{"Curve", "too few points"};
    EXPECT_NE(AErrorZIVor(nullptr, &failure).ToString().find("ZIVor exception : Curve : too few points."),
              std::string::npos);
}

TEST_F(KivModelLibMessageCatalogueTest, RedundantReactionsAreLoggedAsAWarningOrThrown) {
    // The third argument decides the kind, and the kind decides what Report does: ImportantWarning
    // writes one log entry and returns, FatalError throws. Code placed after Report therefore runs
    // only in the warning case.
    const AErrorMechSystem_RedundantConstraintReactions warning(nullptr, "R1", true);
    EXPECT_EQ(warning.GetKind(), AUsrIO::ImportantWarning);
    EXPECT_NO_THROW(warning.Report(__FILE__, __LINE__));
    EXPECT_EQ(log.Count("Model contains redundant constraint reactions"), 1) << log.Text();

    const AErrorMechSystem_RedundantConstraintReactions error(nullptr, "R1");
    EXPECT_EQ(error.GetKind(), AUsrIO::FatalError);
    try {
        error.Report(__FILE__, __LINE__);
        ADD_FAILURE() << "not thrown";
    } catch (const AUsrIO::AStdUsrMsg& thrown) {
        // The thrown copy keeps the class's identifier.
        EXPECT_EQ(thrown.GetId(), "OBJ.MCH.DYN2");
        EXPECT_EQ(thrown.GetKind(), AUsrIO::FatalError);
    }
    // Notices and plain warnings are not written.
    ANoticeMechSystem_OpenSurface(nullptr, "hole").Report(__FILE__, __LINE__);
    AWarningMechSystem_ApproxPositionsNotSet(nullptr, "organiser").Report(__FILE__, __LINE__);
    // The log still holds the redundant-reactions warning from the start of this test, so the
    // check counts the words of these two messages instead of expecting an empty log.
    EXPECT_EQ(log.Count("Open Surface found"), 0);
    EXPECT_EQ(log.Count("Failed to consistently set"), 0);
}

} // namespace
