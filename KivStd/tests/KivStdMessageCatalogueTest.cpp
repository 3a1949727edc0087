// The standard library's message catalogue: its classes are numbered in the language core's
// groups when the library registers them, their prototypes show the catalogue's texts, and the
// colour messages write their colours as a text stream writes numbers.

#include "KivStd/KivStdMessageCatalogue.h"
#include "KivStd/StyleMessages.h"

#include "KivStd/KivStdModule.h"
#include "Kivlang/ALibraryRegistry.h"
#include "Kivlang/KivanoStartup.h"
#include "Kivlang/tests/MessageCatalogueTestSupport.h"
#include "core/MessageFactory.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <string>

namespace {

class KivStdMessageCatalogueTest : public testing::Test {
protected:
    void SetUp() override {
        const KivanoModule modules[] = {KivlangModule(), KivStdModule()};
        KivanoStartup(modules);
    }
    void TearDown() override { KivanoShutdown(); }
};

TEST_F(KivStdMessageCatalogueTest, EveryPrototypeShowsItsCatalogueText) {
    messagetest::ExpectCatalogueMatchesGolden(GetKivStdMessageClasses(), "KivStd");
}

TEST_F(KivStdMessageCatalogueTest, TheLibraryNumbersItsClassesInTheStyleGroup) {
    EXPECT_EQ(AErrorInStyle_RGBValueOutOfRange::GetClassMessageType()->GetId(), "SET.STY1");
    EXPECT_EQ(AErrorInStyle_RGBsIllegalDimensions::GetClassMessageType()->GetId(), "SET.STY2");
    // Ids and list positions have to agree: SET.STY1 sits at index 0 and SET.STY2 at index 1. The
    // ASSERT on the size keeps the indexing below inside the list.
    const std::vector<MessageType*>& types = GetMessageGroup("SET.STY")->GetTypes();
    ASSERT_EQ(types.size(), 2u);
    EXPECT_EQ(types[0], AErrorInStyle_RGBValueOutOfRange::GetClassMessageType());
    EXPECT_EQ(types[1], AErrorInStyle_RGBsIllegalDimensions::GetClassMessageType());

    const std::vector<MessageType*>& collected = ALibraryRegistry::Instance().GetMessageTypes();
    for (const KivlangMessageClass& c : GetKivStdMessageClasses()) {
        SCOPED_TRACE(c.className);
        EXPECT_TRUE(c.numbered);
        // The getter is called and the type pointer it returns is counted: 0 would mean a class
        // the registry missed, 2 one it collected twice.
        EXPECT_EQ(std::count(collected.begin(), collected.end(), c.getter()), 1)
            << "the registry collects the library's classes once";
        // Factory entries are matched by the getter function itself, not by the type it returns,
        // so this lookup does not call it.
        EXPECT_NE(std::find_if(GetMessageFactoryList().begin(), GetMessageFactoryList().end(),
                               [&](const MessageFactoryEntry* e) { return e->getter == c.getter; }),
                  GetMessageFactoryList().end())
            << "in the deferred factory list";
    }

    // Numbering again changes no id and lists no type twice.
    std::vector<MessageTypeGetter> getters;
    // The vector is local and starts empty, so the 14 below counts what this one run hands out. A
    // repeated run still reports its getters although the group takes in nothing new.
    RegisterKivStdMessages(getters);
    RegisterKivStdMessageFactories();
    EXPECT_EQ(getters.size(), 14u);
    EXPECT_EQ(GetMessageGroup("SET.STY")->GetTypes().size(), 2u);
    EXPECT_EQ(AErrorInStyle_RGBValueOutOfRange::GetClassMessageType()->GetId(), "SET.STY1");
}

TEST_F(KivStdMessageCatalogueTest, OutOfRangeMessageWritesBothColours) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    struct Case {
        double before[3];
        double after[3];
        const char* description;
    };
    // The message prints both colours as given and corrects nothing itself: the corrected values
    // are the test's own input. In the second row 0.00001 has exponent -5 and turns into 1e-05,
    // while in the third 0.0001 (exponent -4) and 123456 (exponent 5) stay plain and 1234567
    // (exponent 6) is rounded to 1.23457e+06.
    const Case cases[] = {
        {{1.2, -0.1, 0.5}, {1, 0, 0.5}, "Values are corrected from {1.2, -0.1, 0.5} to {1, 0, 0.5}"},
        // Six significant digits; exponents below -4 and from 6 on in scientific notation.
        {{1.2345678, 0.00001, 1e6},
         {1, 1e-05, 1},
         "Values are corrected from {1.23457, 1e-05, 1e+06} to {1, 1e-05, 1}"},
        {{0.0001, 123456, 1234567},
         {0.0001, 1, 1},
         "Values are corrected from {0.0001, 123456, 1.23457e+06} to {0.0001, 1, 1}"},
        {{nan, 0, 0}, {1, 0, 0}, "Values are corrected from {nan, 0, 0} to {1, 0, 0}"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.description);
        const AErrorInStyle_RGBValueOutOfRange message(nullptr, c.before, c.after);
        EXPECT_EQ(message.GetKind(), AUsrIO::Error);
        EXPECT_EQ(message.ToString(),
                  std::string("ERROR(SET.STY1) :   'nullptr'  :  RGB value is out of range :  ") +
                      c.description + "\n");
    }
    // Without both colours the description is empty.
    const double colour[3] = {0, 0, 0};
    // One null colour is enough to drop the whole sentence; the heading and the two spaces after
    // its last colon stay.
    EXPECT_EQ(AErrorInStyle_RGBValueOutOfRange(nullptr, colour, nullptr).ToString(),
              "ERROR(SET.STY1) :   'nullptr'  :  RGB value is out of range :  \n");
    // Wrong dimensions are fatal, whereas an out-of-range value, for which the message can show a
    // correction, is a plain error.
    EXPECT_EQ(AErrorInStyle_RGBsIllegalDimensions(nullptr).GetKind(), AUsrIO::FatalError);
}

} // namespace
