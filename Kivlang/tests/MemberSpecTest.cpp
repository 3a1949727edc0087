/*
 * Checks the settings record of a model member: its init demand, evaluation moment, access level
 * and the note that goes with the access level. Specs are built or changed through the setters and
 * then read back or compared with ==, which takes the note into account as well as the three
 * settings. Further tests pin the order of the evaluation moments and the number-to-name tables,
 * including the numbers at which the lookups start to throw. The tests share no state and can run
 * in any order.
 */
#include "Kivlang/MemberSpec.h"

#include <gtest/gtest.h>

#include <cstddef>
#include <stdexcept>
#include <string>
#include <vector>

TEST(MemberSpec, ConstructionAndSettersTouchOnlyTheirFields) {
    MemberSpec spec(InitDemand::Obligatory, EvalMoment::NotDefinedDemand, AccessLevel::Detailed);
    EXPECT_EQ(spec.GetInitDemand(), InitDemand::Obligatory);
    EXPECT_EQ(spec.GetEvalMoment(), EvalMoment::NotDefinedDemand);
    EXPECT_EQ(spec.GetAccess(), AccessLevel::Detailed);
    EXPECT_EQ(spec.GetNote(), "");

    // The level and its note are set in one call; the two setters after it must leave that note
    // standing, which the GetNote check below confirms.
    spec.SetAccess(AccessLevel::Deprecated, "Use Axis instead.");
    spec.SetEvalMoment(EvalMoment::ConfigVar);
    spec.SetInitDemand(InitDemand::Denied);
    EXPECT_EQ(spec.GetAccess(), AccessLevel::Deprecated);
    EXPECT_EQ(spec.GetNote(), "Use Axis instead.");
    EXPECT_EQ(spec.GetEvalMoment(), EvalMoment::ConfigVar);
    EXPECT_EQ(spec.GetInitDemand(), InitDemand::Denied);

    // A copy is independent of the record it came from.
    MemberSpec copy = spec;
    // The empty note replaces the copied one, so the copy now differs in both level and note while
    // the source keeps its text.
    copy.SetAccess(AccessLevel::Normal, "");
    EXPECT_EQ(spec.GetNote(), "Use Axis instead.");
    EXPECT_FALSE(copy == spec);
}

// Every setting reads back as it was given, through the constructor and the setters, from the
// first number of each table to the last.
TEST(MemberSpec, EverySettingReadsBackAsGiven) {
    // With the numbers used in NamesOfTheNumbers this makes 3 x 16 x 6 = 288 combinations. The
    // moment loop takes its start from the enumerator because its numbers begin below 0.
    for (int demand = 0; demand <= static_cast<int>(InitDemand::Denied); ++demand)
        for (int moment = static_cast<int>(EvalMoment::NotDefinedDemand);
             moment <= static_cast<int>(EvalMoment::NotDefined); ++moment)
            for (int access = 0; access <= static_cast<int>(AccessLevel::MarkedForRemoval); ++access) {
                const MemberSpec made(static_cast<InitDemand>(demand), static_cast<EvalMoment>(moment),
                                      static_cast<AccessLevel>(access));
                EXPECT_EQ(static_cast<int>(made.GetInitDemand()), demand);
                EXPECT_EQ(static_cast<int>(made.GetEvalMoment()), moment);
                EXPECT_EQ(static_cast<int>(made.GetAccess()), access);
                MemberSpec set(InitDemand::Optional, EvalMoment::Const, AccessLevel::Normal);
                set.SetInitDemand(static_cast<InitDemand>(demand));
                set.SetEvalMoment(static_cast<EvalMoment>(moment));
                // The constructor leaves the note empty, so an empty note is passed here; any
                // other text would make the comparison with the constructed spec fail.
                set.SetAccess(static_cast<AccessLevel>(access), "");
                EXPECT_TRUE(set == made);
            }
}

// Notes are pooled: specs given the same text compare equal and read it back, specs given
// different texts differ, and each of many notes keeps its own text.
TEST(MemberSpec, NotesReadBackAndCompareByText) {
    // The other settings are the same in each spec built here, so a comparison of two results
    // turns on the note alone.
    const auto withNote = [](const std::string& note) {
        MemberSpec spec(InitDemand::Optional, EvalMoment::Const, AccessLevel::Normal);
        spec.SetAccess(AccessLevel::Deprecated, note);
        return spec;
    };
    std::vector<MemberSpec> specs;
    // The whole batch is stored before the first note is read, so a later note that disturbed an
    // earlier one would show up in the next loop.
    for (int i = 0; i < 300; ++i)
        specs.push_back(withNote("Note number " + std::to_string(i) + "."));
    for (int i = 0; i < 300; ++i) {
        const std::string expected = "Note number " + std::to_string(i) + ".";
        EXPECT_EQ(specs[static_cast<std::size_t>(i)].GetNote(), expected);
        EXPECT_TRUE(withNote(expected) == specs[static_cast<std::size_t>(i)]) << i;
    }
    EXPECT_FALSE(specs[0] == specs[1]);
    // A spec given an empty note equals one that was never given a note, as long as the level is
    // the same.
    EXPECT_TRUE(withNote("") == MemberSpec(InitDemand::Optional, EvalMoment::Const, AccessLevel::Deprecated));
    EXPECT_EQ(withNote("").GetNote(), "");
    // A note differing in one letter is another note.
    EXPECT_FALSE(withNote("Use Axis instead.") == withNote("Use axis instead."));
    EXPECT_EQ(withNote("Use axis instead.").GetNote(), "Use axis instead.");
}

TEST(MemberSpec, MomentsAreOrderedByStage) {
    EXPECT_LT(EvalMoment::Const, EvalMoment::ConfigVar);
    EXPECT_LT(EvalMoment::NotDefinedDemand, EvalMoment::SysConst);
    EXPECT_LT(EvalMoment::RuntimeVar, EvalMoment::NotDefined);
}

TEST(MemberSpec, NamesOfTheNumbers) {
    // The table is shifted by one because the numbers start at -1: moment 3 reads moments[4],
    // "ConfigVar", and moment 14 reads moments[15], the last entry.
    const char* const moments[] = {"NotDefinedDemand", "SysConst",      "PreprocVar", "Const",
                                   "ConfigVar",        "DesignVar",     "TimeVar",    "PosVar",
                                   "VelVar",           "AccVar",        "ForceVar",   "OutputVar",
                                   "DesignMeasureVar", "ModelSceneVar", "RuntimeVar", "NotDefined"};
    for (int moment = -1; moment <= 14; ++moment)
        EXPECT_EQ(EvaluationMomentName(moment), moments[moment + 1]) << moment;

    const char* const levels[] = {"Normal", "Hidden", "Detailed", "System", "Deprecated", "MarkedForRemoval"};
    for (int level = 0; level <= 5; ++level)
        EXPECT_EQ(AccessLevelName(level), levels[level]) << level;

    EXPECT_EQ(InitDemandName(0), "Optional");
    EXPECT_EQ(InitDemandName(1), "Obligatory");
    EXPECT_EQ(InitDemandName(2), "Denied");
}

// The probes lie just outside the ends of the tables. The lower end differs: -1 is a valid moment,
// so -2 is tried there, while -1 is already outside the access levels.
TEST(MemberSpec, NumbersOutsideTheTablesRaiseOutOfRange) {
    EXPECT_THROW(EvaluationMomentName(15), std::out_of_range);
    EXPECT_THROW(EvaluationMomentName(-2), std::out_of_range);
    EXPECT_THROW(AccessLevelName(6), std::out_of_range);
    EXPECT_THROW(AccessLevelName(-1), std::out_of_range);
    EXPECT_THROW(InitDemandName(3), std::out_of_range);
}
