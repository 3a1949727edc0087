/*
 * Tests a Butterworth filter object by filling its members the way a model would and then running
 * PrepareFilter, which normalizes the cutoff frequencies into W, checks the input and designs the
 * coefficients. Values have to be set before the preparation, and GetFilter and the results of
 * Call are read after it. The outcome is compared with hand-computed frequencies, with recorded
 * reference designs and filtered signals, and with the messages of refused input.
 */
#include "KivStd/functions/KivFunButterworthFilter.h"

#include "KivStd/functions/KivFilterType.h"
#include "KivStd/tests/BuiltinTestSupport.h"
#include "Kivlang/ANumberFormat.h"
#include "Kivlang/KivFloat.h"
#include "Kivlang/KivInt.h"
#include "Kivlang/KivSwitchVar.h"
#include "RUzod/interp/CFilterDirectFormIITransposed.h"
#include "RUzod/tests/ReferenceRecords.h"

#include <cmath>
#include <optional>
#include <string>
#include <vector>

using namespace builtintest;

namespace {

class KivFunButterworthFilterTest : public BuiltinFunctionTest {
protected:
    // Hands out a heap object by reference, so a test that is done with a filter deletes it
    // through its address, as the loops below do before they make the next one.
    KivFunButterworthFilter& MakeFilter() {
        auto* filter = new KivFunButterworthFilter(main.get(), ACollectedStr::Collect("F"), Spec());
        filter->SetRuntimeClass(KivFunButterworthFilter::GetRuntimeClass());
        return *filter;
    }
    // Sets the member as a model that assigns it.
    static void Define(KivFloat& value, const std::vector<double>& values, bool vector = true) {
        // A vector member must get its size before its elements are written. A scalar such as Fs
        // keeps its shape, so with vector false the list should hold exactly one value.
        if (vector)
            value.Data().SetVectorSize(static_cast<int>(values.size()));
        for (std::size_t i = 0; i < values.size(); ++i)
            value.Data()[static_cast<int>(i)] = values[i];
        value.SetAssignmentState(3);
    }
    void SetType(KivFunButterworthFilter& filter, const char* type) {
        filter.GetType().Data()[0] = State(type);
        filter.GetType().SetAssignmentState(3);
    }
    // The preparation: empty when it passed, else the message.
    static std::string Prepare(KivFunButterworthFilter& filter) {
        // Only user messages are turned into text; an exception of another type passes through and
        // fails the test.
        try {
            filter.PrepareFilter();
            return "";
        } catch (const AUsrIO::AStdUsrMsg& message) {
            return message.ToString();
        }
    }
    static std::vector<double> W(const KivFunButterworthFilter& filter) {
        const AData& w = filter.GetW().Data();
        // Copies the elements, so the returned values do not depend on the filter staying alive.
        return {w.DoubleElements(), w.DoubleElements() + w.GetCount()};
    }
};

} // namespace

TEST_F(KivFunButterworthFilterTest, CutOffFrequenciesAreNormalisedToHalfTheSampleFrequency) {
    KivFunButterworthFilter& low = MakeFilter();
    Define(low.GetFc(), {10});
    Define(low.GetFs(), {100}, false);
    EXPECT_EQ(Prepare(low), "");
    // Half of the 100 Hz sample frequency is 50 Hz, so 10 Hz becomes 10 / 50 = 0.2.
    EXPECT_EQ(W(low), (std::vector<double>{0.2}));
    ASSERT_EQ(low.GetType().Data().GetCount(), 1);
    // The test never set a type, so this is the value the member starts with.
    EXPECT_EQ(low.GetType().Data()[0], State("LowPass"));
    // W was computed by the preparation and must not look as if the model had given it, because W
    // together with Fc is a refused combination.
    EXPECT_FALSE(low.GetW().IsDefinedInModel());
    // The defaults: second order, zero phase from the automatic start.
    ASSERT_NE(low.GetFilter(), nullptr);
    EXPECT_EQ(low.GetFilter()->GetOrder(), 2);
    EXPECT_TRUE(low.GetFilter()->IsForwardBackward());
    EXPECT_TRUE(low.GetFilter()->HasAutomaticInitialConditions());
    delete &low;

    KivFunButterworthFilter& band = MakeFilter();
    SetType(band, "BandPass");
    Define(band.GetFc(), {5, 20});
    Define(band.GetFs(), {100}, false);
    EXPECT_EQ(Prepare(band), "");
    // 5 / 50 = 0.1 and 20 / 50 = 0.4, in the order in which Fc gives them.
    EXPECT_EQ(W(band), (std::vector<double>{0.1, 0.4}));
    // A band filter has twice the order that N asks for, here 2 * 2 = 4.
    EXPECT_EQ(band.GetFilter()->GetOrder(), 4);
}

TEST_F(KivFunButterworthFilterTest, DesignsAndZeroPhaseResultsEqualScipy) {
    const std::vector<ReferenceRecord> records = readReferenceRecords("linfilter_reference.txt", "butter");
    // Guards against a reference file that is read only in part, which would silently shorten the
    // loop.
    ASSERT_EQ(records.size(), 32u);
    for (const ReferenceRecord& r : records) {
        SCOPED_TRACE(r.header);
        KivFunButterworthFilter& filter = MakeFilter();
        // The words of a record are the type, the order N and the first cutoff, followed by a
        // second cutoff for the two band types only. The cutoffs are already normalized and
        // therefore go into W instead of Fc and Fs.
        SetType(filter, r.words.at(0).c_str());
        filter.GetN().Data()[0] = r.integer(1);
        const bool band = r.words.at(0) == "BandPass" || r.words.at(0) == "BandStop";
        Define(filter.GetW(),
               band ? std::vector<double>{r.number(2), r.number(3)} : std::vector<double>{r.number(2)});
        ASSERT_EQ(Prepare(filter), "");
        const std::vector<double>& b = r.at("b");
        const std::vector<double>& a = r.at("a");
        // The tolerance follows the largest coefficient of each polynomial. A tolerance relative
        // to each single coefficient would be far too strict for those that are nearly zero.
        double bScale = 0.0, aScale = 0.0;
        for (double v : b)
            bScale = std::max(bScale, std::abs(v));
        for (double v : a)
            aScale = std::max(aScale, std::abs(v));
        // The loop uses one index for both polynomials, so numerator and denominator are expected
        // to be equally long.
        ASSERT_EQ(filter.GetFilter()->GetNumerator().size(), b.size());
        for (std::size_t i = 0; i < b.size(); ++i) {
            EXPECT_NEAR(filter.GetFilter()->GetNumerator()[i], b[i], 1e-10 * bScale) << "b" << i;
            EXPECT_NEAR(filter.GetFilter()->GetDenominator()[i], a[i], 1e-10 * aScale) << "a" << i;
        }
        const std::vector<double>& x = r.at("x");
        const std::vector<double>& y = r.at("y");
        const AToken token(261, "F", ACollectedStr::Collect("/m/model.kiv"), 12);
        const Arg argument = Make<AFloatData, double>({static_cast<std::int32_t>(x.size())}, x);
        // The result is a reference and not a copy, so the filter is deleted only after the last
        // element has been compared.
        const AData& result =
            *filter.Call(AUsrIO::CallPlace{&token, &scopeName}, {argument.get()})->GetData();
        ASSERT_EQ(result.GetCount(), static_cast<int>(y.size()));
        for (std::size_t k = 0; k < y.size(); ++k)
            // The b/a form of a high order at a low cutoff amplifies the rounding of its coefficients.
            EXPECT_NEAR(result.DoubleElements()[k], y[k], 1e-7 * (1 + std::abs(y[k]))) << k;
        delete &filter;
    }
}

TEST_F(KivFunButterworthFilterTest, RefusedDesignsNameTheirReasonAndTheirMember) {
    // An empty vector means that the member is left untouched, which is how a case expresses a
    // value the model does not give.
    struct Case {
        const char* what;
        const char* type;
        int n;
        std::vector<double> w, fc, fs, z0; // defined when not empty
        std::string message;               // empty: accepted
    };
    // The cases cover the source of the cutoff, the range of N, the number and order of the
    // frequencies, and the length of z0. Fc 60 at 100 Hz is refused because 60 / 50 = 1.2 lies
    // above 1. The start vector needs N elements for a low-pass or high-pass and 2N for a band, so
    // with N = 2 a band takes 4 and refuses 2, while a low-pass refuses 3.
    const Case cases[] = {
        {"nothing given",
         "LowPass",
         2,
         {},
         {},
         {},
         {},
         "The cutoff frequency(ies) must be specified using either Fc and Fs or W"},
        {"only Fs",
         "LowPass",
         2,
         {},
         {},
         {100},
         {},
         "The cut-off frequency should only be defined using both Fc and Fs or W."},
        {"W with Fc",
         "LowPass",
         2,
         {0.2},
         {10},
         {},
         {},
         "The cut-off frequency should only be defined using Fc and Fs or W. A combination is not allowed"},
        {"N 0", "LowPass", 0, {0.2}, {}, {}, {}, "The filter order must be greater than zero"},
        {"N 151", "LowPass", 151, {0.2}, {}, {}, {}, "The filter order is too high"},
        // Order 150 passes the checks and reaches the design, which refuses coefficients that cannot
        // represent a stable filter.
        {"N 150", "LowPass", 150, {0.2}, {}, {}, {}, "The designed filter is unstable"},
        {"Fc 60 at 100 Hz",
         "LowPass",
         2,
         {},
         {60},
         {100},
         {},
         "The normalized cutoff frequency must be between 0.0 and 1.0"},
        {"one Fc for a band",
         "BandPass",
         2,
         {},
         {10},
         {100},
         {},
         "For a bandpass or bandstop, two cutoff frequencies should be specified"},
        {"two Fc for a low-pass",
         "LowPass",
         2,
         {},
         {10, 20},
         {100},
         {},
         "For a lowpass or highpass filter, only one cutoff frequency should be specified"},
        {"one W for a band",
         "BandStop",
         2,
         {0.2},
         {},
         {},
         {},
         "When designing a bandpass or bandstop filter, W must contain two frequencies"},
        {"W out of order",
         "BandPass",
         2,
         {0.4, 0.2},
         {},
         {},
         {},
         "The first cutoff frequency, W[0], must be lower than the last, W[1]"},
        {"Fc out of order",
         "BandPass",
         2,
         {},
         {20, 10},
         {100},
         {},
         "The first cutoff frequency, Fc[0], must be lower than the last, Fc[1]"},
        {"z0 of 2 for a band of order 2",
         "BandPass",
         2,
         {0.1, 0.4},
         {},
         {},
         {0, 0},
         "For a bandpass or bandstop filter, the initial condition vector must contain 2N elements"},
        {"z0 of 4 for a band of order 2", "BandPass", 2, {0.1, 0.4}, {}, {}, {0, 0, 0, 0}, ""},
        {"z0 of 3 for a low-pass of order 2",
         "LowPass",
         2,
         {0.1},
         {},
         {},
         {0, 0, 0},
         "For a lowpass or highpass filter, the initial condition vector must contain N elements"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        KivFunButterworthFilter& filter = MakeFilter();
        SetType(filter, c.type);
        filter.GetN().Data()[0] = c.n;
        if (!c.w.empty())
            Define(filter.GetW(), c.w);
        if (!c.fc.empty())
            Define(filter.GetFc(), c.fc);
        if (!c.fs.empty())
            Define(filter.GetFs(), c.fs, false);
        // The automatic start has to be switched off along with a given z0; otherwise the
        // preparation would stop at that conflict before the length of z0 could be tested.
        if (!c.z0.empty()) {
            Define(filter.GetZ0(), c.z0);
            filter.GetAutomaticInitialConditionOnOff().SetOn(false);
        }
        const std::string result = Prepare(filter);
        // An accepted case needs its own comparison, since searching for an empty text succeeds in
        // every string.
        if (c.message.empty())
            EXPECT_EQ(result, "");
        else
            EXPECT_NE(result.find(c.message), std::string::npos) << result;
        delete &filter;
    }

    // z0 given while the automatic start keeps its initial On.
    KivFunButterworthFilter& both = MakeFilter();
    Define(both.GetW(), {0.2});
    Define(both.GetZ0(), {0, 0});
    EXPECT_NE(Prepare(both).find("The initial condition vector must not be specified when "
                                 "AutomaticInitialConditionOnOff is set to on"),
              std::string::npos);
}

TEST_F(KivFunButterworthFilterTest, TheDescriptionShowsTheDesignedCoefficients) {
    KivFunButterworthFilter& filter = MakeFilter();
    // Order 1 keeps the text short: two coefficients in each polynomial and one initial state.
    filter.GetN().Data()[0] = 1;
    Define(filter.GetW(), {0.5});
    ASSERT_EQ(Prepare(filter), "");
    std::ostringstream text;
    filter.WriteSystemDescription(text);
    // Writes the first count values with the round-trip format and closes the brace; the opening
    // brace belongs to the label in the expected text.
    const auto list = [](const std::vector<double>& values, std::size_t count) {
        std::string text;
        for (std::size_t i = 0; i < count; ++i)
            text += (i > 0 ? ", " : "") + FormatNumberRoundTrip(values[i]);
        return text + "};\n";
    };
    const RUzod::DataIO::CFilterDirectFormIITransposed& designed = *filter.GetFilter();
    EXPECT_EQ(text.str(), "Linear filter coefficients: \n A = {" + list(designed.GetDenominator(), 2) +
                              " B = {" + list(designed.GetNumerator(), 2) + " z0 = {" +
                              list(designed.GetInitialState(), 1));
    // At W = 0.5 the prewarped frequency is tan(pi / 4) = 1, so b0 = 1 / (1 + 1) = 0.5 and a1 = (1
    // - 1) / (1 + 1) = 0. The tolerance leaves room for rounding only.
    EXPECT_NEAR(designed.GetNumerator()[0], 0.5, 1e-15);
    EXPECT_NEAR(designed.GetDenominator()[1], 0.0, 1e-15);
}
