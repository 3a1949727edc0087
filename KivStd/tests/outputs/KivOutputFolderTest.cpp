#include "KivStd/outputs/KivOutputFolder.h"

#include "KivStd/outputs/KivOutputFloat.h"
#include "KivStd/tests/DataFileTestSupport.h"
#include "KivStd/tests/StudyTestSupport.h"
#include "Kivlang/AClassOperations.h"
#include "Kivlang/ADataLock.h"
#include "Kivlang/CreateMember.h"
#include "Kivlang/IADataList.h"
#include "Kivlang/KivInt.h"
#include "Kivlang/KivlangAppDefaults.h"
#include "Kivlang/ModelTextOptions.h"
#include "Kivlang/Parser/ALentElements.h"
#include "core/AStdUsrMsg.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <bit>
#include <cstdint>
#include <cstring>
#include <iterator>
#include <limits>
#include <random>
#include <sstream>
#include <stdexcept>
#include <string>
#include <thread>
#include <utility>
#include <vector>

using namespace studytest;

namespace {

// An output folder outside any study, with abscissae and registered outputs made by the test.
class KivOutputFolderTest : public StudyTest {
protected:
    void SetUp() override {
        StudyTest::SetUp();
        holder = MakeFolder(main, "Holder");
        output = CreateMember<KivOutputFolder>(holder, "Output", InitDemand::Denied, EvalMoment::Const);
    }

    KivAbscissaFolder& Abscissa() { return output->GetAbscissaFolder(); }
    // Adds an abscissa recording a new scalar constant of the holder.
    KivOutputFloat* AddAbscissa(const char* name, std::int32_t size) {
        KivFloat* variable = MakeConstant(holder, name, {0.0});
        KivOutputFloat* abscissa = Abscissa().AddAbscissa(variable, nullptr);
        Abscissa().SetDimensionSize(Abscissa().IndexOfOutput(abscissa), size);
        return abscissa;
    }
    KivOutputFloat* Register(KivFolder* where, const char* name, KivValue* variable) {
        auto* recorded = CreateMember<KivOutputFloat>(where, name, InitDemand::Denied, EvalMoment::Const);
        output->RegisterOutput(recorded, variable);
        return recorded;
    }

    // An output of the folder recording `variable` under `recordedName`, and a twin output of the
    // holder that records the same variable through its own RecordRow.
    using RecordedAndTwin = std::pair<KivOutputFloat*, KivOutputFloat*>;
    RecordedAndTwin RegisterWithTwin(KivValue* variable, const std::string& recordedName) {
        const std::string name(variable->GetName().GetView());
        KivOutputFloat* recorded = Register(output, recordedName.c_str(), variable);
        auto* twin = CreateMember<KivOutputFloat>(holder, (name + "Twin").c_str(), InitDemand::Denied,
                                                  EvalMoment::Const);
        twin->SetVariable(variable);
        twin->SetOutputFolder(output);
        return {recorded, twin};
    }
    // Runs of `outputs` variables of `size` elements each, named from `prefix`, each recorded by
    // the folder and by a twin, and the storage of both sized.
    struct OneSizeRun {
        int size;
        int outputs;
    };
    void AddRunsOfOneSize(const char* prefix, const std::vector<OneSizeRun>& runs,
                          std::vector<KivFloat*>& variables, std::vector<RecordedAndTwin>& pairs) {
        for (const OneSizeRun& run : runs) {
            for (int i = 0; i < run.outputs; ++i) {
                const std::string name = prefix + std::to_string(run.size) + "n" +
                                         std::to_string(run.outputs) + "i" + std::to_string(i);
                std::vector<double> elements(static_cast<std::size_t>(run.size));
                for (std::size_t k = 0; k < elements.size(); ++k)
                    elements[k] = 1000.0 * run.size + 10.0 * i + static_cast<double>(k);
                variables.push_back(MakeConstant(holder, name.c_str(), elements));
                pairs.push_back(RegisterWithTwin(variables.back(), name));
            }
        }
        output->SizeOutputs();
        for (const auto& [recorded, twin] : pairs)
            twin->SizeStorage();
    }
    // Gives element k of the i-th variable the number base + row / 4 - 3 i + k.
    static void GiveRowValues(const std::vector<KivFloat*>& variables, int row, double base = 0.0) {
        for (std::size_t i = 0; i < variables.size(); ++i) {
            AFloatData& data = variables[i]->Data();
            for (int k = 0; k < data.GetCount(); ++k)
                data[k] = base + 0.25 * row - 3.0 * static_cast<double>(i) + k;
        }
    }
    // Records `row` through the folder and through every twin on its own: each twin's rows equal
    // its recorded output's, and a twin refuses only a row the folder refused (the folder stops
    // at the first output that refuses it).
    void RecordAndCompareWithTwins(const std::vector<RecordedAndTwin>& pairs, int row, const char* caseName) {
        Abscissa().SetIndexComponent(0, row);
        bool refused = false;
        try {
            output->RecordCurrentRow();
        } catch (const AUsrIO::AStdUsrMsg&) {
            refused = true;
        }
        for (const auto& [recorded, twin] : pairs) {
            bool twinRefused = false;
            try {
                twin->RecordRow(row);
            } catch (const AUsrIO::AStdUsrMsg&) {
                twinRefused = true;
            }
            if (!refused) {
                EXPECT_FALSE(twinRefused) << caseName << ", row " << row;
            }
            if (!refused || twinRefused) {
                EXPECT_EQ(recorded->Data().ElementVector(), twin->Data().ElementVector())
                    << caseName << ", " << twin->GetName().GetView() << ", row " << row;
            }
        }
    }

    KivFolder* holder = nullptr;
    KivOutputFolder* output = nullptr;
};

std::vector<std::int32_t> Shape(const AData& data) {
    return data.GetDimensions()->SizeVector();
}

} // namespace

TEST_F(KivOutputFolderTest, CurrentRowIsMixedRadixWithTheLastIndexFastest) {
    const struct {
        std::vector<std::int32_t> sizes;
        std::vector<std::int32_t> index;
        int row;
    } cases[] = {
        {{3, 4}, {2, 1}, 9},        {{3, 4}, {0, 3}, 3}, {{3, 4}, {1, 0}, 4},
        {{2, 3, 5}, {1, 2, 4}, 29}, {{10}, {7}, 7},
    };
    for (const auto& c : cases) {
        DeleteMembers(*holder);
        output = CreateMember<KivOutputFolder>(holder, "Output", InitDemand::Denied, EvalMoment::Const);
        for (std::size_t i = 0; i < c.sizes.size(); ++i)
            AddAbscissa(("a" + std::to_string(i)).c_str(), c.sizes[i]);
        output->SizeOutputs();
        for (std::size_t i = 0; i < c.index.size(); ++i)
            Abscissa().SetIndexComponent(static_cast<int>(i), c.index[i]);
        EXPECT_EQ(Abscissa().GetCurrentRow(), c.row) << c.row;
        EXPECT_EQ(Shape(Abscissa().GetStateCountData().Data()), c.sizes);
    }
}

TEST_F(KivOutputFolderTest, WithoutAbscissaTheRowIsZeroAndNoRowIsEverMarked) {
    KivOutputFloat* recorded = Register(output, "x", MakeConstant(holder, "x", {1.5}));
    output->SizeOutputs();
    EXPECT_EQ(Abscissa().GetCurrentRow(), 0);
    EXPECT_EQ(Abscissa().GetStateCountData().Data().GetRank(), 0);
    EXPECT_EQ(Abscissa().GetStateCountData().Data().GetCount(), 1);
    output->RecordAbscissaRow();
    output->RecordCurrentRow();
    EXPECT_FALSE(output->IsStateDataComplete(0));
    EXPECT_EQ(recorded->Data()[0], 1.5);
}

TEST_F(KivOutputFolderTest, StorageIsAbscissaSizesThenVariableShapeAndRowsAreContiguous) {
    AddAbscissa("t", 10);
    KivFloat* variable = CreateMember<KivFloat>(holder, "m", InitDemand::Optional, EvalMoment::Const);
    variable->Data().SetDimensions(std::vector<std::int32_t>{3, 1});
    KivOutputFloat* recorded = Register(output, "m", variable);
    output->SizeOutputs();
    EXPECT_EQ(Shape(recorded->Data()), (std::vector<std::int32_t>{10, 3, 1}));
    EXPECT_EQ(recorded->GetVariableElementCount(), 3);
    EXPECT_EQ(recorded->GetRowCount(), 10);

    for (int i = 0; i < 3; ++i)
        variable->Data()[i] = 7.0 + i;
    Abscissa().SetIndexComponent(0, 4);
    output->RecordCurrentRow();
    const auto& all = recorded->Data().ElementVector();
    EXPECT_EQ(std::vector<double>(all.begin() + 12, all.begin() + 15), (std::vector<double>{7.0, 8.0, 9.0}));
    EXPECT_EQ(std::count(all.begin(), all.end(), 0.0), 27);
}

TEST_F(KivOutputFolderTest, TheStorageCountIsTheProductOfTheAbscissaSizesAndTheVariableShape) {
    struct Case {
        const char* name;
        std::vector<std::int32_t> abscissae; // sizes of the abscissa outputs, in order
        bool unsizedAbscissa;                // one more abscissa made without its size entry
        std::vector<std::int32_t> variable;  // the recorded variable's dimensions
    };
    const Case cases[] = {
        {"no abscissa, a scalar", {}, false, {}},
        {"one abscissa, a vector", {10}, false, {3}},
        {"two abscissae, a matrix", {4, 5}, false, {3, 2}},
        {"an abscissa of no rows", {0, 6}, false, {2}},
        {"an abscissa without its size entry", {2}, true, {3}},
        {"a size below zero", {-1, 3}, false, {2}},
        {"a size below zero after an empty one", {0, -2}, false, {2}},
    };
    int made = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A folder and an output folder of its own for each case.
        holder = MakeFolder(main, ("Case" + std::to_string(made++)).c_str());
        output = CreateMember<KivOutputFolder>(holder, "Output", InitDemand::Denied, EvalMoment::Const);
        for (std::size_t i = 0; i < c.abscissae.size(); ++i)
            AddAbscissa(("t" + std::to_string(i)).c_str(), c.abscissae[i]);
        if (c.unsizedAbscissa)
            CreateMember<KivOutputFloat>(&Abscissa(), "late", InitDemand::Denied, EvalMoment::Const);
        KivFloat* variable = CreateMember<KivFloat>(holder, "m", InitDemand::Optional, EvalMoment::Const);
        if (!c.variable.empty())
            variable->Data().SetDimensions(c.variable);
        KivOutputFloat* recorded = Register(output, "m", variable);

        // The sizes of the abscissae (0 for one without an entry), then the variable's dimensions.
        std::vector<std::int32_t> shape = c.abscissae;
        if (c.unsizedAbscissa)
            shape.push_back(0);
        shape.insert(shape.end(), c.variable.begin(), c.variable.end());
        std::int64_t count = 1;
        for (const std::int32_t size : shape) {
            if (size < 0) {
                count = -1;
                break;
            }
            count *= size;
        }
        EXPECT_EQ(recorded->GetStorageShape(), shape);
        EXPECT_EQ(recorded->GetStorageCount(), count);
    }
}

TEST_F(KivOutputFolderTest, SizingTheOutputsGivesEachTheShapeOfItsOwnSizing) {
    // The folder sizes its outputs for abscissa sizes found once: every output takes the shape
    // and count its own SizeStorage gives a twin, also for long shapes and open sizes.
    struct Case {
        const char* name;
        std::vector<std::int32_t> abscissae;              // sizes of the abscissa outputs, in order
        bool unsizedAbscissa;                             // one more abscissa made without its size entry
        std::vector<std::vector<std::int32_t>> variables; // the recorded variables' dimensions
    };
    const Case cases[] = {
        {"no abscissa", {}, false, {{}, {3}, {2, 2}}},
        {"one abscissa", {10}, false, {{}, {3}, {4, 1}, {1}}},
        {"two abscissae", {4, 5}, false, {{3, 2}, {}, {7}}},
        {"an abscissa of no rows", {0, 6}, false, {{2}, {}}},
        {"an abscissa without its size entry", {2}, true, {{3}, {}}},
        {"a size below zero", {-1, 3}, false, {{2}, {}}},
        {"shapes longer than a few sizes", {2, 3, 1}, false, {{1, 2, 1, 2, 1}, {2, 1, 1, 1, 1, 1, 2}, {5}}},
        {"abscissae alone longer than a few sizes", {1, 2, 1, 1, 2, 1, 1, 1, 3}, false, {{}, {2}}},
        {"shapes one after another alike and not",
         {5},
         false,
         {{3}, {3}, {}, {}, {3}, {4, 1}, {4, 1}, {1, 4}, {2, 2}, {2, 2}, {4}, {4, 1}}},
        {"long shapes one after another alike",
         {2, 3, 1},
         false,
         {{1, 2, 1, 2, 1}, {1, 2, 1, 2, 1}, {1, 2, 1, 1, 2}, {1, 2, 1, 1, 2}}},
    };
    int made = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        holder = MakeFolder(main, ("Sized" + std::to_string(made++)).c_str());
        output = CreateMember<KivOutputFolder>(holder, "Output", InitDemand::Denied, EvalMoment::Const);
        for (std::size_t i = 0; i < c.abscissae.size(); ++i)
            AddAbscissa(("t" + std::to_string(i)).c_str(), c.abscissae[i]);
        if (c.unsizedAbscissa)
            CreateMember<KivOutputFloat>(&Abscissa(), "late", InitDemand::Denied, EvalMoment::Const);
        std::vector<RecordedAndTwin> pairs;
        for (std::size_t i = 0; i < c.variables.size(); ++i) {
            const std::string name = "m" + std::to_string(i);
            KivFloat* variable =
                CreateMember<KivFloat>(holder, name.c_str(), InitDemand::Optional, EvalMoment::Const);
            if (!c.variables[i].empty())
                variable->Data().SetDimensions(c.variables[i]);
            pairs.push_back(RegisterWithTwin(variable, name));
        }
        output->SizeOutputs();
        for (const auto& [recorded, twin] : pairs) {
            SCOPED_TRACE(std::string(recorded->GetName().GetView()));
            twin->SizeStorage();
            EXPECT_EQ(Shape(recorded->StoredData()), Shape(twin->StoredData()));
            EXPECT_EQ(Shape(recorded->StoredData()), recorded->GetStorageShape());
            if (recorded->GetStorageCount() >= 0) {
                EXPECT_EQ(recorded->StoredData().GetCount(), recorded->GetStorageCount());
            }
        }
    }
}

TEST_F(KivOutputFolderTest, RowsLieByElementCountInRegistrationOrderForFewAndManyCounts) {
    // Outputs of a few element counts and of many, registered in a shuffled order (seeded): the
    // rows lie in the block by the variable's element count, in registration order within a
    // count, as a stable sort by count places them.
    struct Case {
        const char* name;
        int counts; // distinct element counts
    };
    const Case cases[] = {
        {"two counts", 2}, {"sixteen counts", 16}, {"seventeen counts", 17}, {"forty counts", 40}};
    constexpr int kRows = 20;
    std::mt19937 generator(20261221);
    int made = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        holder = MakeFolder(main, ("Placed" + std::to_string(made++)).c_str());
        output = CreateMember<KivOutputFolder>(holder, "Output", InitDemand::Denied, EvalMoment::Const);
        AddAbscissa("t", kRows);
        std::vector<int> sizes;
        for (int k = 1; k <= c.counts; ++k)
            for (int repeat = 0; repeat < 1 + k % 3; ++repeat)
                sizes.push_back(k);
        std::shuffle(sizes.begin(), sizes.end(), generator);
        std::vector<KivOutputFloat*> recorded;
        for (std::size_t i = 0; i < sizes.size(); ++i) {
            const std::string name = "v" + std::to_string(i);
            KivFloat* variable = MakeConstant(holder, name.c_str(), std::vector<double>(sizes[i], 1.0));
            recorded.push_back(Register(output, name.c_str(), variable));
        }
        output->SizeOutputs();
        std::vector<std::size_t> order(recorded.size());
        for (std::size_t i = 0; i < order.size(); ++i)
            order[i] = i;
        std::stable_sort(order.begin(), order.end(),
                         [&sizes](std::size_t a, std::size_t b) { return sizes[a] < sizes[b]; });
        for (std::size_t k = 0; k < order.size(); ++k) {
            const AFloatData& rows = recorded[order[k]]->StoredData();
            ASSERT_TRUE(rows.AreElementsLent()) << "v" << order[k];
            EXPECT_EQ(rows.GetCount(), kRows * sizes[order[k]]) << "v" << order[k];
            if (k > 0) {
                EXPECT_LT(recorded[order[k - 1]]->StoredData().DoubleElements(), rows.DoubleElements())
                    << "v" << order[k - 1] << " before v" << order[k];
            }
        }
    }
}

TEST_F(KivOutputFolderTest, OutputsOfRealNumbersMetBetweenOutputsOfWholeNumbersHaveTheirRowsKept) {
    // Outputs of real numbers and of whole numbers in turn, several of each: the sizing keeps
    // the rows of every output of real numbers (a plain copy into several rows), however the
    // classes of the variables' data alternate, and of no other.
    // The rows are more than an output holds inside.
    AddAbscissa("t", 16);
    struct Made {
        KivOutputFloat* output;
        bool real;
    };
    std::vector<Made> made;
    for (int i = 0; i < 6; ++i) {
        const std::string name = "v" + std::to_string(i);
        const bool real = i % 2 == 0;
        KivValue* variable = nullptr;
        if (real)
            variable = MakeConstant(holder, name.c_str(), {1.0 * i, 2.0});
        else
            variable = CreateMember<KivInt>(holder, name.c_str(), InitDemand::Optional, EvalMoment::Const);
        made.push_back({Register(output, name.c_str(), variable), real});
    }
    output->SizeOutputs();
    for (const Made& m : made)
        EXPECT_EQ(m.output->AreRowsKept(), m.real) << m.output->GetName().GetView();
}

TEST_F(KivOutputFolderTest, RowsCountAsRecordedOnlyForTheCurrentRun) {
    AddAbscissa("t", 4);
    output->SizeOutputs();
    EXPECT_EQ(Abscissa().GetCurrentRunNumber(), 1);
    EXPECT_FALSE(output->IsStateDataComplete(0));
    Abscissa().NextState();
    Abscissa().SetIndexComponent(0, 2);
    output->RecordAbscissaRow();
    EXPECT_TRUE(output->IsStateDataComplete(2));
    EXPECT_FALSE(output->IsStateDataComplete(1));
    EXPECT_FALSE(output->IsStateDataComplete(4));
    Abscissa().NextState();
    EXPECT_EQ(Abscissa().GetIndexComponents(), std::vector<std::int32_t>{0});
    EXPECT_FALSE(output->IsStateDataComplete(2));
}

TEST_F(KivOutputFolderTest, DimensionSizesFollowTheAbscissaOutputs) {
    AddAbscissa("a", 3);
    AddAbscissa("b", 5);
    Abscissa().SetDimensionSize(5, 7);
    EXPECT_EQ(Abscissa().GetDimensionSizes(), (std::vector<std::int32_t>{3, 5}));

    // A third abscissa made without its size entry: the next sizing of one entry loses the others.
    CreateMember<KivOutputFloat>(&Abscissa(), "c", InitDemand::Denied, EvalMoment::Const);
    Abscissa().SetDimensionSize(2, 4);
    EXPECT_EQ(Abscissa().GetDimensionSizes(), (std::vector<std::int32_t>{0, 0, 4}));
    Abscissa().SetDimensionSizeOf(Abscissa().GetAbscissaAt(0)->GetVariable(), 6);
    EXPECT_EQ(Abscissa().GetDimensionSizes(), (std::vector<std::int32_t>{6, 0, 4}));
    EXPECT_EQ(Abscissa().GetOutputAt(-1), nullptr);
    EXPECT_EQ(Abscissa().GetOutputAt(3), nullptr);
}

TEST_F(KivOutputFolderTest, SelectingAnAbscissaOutsideTheOutputsChangesNothing) {
    KivOutputFloat* first = AddAbscissa("a", 2);
    KivOutputFloat* second = AddAbscissa("b", 2);
    output->SelectAbscissa(1);
    EXPECT_EQ(output->GetSelectedAbscissa(), second);
    EXPECT_THROW(output->SelectAbscissa(2), std::out_of_range);
    EXPECT_EQ(output->GetSelectedPosition(), 1);
    EXPECT_EQ(output->GetSelectedAbscissa(), second);

    output->SelectAbscissaOf(first->GetVariable());
    EXPECT_EQ(output->GetSelectedAbscissa(), first);
    output->SelectAbscissaOf(nullptr);
    EXPECT_EQ(output->GetSelectedPosition(), 0);
    EXPECT_EQ(output->GetSelectedAbscissa(), first);
}

TEST_F(KivOutputFolderTest, RecordingOutsideTheSizedRowsIsRefusedAndWritesNothing) {
    AddAbscissa("t", 2);
    KivOutputFloat* recorded = Register(output, "x", MakeConstant(holder, "x", {3.0}));
    output->SizeOutputs();
    Abscissa().SetIndexComponent(0, 2);
    EXPECT_THROW(output->RecordCurrentRow(), AUsrIO::AStdUsrMsg);
    EXPECT_THROW(output->RecordAbscissaRow(), AUsrIO::AStdUsrMsg);
    EXPECT_EQ(recorded->Data().ElementVector(), (std::vector<double>{0.0, 0.0}));
    EXPECT_EQ(Abscissa().GetStateCountData().Data().ElementVector(), (std::vector<std::int32_t>{0, 0}));
}

TEST_F(KivOutputFolderTest, PostProcessingOutputsRecordTheNoValueMarker) {
    AddAbscissa("t", 3);
    auto* post = CreateMember<KivOutputFloatPostProc>(output, "p", InitDemand::Denied, EvalMoment::Const);
    KivFloat* variable = MakeConstant(holder, "v", {1.0, 2.0});
    post->LinkVariable(variable);
    post->LinkVariable(MakeConstant(holder, "w", {1.0, 2.0, 3.0}));
    EXPECT_EQ(post->GetVariable(), variable);
    EXPECT_EQ(post->GetVariableElementCount(), 2);
    post->SizeStorage();
    post->RecordRow(1);
    EXPECT_EQ(post->Data().ElementVector(),
              (std::vector<double>{0.0, 0.0, kNoValueMarker, kNoValueMarker, 0.0, 0.0}));
    EXPECT_EQ(kNoValueMarker, 1.7976931348623157e308);
}

TEST_F(KivOutputFolderTest, PostProcessingShapesMustBeClosedAndAtMost999Long) {
    auto* post = CreateMember<KivOutputFloatPostProc>(output, "p", InitDemand::Denied, EvalMoment::Const);
    const std::int32_t open[] = {3, -1, -2};
    EXPECT_THROW(post->SetShape(open), AUsrIO::AStdUsrMsg);
    std::vector<std::int32_t> longest(999, 1);
    longest.push_back(-2);
    post->SetShape(longest.data());
    EXPECT_EQ(post->GetVariableRank(), 999);
    EXPECT_EQ(post->GetVariableElementCount(), 1);
    longest.back() = 1;
    longest.push_back(-2);
    EXPECT_THROW(post->SetShape(longest.data()), AUsrIO::AStdUsrMsg);
    const std::int32_t matrix[] = {2, 3, -2};
    post->SetShape(matrix);
    EXPECT_EQ(post->GetVariableElementCount(), 6);
    EXPECT_EQ(std::vector<std::int32_t>(post->GetVariableDimensions(), post->GetVariableDimensions() + 3),
              (std::vector<std::int32_t>{2, 3, -2}));
}

TEST_F(KivOutputFolderTest, FindOutputOfSearchesEachSubFolderBeforeLaterMembers) {
    KivFloat* variable = MakeConstant(holder, "x", {1.0});
    KivFolder* sub = MakeFolder(output, "Sub");
    KivOutputFloat* inSub = Register(sub, "x", variable);
    KivOutputFloat* direct = Register(output, "x", variable);
    EXPECT_EQ(output->FindOutputOf(variable), inSub);
    EXPECT_NE(output->FindOutputOf(variable), direct);
    EXPECT_EQ(output->FindOutputOf(MakeConstant(holder, "y", {1.0})), nullptr);
}

TEST_F(KivOutputFolderTest, RestoreOutputRowCopiesEveryRecordedOutputBackAbscissaIncluded) {
    KivOutputFloat* time = AddAbscissa("t", 3);
    KivFloat* x = MakeConstant(holder, "x", {0.0, 0.0});
    Register(MakeFolder(output, "Sub"), "x", x);
    output->SizeOutputs();
    auto& t = static_cast<KivFloat&>(*time->GetVariable());
    for (int i = 0; i < 3; ++i) {
        t.Data()[0] = 0.5 * i;
        x->Data()[0] = 10.0 + i;
        x->Data()[1] = 20.0 + i;
        Abscissa().SetIndexComponent(0, i);
        output->RecordAbscissaRow();
        output->RecordCurrentRow();
    }
    EXPECT_TRUE(RestoreOutputRow(output, 1));
    EXPECT_EQ(t.Data()[0], 0.5);
    EXPECT_EQ(x->Data().ElementVector(), (std::vector<double>{11.0, 21.0}));

    // An output without a variable stops the restore: the members before it are restored.
    RestoreOutputRow(output, 2);
    CreateMember<KivOutputFloat>(output, "orphan", InitDemand::Denied, EvalMoment::Const);
    x->Data()[0] = -1.0;
    t.Data()[0] = -1.0;
    EXPECT_FALSE(RestoreOutputRow(output, 0));
    EXPECT_EQ(t.Data()[0], 0.0);
    EXPECT_EQ(x->Data()[0], 10.0);
}

TEST_F(KivOutputFolderTest, LinksShowTheLinkedOutputsData) {
    AddAbscissa("t", 2);
    KivFloat* x = MakeConstant(holder, "x", {4.0});
    KivOutputFloat* recorded = Register(output, "x", x);
    output->SizeOutputs();
    auto* link = CreateMember<KivOutputFloatLink>(holder, "link", InitDemand::Denied, EvalMoment::Const);
    EXPECT_EQ(link->GetVariable(), nullptr);
    EXPECT_FALSE(link->HasSystemDescription());
    link->SetLinkedOutput(recorded);
    EXPECT_EQ(link->GetData(), recorded->GetData());
    EXPECT_EQ(link->GetVariable(), x);
    EXPECT_EQ(link->GetOutputFolder(), output);
    EXPECT_EQ(link->GetRelatedObject(), x);
    EXPECT_TRUE(IsKivOutputFloatLink(link));
    EXPECT_FALSE(IsKivOutputFloatLink(x));

    std::ostringstream page;
    link->WriteSystemDescription(page);
    EXPECT_EQ(page.str(), "This data object stores values of Main.Holder.x.\n");
    link->SetDescription("Residual values imported from the C3D file.");
    page.str("");
    link->WriteSystemDescription(page);
    EXPECT_EQ(page.str(), "Residual values imported from the C3D file.\n");
    // Unlinked, the link shows its own data again and keeps its description.
    link->SetLinkedOutput(nullptr);
    EXPECT_EQ(link->GetLinkedOutput(), nullptr);
    EXPECT_NE(link->GetData(), recorded->GetData());
    EXPECT_EQ(link->GetVariable(), nullptr);
    EXPECT_EQ(link->GetDescription(), "Residual values imported from the C3D file.");
    // A recorded output described by the model shows its description over its own data.
    EXPECT_EQ(recorded->GetDescription(), "");
    recorded->SetDescription("Marker motion.");
    page.str("");
    recorded->WriteSystemDescription(page);
    EXPECT_EQ(page.str(), "Marker motion.\n");
    EXPECT_EQ(recorded->GetData(), &recorded->Data());
    EXPECT_EQ(recorded->GetLinkedOutput(), nullptr);
    EXPECT_EQ(recorded->GetOutputFolder(), output);
    // An output outside the folder answers the folder it was given, and without one none.
    auto* outside = CreateMember<KivOutputFloat>(holder, "outside", InitDemand::Denied, EvalMoment::Const);
    EXPECT_EQ(outside->GetOutputFolder(), nullptr);
    outside->SetOutputFolder(output);
    EXPECT_EQ(outside->GetOutputFolder(), output);
    outside->SetOutputFolder(nullptr);
    EXPECT_EQ(outside->GetOutputFolder(), nullptr);
}

TEST_F(KivOutputFolderTest, TheFolderRecordsEachRowAsTheOutputsOwnRecordingDoes) {
    // The folder copies rows between places it notes once; whatever happens to a variable or to
    // the storage between rows, its rows (and its refusals) stay those of the output's own
    // RecordRow, here run on a twin output of the same variable.
    const struct {
        const char* name;
        // Done to the variable (and the recorded output) after row 0 is recorded.
        void (*change)(KivFloat& variable, KivOutputFloat& recorded);
    } cases[] = {
        {"new values", [](KivFloat& v, KivOutputFloat&) { v.Data()[1] = -4.5; }},
        {"the variable grows",
         [](KivFloat& v, KivOutputFloat&) {
             v.Data().SetDimensions(std::vector<std::int32_t>{64});
             v.Data()[63] = 9.0;
         }},
        {"the variable shrinks",
         [](KivFloat& v, KivOutputFloat&) { v.Data().SetDimensions(std::vector<std::int32_t>{1}); }},
        {"the storage is sized again", [](KivFloat&, KivOutputFloat& recorded) { recorded.SizeStorage(); }},
        {"the storage shrinks",
         [](KivFloat&, KivOutputFloat& recorded) {
             recorded.Data().SetDimensions(std::vector<std::int32_t>{2, 2});
         }},
    };
    for (const auto& c : cases) {
        DeleteMembers(*holder);
        output = CreateMember<KivOutputFolder>(holder, "Output", InitDemand::Denied, EvalMoment::Const);
        AddAbscissa("t", 4);
        KivFloat* variable = MakeConstant(holder, "x", {1.0, 2.0});
        KivOutputFloat* recorded = Register(output, "x", variable);
        auto* twin = CreateMember<KivOutputFloat>(holder, "twin", InitDemand::Denied, EvalMoment::Const);
        twin->SetVariable(variable);
        twin->SetOutputFolder(output);
        output->SizeOutputs();
        twin->SizeStorage();
        const auto record = [&](int row) {
            Abscissa().SetIndexComponent(0, row);
            bool refused = false, twinRefused = false;
            try {
                output->RecordCurrentRow();
            } catch (const AUsrIO::AStdUsrMsg&) {
                refused = true;
            }
            try {
                twin->RecordRow(row);
            } catch (const AUsrIO::AStdUsrMsg&) {
                twinRefused = true;
            }
            EXPECT_EQ(refused, twinRefused) << c.name << ", row " << row;
            EXPECT_EQ(recorded->Data().ElementVector(), twin->Data().ElementVector())
                << c.name << ", row " << row;
        };
        record(0);
        c.change(*variable, *recorded);
        if (std::string(c.name) == "the storage is sized again")
            twin->SizeStorage();
        if (std::string(c.name) == "the storage shrinks")
            twin->Data().SetDimensions(std::vector<std::int32_t>{2, 2});
        record(1);
        record(3);
    }
}

TEST_F(KivOutputFolderTest, TheRowsOfTheOutputsShareOneBlockThatEndsWithItsLastUser) {
    // Sizing moves the rows of the outputs into one block, where they record as before. The
    // folder and the outputs may end in either order: an output registered outside the folder
    // keeps its rows readable after the folder ended, and the block ends with the last of them.
    const std::size_t blocksBefore = ALentElementBlock::CountBlocks();
    for (const bool folderFirst : {true, false}) {
        DeleteMembers(*holder);
        output = CreateMember<KivOutputFolder>(holder, "Output", InitDemand::Denied, EvalMoment::Const);
        AddAbscissa("t", 3);
        KivFloat* variable = MakeConstant(holder, "x", {1.0, 2.0});
        KivOutputFloat* inside = Register(output, "x", variable);
        KivOutputFloat* outside = Register(holder, "y", MakeConstant(holder, "y", {5.0}));
        output->SizeOutputs();
        EXPECT_TRUE(inside->Data().AreElementsLent());
        EXPECT_TRUE(outside->Data().AreElementsLent());
        EXPECT_EQ(ALentElementBlock::CountBlocks(), blocksBefore + 1);
        for (int row = 0; row < 3; ++row) {
            variable->Data()[0] = 10.0 * row;
            Abscissa().SetIndexComponent(0, row);
            output->RecordCurrentRow();
        }
        EXPECT_EQ(inside->Data().ElementVector(), (std::vector<double>{0.0, 2.0, 10.0, 2.0, 20.0, 2.0}));
        EXPECT_EQ(outside->Data().ElementVector(), (std::vector<double>{5.0, 5.0, 5.0}));
        // Sizing again takes a new block and lets the old one go.
        output->SizeOutputs();
        EXPECT_TRUE(inside->Data().AreElementsLent());
        EXPECT_EQ(ALentElementBlock::CountBlocks(), blocksBefore + 1);
        if (folderFirst) {
            delete output; // the folder's output "x" ends with it
            EXPECT_EQ(ALentElementBlock::CountBlocks(), blocksBefore + 1) << "y still uses the block";
            outside->Data()[2] = 8.0;
            EXPECT_EQ(outside->Data().ElementVector(), (std::vector<double>{5.0, 5.0, 8.0}));
            outside->Data().SetDimensions(std::vector<std::int32_t>{9});
            EXPECT_FALSE(outside->Data().AreElementsLent()) << "grown out of the block";
            EXPECT_EQ(outside->Data()[2], 8.0);
            EXPECT_EQ(ALentElementBlock::CountBlocks(), blocksBefore);
        } else {
            delete outside;
            delete inside;
            EXPECT_EQ(ALentElementBlock::CountBlocks(), blocksBefore + 1)
                << "the folder still holds the block";
            delete output;
            EXPECT_EQ(ALentElementBlock::CountBlocks(), blocksBefore);
        }
        output = nullptr;
    }
    DeleteMembers(*holder);
    EXPECT_EQ(ALentElementBlock::CountBlocks(), blocksBefore);
}

TEST_F(KivOutputFolderTest, ARunAfterAnotherRecordsAsTheOutputsOwnRecordingDoes) {
    // A run that asks the folder to note the places of its copies again: where nothing changed
    // since the last run the folder keeps the order of its copies. Whatever happened
    // between the runs, the rows of every output stay those of its own RecordRow, here run on a
    // twin output of the same variable.
    const struct {
        const char* name;
        // Done between the two runs to the variables x (two numbers), y (one) and z (three).
        void (*change)(KivFloat& x, KivFloat& y, KivFloat& z);
    } cases[] = {
        {"nothing changes", [](KivFloat&, KivFloat&, KivFloat&) {}},
        {"new values",
         [](KivFloat& x, KivFloat&, KivFloat& z) {
             x.Data()[0] = -1.5;
             z.Data()[2] = 7.25;
         }},
        {"a variable grows",
         [](KivFloat&, KivFloat& y, KivFloat&) {
             y.Data().SetDimensions(std::vector<std::int32_t>{3});
             y.Data()[2] = 4.0;
         }},
        {"a variable shrinks",
         [](KivFloat&, KivFloat&, KivFloat& z) { z.Data().SetDimensions(std::vector<std::int32_t>{1}); }},
    };
    for (const auto& c : cases) {
        DeleteMembers(*holder);
        output = CreateMember<KivOutputFolder>(holder, "Output", InitDemand::Denied, EvalMoment::Const);
        AddAbscissa("t", 4);
        KivFloat* x = MakeConstant(holder, "x", {1.0, 2.0});
        KivFloat* y = MakeConstant(holder, "y", {3.0});
        KivFloat* z = MakeConstant(holder, "z", {4.0, 5.0, 6.0});
        std::vector<RecordedAndTwin> pairs;
        for (KivFloat* variable : {x, y, z})
            pairs.push_back(RegisterWithTwin(variable, std::string(variable->GetName().GetView())));
        output->SizeOutputs();
        for (const auto& [recorded, twin] : pairs)
            twin->SizeStorage();
        const auto record = [&](int row) {
            x->Data()[1] = 10.0 * row;
            RecordAndCompareWithTwins(pairs, row, c.name);
        };
        record(0);
        record(1);
        c.change(*x, *y, *z);
        output->InvalidateRecordPlan();
        record(2);
        record(3);
        // A third run with nothing changed since the second.
        output->InvalidateRecordPlan();
        record(1);
        record(2);
    }
}

TEST_F(KivOutputFolderTest, ARunAfterAnotherKeepsItsPlanYetRecordsEveryChangeBetweenThem) {
    // A study's next run does not ask the folder to note its copies again: whatever happens
    // between two runs, the rows of every output stay those of its own RecordRow, here run on a
    // twin output of the same variable. The variables: x (two numbers), y (one), z (three), w (one,
    // recorded by no output at first), and v, an output link that shows the rows of output a or b.
    struct Model {
        KivFloat* x;
        KivFloat* y;
        KivFloat* z;
        KivFloat* w;
        KivOutputFloatLink* v;
        KivOutputFloat* a;
        KivOutputFloat* b;
        // The recorded output and its twin, of x, y, z and v in that order.
        std::vector<RecordedAndTwin> pairs;
    };
    const struct {
        const char* name;
        void (*change)(Model& m);
    } cases[] = {
        {"nothing changes", [](Model&) {}},
        {"new values",
         [](Model& m) {
             m.x->Data()[0] = -1.5;
             m.z->Data()[2] = 7.25;
             m.a->Data()[1] = 0.5;
         }},
        {"a variable grows",
         [](Model& m) {
             m.y->Data().SetDimensions(std::vector<std::int32_t>{3});
             m.y->Data()[2] = 4.0;
         }},
        {"a variable shrinks", [](Model& m) { m.z->Data().SetDimensions(std::vector<std::int32_t>{1}); }},
        {"an output records another variable of its size",
         [](Model& m) {
             m.pairs[1].first->SetVariable(m.w);
             m.pairs[1].second->SetVariable(m.w);
         }},
        {"a recorded link shows another output", [](Model& m) { m.v->SetLinkedOutput(m.b); }},
    };
    for (const auto& c : cases) {
        DeleteMembers(*holder);
        output = CreateMember<KivOutputFolder>(holder, "Output", InitDemand::Denied, EvalMoment::Const);
        AddAbscissa("t", 4);
        Model m{};
        m.x = MakeConstant(holder, "x", {1.0, 2.0});
        m.y = MakeConstant(holder, "y", {3.0});
        m.z = MakeConstant(holder, "z", {4.0, 5.0, 6.0});
        m.w = MakeConstant(holder, "w", {8.0});
        m.a = CreateMember<KivOutputFloat>(holder, "a", InitDemand::Denied, EvalMoment::Const);
        m.b = CreateMember<KivOutputFloat>(holder, "b", InitDemand::Denied, EvalMoment::Const);
        for (KivOutputFloat* shown : {m.a, m.b}) {
            shown->Data().SetDimensions(std::vector<std::int32_t>{2});
            shown->Data()[0] = shown == m.a ? 11.0 : 21.0;
            shown->Data()[1] = shown == m.a ? 12.0 : 22.0;
        }
        m.v = CreateMember<KivOutputFloatLink>(holder, "v", InitDemand::Denied, EvalMoment::Const);
        m.v->SetLinkedOutput(m.a);
        for (KivValue* variable : std::initializer_list<KivValue*>{m.x, m.y, m.z, m.v})
            m.pairs.push_back(RegisterWithTwin(variable, std::string(variable->GetName().GetView()) + "Out"));
        output->SizeOutputs();
        for (const auto& [recorded, twin] : m.pairs)
            twin->SizeStorage();
        const auto record = [&](int row) {
            m.x->Data()[1] = 10.0 * row;
            RecordAndCompareWithTwins(m.pairs, row, c.name);
        };
        record(0);
        record(1);
        c.change(m);
        record(2);
        record(3);
        record(1);
    }
}

TEST_F(KivOutputFolderTest, OutputsOfEverySizeRecordAsTheirOwnRecordingInRowsPlacedInCopyOrder) {
    // Outputs of many sizes (those the folder copies without a loop of their own and others), in
    // a mixed registration order: every row of each stays that of its own RecordRow, here run on
    // a twin output of the same variable, and the rows lie in the block in the order a row copies
    // them: by the variable's size, in registration order within a size.
    const int sizes[] = {9, 1, 17, 5, 3, 6, 2, 1, 4, 9, 6, 3, 5, 1};
    constexpr int kRows = 20; // more than the elements an output holds without a block
    AddAbscissa("t", kRows);
    std::vector<KivFloat*> variables;
    std::vector<RecordedAndTwin> pairs;
    for (std::size_t i = 0; i < std::size(sizes); ++i) {
        const std::string name = "v" + std::to_string(i);
        std::vector<double> elements(static_cast<std::size_t>(sizes[i]));
        for (std::size_t k = 0; k < elements.size(); ++k)
            elements[k] = 100.0 * static_cast<double>(i) + static_cast<double>(k);
        variables.push_back(MakeConstant(holder, name.c_str(), elements));
        pairs.push_back(RegisterWithTwin(variables.back(), name));
    }
    output->SizeOutputs();
    for (const auto& [recorded, twin] : pairs)
        twin->SizeStorage();
    for (int row = 0; row < kRows; ++row) {
        for (std::size_t i = 0; i < variables.size(); ++i)
            variables[i]->Data()[row % sizes[i]] = 0.5 * row - static_cast<double>(i);
        RecordAndCompareWithTwins(pairs, row, "every size");
    }
    std::vector<std::size_t> order(pairs.size());
    for (std::size_t i = 0; i < order.size(); ++i)
        order[i] = i;
    std::stable_sort(order.begin(), order.end(),
                     [&sizes](std::size_t a, std::size_t b) { return sizes[a] < sizes[b]; });
    for (std::size_t k = 0; k < order.size(); ++k) {
        const AFloatData& rows = pairs[order[k]].first->Data();
        ASSERT_TRUE(rows.AreElementsLent()) << "v" << order[k];
        if (k > 0) {
            EXPECT_LT(pairs[order[k - 1]].first->Data().DoubleElements(), rows.DoubleElements())
                << "v" << order[k - 1] << " before v" << order[k];
        }
    }
}

TEST_F(KivOutputFolderTest, LongRunsOfOneSizeRecordEveryOutputAsItsOwnRecordingDoes) {
    // Runs of outputs of one size shorter than, as long as and longer than the copies a row asks
    // for ahead of the one it makes, for sizes copied without a loop of their own and others:
    // every row of each output stays that of its own RecordRow, here run on a twin output.
    constexpr int kRows = 12;
    AddAbscissa("t", kRows);
    std::vector<KivFloat*> variables;
    std::vector<RecordedAndTwin> pairs;
    AddRunsOfOneSize("s",
                     {{1, 7}, {1, 8}, {1, 9}, {3, 8}, {3, 9}, {3, 25}, {9, 17}, {6, 12}, {7, 9}, {20, 11}},
                     variables, pairs);
    // Rows out of order, each written twice with other values the second time.
    for (const int row : {0, 5, 11, 1, 5, 10}) {
        GiveRowValues(variables, row);
        RecordAndCompareWithTwins(pairs, row, "one size");
    }
}

TEST_F(KivOutputFolderTest, LongRunsOfOneSizeHeldBackReachTheStorageAsTheirOwnRecording) {
    // Rows held back while the recording thread holds the data lock: runs of one size of every
    // length around the copies a held row makes a turn and asks for ahead, whose copies a row
    // makes in one loop with their sources asked for early and another for the last few. Once
    // written, every row of each output is that of its own RecordRow.
    constexpr int kRows = 2 * KivOutputFolder::kHeldRows + 3; // two whole groups and a part
    AddAbscissa("t", kRows);
    // Every output records into its storage from the first row on (rows kept as one:
    // KivOutputFolderKeptRowsTest).
    output->KeepConstantRows(false);
    std::vector<KivFloat*> variables;
    std::vector<RecordedAndTwin> pairs;
    AddRunsOfOneSize(
        "h", {{1, 9}, {1, 12}, {1, 13}, {1, 14}, {1, 15}, {3, 10}, {3, 11}, {6, 13}, {9, 12}, {2, 17}},
        variables, pairs);
    HoldDataLock();
    output->HoldRows(true);
    std::vector<int> rows;
    for (int row = 0; row < kRows; ++row)
        rows.push_back(row);
    // A row recorded again within its group, and one of a group written already.
    rows.push_back(kRows - 2);
    rows.push_back(3);
    for (std::size_t pass = 0; pass < rows.size(); ++pass) {
        const int row = rows[pass];
        GiveRowValues(variables, row, 100.0 * static_cast<double>(pass));
        Abscissa().SetIndexComponent(0, row);
        output->RecordCurrentRow();
        for (const auto& [recorded, twin] : pairs)
            twin->RecordRow(row);
    }
    output->WriteHeldRows();
    EXPECT_FALSE(output->HasHeldRows());
    for (const auto& [recorded, twin] : pairs)
        EXPECT_EQ(recorded->Data().ElementVector(), twin->Data().ElementVector())
            << recorded->GetName().GetView();
}

TEST_F(KivOutputFolderTest, LongRunsOfOutputsKeptInPartRecordEveryOutputAsItsOwnRecordingDoes) {
    // Outputs of which some elements vary from the second row on and the others never change are
    // kept in part: a row copies the elements that vary of a run of one shape, several a turn, and
    // compares the others with their kept row. Runs of every length around the copies a row makes
    // a turn and asks for ahead, of shapes copied without a loop of their own and another: every
    // row of each output stays that of its own RecordRow.
    struct Case {
        int size;
        std::uint32_t mask; // the elements that vary
        int outputs;
    };
    const Case cases[] = {{3, 0b001, 9},  {3, 0b001, 12},    {3, 0b001, 13},   {3, 0b001, 14},
                          {3, 0b011, 15}, {6, 0b000100, 11}, {5, 0b00011, 17}, {2, 0b10, 13}};
    constexpr int kRows = 10;
    AddAbscissa("t", kRows);
    // The rows are few: outputs are kept in part whatever the rows' size.
    output->SetLeastBytesKeptInPart(0);
    struct Varying {
        KivFloat* variable;
        std::uint32_t mask;
    };
    std::vector<Varying> variables;
    std::vector<RecordedAndTwin> pairs;
    for (const Case& c : cases) {
        for (int i = 0; i < c.outputs; ++i) {
            const std::string name = "p" + std::to_string(c.size) + "m" + std::to_string(c.mask) + "n" +
                                     std::to_string(c.outputs) + "i" + std::to_string(i);
            std::vector<double> elements(static_cast<std::size_t>(c.size));
            for (std::size_t k = 0; k < elements.size(); ++k)
                elements[k] = 1000.0 * c.size + 10.0 * i + static_cast<double>(k);
            variables.push_back({MakeConstant(holder, name.c_str(), elements), c.mask});
            pairs.push_back(RegisterWithTwin(variables.back().variable, name));
        }
    }
    output->SizeOutputs();
    for (const auto& [recorded, twin] : pairs)
        twin->SizeStorage();
    for (int row = 0; row < kRows; ++row) {
        for (std::size_t i = 0; i < variables.size(); ++i) {
            AFloatData& data = variables[i].variable->Data();
            for (int k = 0; k < data.GetCount(); ++k)
                if (((variables[i].mask >> k) & 1U) != 0)
                    data[k] = 0.25 * row - 3.0 * static_cast<double>(i) + k;
        }
        Abscissa().SetIndexComponent(0, row);
        output->RecordCurrentRow();
        for (const auto& [recorded, twin] : pairs)
            twin->RecordRow(row);
    }
    // Every output was kept in part to the end.
    EXPECT_EQ(output->CountKeptOutputs(), pairs.size());
    for (const auto& [recorded, twin] : pairs)
        EXPECT_EQ(recorded->Data().ElementVector(), twin->Data().ElementVector())
            << recorded->GetName().GetView();
}

TEST_F(KivOutputFolderTest, OutputsKeptInPartWithZerosAmongTheirKeptElementsSeeEveryChangeOfThem) {
    // Outputs kept in part whose kept elements are all +0.0, side by side in one run with others
    // whose kept elements are not: a kept element that turns to -0.0, to a number, to NaN or, from
    // a number, to +0.0 at a row is seen at that row, whichever kind the output is, and every row
    // of each output stays that of its own RecordRow, bit for bit.
    struct Case {
        const char* name;
        double kept;    // the kept elements' value up to the row of change
        int changeRow;  // -1: never changes
        double changed; // the kept elements' value from that row on
    };
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const Case cases[] = {{"zeros kept", 0.0, -1, 0.0},           {"numbers kept", 2.5, -1, 2.5},
                          {"zero to -0.0", 0.0, 4, -0.0},         {"zero to a number", 0.0, 6, 1e-300},
                          {"zero to NaN", 0.0, 3, nan},           {"-0.0 kept", -0.0, -1, -0.0},
                          {"-0.0 to zero", -0.0, 5, 0.0},         {"number to zero", 2.5, 7, 0.0},
                          {"number to zero soon", 2.5, 2, 0.0}, {"zero to -0.0 late", 0.0, 9, -0.0}};
    constexpr int kRows = 11;
    AddAbscissa("t", kRows);
    output->SetLeastBytesKeptInPart(0);
    std::vector<KivFloat*> variables;
    std::vector<RecordedAndTwin> pairs;
    // Two of each case, in turn, so that the run mixes them; the first element varies.
    for (int copy = 0; copy < 2; ++copy)
        for (std::size_t c = 0; c < std::size(cases); ++c) {
            const std::string name = "z" + std::to_string(copy) + "c" + std::to_string(c);
            variables.push_back(MakeConstant(holder, name.c_str(), {1.0, cases[c].kept, cases[c].kept}));
            pairs.push_back(RegisterWithTwin(variables.back(), name));
        }
    output->SizeOutputs();
    for (const auto& [recorded, twin] : pairs)
        twin->SizeStorage();
    for (int row = 0; row < kRows; ++row) {
        for (std::size_t i = 0; i < variables.size(); ++i) {
            const Case& c = cases[i % std::size(cases)];
            AFloatData& data = variables[i]->Data();
            data[0] = 0.5 * row - static_cast<double>(i);
            if (c.changeRow >= 0 && row >= c.changeRow)
                data[1] = data[2] = c.changed;
        }
        Abscissa().SetIndexComponent(0, row);
        output->RecordCurrentRow();
        for (const auto& [recorded, twin] : pairs)
            twin->RecordRow(row);
    }
    // Every output was kept, wholly or in part, to the end.
    EXPECT_EQ(output->CountKeptOutputs(), pairs.size());
    for (std::size_t i = 0; i < pairs.size(); ++i) {
        const auto& [recorded, twin] = pairs[i];
        const std::vector<double> got = recorded->Data().ElementVector();
        const std::vector<double> want = twin->Data().ElementVector();
        ASSERT_EQ(got.size(), want.size()) << cases[i % std::size(cases)].name;
        // By their bits: -0.0 and NaN compare as what they are.
        for (std::size_t k = 0; k < got.size(); ++k)
            EXPECT_EQ(std::bit_cast<std::uint64_t>(got[k]), std::bit_cast<std::uint64_t>(want[k]))
                << cases[i % std::size(cases)].name << ", element " << k;
    }
}

TEST_F(KivOutputFolderTest, OutputsKeptInPartRecordAsTheirTwinsWhereverTheirSourcesAreFound) {
    // A row of the outputs kept in part finds their variables' elements from short notes where
    // they lie near the folder, else from full addresses. Either way, with a run of one output,
    // runs that mix kept elements of +0.0 with others, outputs that turn from constant to varying
    // within the run, outputs kept in part that take in more elements that vary, kept elements
    // that change (to -0.0, from +0.0, to another number) and the variables' storage resized
    // within the run: every row of each output stays that of its own RecordRow, bit for bit.
    struct Case {
        const char* name;
        std::size_t reach;
        int resizeRow; // -1: never
    };
    const Case cases[] = {{"near", KivOutputFolder::kMostPartSourceReach, -1},
                          {"full addresses", 0, -1},
                          {"near, storage resized", KivOutputFolder::kMostPartSourceReach, 5},
                          {"full addresses, storage resized", 0, 5}};
    // Each kind of output: its element count, the elements that vary from row 1 (none: kept whole
    // until `varyRow`), the row from which more elements vary, its kept elements' value and the
    // row at which they change, to what, and how many outputs of the kind there are. The outputs
    // that take in more elements at a row are few beside those that go on as they were: the run's
    // copies stay where they are, those of the outputs that leave them are recorded around.
    struct Kind {
        int size;
        std::uint32_t mask;
        int varyRow;        // -1: the mask's elements only
        std::uint32_t more; // the elements that vary from varyRow on
        double kept;
        int changeRow; // -1: never
        double changed;
        int outputs;
    };
    const Kind kinds[] = {
        {5, 0b00011, -1, 0, 0.0, -1, 0.0, 1},   // alone in its run
        {3, 0b001, -1, 0, 0.0, -1, 0.0, 12},    // kept elements all +0.0
        {3, 0b001, -1, 0, 1.5, -1, 0.0, 12},    // kept elements numbers
        {3, 0b001, -1, 0, 0.0, 7, -0.0, 1},     // +0.0 turning to -0.0
        {3, 0b001, -1, 0, 2.5, 8, 2.75, 1},     // a number turning to another
        {3, 0b001, -1, 0, 0.0, 9, 3.0, 1},      // +0.0 turning to a number
        {3, 0b001, 10, 0b011, 0.0, -1, 0.0, 1}, // more elements vary, zeros kept
        {3, 0b001, 10, 0b011, 4.5, -1, 0.0, 1}, // more elements vary, numbers kept
        {6, 0, 4, 0b000100, 0.0, -1, 0.0, 3},   // constant until row 4
        {6, 0, 4, 0b000100, -2.0, -1, 0.0, 3},  // constant until row 4, numbers kept
    };
    constexpr int kRows = 12;
    for (std::size_t n = 0; n < std::size(cases); ++n) {
        const Case& c = cases[n];
        // A folder of its own for each case.
        holder = MakeFolder(main, ("Holder" + std::to_string(n)).c_str());
        output = CreateMember<KivOutputFolder>(holder, "Output", InitDemand::Denied, EvalMoment::Const);
        AddAbscissa("t", kRows);
        output->SetLeastBytesKeptInPart(0);
        output->SetMostPartSourceReach(c.reach);
        std::vector<KivFloat*> variables;
        std::vector<const Kind*> kindOf;
        std::vector<RecordedAndTwin> pairs;
        // The kinds in turn, so that the runs of one shape mix them.
        for (int each = 0; each < 12; ++each)
            for (std::size_t k = 0; k < std::size(kinds); ++k) {
                if (each >= kinds[k].outputs)
                    continue;
                const std::string name = "s" + std::to_string(each) + "k" + std::to_string(k);
                std::vector<double> elements(static_cast<std::size_t>(kinds[k].size), kinds[k].kept);
                variables.push_back(MakeConstant(holder, name.c_str(), elements));
                kindOf.push_back(&kinds[k]);
                pairs.push_back(RegisterWithTwin(variables.back(), name));
            }
        output->SizeOutputs();
        for (const auto& [recorded, twin] : pairs)
            twin->SizeStorage();
        for (int row = 0; row < kRows; ++row) {
            for (std::size_t i = 0; i < variables.size(); ++i) {
                const Kind& kind = *kindOf[i];
                AFloatData& data = variables[i]->Data();
                if (row == c.resizeRow) {
                    // The storage grows and shrinks back: the elements move, their values stay.
                    const std::vector<double> before = data.ElementVector();
                    data.SetDimensions(std::vector<std::int32_t>{kind.size + 16});
                    data.SetDimensions(std::vector<std::int32_t>{kind.size});
                    for (int e = 0; e < kind.size; ++e)
                        data[e] = before[static_cast<std::size_t>(e)];
                }
                const std::uint32_t varying =
                    kind.mask | (kind.varyRow >= 0 && row >= kind.varyRow ? kind.more : 0);
                for (int e = 0; e < kind.size; ++e) {
                    if (((varying >> e) & 1U) != 0 && row > 0)
                        data[e] = 0.125 * row - 7.0 * static_cast<double>(i) + e;
                    else if (((varying >> e) & 1U) == 0)
                        data[e] = kind.changeRow >= 0 && row >= kind.changeRow ? kind.changed : kind.kept;
                }
            }
            Abscissa().SetIndexComponent(0, row);
            output->RecordCurrentRow();
            for (const auto& [recorded, twin] : pairs)
                twin->RecordRow(row);
        }
        // Every output was kept, wholly or in part, to the end.
        EXPECT_EQ(output->CountKeptOutputs(), pairs.size()) << c.name;
        for (const auto& [recorded, twin] : pairs) {
            const std::vector<double> got = recorded->Data().ElementVector();
            const std::vector<double> want = twin->Data().ElementVector();
            ASSERT_EQ(got.size(), want.size()) << c.name;
            for (std::size_t e = 0; e < got.size(); ++e)
                EXPECT_EQ(std::bit_cast<std::uint64_t>(got[e]), std::bit_cast<std::uint64_t>(want[e]))
                    << c.name << ", " << twin->GetName().GetView() << ", number " << e;
        }
    }
}

TEST_F(KivOutputFolderTest, OutputsKeptWholeWhoseRowsAreZerosSeeEveryChangeOfThem) {
    // Outputs kept as one row, in groups of one element count: one group whose kept rows are all
    // +0.0 and one whose rows are not all zeros. A row that turns to -0.0, to a number, to NaN or,
    // from numbers, to +0.0 is seen at that row, and every row of each output stays that of its
    // own RecordRow, bit for bit.
    struct Case {
        const char* name;
        int size;
        double kept;   // every element's value up to the row of change
        int changeRow; // -1: never changes
        double changed;
    };
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const Case cases[] = {{"zeros kept", 2, 0.0, -1, 0.0},        {"zero to -0.0", 2, 0.0, 3, -0.0},
                          {"zero to a number", 2, 0.0, 5, 1e-300}, {"zero to NaN", 2, 0.0, 2, nan},
                          {"zeros kept again", 2, 0.0, -1, 0.0},   {"numbers kept", 4, 3.0, -1, 3.0},
                          {"numbers to zeros", 4, 3.0, 1, 0.0},    {"zeros among numbers", 4, 0.0, -1, 0.0},
                          {"-0.0 kept", 4, -0.0, -1, -0.0},        {"-0.0 to zeros", 4, -0.0, 4, 0.0}};
    constexpr int kRows = 8;
    AddAbscissa("t", kRows);
    std::vector<KivFloat*> variables;
    std::vector<RecordedAndTwin> pairs;
    for (std::size_t c = 0; c < std::size(cases); ++c) {
        const std::string name = "w" + std::to_string(c);
        variables.push_back(MakeConstant(holder, name.c_str(),
                                         std::vector<double>(static_cast<std::size_t>(cases[c].size), cases[c].kept)));
        pairs.push_back(RegisterWithTwin(variables.back(), name));
    }
    output->SizeOutputs();
    for (const auto& [recorded, twin] : pairs)
        twin->SizeStorage();
    for (int row = 0; row < kRows; ++row) {
        for (std::size_t c = 0; c < std::size(cases); ++c)
            if (cases[c].changeRow >= 0 && row >= cases[c].changeRow) {
                AFloatData& data = variables[c]->Data();
                for (int k = 0; k < data.GetCount(); ++k)
                    data[k] = cases[c].changed;
            }
        Abscissa().SetIndexComponent(0, row);
        output->RecordCurrentRow();
        for (const auto& [recorded, twin] : pairs)
            twin->RecordRow(row);
    }
    std::size_t unchanged = 0;
    for (const Case& c : cases)
        unchanged += c.changeRow < 0 ? 1 : 0;
    // The outputs that never changed are still kept as one row.
    EXPECT_EQ(output->CountKeptOutputs(), unchanged);
    for (std::size_t c = 0; c < pairs.size(); ++c) {
        const auto& [recorded, twin] = pairs[c];
        const std::vector<double> got = recorded->Data().ElementVector();
        const std::vector<double> want = twin->Data().ElementVector();
        ASSERT_EQ(got.size(), want.size()) << cases[c].name;
        for (std::size_t k = 0; k < got.size(); ++k)
            EXPECT_EQ(std::bit_cast<std::uint64_t>(got[k]), std::bit_cast<std::uint64_t>(want[k]))
                << cases[c].name << ", element " << k;
    }
}

TEST_F(KivOutputFolderTest, OutputsKeptWholeOfZeroSharedAndOwnRowsSeeEveryChangeInAnyMix) {
    // Outputs kept whole of one element count, whose kept rows are +0.0, one of a few rows alike
    // among them, or their own, in a seeded mix, several of them changing at one row (to another
    // number, -0.0 or NaN) and others never: the outputs that changed are those written, in any
    // mix of kept rows, with the sources found from the folder or by address, and every output's
    // rows stay those of its own RecordRow, bit for bit.
    struct Case {
        const char* name;
        std::size_t reach;
        std::uint32_t seed;
    };
    const Case cases[] = {{"from the folder", KivOutputFolder::kMostPartSourceReach, 7},
                          {"by address", 0, 7},
                          {"from the folder, another mix", KivOutputFolder::kMostPartSourceReach, 29},
                          {"by address, another mix", 0, 29}};
    constexpr int kRows = 12;
    constexpr int kOutputs = 40;
    constexpr int kSize = 3;
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double changes[] = {-0.0, nan, 7.25, 0.0};
    AddAbscissa("t", kRows);
    std::vector<KivFloat*> variables;
    std::vector<RecordedAndTwin> pairs;
    for (int i = 0; i < kOutputs; ++i) {
        const std::string name = "m" + std::to_string(i);
        variables.push_back(MakeConstant(holder, name.c_str(), std::vector<double>(kSize, 0.0)));
        pairs.push_back(RegisterWithTwin(variables.back(), name));
    }
    for (const Case& c : cases) {
        std::mt19937 generator(c.seed);
        // Kept rows: 0 zeros, 1 and 2 a row shared by those of that kind, 3 the output's own.
        std::vector<int> kind(kOutputs), changeRow(kOutputs);
        std::vector<double> change(kOutputs);
        std::size_t unchanged = 0;
        for (int i = 0; i < kOutputs; ++i) {
            kind[i] = static_cast<int>(generator() % 4);
            changeRow[i] = generator() % 3 == 0 ? -1 : 1 + static_cast<int>(generator() % 3) * 4;
            change[i] = changes[generator() % std::size(changes)];
            unchanged += changeRow[i] < 0 ? 1 : 0;
            // +0.0 of a kept row of zeros is no change.
            if (kind[i] == 0 && std::bit_cast<std::uint64_t>(change[i]) == 0)
                change[i] = 1.5;
        }
        output->SetMostPartSourceReach(c.reach);
        output->SizeOutputs();
        for (const auto& [recorded, twin] : pairs)
            twin->SizeStorage();
        for (int row = 0; row < kRows; ++row) {
            for (int i = 0; i < kOutputs; ++i) {
                AFloatData& data = variables[static_cast<std::size_t>(i)]->Data();
                for (int k = 0; k < kSize; ++k) {
                    const double kept = kind[i] == 0   ? 0.0
                                        : kind[i] == 3 ? 100.0 * i + k
                                                       : 10.0 * kind[i] + k;
                    data[k] = changeRow[i] >= 0 && row >= changeRow[i] && k == i % kSize ? change[i] : kept;
                }
            }
            Abscissa().SetIndexComponent(0, row);
            output->RecordCurrentRow();
            for (const auto& [recorded, twin] : pairs)
                twin->RecordRow(row);
        }
        EXPECT_EQ(output->CountKeptOutputs(), unchanged) << c.name;
        for (std::size_t i = 0; i < pairs.size(); ++i) {
            const auto& [recorded, twin] = pairs[i];
            const std::vector<double> got = recorded->Data().ElementVector();
            const std::vector<double> want = twin->Data().ElementVector();
            ASSERT_EQ(got.size(), want.size()) << c.name;
            EXPECT_EQ(std::memcmp(got.data(), want.data(), got.size() * sizeof(double)), 0)
                << c.name << ", output " << i;
        }
        output->WriteKeptRows();
    }
    output->SetMostPartSourceReach(KivOutputFolder::kMostPartSourceReach);
}

TEST_F(KivOutputFolderTest, OutputsKeptWholeRecordAsTheirTwinsWhileOthersOfTheirGroupDifferOneAtATime) {
    // Groups of outputs kept as one row, each large enough that an output written out leaves the
    // others where they lie, their kept rows +0.0 for some, one of two rows alike for others,
    // numbers of their own for the rest. From a few rows on, one output at a row (picked by a seeded
    // generator) starts to differ, as its case says: all its elements from then on, one element
    // turned to -0.0 or its negative, or one element NaN at that row alone. Every row of each
    // output stays that of its own RecordRow, bit for bit; the outputs never changed are still
    // kept at the end.
    enum class Change { Whole, SignOfOne, NanAtOneRow };
    struct Group {
        int size;
        int outputs;
    };
    const Group groups[] = {{1, 24}, {3, 20}, {6, 18}, {20, 17}};
    constexpr int kRows = 24;
    constexpr int kFirstChange = 4;
    AddAbscissa("t", kRows);
    std::vector<KivFloat*> variables;
    std::vector<RecordedAndTwin> pairs;
    std::vector<std::vector<double>> kept;
    for (const Group& group : groups) {
        for (int i = 0; i < group.outputs; ++i) {
            const std::string name = "k" + std::to_string(group.size) + "i" + std::to_string(i);
            std::vector<double> elements(static_cast<std::size_t>(group.size), 0.0);
            // A quarter of them zeros, a quarter each one of two rows alike among them (which
            // begin with the same number), the others numbers of their own.
            for (std::size_t k = 0; k < elements.size(); ++k)
                if (i % 4 == 1)
                    elements[k] = 7.0 + static_cast<double>(k);
                else if (i % 4 == 2)
                    elements[k] = 7.0 + 2.0 * static_cast<double>(k);
                else if (i % 4 == 3)
                    elements[k] = 1000.0 * group.size + 10.0 * i + static_cast<double>(k);
            kept.push_back(elements);
            variables.push_back(MakeConstant(holder, name.c_str(), elements));
            pairs.push_back(RegisterWithTwin(variables.back(), name));
        }
    }
    output->SizeOutputs();
    for (const auto& [recorded, twin] : pairs)
        twin->SizeStorage();
    // Which output starts to differ at each row after the first, each at most once, and how.
    std::mt19937 generator(20261221);
    std::vector<std::size_t> order(variables.size());
    for (std::size_t i = 0; i < order.size(); ++i)
        order[i] = i;
    std::shuffle(order.begin(), order.end(), generator);
    std::vector<int> changeRow(variables.size(), -1);
    std::vector<Change> how(variables.size(), Change::Whole);
    for (int row = kFirstChange; row < kRows; ++row) {
        const std::size_t i = order[static_cast<std::size_t>(row)];
        changeRow[i] = row;
        how[i] = static_cast<Change>(generator() % 3);
    }
    const auto bitsOf = [](const AFloatData& data) {
        std::vector<std::uint64_t> bits(static_cast<std::size_t>(data.GetCount()));
        std::memcpy(bits.data(), data.DoubleElements(), bits.size() * sizeof(double));
        return bits;
    };
    for (int row = 0; row < kRows; ++row) {
        for (std::size_t i = 0; i < variables.size(); ++i) {
            AFloatData& data = variables[i]->Data();
            for (int k = 0; k < data.GetCount(); ++k)
                data[k] = kept[i][static_cast<std::size_t>(k)];
            if (changeRow[i] < 0 || row < changeRow[i])
                continue;
            const int last = data.GetCount() - 1;
            switch (how[i]) {
            case Change::Whole:
                for (int k = 0; k < data.GetCount(); ++k)
                    data[k] = 0.25 * row - 3.0 * static_cast<double>(i) + k;
                break;
            case Change::SignOfOne:
                data[last] = -data[last];
                break;
            case Change::NanAtOneRow:
                if (row == changeRow[i])
                    data[last] = std::numeric_limits<double>::quiet_NaN();
                break;
            }
        }
        Abscissa().SetIndexComponent(0, row);
        output->RecordCurrentRow();
        for (const auto& [recorded, twin] : pairs)
            twin->RecordRow(row);
    }
    // The kept outputs are read once all rows are recorded: a read writes an output's rows out.
    const auto neverChanged = static_cast<std::size_t>(std::count(changeRow.begin(), changeRow.end(), -1));
    EXPECT_EQ(output->CountKeptOutputs(), neverChanged);
    for (const auto& [recorded, twin] : pairs)
        EXPECT_EQ(bitsOf(recorded->Data()), bitsOf(twin->Data())) << recorded->GetName().GetView();
}

TEST_F(KivOutputFolderTest, RunsOfOneSizeWhoseRowsLieUnevenlyRecordEveryOutputAsItsOwnRecordingDoes) {
    // A row finds the rows of a run of one size from the first one where they lie one distance
    // apart, and each from its own place where they do not: an output that held more rows than its
    // sizing gives it keeps a larger room in the block, and one whose rows grew out of the block
    // lies elsewhere. Every row of each output stays that of its own RecordRow, here run on a twin.
    constexpr int kRows = 12;
    constexpr int kOutputs = 14; // more than the copies a row asks for ahead
    struct Case {
        const char* name;
        int size;
        // The output given a larger room before the sizing (-1: none), and the one whose rows
        // leave the block after a few rows (-1: none).
        int larger;
        int moved;
    };
    const Case cases[] = {
        {"even", 3, -1, -1},
        {"a larger room in the middle", 3, 6, -1},
        {"a larger room first", 1, 0, -1},
        {"a larger room before the last", 9, kOutputs - 2, -1},
        {"rows moved out of the block", 3, -1, 10},
        {"rows of an unrolled size moved out", 5, -1, 2},
        {"rows of a looped size moved out", 7, 4, 11},
    };
    for (const Case& c : cases) {
        DeleteMembers(*holder);
        output = CreateMember<KivOutputFolder>(holder, "Output", InitDemand::Denied, EvalMoment::Const);
        AddAbscissa("t", kRows);
        std::vector<KivFloat*> variables;
        std::vector<RecordedAndTwin> pairs;
        for (int i = 0; i < kOutputs; ++i) {
            const std::string name = "u" + std::to_string(i);
            variables.push_back(MakeConstant(holder, name.c_str(),
                                             std::vector<double>(static_cast<std::size_t>(c.size), 0.0)));
            pairs.push_back(RegisterWithTwin(variables.back(), name));
        }
        if (c.larger >= 0)
            pairs[static_cast<std::size_t>(c.larger)].first->Data().SetDimensions(
                std::vector<std::int32_t>{3 * kRows, c.size});
        output->SizeOutputs();
        for (const auto& [recorded, twin] : pairs)
            twin->SizeStorage();
        const auto even = [&] {
            const std::ptrdiff_t first =
                pairs[1].first->Data().DoubleElements() - pairs[0].first->Data().DoubleElements();
            for (std::size_t i = 2; i < pairs.size(); ++i)
                if (pairs[i].first->Data().DoubleElements() - pairs[i - 1].first->Data().DoubleElements() !=
                    first)
                    return false;
            return true;
        };
        ASSERT_EQ(even(), c.larger < 0) << c.name;
        const auto record = [&](int row) {
            for (std::size_t i = 0; i < variables.size(); ++i) {
                AFloatData& data = variables[i]->Data();
                for (int k = 0; k < data.GetCount(); ++k)
                    data[k] = 0.5 * row - 7.0 * static_cast<double>(i) + 0.25 * k;
            }
            RecordAndCompareWithTwins(pairs, row, c.name);
        };
        for (const int row : {0, 1, 7})
            record(row);
        if (c.moved >= 0) {
            // The rows grow out of their room and shrink back: the same rows, elsewhere.
            AFloatData& rows = pairs[static_cast<std::size_t>(c.moved)].first->Data();
            const std::vector<double> kept = rows.ElementVector();
            rows.SetDimensions(std::vector<std::int32_t>{8 * kRows, c.size});
            rows.SetDimensions(std::vector<std::int32_t>{kRows, c.size});
            std::copy(kept.begin(), kept.end(), rows.DoubleElements());
            ASSERT_FALSE(rows.AreElementsLent()) << c.name;
            ASSERT_FALSE(even()) << c.name;
        }
        for (const int row : {2, 11, 7, 3})
            record(row);
    }
}

namespace {

// Outputs of the sizes a row copies without a loop of its own and others, each with a twin that
// records through its own RecordRow, over kHeldTestRows rows of one abscissa.
class KivOutputFolderHeldRowsTest : public KivOutputFolderTest {
protected:
    static constexpr int kHeldTestRows = 21; // two whole groups and a part of a third

    void SetUp() override {
        KivOutputFolderTest::SetUp();
        lock = &HoldDataLock();
        AddAbscissa("t", kHeldTestRows);
        const int sizes[] = {1, 3, 9, 2, 1, 5, 6, 17, 8, 3, 1, 4};
        for (std::size_t i = 0; i < std::size(sizes); ++i) {
            const std::string name = "h" + std::to_string(i);
            variables.push_back(MakeConstant(holder, name.c_str(),
                                             std::vector<double>(static_cast<std::size_t>(sizes[i]), 0.0)));
            pairs.push_back(RegisterWithTwin(variables.back(), name));
        }
        // Every output records into its storage from the first row on, so that the rows held
        // are those of every output (rows kept as one: KivOutputFolderKeptRowsTest).
        output->KeepConstantRows(false);
        output->SizeOutputs();
        for (const auto& [recorded, twin] : pairs)
            twin->SizeStorage();
        // A dozen outputs: held only when asked for (kLeastHeld).
        output->HoldRows(true);
    }
    // Gives every variable the values of `row` (`pass` tells a row recorded again apart), records
    // the row through the folder and through every twin.
    void Record(int row, int pass = 0) {
        for (std::size_t i = 0; i < variables.size(); ++i) {
            AFloatData& data = variables[i]->Data();
            for (int k = 0; k < data.GetCount(); ++k)
                data[k] = 1000.0 * pass + 10.0 * row - 0.5 * static_cast<double>(i) + 0.125 * k;
        }
        Abscissa().SetIndexComponent(0, row);
        output->RecordCurrentRow();
        for (const auto& [recorded, twin] : pairs)
            twin->RecordRow(row);
    }
    // Gives element k of variable i the number values[(offset + spread * i + k) % count] and records
    // the row through the folder and through every twin.
    void RecordNumbers(int row, const double* values, std::size_t count, std::size_t offset,
                       std::size_t spread) {
        for (std::size_t i = 0; i < variables.size(); ++i) {
            AFloatData& data = variables[i]->Data();
            for (int k = 0; k < data.GetCount(); ++k)
                data[k] = values[(offset + spread * i + static_cast<std::size_t>(k)) % count];
        }
        Abscissa().SetIndexComponent(0, row);
        output->RecordCurrentRow();
        for (const auto& [recorded, twin] : pairs)
            twin->RecordRow(row);
    }
    // Every output's rows equal its twin's bit for bit (NaN payloads and signed zeros too).
    void ExpectBitsOfTwins(const std::string& label) {
        for (const auto& [recorded, twin] : pairs) {
            const AFloatData& got = *dynamic_cast<const AFloatData*>(recorded->GetData());
            const AFloatData& expected = *dynamic_cast<const AFloatData*>(twin->GetData());
            ASSERT_EQ(got.GetCount(), expected.GetCount()) << label;
            EXPECT_EQ(std::memcmp(got.DoubleElements(), expected.DoubleElements(),
                                  static_cast<std::size_t>(got.GetCount()) * sizeof(double)),
                      0)
                << label << ", " << recorded->GetName().GetView();
        }
    }
    // Every output's rows equal its twin's.
    void ExpectRowsOfTwins(const char* caseName) {
        for (const auto& [recorded, twin] : pairs)
            EXPECT_EQ(recorded->Data().ElementVector(), twin->Data().ElementVector())
                << caseName << ", " << recorded->GetName().GetView();
    }
    // Whether row `row` of every output equals its twin's.
    bool RowEqualsTwins(int row) {
        for (const auto& [recorded, twin] : pairs) {
            const int k = recorded->GetVariableElementCount();
            if (!std::equal(recorded->GetRowElements(row), recorded->GetRowElements(row) + k,
                            twin->GetRowElements(row)))
                return false;
        }
        return true;
    }

    std::vector<KivFloat*> variables;
    std::vector<RecordedAndTwin> pairs;
    // The engine's data lock, which the test's thread holds as the worker does.
    ADataLock* lock = nullptr;
};

TEST_F(KivOutputFolderHeldRowsTest, HeldRowsReachTheStorageAsRowsWrittenAtOnce) {
    // Row orders of whole and partial groups, a step back into a group written already, rows
    // recorded again and a group left before it was whole: once written, every output's rows
    // equal those of its own RecordRow.
    struct Case {
        const char* name;
        std::vector<int> rows;
    };
    std::vector<int> forward(kHeldTestRows), backward(kHeldTestRows);
    for (int i = 0; i < kHeldTestRows; ++i) {
        forward[static_cast<std::size_t>(i)] = i;
        backward[static_cast<std::size_t>(i)] = kHeldTestRows - 1 - i;
    }
    const Case cases[] = {{"forward", forward},
                          {"backward", backward},
                          {"again and back", {0, 1, 2, 2, 9, 3, 4, 5, 6, 7, 0, 20, 16, 15}},
                          {"one row", {13}}};
    for (const Case& c : cases) {
        output->HoldRows(true);
        int pass = 0;
        for (const int row : c.rows)
            Record(row, ++pass);
        output->WriteHeldRows();
        EXPECT_FALSE(output->HasHeldRows()) << c.name;
        ExpectRowsOfTwins(c.name);
        output->HoldRows(false);
    }
}

TEST_F(KivOutputFolderHeldRowsTest, TheRowThatMakesAGroupWholeWritesTheGroupAtOnce) {
    // The last row of a group to be recorded, whichever it is, writes the group with that row read
    // from the variables: nothing stays held and every row of the group equals its twin's at once.
    // A row recorded again within a group, a reader in the middle of a group, and a run after a
    // run do not change that.
    struct Case {
        const char* name;
        std::vector<int> rows;
        int readerAfter; // records before a reader takes the data lock; -1 for none
    };
    const Case cases[] = {
        {"in order", {0, 1, 2, 3, 4, 5, 6, 7}, -1},
        {"backward", {7, 6, 5, 4, 3, 2, 1, 0}, -1},
        {"last row in the middle", {0, 1, 2, 7, 4, 5, 6, 3}, -1},
        {"a row again", {8, 9, 9, 10, 11, 12, 13, 14, 15}, -1},
        {"a reader in the middle", {0, 1, 2, 3, 4, 5, 6, 7}, 3},
        {"second group", {8, 9, 10, 11, 12, 13, 14, 15}, -1},
    };
    for (int runs = 1; runs <= 2; ++runs) {
        int pass = 10 * runs;
        for (const Case& c : cases) {
            // Sizing again keeps the rows and ends the rows written at once after a reader.
            output->SizeOutputs();
            output->HoldRows(true);
            for (std::size_t i = 0; i < c.rows.size(); ++i) {
                if (static_cast<int>(i) == c.readerAfter) {
                    const ReleaseAllLevels released(*lock);
                    std::thread reader([&] { const std::lock_guard guard(*lock); });
                    reader.join();
                    EXPECT_FALSE(output->HasHeldRows()) << c.name;
                    for (std::size_t j = 0; j < i; ++j)
                        EXPECT_TRUE(RowEqualsTwins(c.rows[j])) << c.name << ", row " << c.rows[j];
                }
                Record(c.rows[i], ++pass);
                // After a reader wrote a group not yet whole, rows are written at once for a while.
                const bool held =
                    i + 1 < c.rows.size() && (c.readerAfter < 0 || static_cast<int>(i) < c.readerAfter);
                EXPECT_EQ(output->HasHeldRows(), held) << c.name << ", run " << runs << ", row " << c.rows[i];
            }
            for (const int row : c.rows)
                EXPECT_TRUE(RowEqualsTwins(row)) << c.name << ", run " << runs << ", row " << row;
            ExpectRowsOfTwins(c.name);
        }
        // The next run records into the same storage with the plan of the first.
        output->GetAbscissaFolder().NextState();
    }
}

TEST_F(KivOutputFolderHeldRowsTest, AnOutputAddedBetweenRunsIsRecordedInTheGroupThatMakesItWhole) {
    for (int row = 0; row < KivOutputFolder::kHeldRows; ++row)
        Record(row, 1);
    EXPECT_FALSE(output->HasHeldRows());
    // A new output of three numbers between the runs, with its twin.
    variables.push_back(MakeConstant(holder, "added", {0.0, 0.0, 0.0}));
    pairs.push_back(RegisterWithTwin(variables.back(), "added"));
    output->SizeOutputs();
    pairs.back().second->SizeStorage();
    output->HoldRows(true);
    for (int row = KivOutputFolder::kHeldRows - 1; row >= 0; --row) {
        Record(row, 2);
        EXPECT_EQ(output->HasHeldRows(), row != 0) << "row " << row;
    }
    for (int row = 0; row < KivOutputFolder::kHeldRows; ++row)
        EXPECT_TRUE(RowEqualsTwins(row)) << "row " << row;
    for (int row = KivOutputFolder::kHeldRows; row < 2 * KivOutputFolder::kHeldRows; ++row)
        Record(row, 3);
    EXPECT_FALSE(output->HasHeldRows());
    ExpectRowsOfTwins("added between runs");
}

TEST_F(KivOutputFolderHeldRowsTest, RowsFindTheirSourcesFromTheFolderOrByAddressAlike) {
    // The copies of a row, held back or written at once, find their variables' elements from
    // their distance to the folder or from their addresses (SetMostPartSourceReach). Either way,
    // and where the reach changes or every variable's elements move within a group, every row
    // equals its twin's bit for bit once written.
    constexpr std::size_t kNear = KivOutputFolder::kMostPartSourceReach;
    struct Case {
        const char* name;
        std::size_t reach;      // from the first row
        int changeAt;           // the row before which the change comes; -1 for none
        std::size_t reachAfter; // from that row on
        bool move;              // the change moves every variable's elements as well
    };
    const Case cases[] = {
        {"from the folder", kNear, -1, kNear, false},
        {"by address", 0, -1, 0, false},
        {"by address from the middle of a group", kNear, 3, 0, false},
        {"from the folder from the middle of a group", 0, 11, kNear, false},
        {"elements moved within a group", kNear, 5, kNear, true},
        {"elements moved within a group, by address", 0, 13, 0, true},
        {"elements moved as a group begins", kNear, 8, 0, true},
    };
    int pass = 0;
    for (const Case& c : cases) {
        output->SizeOutputs();
        output->HoldRows(true);
        output->SetMostPartSourceReach(c.reach);
        bool held = false;
        for (int row = 0; row < kHeldTestRows; ++row) {
            if (row == c.changeAt) {
                output->SetMostPartSourceReach(c.reachAfter);
                for (KivFloat* variable : c.move ? variables : std::vector<KivFloat*>{}) {
                    AFloatData& data = variable->Data();
                    const ADimensions* shape = data.GetDimensions();
                    const int count = data.GetCount();
                    // Through a larger storage and back.
                    data.SetDimensions(std::vector<std::int32_t>{8 * count + 64});
                    data.SetShape(shape);
                    ASSERT_EQ(data.GetCount(), count) << c.name;
                }
            }
            Record(row, ++pass);
            held = held || output->HasHeldRows();
        }
        output->WriteHeldRows();
        EXPECT_TRUE(held) << c.name;
        ExpectBitsOfTwins(c.name);
        output->HoldRows(false);
    }
    output->SetMostPartSourceReach(kNear);
}

TEST_F(KivOutputFolderHeldRowsTest, WholeGroupsKeepEveryBitOfTheirNumbers) {
    // Held rows written a whole group at a time into rows that start on a cache line reach the
    // storage bit for bit: signed zeros, the smallest subnormal, infinities and NaNs with payloads
    // (quiet and signalling) come out as they went in, as through each output's own RecordRow.
    for (const auto& [recorded, twin] : pairs)
        ASSERT_EQ(reinterpret_cast<std::uintptr_t>(recorded->GetRowElements(0)) % 64, 0U)
            << recorded->GetName().GetView() << ": its rows start on a cache line";
    const auto special = [](std::uint64_t bits) {
        double value;
        std::memcpy(&value, &bits, sizeof value);
        return value;
    };
    const double values[] = {-0.0,
                             0.0,
                             std::numeric_limits<double>::denorm_min(),
                             -std::numeric_limits<double>::infinity(),
                             special(0x7ff8000000000123ULL),
                             special(0xfff4000000000456ULL),
                             1.0 / 3.0,
                             -1e308};
    output->HoldRows(true);
    for (int row = 0; row < kHeldTestRows; ++row)
        RecordNumbers(row, values, std::size(values), static_cast<std::size_t>(row), 3);
    output->WriteHeldRows();
    ExpectBitsOfTwins("whole groups");
    output->HoldRows(false);
}

TEST_F(KivOutputFolderHeldRowsTest, GroupsWrittenAroundTheCachesKeepEveryBitOfTheirNumbers) {
    // Held outputs whose storage is above the bound from which whole groups go around the caches,
    // and below it, rows recorded in order and backward, a row recorded again, and a run after a
    // run: every output's rows equal those of its own RecordRow bit for bit, special numbers
    // included.
    const auto special = [](std::uint64_t bits) {
        double value;
        std::memcpy(&value, &bits, sizeof value);
        return value;
    };
    const double values[] = {-0.0,
                             std::numeric_limits<double>::denorm_min(),
                             special(0x7ff8000000000123ULL),
                             special(0xfff4000000000456ULL),
                             1.0 / 3.0,
                             -1e308,
                             2.5,
                             0.0,
                             7.0};
    std::vector<int> forward(kHeldTestRows), backward(kHeldTestRows);
    for (int i = 0; i < kHeldTestRows; ++i) {
        forward[static_cast<std::size_t>(i)] = i;
        backward[static_cast<std::size_t>(i)] = kHeldTestRows - 1 - i;
    }
    std::vector<int> again = forward;
    again.insert(again.begin() + 12, {3, 11});
    struct Case {
        const char* name;
        std::size_t leastStreamedBytes;
        const std::vector<int>& rows;
    };
    const Case cases[] = {{"above, in order", 0, forward},
                          {"above, backward", 0, backward},
                          {"above, a row again", 0, again},
                          {"below, in order", std::numeric_limits<std::size_t>::max(), forward},
                          {"below, backward", std::numeric_limits<std::size_t>::max(), backward}};
    std::size_t pass = 0;
    for (const Case& c : cases) {
        for (int run = 0; run < 2; ++run) {
            output->SetLeastStreamedBytes(c.leastStreamedBytes);
            output->HoldRows(true);
            for (const int row : c.rows)
                RecordNumbers(row, values, std::size(values), ++pass, 5);
            output->WriteHeldRows();
            ExpectBitsOfTwins(std::string(c.name) + ", run " + std::to_string(run));
            Abscissa().NextState();
        }
    }
    output->HoldRows(false);
}

TEST_F(KivOutputFolderHeldRowsTest, ARowIsHeldUntilItsGroupIsLeftOrTheRowsAreWritten) {
    output->HoldRows(true);
    for (int row = 0; row < 3; ++row)
        Record(row);
    EXPECT_TRUE(output->HasHeldRows());
    // Recording row 8 leaves the group of rows 0 to 7: those reach the storage.
    Record(8);
    for (int row = 0; row < 3; ++row)
        EXPECT_TRUE(RowEqualsTwins(row)) << "row " << row;
    // Turning holding off writes row 8.
    output->HoldRows(false);
    EXPECT_FALSE(output->HasHeldRows());
    ExpectRowsOfTwins("held rows off");
    // Off, a row reaches the storage at once.
    Record(9);
    EXPECT_FALSE(output->HasHeldRows());
    EXPECT_TRUE(RowEqualsTwins(9));
}

TEST_F(KivOutputFolderHeldRowsTest, TheFolderWritesHeldRowsBeforeItRestoresOrSizesRows) {
    output->HoldRows(true);
    for (int row = 0; row < 5; ++row)
        Record(row);
    // Restoring row 3 gives every variable the row as recorded, which only the held rows had.
    ASSERT_TRUE(RestoreOutputRow(output, 3));
    EXPECT_FALSE(output->HasHeldRows());
    for (std::size_t i = 0; i < variables.size(); ++i) {
        const AFloatData& data = variables[i]->Data();
        for (int k = 0; k < data.GetCount(); ++k)
            EXPECT_EQ(data[k], 30.0 - 0.5 * static_cast<double>(i) + 0.125 * k)
                << "h" << i << "[" << k << "]";
    }
    Record(6);
    // Sizing again keeps the rows of the same size, the held row 6 included.
    output->SizeOutputs();
    EXPECT_FALSE(output->HasHeldRows());
    ExpectRowsOfTwins("sized again");
}

TEST_F(KivOutputFolderHeldRowsTest, HeldRowsFollowStorageThatMovedAndDropWhatNoLongerFits) {
    output->HoldRows(true);
    for (int row = 8; row < 12; ++row)
        Record(row);
    // Output h1 (3 elements) moves to storage of its own with the same rows; output h0 (1 element)
    // keeps 9 rows, fewer than held row 11 needs.
    KivOutputFloat* moved = pairs[1].first;
    const std::vector<double> before = moved->Data().ElementVector();
    moved->Data().SetDimensions(std::vector<std::int32_t>{kHeldTestRows * 2, 3});
    moved->Data().SetDimensions(std::vector<std::int32_t>{kHeldTestRows, 3});
    ASSERT_EQ(moved->Data().ElementVector().size(), before.size());
    KivOutputFloat* shrunk = pairs[0].first;
    shrunk->Data().SetDimensions(std::vector<std::int32_t>{9, 1});
    const std::vector<double> shrunkBefore = shrunk->Data().ElementVector();
    output->WriteHeldRows();
    for (int row = 8; row < 12; ++row) {
        EXPECT_TRUE(std::equal(moved->GetRowElements(row), moved->GetRowElements(row) + 3,
                               pairs[1].second->GetRowElements(row)))
            << "row " << row;
    }
    EXPECT_EQ(shrunk->Data().ElementVector(), shrunkBefore);
    for (std::size_t i = 2; i < pairs.size(); ++i)
        EXPECT_EQ(pairs[i].first->Data().ElementVector(), pairs[i].second->Data().ElementVector())
            << "h" << i;
}

TEST_F(KivOutputFolderHeldRowsTest, AFolderWithAnOutputOfItsOwnRecordingHoldsNoRows) {
    // An output that records through its own RecordRow takes its place in the order of the
    // copies: the folder then writes every row at once.
    auto* post = CreateMember<KivOutputFloatPostProc>(output, "p", InitDemand::Denied, EvalMoment::Const);
    output->RegisterOutput(post, MakeConstant(holder, "v", {1.0, 2.0}));
    output->SizeOutputs();
    output->HoldRows(true);
    for (int row = 0; row < 3; ++row) {
        Record(row);
        EXPECT_FALSE(output->HasHeldRows()) << "row " << row;
        EXPECT_TRUE(RowEqualsTwins(row)) << "row " << row;
        const int k = post->GetVariableElementCount();
        ASSERT_GT(k, 0);
        EXPECT_TRUE(std::all_of(post->GetRowElements(row), post->GetRowElements(row) + k,
                                [](double x) { return x == kNoValueMarker; }))
            << "row " << row;
    }
}

} // namespace

TEST_F(KivOutputFolderHeldRowsTest, ByDefaultAFolderOfFewOutputsWritesEveryRowAtOnce) {
    auto* fresh = CreateMember<KivOutputFolder>(holder, "Fresh", InitDemand::Denied, EvalMoment::Const);
    ASSERT_TRUE(fresh->IsHoldingRows());
    KivAbscissaFolder& abscissa = fresh->GetAbscissaFolder();
    KivOutputFloat* time = abscissa.AddAbscissa(MakeConstant(holder, "ft", {0.0}), nullptr);
    abscissa.SetDimensionSize(abscissa.IndexOfOutput(time), 4);
    KivFloat* v = MakeConstant(holder, "v", {1.0, 2.0, 3.0});
    fresh->RegisterOutput(CreateMember<KivOutputFloat>(fresh, "v", InitDemand::Denied, EvalMoment::Const), v);
    // v never changes: it records into its storage only with its rows not kept as one.
    fresh->KeepConstantRows(false);
    fresh->SizeOutputs();
    fresh->RecordRow(0);
    EXPECT_FALSE(fresh->HasHeldRows()) << "fewer than " << KivOutputFolder::kLeastHeld << " outputs";
    fresh->HoldRows(true);
    fresh->RecordRow(1);
    EXPECT_TRUE(fresh->HasHeldRows());
    fresh->WriteHeldRows();
}

TEST_F(KivOutputFolderHeldRowsTest, ByDefaultAFolderOfManyOutputsHoldsItsRows) {
    // Just below and at the bound: rows are held from kLeastHeld outputs on, and every row held
    // reaches the storage as recorded.
    for (const int outputs : {KivOutputFolder::kLeastHeld - 1, KivOutputFolder::kLeastHeld}) {
        const std::string tag = std::to_string(outputs);
        auto* many = CreateMember<KivOutputFolder>(holder, ("Many" + tag).c_str(), InitDemand::Denied,
                                                   EvalMoment::Const);
        KivAbscissaFolder& abscissa = many->GetAbscissaFolder();
        KivOutputFloat* time =
            abscissa.AddAbscissa(MakeConstant(holder, ("mt" + tag).c_str(), {0.0}), nullptr);
        abscissa.SetDimensionSize(abscissa.IndexOfOutput(time), 4);
        std::vector<KivFloat*> sources;
        for (int i = 0; i < outputs; ++i) {
            const std::string name = "m" + tag + "_" + std::to_string(i);
            sources.push_back(MakeConstant(holder, name.c_str(), {0.0}));
            many->RegisterOutput(
                CreateMember<KivOutputFloat>(many, name.c_str(), InitDemand::Denied, EvalMoment::Const),
                sources.back());
        }
        many->SizeOutputs();
        for (int row = 0; row < 3; ++row) {
            for (int i = 0; i < outputs; ++i)
                sources[static_cast<std::size_t>(i)]->Data()[0] = 1000.0 * row + i;
            many->RecordRow(row);
        }
        EXPECT_EQ(many->HasHeldRows(), outputs >= KivOutputFolder::kLeastHeld) << outputs << " outputs";
        many->WriteHeldRows();
        const std::vector<KivOutputFloat*>& recorded = many->GetRegisteredOutputs();
        ASSERT_EQ(recorded.size(), static_cast<std::size_t>(outputs));
        int wrong = 0;
        for (int i = 0; i < outputs; ++i)
            for (int row = 0; row < 3; ++row)
                wrong +=
                    recorded[static_cast<std::size_t>(i)]->GetRowElements(row)[0] != 1000.0 * row + i ? 1 : 0;
        EXPECT_EQ(wrong, 0) << outputs << " outputs";
    }
}

TEST_F(KivOutputFolderHeldRowsTest, RowsAreHeldOnlyWhileTheRecordingThreadHoldsTheDataLock) {
    Record(0);
    Record(1);
    EXPECT_TRUE(output->HasHeldRows());
    {
        const ReleaseAllLevels released(*lock);
        // Without the lock the rows held before and the row reach the storage at once.
        Record(2);
        EXPECT_FALSE(output->HasHeldRows());
        for (int row = 0; row <= 2; ++row)
            EXPECT_TRUE(RowEqualsTwins(row)) << "row " << row;
    }
    Record(3);
    EXPECT_TRUE(output->HasHeldRows());
}

TEST_F(KivOutputFolderHeldRowsTest, AThreadThatTakesTheDataLockReadsEveryRecordedRow) {
    // Another thread takes the lock while the recording thread waits with its levels let go, as
    // the worker waits for the user interface; it finds every row in the storage. Taking the
    // levels back writes nothing.
    enum class Take { Guard, TryLock };
    for (const Take take : {Take::Guard, Take::TryLock}) {
        output->SizeOutputs();
        for (int row = 0; row < 5; ++row)
            Record(row, static_cast<int>(take));
        ASSERT_TRUE(output->HasHeldRows());
        { const ReleaseAllLevels released(*lock); }
        EXPECT_TRUE(output->HasHeldRows()) << "the levels taken back write nothing";
        const ReleaseAllLevels released(*lock);
        std::thread reader([&] {
            if (take == Take::TryLock)
                ASSERT_TRUE(lock->try_lock());
            else
                lock->lock();
            EXPECT_FALSE(output->HasHeldRows());
            for (int row = 0; row < 5; ++row)
                EXPECT_TRUE(RowEqualsTwins(row)) << "row " << row;
            lock->unlock();
        });
        reader.join();
    }
}

TEST_F(KivOutputFolderHeldRowsTest, AfterAReaderWroteAGroupNotYetWholeRowsAreWrittenAtOnceForAWhile) {
    // Rows written before their group is whole cost more than rows written at once: after a
    // reader wrote such a group, the rest of the group is written at once; after readers that
    // come about every row, the next rows (several groups of them), then rows are held again. A
    // group that was whole holds the next rows at once.
    const auto readOnOtherThread = [&] {
        const ReleaseAllLevels released(*lock);
        std::thread reader([&] { const std::lock_guard guard(*lock); });
        reader.join();
    };
    for (int row = 0; row < KivOutputFolder::kHeldRows; ++row)
        Record(row);
    readOnOtherThread();
    EXPECT_FALSE(output->HasHeldRows());
    Record(KivOutputFolder::kHeldRows);
    EXPECT_TRUE(output->HasHeldRows()) << "a whole group was written";
    readOnOtherThread();
    // A lone reader: the rest of its group is written at once, the next group held.
    for (int row = KivOutputFolder::kHeldRows + 1; row < 2 * KivOutputFolder::kHeldRows; ++row) {
        Record(row);
        ASSERT_FALSE(output->HasHeldRows()) << "row " << row;
        ASSERT_TRUE(RowEqualsTwins(row)) << "row " << row;
    }
    Record(2 * KivOutputFolder::kHeldRows);
    EXPECT_TRUE(output->HasHeldRows()) << "the next group";
    // Another reader within a group's rows of the last.
    readOnOtherThread();
    // Rows written at once, each as its own RecordRow writes it, until rows are held again.
    int writtenAtOnce = 0;
    for (int i = 0; i < 1000; ++i, ++writtenAtOnce) {
        const int row = i % kHeldTestRows;
        Record(row, 1);
        if (output->HasHeldRows())
            break;
        ASSERT_TRUE(RowEqualsTwins(row)) << "row " << i;
    }
    EXPECT_GE(writtenAtOnce, 2 * KivOutputFolder::kHeldRows);
    EXPECT_LT(writtenAtOnce, 1000) << "rows are held again";
    Record(3, 2);
    EXPECT_TRUE(output->HasHeldRows());
    output->WriteHeldRows();
    ExpectRowsOfTwins("held again");
}

TEST_F(KivOutputFolderHeldRowsTest, AFolderWhoseOutputsAnExpressionReadsHoldsNoRows) {
    // A value of the model depends on an output, as an expression naming the output does, and may
    // read its rows while they are recorded: the folder writes every row at once.
    KivOutputFloat* read = pairs[2].first;
    MakeScalar(holder, "reader", EvalMoment::TimeVar, [read] { return read->GetRowElements(0)[0]; }, {read});
    output->SizeOutputs();
    for (int row = 0; row < 10; ++row) {
        Record(row);
        EXPECT_FALSE(output->HasHeldRows()) << "row " << row;
        EXPECT_TRUE(RowEqualsTwins(row)) << "row " << row;
    }
}

TEST_F(KivOutputFolderHeldRowsTest, AnyValueOfTheModelThatReadsIntoTheFolderKeepsItsRowsFromBeingHeld) {
    // Wherever the reading value stands in the model's tree, and whether it depends on an object
    // of the folder or only refers to it, the folder writes every row at once; a value that reads
    // only itself or the recorded variables leaves the rows held.
    enum class Reads { Output, AbscissaOutput, VariableOnly, Itself };
    struct Case {
        const char* name;
        int depth; // folders between the holder and the reading value
        Reads reads;
        bool byReference; // refers to what it reads without depending on it
        bool held;
    };
    const Case cases[] = {
        {"a value beside the outputs' variables depending on an output", 0, Reads::Output, false, false},
        {"a value three folders down depending on an output", 3, Reads::Output, false, false},
        {"a value referring to an output", 0, Reads::Output, true, false},
        {"a value two folders down referring to an output", 2, Reads::Output, true, false},
        {"a value depending on the abscissa's output", 1, Reads::AbscissaOutput, false, false},
        {"a value depending on a recorded variable only", 2, Reads::VariableOnly, false, true},
        {"a value depending on itself only", 1, Reads::Itself, false, true},
    };
    int made = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        KivFolder* place = holder;
        KivFolder* top = nullptr;
        for (int level = 0; level < c.depth; ++level) {
            place = MakeFolder(place, ("Level" + std::to_string(made) + "_" + std::to_string(level)).c_str());
            if (top == nullptr)
                top = place;
        }
        KivFloat* reader = MakeConstant(place, ("reader" + std::to_string(made++)).c_str(), {0.0});
        KivObject* read = nullptr;
        switch (c.reads) {
        case Reads::Output:
            read = pairs[made % pairs.size()].first;
            break;
        case Reads::AbscissaOutput:
            read = Abscissa().GetAbscissaAt(0);
            break;
        case Reads::VariableOnly:
            read = variables[made % variables.size()];
            break;
        case Reads::Itself:
            read = reader;
            break;
        }
        if (c.byReference)
            reader->AddRefDependency(read);
        else
            reader->AddDependency(read);
        output->SizeOutputs();
        Record(0);
        EXPECT_EQ(output->HasHeldRows(), c.held);
        output->WriteHeldRows();
        EXPECT_TRUE(RowEqualsTwins(0));
        delete (top != nullptr ? static_cast<KivObject*>(top) : reader);
    }
}

// --- Rows kept as one --------------------------------------------------------------------------

namespace {

constexpr int kKeptTestRows = 24;

// The bits of a number, so that NaNs and -0.0 compare as recorded.
std::vector<std::uint64_t> BitsOf(const double* elements, int count) {
    std::vector<std::uint64_t> bits(static_cast<std::size_t>(count));
    if (count > 0)
        std::memcpy(bits.data(), elements, bits.size() * sizeof(double));
    return bits;
}

// A folder whose outputs record variables of every kind a row may hold: one that never changes,
// one that changes only at the last row, one that holds a NaN, one whose 0.0 turns into -0.0
// half way, several that change whole from the second row on (so that most outputs leave the
// keeping at once, as in a model that moves), and those of which only some elements change (see
// PartlyVarying), and pairs of outputs alike in some rows (see Alike), each beside a twin that records
// through its own RecordRow.
class KivOutputFolderKeptRowsTest : public KivOutputFolderTest {
protected:
    // Records `rows` rows, ends the outputs named (registered outputs end only after their last
    // run), and checks that as many outputs as `sharingAfter` then share another's places, and that
    // every shared variable's output left reads its rows as its twin recorded them.
    void EndOutputsShared(int rows, std::initializer_list<std::string_view> names, std::size_t sharingAfter);
    void SetUp() override {
        KivOutputFolderTest::SetUp();
        AddAbscissa("t", kKeptTestRows);
        // The rows are few: outputs are kept in part whatever the rows' size.
        output->SetLeastBytesKeptInPart(0);
        const double nan = std::bit_cast<double>(std::uint64_t{0x7ff8000000000123});
        constant = MakeConstant(holder, "constant", {1.5, -0.0, 3.0});
        lastRow = MakeConstant(holder, "lastRow", {2.0});
        withNan = MakeConstant(holder, "withNan", {nan, 1.0});
        zeroSign = MakeConstant(holder, "zeroSign", {0.0});
        for (int i = 0; i < kMoving; ++i)
            moving.push_back(MakeConstant(holder, ("moving" + std::to_string(i)).c_str(), {0.0, 1.0 * i}));
        for (const PartlyVarying& part : PartlyVaryingCases())
            partly.push_back(MakeConstant(holder, part.name, std::vector<double>(part.count, 0.0)));
        for (const Alike& pair : AlikeCases()) {
            alike.push_back(MakeConstant(holder, pair.name, std::vector<double>(pair.first.size(), 0.0)));
            alike.push_back(MakeConstant(holder, (std::string(pair.name) + "Again").c_str(),
                                         std::vector<double>(pair.first.size(), 0.0)));
        }
        for (const Shared& each : SharedCases()) {
            const std::string name = each.name;
            shared.push_back(
                MakeConstant(holder, (name + "First").c_str(), std::vector<double>(each.counts[0], 0.0)));
            shared.push_back(
                MakeConstant(holder, (name + "Second").c_str(), std::vector<double>(each.counts[1], 0.0)));
            if (each.counts[2] != 0)
                shared.push_back(
                    MakeConstant(holder, (name + "Third").c_str(), std::vector<double>(each.counts[2], 0.0)));
        }
        for (KivFloat* variable : Variables())
            pairs.push_back(RegisterWithTwin(variable, std::string(variable->GetName().GetView())));
    }
    std::vector<KivFloat*> Variables() const {
        std::vector<KivFloat*> all{constant, lastRow, withNan, zeroSign};
        all.insert(all.end(), moving.begin(), moving.end());
        all.insert(all.end(), partly.begin(), partly.end());
        all.insert(all.end(), alike.begin(), alike.end());
        all.insert(all.end(), shared.begin(), shared.end());
        return all;
    }
    // Two or three variables of other element counts whose `vary` elements from element first[v]
    // of each are alike in every row (a number that differs in every row) and whose other elements
    // never change, until row `until` (none: kNever); from that row on one of them differs, as
    // `how` says: the second in one of those elements, the second in another element, or the first
    // in another element (the first is the one whose places the others share; the others go on
    // alike).
    enum class Apart { Never, SecondVaries, SecondKeptChanges, FirstKeptChanges };
    struct Shared {
        const char* name;
        std::array<int, 3> counts;
        std::array<int, 3> first;
        int vary;
        int until;
        Apart how;
        // The row from which the last of the alike elements varies (0: with the others, from row 1):
        // the outputs take it in together, and share places anew.
        int growsAt = 0;
    };
    static std::vector<Shared> SharedCases() {
        return {
            {"sharedToEnd", {3, 5, 0}, {0, 0, 0}, 2, kNever, Apart::Never},
            {"sharedUntilRowTwo", {3, 4, 0}, {1, 2, 0}, 2, 2, Apart::SecondVaries},
            {"sharedUntilMidRun", {4, 5, 0}, {0, 1, 0}, 3, kKeptTestRows / 2, Apart::SecondVaries},
            {"sharedUntilLastRow", {3, 6, 0}, {0, 3, 0}, 2, kKeptTestRows - 1, Apart::SecondVaries},
            {"sharedUntilKeptChanges", {3, 5, 0}, {0, 2, 0}, 2, 9, Apart::SecondKeptChanges},
            {"sharedUntilFirstGrows", {2, 4, 0}, {1, 0, 0}, 1, 7, Apart::FirstKeptChanges},
            {"sharedByTwoUntilFirstGrows", {3, 4, 5}, {0, 1, 2}, 2, 6, Apart::FirstKeptChanges},
            {"sharedAcrossGrowing", {3, 5, 0}, {0, 2, 0}, 3, kNever, Apart::Never, 4},
            {"sharedAfterGrowingUntilLate", {4, 3, 0}, {1, 0, 0}, 3, 17, Apart::SecondVaries, 5},
            {"sharedWhole", {3, 1, 0}, {1, 0, 0}, 1, kNever, Apart::Never},
            {"sharedWholeUntilMidRun", {3, 2, 0}, {0, 0, 0}, 2, 10, Apart::SecondVaries},
            {"scalarSharedUntilMidRun", {3, 1, 0}, {1, 0, 0}, 1, 10, Apart::SecondVaries},
        };
    }
    // How many outputs share another's places once `rows` rows were recorded: from the second
    // row on, until each case's outputs differ (those of the shared cases, and the pairs of whole
    // rows alike); where the first differs, the third goes on sharing the second's places.
    // The place in `pairs` of the first shared variable's output.
    std::size_t SharedFirst() const { return kPartlyFirst + partly.size() + alike.size(); }
    static std::size_t SharingAfter(int rows) {
        std::size_t sharing = 0;
        // The second of each pair of whole rows alike.
        for (const Alike& pair : AlikeCases())
            if (std::none_of(pair.slope.begin(), pair.slope.end(), [](double s) { return s == 0.0; }) &&
                rows >= 2 && rows <= pair.until)
                sharing += 1;
        for (const Shared& each : SharedCases()) {
            const std::size_t others = each.counts[2] != 0 ? 2 : 1;
            if (rows < 2)
                continue;
            if (rows <= each.until)
                sharing += others;
            else if (each.how == Apart::FirstKeptChanges)
                sharing += others - 1;
        }
        return sharing;
    }
    void SetShared(int row) {
        const std::vector<Shared> cases = SharedCases();
        std::size_t at = 0;
        for (std::size_t c = 0; c < cases.size(); ++c) {
            const Shared& each = cases[c];
            const int outputs = each.counts[2] != 0 ? 3 : 2;
            for (int o = 0; o < outputs; ++o) {
                KivFloat* variable = shared[at + static_cast<std::size_t>(o)];
                const int count = each.counts[static_cast<std::size_t>(o)];
                const int first = each.first[static_cast<std::size_t>(o)];
                for (int e = 0; e < count; ++e) {
                    const int j = e - first;
                    // A number of its own in every row for the elements alike (from the row it
                    // varies), else one that stays.
                    const int varies = j == each.vary - 1 && each.growsAt != 0 ? each.growsAt : 1;
                    variable->Data()[e] = j >= 0 && j < each.vary
                                              ? 9000.0 + 100.0 * c + 0.5 * (row >= varies ? row : 0) + j
                                              : -1.0 - 10.0 * c - e;
                }
                if (row < each.until)
                    continue;
                const double apart = 0.125 * (row - each.until + 1);
                // The element of the second that differs: its first alike one, or the first other.
                const int other = first == 0 ? each.vary : 0;
                if (o == 1 && each.how == Apart::SecondVaries)
                    variable->Data()[first] += apart;
                else if (o == 1 && each.how == Apart::SecondKeptChanges)
                    variable->Data()[other] += apart;
                else if (o == 0 && each.how == Apart::FirstKeptChanges)
                    variable->Data()[other] += apart;
            }
            at += static_cast<std::size_t>(outputs);
        }
    }
    // Two variables of the same numbers in every row up to row `until` (none: kNever), the second
    // then `differs` from the first at the elements of `apart` (differing more at each row after).
    // The first's element e is first[e] + row * slope[e]: whole rows that vary, or a few elements.
    // Pairs of a few elements that vary, alike to the end, repeat one's rows; those that differ
    // later record their own from that row on, kept in part as the first. Pairs of whole rows
    // that vary are kept in part, the second sharing the first one's places until they differ.
    struct Alike {
        const char* name;
        std::vector<double> first;
        std::vector<double> slope;
        int until;
        std::vector<int> apart;
    };
    static std::vector<Alike> AlikeCases() {
        return {
            {"wholeAlike", {1000.0, -1000.0}, {0.5, 0.25}, kNever, {}},
            {"partAlike", {7.0, 2000.0, -7.0}, {0.0, 0.75, 0.0}, kNever, {}},
            {"pointAlike", {8000.0, 1.0, 0.0}, {0.5, 0.0, 0.0}, kNever, {}},
            {"wholeUntilThree", {3000.0, 0.5}, {1.0, 0.5}, 3, {0}},
            {"partUntilFive", {4000.0, 1.0, 2.0}, {1.0, 0.0, 0.0}, 5, {0}},
            {"partUntilEightElsewhere", {5000.0, 1.0, 2.0, 3.0}, {0.0, 1.0, 0.0, 0.0}, 8, {3}},
            {"partUntilLastRow", {6000.0, 1.0, 2.0}, {0.0, 0.0, 1.0}, kKeptTestRows - 1, {0, 2}},
        };
    }
    void SetAlike(int row) {
        const std::vector<Alike> cases = AlikeCases();
        for (std::size_t c = 0; c < cases.size(); ++c) {
            const Alike& pair = cases[c];
            for (std::size_t e = 0; e < pair.first.size(); ++e) {
                const double value = pair.first[e] + row * pair.slope[e];
                alike[2 * c]->Data()[static_cast<int>(e)] = value;
                alike[2 * c + 1]->Data()[static_cast<int>(e)] = value;
            }
            if (row < pair.until)
                continue;
            for (const int e : pair.apart)
                alike[2 * c + 1]->Data()[e] += 0.125 * (row - pair.until + 1);
        }
    }
    // A variable of which element e changes from row from[e] on (never at kNever); elements that
    // never change hold what they held at the sizing, and the others a number that differs in
    // every row (an element that changes at a row changes at every row after it). The elements
    // that change, next to each other or apart, grow in number at rows 2 and 4, or take the whole
    // row: such outputs are kept in part, and where they become many at a row, their rows move
    // together.
    struct PartlyVarying {
        const char* name;
        int count;
        std::vector<int> from;
    };
    static constexpr int kNever = kKeptTestRows;
    static std::vector<PartlyVarying> PartlyVaryingCases() {
        return {
            {"planeXY", 3, {1, 1, kNever}},
            {"aboutZ", 3, {kNever, kNever, 1}},
            {"middle", 4, {kNever, 1, 1, kNever}},
            {"forceInPlane", 6, {1, 1, kNever, 1, 1, kNever}},
            {"momentAboutZ", 6, {kNever, kNever, 1, kNever, kNever, kNever}},
            {"lastElementLate", 3, {1, kNever, kKeptTestRows - 1}},
            {"growing", 5, {1, 2, 4, 4, 4}},
            {"growingToo", 3, {2, 1, 4}},
            {"firstLate", 2, {kKeptTestRows / 2, 1}},
            {"secondAtRowTwo", 3, {1, 2, kNever}},
            {"thirdAtRowTwo", 4, {kNever, 1, 2, kNever}},
            {"endsApart", 4, {1, kNever, kNever, 2}},
            {"everyOther", 5, {kNever, 1, kNever, 4, kNever}},
            {"axesInPlane", 9, {1, 1, kNever, 1, 1, kNever, kNever, kNever, 2}},
            // Outputs that take in an element after half the rows, so many that their places left
            // are a fair part of a row: the rows close up from then on.
            {"lateThird", 4, {1, 1, kKeptTestRows / 2 + 2, kNever}},
            {"lateThirdToo", 4, {kNever, 1, 1, kKeptTestRows / 2 + 2}},
            {"lateFirst", 3, {kKeptTestRows / 2 + 2, 1, 1}},
            {"lateLast", 5, {kNever, 1, 1, kNever, kKeptTestRows / 2 + 2}},
        };
    }
    // Sets the partly varying variables' elements for the row.
    void SetPartlyVarying(int row) {
        const std::vector<PartlyVarying> cases = PartlyVaryingCases();
        for (std::size_t c = 0; c < cases.size(); ++c)
            for (int e = 0; e < cases[c].count; ++e)
                if (row >= cases[c].from[static_cast<std::size_t>(e)])
                    partly[c]->Data()[e] = 0.5 * row - 0.125 * e + static_cast<double>(c);
    }
    // The outputs kept after a run: the constant, the NaN, the partly varying, the alike outputs
    // of a few elements that vary (the first of each pair, and the second of those that differ
    // later; where the first is kept in part, so is the second), both of each pair of whole rows
    // that vary, and the shared ones.
    std::size_t KeptAfterRun() const { return 2 + partly.size() + 8 + 4 + shared.size(); }
    // The outputs that repeat another's rows after a run: the second of each pair of a few elements
    // that vary alike to the end.
    static constexpr std::size_t kRepeatingAfterRun = 2;
    // Sizes the storage and records every row through the folder and through the twins.
    void RecordAllRows() {
        SizeAll();
        RecordRows();
    }
    void SizeAll() {
        output->SizeOutputs();
        for (const auto& [recorded, twin] : pairs)
            twin->SizeStorage();
    }
    // Records rows [from, to).
    void RecordRows(int from = 0, int to = kKeptTestRows) {
        for (int row = from; row < to; ++row) {
            lastRow->Data()[0] = row == kKeptTestRows - 1 ? 7.0 : 2.0;
            zeroSign->Data()[0] = row < kKeptTestRows / 2 ? 0.0 : -0.0;
            for (int i = 0; i < kMoving; ++i) {
                moving[static_cast<std::size_t>(i)]->Data()[0] = 0.25 * row + i;
                moving[static_cast<std::size_t>(i)]->Data()[1] = 1.0 * i - 0.5 * row;
            }
            SetPartlyVarying(row);
            SetAlike(row);
            SetShared(row);
            Abscissa().SetIndexComponent(0, row);
            output->RecordCurrentRow();
            for (const auto& [recorded, twin] : pairs)
                twin->RecordRow(row);
        }
    }

    static constexpr int kMoving = 12;
    // The place in `pairs` of the first partly varying variable's output.
    static constexpr std::size_t kPartlyFirst = 4 + kMoving;
    KivFloat* constant = nullptr;
    KivFloat* lastRow = nullptr;
    KivFloat* withNan = nullptr;
    KivFloat* zeroSign = nullptr;
    std::vector<KivFloat*> moving;
    std::vector<KivFloat*> partly;
    std::vector<KivFloat*> alike;
    std::vector<KivFloat*> shared;
    std::vector<RecordedAndTwin> pairs;
};

// What `print` shows of a value: its text as model text, without its name.
std::string PrintedValue(const KivObject& object) {
    ModelTextOptions options;
    options.completeNameAtTop = 1;
    options.value = 1;
    options.numberStyle = KivlangAppDefaults::GetNumberStyle();
    std::ostringstream out;
    object.WriteModelText(out, 0, options);
    const std::string text = out.str();
    return text.substr(text.find('='));
}

} // namespace

TEST_F(KivOutputFolderTest, OutputsKeptAsOneThatDifferRowAfterRowRecordAsTheirTwins) {
    // Outputs of several sizes kept as one, two of every three beginning to differ at a row of
    // their own, one or two at each row: the folder lets go of the places of those that differ
    // many times over the run, the outputs that stay kept among them. Every output reads its rows
    // as its twin recorded them, and only those that never differed were kept to the end.
    constexpr int kRows = 24;
    AddAbscissa("t", kRows);
    std::vector<KivFloat*> variables;
    std::vector<RecordedAndTwin> pairs;
    AddRunsOfOneSize("d", {{1, 10}, {3, 9}, {5, 4}, {9, 3}}, variables, pairs);
    // Variable i differs from row i / 2 + 1 on, unless i % 3 == 2.
    const auto differsFrom = [](std::size_t i) { return i % 3 == 2 ? kRows : static_cast<int>(i / 2) + 1; };
    std::size_t neverDiffer = 0;
    for (std::size_t i = 0; i < variables.size(); ++i)
        neverDiffer += differsFrom(i) >= kRows ? 1 : 0;
    for (int row = 0; row < kRows; ++row) {
        for (std::size_t i = 0; i < variables.size(); ++i) {
            if (row < differsFrom(i))
                continue;
            AFloatData& data = variables[i]->Data();
            for (int k = 0; k < data.GetCount(); ++k)
                data[k] = 0.25 * row - 3.0 * static_cast<double>(i) + k;
        }
        Abscissa().SetIndexComponent(0, row);
        output->RecordCurrentRow();
        for (const auto& [recorded, twin] : pairs)
            twin->RecordRow(row);
    }
    EXPECT_EQ(output->CountKeptOutputs(), neverDiffer);
    for (const auto& [recorded, twin] : pairs)
        EXPECT_EQ(BitsOf(recorded->Data().DoubleElements(), recorded->Data().GetCount()),
                  BitsOf(twin->Data().DoubleElements(), twin->Data().GetCount()))
            << twin->GetName().GetView();
    EXPECT_EQ(output->CountKeptOutputs(), 0u);
}

TEST_F(KivOutputFolderTest, OutputsThatStopRepeatingOneAfterAnotherRecordAsTheirTwins) {
    // Twelve outputs alike in every row, their first element varying from the second row on: one
    // goes on kept in part, the eleven others repeat its rows. From the third row on all but two of
    // those stop repeating, one a row: the folder drops the entries of those that stopped many
    // times over the run, the others going on. Every output reads its rows as its twin recorded
    // them.
    constexpr int kRows = 24;
    constexpr std::size_t kAlike = 12;
    AddAbscissa("t", kRows);
    output->SetLeastBytesKeptInPart(0);
    std::vector<KivFloat*> variables;
    std::vector<RecordedAndTwin> pairs;
    for (std::size_t i = 0; i < kAlike; ++i) {
        const std::string name = "alike" + std::to_string(i);
        variables.push_back(MakeConstant(holder, name.c_str(), {0.0, 1.0, 2.0}));
        pairs.push_back(RegisterWithTwin(variables.back(), name));
    }
    output->SizeOutputs();
    for (const auto& [recorded, twin] : pairs)
        twin->SizeStorage();
    std::vector<int> differsFrom(kAlike, kRows);
    const auto record = [&](int row) {
        for (std::size_t i = 0; i < kAlike; ++i)
            variables[i]->Data()[0] = 0.5 * row + (row >= differsFrom[i] ? 0.125 * (row - differsFrom[i] + 1) : 0.0);
        Abscissa().SetIndexComponent(0, row);
        output->RecordCurrentRow();
        for (const auto& [recorded, twin] : pairs)
            twin->RecordRow(row);
    };
    record(0);
    record(1);
    ASSERT_EQ(output->CountRepeatingOutputs(), kAlike - 1);
    // The one repeated and two others never differ.
    int next = 2;
    std::size_t alikeToTheEnd = 2;
    for (std::size_t i = 0; i < kAlike; ++i) {
        if (pairs[i].first->AreRowsRepeated())
            continue;
        if (alikeToTheEnd > 0)
            --alikeToTheEnd;
        else
            differsFrom[i] = next++;
    }
    for (int row = 2; row < kRows; ++row)
        record(row);
    EXPECT_EQ(output->CountRepeatingOutputs(), 2u);
    for (const auto& [recorded, twin] : pairs)
        EXPECT_EQ(BitsOf(recorded->Data().DoubleElements(), recorded->Data().GetCount()),
                  BitsOf(twin->Data().DoubleElements(), twin->Data().GetCount()))
            << twin->GetName().GetView();
}

TEST_F(KivOutputFolderKeptRowsTest, EveryReaderReadsTheRowsAsRecorded) {
    // Each reader is the first to read the outputs after a run: it finds the rows of the outputs
    // kept as one bit for bit as their twins recorded them, as it does those of the others.
    const struct {
        const char* name;
        // The recorded rows of the output as the reader finds them.
        std::vector<std::uint64_t> (*read)(KivOutputFloat& recorded);
    } readers[] = {
        {"GetData()",
         [](KivOutputFloat& recorded) {
             const AData* data = recorded.GetData();
             return BitsOf(data->DoubleElements(), data->GetCount());
         }},
        {"Data()",
         [](KivOutputFloat& recorded) {
             return BitsOf(recorded.Data().DoubleElements(), recorded.Data().GetCount());
         }},
        {"a link's data",
         [](KivOutputFloat& recorded) {
             const std::string name = "link" + std::string(recorded.GetName().GetView());
             auto* link = CreateMember<KivOutputFloatLink>(recorded.GetOwner(), name.c_str(),
                                                           InitDemand::Denied, EvalMoment::Const);
             link->SetLinkedOutput(&recorded);
             const AData* data = link->GetData();
             std::vector<std::uint64_t> bits = BitsOf(data->DoubleElements(), data->GetCount());
             delete link;
             return bits;
         }},
        {"the rows",
         [](KivOutputFloat& recorded) {
             std::vector<std::uint64_t> bits;
             const int k = recorded.GetVariableElementCount();
             for (int row = 0; row < recorded.GetRowCount(); ++row) {
                 const std::vector<std::uint64_t> one = BitsOf(recorded.GetRowElements(row), k);
                 bits.insert(bits.end(), one.begin(), one.end());
             }
             return bits;
         }},
    };
    for (const auto& reader : readers) {
        RecordAllRows();
        // Kept: the constant, the NaN and the partly varying; the last row's change and the sign
        // of zero count.
        EXPECT_EQ(output->CountKeptOutputs(), KeptAfterRun()) << reader.name;
        EXPECT_TRUE(pairs[0].first->AreRowsKept()) << reader.name;
        EXPECT_TRUE(pairs[2].first->AreRowsKept()) << reader.name;
        for (const auto& [recorded, twin] : pairs) {
            const AFloatData& twinData = twin->Data();
            EXPECT_EQ(reader.read(*recorded), BitsOf(twinData.DoubleElements(), twinData.GetCount()))
                << reader.name << ", " << recorded->GetName().GetView();
        }
        EXPECT_EQ(output->CountKeptOutputs(), 0u) << reader.name;
    }
}

TEST_F(KivOutputFolderKeptRowsTest, OutputsAlikeRepeatOneRowsUntilTheyDiffer) {
    // Of each pair alike to the end, one repeats the other's rows, its storage untouched; the pairs
    // that differ later record as their twins. Whichever of a pair is read first, and whatever is
    // written into the storage of the output repeated, each reads its rows as recorded.
    const std::vector<Alike> cases = AlikeCases();
    const std::size_t first = kPartlyFirst + partly.size();
    const auto isRows = [](KivOutputFloat* recorded, KivOutputFloat* twin) {
        return BitsOf(recorded->Data().DoubleElements(), recorded->Data().GetCount()) ==
               BitsOf(twin->Data().DoubleElements(), twin->Data().GetCount());
    };
    for (const bool repeatingFirst : {true, false}) {
        RecordAllRows();
        EXPECT_EQ(output->CountRepeatingOutputs(), kRepeatingAfterRun);
        EXPECT_EQ(output->CountKeptOutputs(), KeptAfterRun());
        for (std::size_t c = 0; c < cases.size(); ++c) {
            const auto& [one, oneTwin] = pairs[first + 2 * c];
            const auto& [other, otherTwin] = pairs[first + 2 * c + 1];
            const std::vector<double>& slope = cases[c].slope;
            const bool repeating = cases[c].until == kNever &&
                                   std::any_of(slope.begin(), slope.end(), [](double s) { return s == 0.0; });
            ASSERT_EQ(one->AreRowsRepeated() || other->AreRowsRepeated(), repeating) << cases[c].name;
            if (!repeating) {
                EXPECT_TRUE(isRows(other, otherTwin)) << cases[c].name;
                EXPECT_TRUE(isRows(one, oneTwin)) << cases[c].name;
                continue;
            }
            const bool oneRepeated = one->AreRowsRepeated();
            KivOutputFloat* original = oneRepeated ? one : other;
            KivOutputFloat* originalTwin = oneRepeated ? oneTwin : otherTwin;
            KivOutputFloat* repeat = oneRepeated ? other : one;
            KivOutputFloat* repeatTwin = oneRepeated ? otherTwin : oneTwin;
            ASSERT_TRUE(repeat->AreRowsKept()) << cases[c].name;
            EXPECT_FALSE(repeat->AreRowsRepeated()) << cases[c].name;
            // At the first run the storage was fresh.
            const AFloatData& stored = repeat->StoredData();
            if (repeatingFirst) {
                EXPECT_EQ(BitsOf(stored.DoubleElements(), stored.GetCount()),
                          std::vector<std::uint64_t>(static_cast<std::size_t>(stored.GetCount()), 0))
                    << cases[c].name << ": nothing written into the storage while repeating";
            }
            if (repeatingFirst) {
                EXPECT_TRUE(isRows(repeat, repeatTwin)) << cases[c].name;
                EXPECT_FALSE(original->AreRowsRepeated()) << cases[c].name;
                EXPECT_TRUE(isRows(original, originalTwin)) << cases[c].name;
                continue;
            }
            // The output repeated is written over before the other is read.
            original->Data().ZeroRange(0, original->Data().GetCount());
            EXPECT_FALSE(original->AreRowsRepeated()) << cases[c].name;
            EXPECT_FALSE(repeat->AreRowsKept()) << cases[c].name;
            EXPECT_TRUE(isRows(repeat, repeatTwin)) << cases[c].name;
        }
        EXPECT_EQ(output->CountRepeatingOutputs(), 0u);
    }
    // The output repeated ends before the other is read: the other's rows are written into its
    // storage.
    RecordAllRows();
    ASSERT_EQ(output->CountRepeatingOutputs(), kRepeatingAfterRun);
    for (std::size_t c = 0; c < cases.size(); ++c) {
        auto& one = pairs[first + 2 * c];
        auto& other = pairs[first + 2 * c + 1];
        if (!one.first->AreRowsRepeated() && !other.first->AreRowsRepeated())
            continue;
        auto& original = one.first->AreRowsRepeated() ? one : other;
        auto& repeat = one.first->AreRowsRepeated() ? other : one;
        delete original.first;
        original.first = nullptr;
        EXPECT_FALSE(repeat.first->AreRowsKept()) << cases[c].name;
        EXPECT_TRUE(isRows(repeat.first, repeat.second)) << cases[c].name;
    }
    EXPECT_EQ(output->CountRepeatingOutputs(), 0u);
    pairs.erase(
        std::remove_if(pairs.begin(), pairs.end(), [](const auto& pair) { return pair.first == nullptr; }),
        pairs.end());
}

TEST_F(KivOutputFolderKeptRowsTest, OutputsAlikeInTheElementsThatVarySharePlacesUntilTheyDiffer) {
    // Stopped after each number of rows, as many outputs share another's places as the cases say,
    // and whichever of them is read first, every one reads its rows as its twin recorded them.
    const std::size_t first = kPartlyFirst + partly.size() + alike.size();
    ASSERT_EQ(pairs.size(), first + shared.size());
    for (const bool sharingFirst : {true, false}) {
        for (const int rows :
             {1, 2, 3, 7, 8, kKeptTestRows / 2, kKeptTestRows / 2 + 1, kKeptTestRows - 1, kKeptTestRows}) {
            SizeAll();
            RecordRows(0, rows);
            EXPECT_EQ(output->CountSharingOutputs(), SharingAfter(rows)) << rows << " rows";
            // The first of each case is the one shared with at first: read it first or last.
            for (std::size_t n = 0; n < pairs.size(); ++n) {
                const std::size_t i = sharingFirst ? pairs.size() - 1 - n : n;
                const auto& [recorded, twin] = pairs[i];
                EXPECT_EQ(BitsOf(recorded->Data().DoubleElements(), recorded->Data().GetCount()),
                          BitsOf(twin->Data().DoubleElements(), twin->Data().GetCount()))
                    << rows << " rows, " << recorded->GetName().GetView();
            }
            EXPECT_EQ(output->CountSharingOutputs(), 0u) << rows << " rows";
        }
    }
}

TEST_F(KivOutputFolderKeptRowsTest, OutputsFoundThroughTheirAddressesRecordAsThoseFoundNearTheFolder) {
    // The rows kept in part, shared and repeated, with the variables' elements found from their
    // addresses, from their distance to the folder, and from either, as far as they lie from the
    // folder (about half of them within the median distance): stopped after each number of rows,
    // as many outputs share, repeat and are kept as the cases say, and every one reads its rows
    // as its twin recorded them.
    std::vector<std::size_t> distances;
    for (const auto& [recorded, twin] : pairs) {
        const auto* data = dynamic_cast<const AFloatData*>(recorded->GetVariable()->GetData());
        ASSERT_NE(data, nullptr);
        const auto from = reinterpret_cast<std::uintptr_t>(output);
        const auto to = reinterpret_cast<std::uintptr_t>(data->DoubleElements());
        distances.push_back(to > from ? to - from : from - to);
    }
    std::sort(distances.begin(), distances.end());
    const std::size_t median = distances[distances.size() / 2];
    for (const std::size_t reach : {std::size_t{0}, KivOutputFolder::kMostPartSourceReach, median}) {
        output->SetMostPartSourceReach(reach);
        for (const int rows : {1, 2, 3, 8, kKeptTestRows / 2 + 1, kKeptTestRows}) {
            SizeAll();
            RecordRows(0, rows);
            EXPECT_EQ(output->CountSharingOutputs(), SharingAfter(rows)) << reach << ", " << rows << " rows";
            if (rows == kKeptTestRows) {
                EXPECT_EQ(output->CountRepeatingOutputs(), kRepeatingAfterRun) << reach;
                EXPECT_EQ(output->CountKeptOutputs(), KeptAfterRun()) << reach;
            }
            for (const auto& [recorded, twin] : pairs)
                EXPECT_EQ(BitsOf(recorded->Data().DoubleElements(), recorded->Data().GetCount()),
                          BitsOf(twin->Data().DoubleElements(), twin->Data().GetCount()))
                    << reach << ", " << rows << " rows, " << recorded->GetName().GetView();
        }
    }
}

void KivOutputFolderKeptRowsTest::EndOutputsShared(int rows, std::initializer_list<std::string_view> names,
                                                   std::size_t sharingAfter) {
    SizeAll();
    RecordRows(0, rows);
    ASSERT_EQ(output->CountSharingOutputs(), SharingAfter(rows));
    for (const std::string_view name : names) {
        const auto at = std::find_if(pairs.begin(), pairs.end(), [&](const auto& pair) {
            return pair.first->GetName().GetView() == name;
        });
        ASSERT_NE(at, pairs.end()) << name;
        delete at->first;
        pairs.erase(at);
    }
    EXPECT_EQ(output->CountSharingOutputs(), sharingAfter);
    const std::size_t first = SharedFirst() - names.size();
    for (std::size_t i = first; i < pairs.size(); ++i) {
        const auto& [recorded, twin] = pairs[i];
        EXPECT_EQ(BitsOf(recorded->Data().DoubleElements(), recorded->Data().GetCount()),
                  BitsOf(twin->Data().DoubleElements(), twin->Data().GetCount()))
            << recorded->GetName().GetView();
    }
}

TEST_F(KivOutputFolderKeptRowsTest, OutputsSharedWithEndDuringARun) {
    // At row 5 the first of sharedToEnd and of sharedUntilMidRun end: their seconds take their
    // places over, and stop sharing.
    EndOutputsShared(5, {"sharedToEndFirst", "sharedUntilMidRunFirst"}, SharingAfter(5) - 2);
}

TEST_F(KivOutputFolderKeptRowsTest, OutputsSharedWithEndAfterTheRun) {
    // Of the three alike, the first differs at row 6; one of the two others shares the other's
    // places from then on, and either of them ends; so do the first of sharedToEnd and that of
    // sharedAcrossGrowing, whose places were shared anew when both took in an element.
    EndOutputsShared(kKeptTestRows,
                     {"sharedByTwoUntilFirstGrowsSecond", "sharedToEndFirst", "sharedAcrossGrowingFirst"},
                     SharingAfter(kKeptTestRows) - 3);
}

TEST_F(KivOutputFolderKeptRowsTest, PrintAndRestoreShowTheRowsAsRecorded) {
    RecordAllRows();
    ASSERT_EQ(output->CountKeptOutputs(), KeptAfterRun());
    for (const auto& [recorded, twin] : pairs)
        EXPECT_EQ(PrintedValue(*recorded), PrintedValue(*twin)) << recorded->GetName().GetView();
    // Restoring a row sets each variable to the row recorded.
    RecordAllRows();
    ASSERT_EQ(output->CountKeptOutputs(), KeptAfterRun());
    constant->Data()[0] = -8.0;
    withNan->Data()[0] = 0.0;
    ASSERT_TRUE(RestoreOutputRow(output, 5));
    for (const auto& [recorded, twin] : pairs)
        EXPECT_EQ(BitsOf(static_cast<KivFloat*>(recorded->GetVariable())->Data().DoubleElements(),
                         recorded->GetVariableElementCount()),
                  BitsOf(twin->GetRowElements(5), twin->GetVariableElementCount()))
            << recorded->GetName().GetView();
}

TEST_F(KivOutputFolderKeptRowsTest, RowsKeptAsOneTakeNoPagesOfTheirStorage) {
    // The kept rows' storage lies in its own block, untouched, while the recorded outputs' rows
    // moved into another; reading one output writes its rows alone.
    RecordAllRows();
    KivOutputFloat* kept = pairs[0].first;
    KivOutputFloat* other = pairs[2].first;
    const double* keptRows = kept->StoredData().DoubleElements();
    ASSERT_NE(keptRows, nullptr);
    EXPECT_TRUE(kept->StoredData().AreElementsLent());
    EXPECT_EQ(BitsOf(keptRows, 3 * kKeptTestRows), std::vector<std::uint64_t>(3 * kKeptTestRows, 0))
        << "nothing written into the storage while kept";
    EXPECT_EQ(kept->Data()[3 * (kKeptTestRows - 1)], 1.5);
    EXPECT_FALSE(kept->AreRowsKept());
    EXPECT_TRUE(other->AreRowsKept());
    EXPECT_EQ(output->CountKeptOutputs(), KeptAfterRun() - 1);
    // Turning the keeping off writes the rest; a sizing with it off keeps nothing.
    output->KeepConstantRows(false);
    EXPECT_FALSE(other->AreRowsKept());
    EXPECT_EQ(BitsOf(other->StoredData().DoubleElements(), 2)[1], std::bit_cast<std::uint64_t>(1.0));
    RecordAllRows();
    EXPECT_EQ(output->CountKeptOutputs(), 0u);
    for (const auto& [recorded, twin] : pairs)
        EXPECT_EQ(BitsOf(recorded->StoredData().DoubleElements(), recorded->StoredData().GetCount()),
                  BitsOf(twin->Data().DoubleElements(), twin->Data().GetCount()))
            << recorded->GetName().GetView();
}

TEST_F(KivOutputFolderKeptRowsTest, RowsKeptInPartLeaveTheStorageUntouchedUntilRead) {
    // The outputs of which only some elements change keep the others as one and record the rest
    // apart: their storage is untouched after the run, and each read writes that output's rows
    // alone, as its twin recorded them.
    RecordAllRows();
    ASSERT_EQ(output->CountKeptOutputs(), KeptAfterRun());
    std::size_t kept = KeptAfterRun();
    for (std::size_t c = 0; c < partly.size(); ++c) {
        const auto& [recorded, twin] = pairs[kPartlyFirst + c];
        const char* name = PartlyVaryingCases()[c].name;
        ASSERT_TRUE(recorded->AreRowsKept()) << name;
        const AFloatData& stored = recorded->StoredData();
        ASSERT_EQ(stored.GetCount(), PartlyVaryingCases()[c].count * kKeptTestRows) << name;
        EXPECT_EQ(BitsOf(stored.DoubleElements(), stored.GetCount()),
                  std::vector<std::uint64_t>(static_cast<std::size_t>(stored.GetCount()), 0))
            << name << ": nothing written into the storage while kept";
        EXPECT_EQ(BitsOf(recorded->Data().DoubleElements(), recorded->Data().GetCount()),
                  BitsOf(twin->Data().DoubleElements(), twin->Data().GetCount()))
            << name;
        EXPECT_FALSE(recorded->AreRowsKept()) << name;
        EXPECT_EQ(output->CountKeptOutputs(), --kept) << name;
    }
    // The next run keeps them in part again, and records them as their twins.
    RecordAllRows();
    EXPECT_EQ(output->CountKeptOutputs(), KeptAfterRun());
    for (const auto& [recorded, twin] : pairs)
        EXPECT_EQ(BitsOf(recorded->Data().DoubleElements(), recorded->Data().GetCount()),
                  BitsOf(twin->Data().DoubleElements(), twin->Data().GetCount()))
            << recorded->GetName().GetView();
}

TEST_F(KivOutputFolderKeptRowsTest, OutputsOfRowsTooSmallToPayAreNotKeptInPart) {
    // Below the least size of the rows kept as one, an output that differs leaves the keeping
    // whole, as the partly varying do here; the rows are the same.
    output->SetLeastBytesKeptInPart(KivOutputFolder::kLeastBytesKeptInPart);
    RecordAllRows();
    EXPECT_EQ(output->CountKeptOutputs(), 2u);
    EXPECT_FALSE(pairs[kPartlyFirst].first->AreRowsKept());
    for (const auto& [recorded, twin] : pairs)
        EXPECT_EQ(BitsOf(recorded->Data().DoubleElements(), recorded->Data().GetCount()),
                  BitsOf(twin->Data().DoubleElements(), twin->Data().GetCount()))
            << recorded->GetName().GetView();
    // With no least size, they are kept in part again from the next sizing.
    output->SetLeastBytesKeptInPart(0);
    EXPECT_EQ(output->CountKeptOutputs(), 0u);
    RecordAllRows();
    EXPECT_EQ(output->CountKeptOutputs(), KeptAfterRun());
}

TEST_F(KivOutputFolderKeptRowsTest, ARunLongerThanSizedWritesTheRowsKeptInPartAndIsRefused) {
    // Half the rows, then a row past the storage: it is refused, and every output holds the rows
    // recorded, those kept in part written out, as their twins.
    SizeAll();
    for (int row = 0; row < kKeptTestRows / 2; ++row) {
        SetPartlyVarying(row);
        Abscissa().SetIndexComponent(0, row);
        output->RecordCurrentRow();
        for (const auto& [recorded, twin] : pairs)
            twin->RecordRow(row);
    }
    ASSERT_TRUE(pairs[kPartlyFirst].first->AreRowsKept());
    EXPECT_THROW(output->RecordRow(kKeptTestRows), AUsrIO::AStdUsrMsg);
    EXPECT_EQ(output->CountKeptOutputs(), 0u);
    for (const auto& [recorded, twin] : pairs)
        EXPECT_EQ(BitsOf(recorded->StoredData().DoubleElements(), recorded->StoredData().GetCount()),
                  BitsOf(twin->Data().DoubleElements(), twin->Data().GetCount()))
            << recorded->GetName().GetView();
}

TEST_F(KivOutputFolderKeptRowsTest, RowsOfAnEarlierRunStayUntilRecordedAgainAndARowOutsideIsRefused) {
    // A run that records only some rows after a complete one: the other rows keep what the run
    // before recorded, kept or not, as an output's own recording leaves them.
    RecordAllRows();
    output->SizeOutputs();
    for (const auto& [recorded, twin] : pairs)
        twin->SizeStorage();
    constant->Data()[1] = 4.0;
    for (const int row : {3, 9}) {
        SetPartlyVarying(row);
        Abscissa().SetIndexComponent(0, row);
        output->RecordCurrentRow();
        for (const auto& [recorded, twin] : pairs)
            twin->RecordRow(row);
    }
    ASSERT_TRUE(pairs[0].first->AreRowsKept());
    ASSERT_TRUE(pairs[kPartlyFirst].first->AreRowsKept());
    for (const auto& [recorded, twin] : pairs)
        EXPECT_EQ(BitsOf(recorded->Data().DoubleElements(), recorded->Data().GetCount()),
                  BitsOf(twin->Data().DoubleElements(), twin->Data().GetCount()))
            << recorded->GetName().GetView();
    // A fresh folder keeps rows again; a row outside the storage writes them and is refused.
    DeleteMembers(*holder);
    output = CreateMember<KivOutputFolder>(holder, "Output", InitDemand::Denied, EvalMoment::Const);
    AddAbscissa("t", 4);
    KivFloat* x = MakeConstant(holder, "x", {6.0, 7.0});
    KivOutputFloat* recorded = Register(output, "x", x);
    output->SizeOutputs();
    for (int row = 0; row < 2; ++row) {
        Abscissa().SetIndexComponent(0, row);
        output->RecordCurrentRow();
    }
    EXPECT_TRUE(recorded->AreRowsKept());
    EXPECT_THROW(output->RecordRow(4), AUsrIO::AStdUsrMsg);
    EXPECT_FALSE(recorded->AreRowsKept());
    EXPECT_EQ(recorded->StoredData().ElementVector(),
              (std::vector<double>{6.0, 7.0, 6.0, 7.0, 0.0, 0.0, 0.0, 0.0}));
}

TEST_F(KivOutputFolderKeptRowsTest, AnOutputThatEndsOrOutlivesItsFolderKeepsItsRowsRight) {
    // An output that ends while kept leaves the keeping; one registered outside the folder that
    // outlives it finds its rows in its storage.
    // So do outputs kept in part.
    KivOutputFloat* outside = Register(holder, "outside", constant);
    KivOutputFloat* outsidePart = Register(holder, "outsidePart", partly[0]);
    RecordAllRows();
    ASSERT_TRUE(outside->AreRowsKept());
    ASSERT_TRUE(outsidePart->AreRowsKept());
    delete pairs[2].first;
    delete pairs[kPartlyFirst + 6].first;
    // The second output of the partly varying variable repeats the first one's rows.
    EXPECT_EQ(output->CountRepeatingOutputs(), kRepeatingAfterRun + 1);
    EXPECT_EQ(output->CountKeptOutputs() + output->CountRepeatingOutputs(),
              KeptAfterRun() + kRepeatingAfterRun);
    delete output;
    output = nullptr;
    EXPECT_FALSE(outside->AreRowsKept());
    EXPECT_FALSE(outsidePart->AreRowsKept());
    const AFloatData& partTwin = pairs[kPartlyFirst].second->Data();
    EXPECT_EQ(BitsOf(outsidePart->StoredData().DoubleElements(), outsidePart->StoredData().GetCount()),
              BitsOf(partTwin.DoubleElements(), partTwin.GetCount()));
    const std::vector<double> rows = outside->StoredData().ElementVector();
    ASSERT_EQ(rows.size(), 3u * kKeptTestRows);
    for (int row = 0; row < kKeptTestRows; ++row)
        EXPECT_EQ(BitsOf(rows.data() + 3 * row, 3), BitsOf(constant->Data().DoubleElements(), 3)) << row;
}

TEST_F(KivOutputFolderKeptRowsTest, ADataFileHoldsTheRowsAsRecorded) {
    // "Save data" is the first to read the kept outputs; "Load data" of its file brings every
    // output's rows back bit for bit, in either layout.
    const datafiletest::TempFolder temp("keptrows");
    const auto run = [this](const char* name, const std::string& argumentText) {
        const ACollectedStr& operation = ACollectedStr::Collect(name);
        const ClassOperationEntry* entry = output->FindClassOperation(operation);
        ASSERT_NE(entry, nullptr) << name;
        const IADataList arguments =
            KivObject::ParseOperationArguments(entry->GetArguments(), argumentText.c_str(), nullptr);
        ASSERT_EQ(output->RunClassOperation(operation, &arguments, nullptr), 1) << name;
    };
    for (const char* layout : {"Flat", "Deep"}) {
        RecordAllRows();
        ASSERT_EQ(output->CountKeptOutputs(), KeptAfterRun()) << layout;
        const std::string file = temp.File(std::string(layout) + ".kivdata.h5");
        run("Save data", "--file=\"" + file + "\" --type=" + layout);
        for (const auto& [recorded, twin] : pairs)
            recorded->Data().ZeroRange(0, recorded->Data().GetCount());
        run("Load data", "--file=\"" + file + "\"");
        for (const auto& [recorded, twin] : pairs)
            EXPECT_EQ(BitsOf(recorded->Data().DoubleElements(), recorded->Data().GetCount()),
                      BitsOf(twin->Data().DoubleElements(), twin->Data().GetCount()))
                << layout << ", " << recorded->GetName().GetView();
    }
}

TEST_F(KivOutputFolderKeptRowsTest, AThreadThatTakesTheDataLockReadsHeldAndKeptRowsAsRecorded) {
    // The rows held back of the outputs that record into their storage and the rows kept as one
    // both reach a thread that takes the data lock and reads the outputs, as the user interface
    // does while the worker waits.
    ADataLock& lock = HoldDataLock();
    output->HoldRows(true);
    RecordAllRows();
    // Two rows again, held back until their group is left.
    for (const int row : {2, 3}) {
        for (int i = 0; i < kMoving; ++i)
            moving[static_cast<std::size_t>(i)]->Data()[1] = -1.0 * row - i;
        Abscissa().SetIndexComponent(0, row);
        output->RecordCurrentRow();
        for (const auto& [recorded, twin] : pairs)
            twin->RecordRow(row);
    }
    ASSERT_TRUE(output->HasHeldRows());
    ASSERT_EQ(output->CountKeptOutputs(), KeptAfterRun());
    const ReleaseAllLevels released(lock);
    std::vector<std::vector<std::uint64_t>> read;
    std::thread reader([&] {
        const std::lock_guard guard(lock);
        for (const auto& [recorded, twin] : pairs) {
            const AData* data = recorded->GetData();
            read.push_back(BitsOf(data->DoubleElements(), data->GetCount()));
        }
    });
    reader.join();
    ASSERT_EQ(read.size(), pairs.size());
    for (std::size_t i = 0; i < pairs.size(); ++i)
        EXPECT_EQ(read[i],
                  BitsOf(pairs[i].second->Data().DoubleElements(), pairs[i].second->Data().GetCount()))
            << pairs[i].first->GetName().GetView();
    EXPECT_EQ(output->CountKeptOutputs(), 0u);
}

TEST_F(KivOutputFolderKeptRowsTest, AnOutputReadBeforeTheFirstRowOrBetweenRowsRecordsAsItsTwin) {
    // Read after the sizing, before any row: the output records into its storage from the start.
    // Read half way: its rows so far are written, and it records the rest into its storage.
    SizeAll();
    EXPECT_EQ(output->CountKeptOutputs(), pairs.size());
    EXPECT_EQ(pairs[0].first->GetData()->GetCount(), 3 * kKeptTestRows);
    EXPECT_FALSE(pairs[0].first->AreRowsKept());
    EXPECT_EQ(output->CountKeptOutputs(), pairs.size() - 1);
    for (int row = 0; row < kKeptTestRows; ++row) {
        if (row == kKeptTestRows / 2) {
            EXPECT_TRUE(pairs[2].first->AreRowsKept());
            EXPECT_EQ(BitsOf(pairs[2].first->GetRowElements(row - 1), 2),
                      BitsOf(pairs[2].second->GetRowElements(row - 1), 2));
            EXPECT_FALSE(pairs[2].first->AreRowsKept());
        }
        // An output kept in part read within a group of rows, and another at the next row.
        for (const std::size_t c : {std::size_t{0}, std::size_t{3}}) {
            const auto& [recorded, twin] = pairs[kPartlyFirst + c];
            if (row != kKeptTestRows / 2 + 3 + static_cast<int>(c / 3))
                continue;
            EXPECT_TRUE(recorded->AreRowsKept()) << recorded->GetName().GetView();
            const int k = recorded->GetVariableElementCount();
            EXPECT_EQ(BitsOf(recorded->GetRowElements(row - 1), k), BitsOf(twin->GetRowElements(row - 1), k))
                << recorded->GetName().GetView();
            EXPECT_FALSE(recorded->AreRowsKept()) << recorded->GetName().GetView();
        }
        SetPartlyVarying(row);
        Abscissa().SetIndexComponent(0, row);
        output->RecordCurrentRow();
        for (const auto& [recorded, twin] : pairs)
            twin->RecordRow(row);
    }
    for (const auto& [recorded, twin] : pairs)
        EXPECT_EQ(BitsOf(recorded->Data().DoubleElements(), recorded->Data().GetCount()),
                  BitsOf(twin->Data().DoubleElements(), twin->Data().GetCount()))
            << recorded->GetName().GetView();
}
