#pragma once
// Model loads for the mechanical library's tests: the standard application with the mechanical
// model library among Kivano's modules, and measures of a loaded model read along the shared
// segment motions.

#include "KivModelLib/tests/SegmentMotion.h"

#include "KivModelLib/KivModelLibModule.h"
#include "KivModelLib/mechanics/KivKinMeasure.h"
#include "KivModelLib/mechanics/KivMechObject.h"
#include "KivModelLib/mechanics/KivRefFrame.h"
#include "KivModelLib/mechanics/KivSeg.h"
#include "KivStd/tests/StdAppTestSupport.h"
#include "Kivlang/KivFloat.h"
#include "Kivlang/KivInt.h"
#include "Kivlang/KivString.h"
#include "Kivlang/KivSwitchVar.h"
#include "Kivlang/KivTreeRoots.h"
#include "Kivlang/tests/FileTestSupport.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

namespace mechtest {

// A list of reals: a measure's values, a function's arguments or results.
using Vec = std::vector<double>;

// Whether the load succeeded; the stopping message when it did not.
inline testing::AssertionResult Loaded(const std::optional<AUsrIO::AStdUsrMsg>& failure) {
    if (!failure.has_value())
        return testing::AssertionSuccess();
    return testing::AssertionFailure() << failure->ToString();
}

// A force's frame forces and moments as the plain sums give them: for frame j and component k, the
// sum over the coordinates l in order, from +0.0, of f[l] times element k (force) or 3 + k (moment)
// of row j · n + l of `jacobians` (rows of 6); frame j's three numbers at 3 j of each.
inline void PlainFrameSums(const double* f, const double* jacobians, int n, int frames,
                           std::vector<double>& forces, std::vector<double>& moments) {
    forces.assign(static_cast<std::size_t>(3 * frames), 0.0);
    moments.assign(forces.size(), 0.0);
    for (int frame = 0; frame < frames; ++frame)
        for (int k = 0; k < 3; ++k) {
            double fk = 0.0, mk = 0.0;
            for (int l = 0; l < n; ++l) {
                fk += f[l] * jacobians[(frame * n + l) * 6 + k];
                mk += f[l] * jacobians[(frame * n + l) * 6 + 3 + k];
            }
            forces[static_cast<std::size_t>(3 * frame + k)] = fk;
            moments[static_cast<std::size_t>(3 * frame + k)] = mk;
        }
}

// The update protocol (stamp and propagation) starts afresh around each test.
class MechAppTest : public stdapptest::StdAppTest {
protected:
    MechAppTest() { testModule = KivModelLibModule(); }
    void SetUp() override {
        StdAppTest::SetUp();
        ResetUpdates();
    }
    void TearDown() override {
        ResetUpdates();
        StdAppTest::TearDown();
    }
    static void ResetUpdates() {
        gMechUpdateStamp = 0;
        gMechUpdatePropagation = true;
    }
    // The elements of the real or integer value at `path`, as reals; empty (and a failure) when
    // there is none.
    std::vector<double> Numbers(const std::string& path) {
        auto* value = dynamic_cast<KivValue*>(Find(path.c_str()));
        EXPECT_NE(value, nullptr) << path;
        if (auto* number = dynamic_cast<KivFloat*>(value))
            return number->Data().ElementVector();
        std::vector<double> numbers;
        if (auto* integer = dynamic_cast<KivInt*>(value))
            for (int i = 0; i < integer->Data().GetCount(); ++i)
                numbers.push_back(integer->Data()[i]);
        return numbers;
    }
    // The texts of the string value at `path`; empty (and a failure) when there is none.
    std::vector<std::string> Texts(const std::string& path) {
        std::vector<std::string> texts;
        auto* value = dynamic_cast<KivString*>(Find(path.c_str()));
        EXPECT_NE(value, nullptr) << path;
        for (int i = 0; value != nullptr && i < value->Data().GetCount(); ++i)
            texts.emplace_back(value->GetStringAt(i).GetView());
        return texts;
    }
};

// The numbers of each row of a text file (an output file) that holds only numbers, separated by
// blanks, commas or semicolons; header lines are left out.
inline std::vector<std::vector<double>> NumberRows(const std::filesystem::path& file) {
    std::vector<std::vector<double>> rows;
    std::istringstream in(filetest::ReadFile(file));
    for (std::string line; std::getline(in, line);) {
        for (char& c : line)
            if (c == ',' || c == ';')
                c = ' ';
        std::istringstream words(line);
        std::vector<double> row;
        for (double number = 0.0; words >> number;)
            row.push_back(number);
        if (!row.empty() && words.eof())
            rows.push_back(row);
    }
    return rows;
}

// Sets the System value Lib.MKL.PARDISO_OnOff for its lifetime.
class PardisoScope {
public:
    explicit PardisoScope(int value) : m_value(Find()) {
        if (m_value != nullptr) {
            m_old = static_cast<int>(m_value->Data()[0]);
            m_value->Data()[0] = value;
        }
    }
    ~PardisoScope() {
        if (m_value != nullptr)
            m_value->Data()[0] = m_old;
    }
    PardisoScope(const PardisoScope&) = delete;
    PardisoScope& operator=(const PardisoScope&) = delete;
    bool Found() const { return m_value != nullptr; }

private:
    static KivIntVar* Find() {
        KivFolder* root = KivTreeRoots::GetGlobalRoot();
        return root != nullptr ? dynamic_cast<KivIntVar*>(root->FindByPath("System.Lib.MKL.PARDISO_OnOff"))
                               : nullptr;
    }
    KivIntVar* m_value;
    int m_old = 0;
};

// Makes a folder the current model root for its lifetime, for objects built outside a load.
class ModelRootScope {
public:
    explicit ModelRootScope(KivFolder* root) { KivTreeRoots::SetModelRoot(root); }
    ~ModelRootScope() { KivTreeRoots::SetModelRoot(nullptr); }
    ModelRootScope(const ModelRootScope&) = delete;
    ModelRootScope& operator=(const ModelRootScope&) = delete;
};

// The switch `name` (AllOnOff, KivForceOnOff, ...) of System.Drawing.DefaultVisibility; null
// when there is none.
inline KivSwitchVar* DefaultVisibilitySwitch(const char* name) {
    KivObject* folder = KivTreeRoots::GetGlobalRoot();
    for (const char* step : {"System", "Drawing", "DefaultVisibility"})
        folder = folder != nullptr ? folder->FindMember(step) : nullptr;
    return folder != nullptr ? dynamic_cast<KivSwitchVar*>(folder->FindMember(name)) : nullptr;
}

// The measure's position, velocity and acceleration passes, each with a new update stamp.
inline void UpdatePasses(KivKinMeasureBase& measure) {
    ++gMechUpdateStamp;
    measure.UpdatePos();
    ++gMechUpdateStamp;
    measure.UpdateVel();
    ++gMechUpdateStamp;
    measure.UpdateAcc();
}

// Checks a frame's position, Euler parameters (its own and those it answers) and axes against the
// numbers given, bit for bit.
inline void ExpectFramePlacedAt(const KivRefFrame& frame, const double r[3], const double euler[4],
                                const double axes[9]) {
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(frame.GetPosition()[i], r[i]) << i;
    for (int i = 0; i < 4; ++i) {
        EXPECT_EQ(frame.GetEulerData()[i], euler[i]) << i;
        EXPECT_EQ(frame.GetEulerParameters()[i], euler[i]) << i;
    }
    for (int i = 0; i < 9; ++i)
        EXPECT_EQ(frame.GetAxes()[i], axes[i]) << i;
}

// The values a measure's getter (GetPos, GetVel, GetAcc) writes.
inline std::vector<double> Values(const KivKinMeasureBase& measure,
                                  void (KivKinMeasureBase::*get)(double*) const) {
    std::vector<double> values(static_cast<std::size_t>(measure.GetDim()));
    (measure.*get)(values.data());
    return values;
}

// Measures of a loaded model: the model's segments A and B follow the shared test motions
// kMotionA and kMotionB.
class MeasureTest : public MechAppTest {
protected:
    // Loads the fixture model and finds its segments A and B.
    void LoadMoving(const std::string& fixture) {
        ASSERT_FALSE(Load(CopyFixture(fixture)).has_value()) << log.Text();
        segA = dynamic_cast<KivSeg*>(Find("A"));
        segB = dynamic_cast<KivSeg*>(Find("B"));
        ASSERT_NE(segA, nullptr);
        ASSERT_NE(segB, nullptr);
    }
    // Both segments at time t, then the measure's position, velocity and acceleration passes.
    void At(KivKinMeasureBase& measure, double t) {
        kMotionA.Apply(*segA, t);
        kMotionB.Apply(*segB, t);
        UpdatePasses(measure);
    }

    KivSeg* segA = nullptr;
    KivSeg* segB = nullptr;
};

} // namespace mechtest
