// The penetration warning of the wrapping objects: the standard form with an additional message
// and the form that names a via point below a wrapping surface.

#include "KivModelLib/MechanicalMessages.h"

#include "KivModelLib/KivModelLibModule.h"
#include "KivStd/KivStdModule.h"
#include "Kivlang/KivanoStartup.h"
#include "Kivlang/tests/RegistryTestSupport.h"

#include <gtest/gtest.h>

#include <string>

namespace {

// Builds the penetration warning through both of its constructors and compares kind, text,
// explanation and message type. The fixture starts the three modules before a test body runs and
// shuts them down afterwards, so the messages are created and read while the modules are up. Null
// objects stand in for a loaded model.
class KivKinSPLineMessagesTest : public testing::Test {
protected:
    void SetUp() override {
        const KivanoModule modules[] = {KivlangModule(), KivStdModule(), KivModelLibModule()};
        KivanoStartup(modules);
    }
    void TearDown() override { KivanoShutdown(); }
    registrytest::LogCapture log;
};

TEST_F(KivKinSPLineMessagesTest, PenetrationWarningTexts) {
    // The argument list picks the form: two objects and a text give the standard message, four
    // objects the via-point one.
    const AWarningMechSystem_Penetration standard(nullptr, nullptr, "mesh point 3");
    const AWarningMechSystem_Penetration viaPoint(nullptr, nullptr, nullptr, nullptr);
    const std::string explanation =
        "This warning indicates that a unwanted penetration has occured. The \"additional message\" will "
        "give "
        "details on the particular reason.\n\nThe object sending this message will typically filter multiple "
        "occurances, so that the message is send only once during an analysis, even though the problem "
        "occurs several times independently. It is thereby expected and a advisable to deal with the first "
        "occurance of the problem before any continuation of the analysis.\n";
    // Messages are held by reference, so they must outlive the loop, as the two locals above do.
    struct Case {
        const char* title;
        const AUsrIO::AStdUsrMsg& message;
        std::string text;
    };
    for (const Case& c :
         {Case{"standard", standard, "Penetration of surface :  'nullptr' :  mesh point 3"},
          Case{"via point", viaPoint,
               "Penetration of surface :  'nullptr' :  Via-point ''nullptr'' on ''nullptr'' is "
               "located below the wrapping surface''nullptr'"}}) {
        SCOPED_TRACE(c.title);
        EXPECT_EQ(c.message.GetKind(), AUsrIO::ImportantWarning);
        // A null object prints as 'nullptr' with its own quotes, so they double where the
        // via-point sentence adds quotes too. A substring search leaves the surrounding text open.
        EXPECT_NE(c.message.ToString().find(c.text), std::string::npos) << c.message.ToString();
        EXPECT_EQ(c.message.ExplanationString(), explanation);
        EXPECT_EQ(c.message.GetMessageType(), AWarningMechSystem_Penetration::GetClassMessageType());
    }
}

} // namespace
