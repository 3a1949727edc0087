#pragma once
// The tests of members a load puts off and makes when first needed: a chain of three driven
// links (with a study or not, with D2 or S2's node Top declared otherwise), and a fixture that
// loads it and compares a load that put nothing off with one that put members off.

#include "KivModelLib/tests/DrivenChain.h"
#include "KivModelLib/tests/LoadedState.h"
#include "KivModelLib/tests/MechTestSupport.h"

#include "KivModelLib/studies/KivKinStudy.h"
#include "KivModelLib/studies/KivMechOpr.h"
#include "Kivlang/KivFolder.h"
#include "Kivlang/KivMainFolder.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

namespace putoffload {

// A chain of three driven links; `extra` goes into Main after the links, `driver2` replaces the
// declaration of D2 and `top2` the body of S2's node Top when given.
inline std::string ChainText(const std::string& extra, bool study, const char* driver2 = nullptr,
                             const char* top2 = nullptr) {
    static const char* replacement = nullptr;
    replacement = driver2;
    const chaintest::DrivenChainText chain =
        chaintest::DrivenChainLinks(3, 1.0, [](int i, const std::string& plain) -> std::string {
            return i == 2 && replacement != nullptr ? std::string(replacement) : plain;
        });
    std::string objects = chain.objects;
    if (top2 != nullptr) {
        const std::string plainTop = "KivRefNode Top = { sRel = {0.0, 0.15, 0.0}; };";
        const std::size_t s2 = objects.find("KivSeg S2");
        const std::size_t at = objects.find(plainTop, s2);
        if (s2 != std::string::npos && at != std::string::npos)
            objects.replace(at, plainTop.size(), top2);
    }
    std::string text = objects + extra;
    if (study)
        text += "  KivMechStudy Study = { Gravity = {0.0, -9.81, 0.0}; tEnd = 1.0; nStep = 4;\n" +
                chain.studyReferences + "  };\n";
    return text + "};\n";
}

class PutOffLoadTest : public mechtest::MechAppTest {
protected:
    void TearDown() override {
        KivFolder::SetPuttingOffAllowed(true);
        MechAppTest::TearDown();
    }
    KivMainFolder& Main() { return app->GetMainFolder(); }
    // Loads `text`; the message that stopped the load (its text and place), or the empty text.
    std::string LoadModel(const std::string& text) {
        const auto stopped = LoadText("chain.kiv", text);
        return stopped.has_value() ? stopped->ToString() : std::string();
    }
    void RunInverseDynamics() {
        auto* study = dynamic_cast<KivMechStudy*>(Find("Study"));
        ASSERT_NE(study, nullptr);
        ASSERT_NO_THROW(study->GetInverseDynamics().Execute(nullptr)) << log.Text();
    }
    // What a load that made every member at once left after `then`: the tree's states and what
    // `record` kept of it.
    template <typename Recorded> struct Full {
        std::vector<std::string> states;
        Recorded recorded;
    };
    // Such a load of `text`: `putOff` counts the members the test's kind puts off (none here).
    template <typename Record>
    auto FullLoad(const std::string& text, const std::function<int()>& putOff, Record record,
                  const std::function<void()>& then) {
        Full<decltype(record())> full;
        KivFolder::SetPuttingOffAllowed(false);
        const std::string stopped = LoadModel(text);
        EXPECT_EQ(stopped, "");
        if (stopped.empty()) {
            EXPECT_EQ(putOff(), 0);
            if (then)
                then();
            full.states = loadedstate::TreeStates(Main());
            full.recorded = record();
        }
        KivFolder::SetPuttingOffAllowed(true);
        Close();
        return full;
    }
};

} // namespace putoffload
