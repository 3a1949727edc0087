#include "Kivlang/EvaluateTreeAtMoment.h"

#include "ClassOpsTestSupport.h"
#include "Kivlang/KivDoc.h"
#include "Kivlang/KivFloat.h"
#include "Kivlang/KivObjectWalk.h"
#include "Kivlang/KivString.h"
#include "Kivlang/KivSwitchVar.h"
#include "Kivlang/KivTreeRoots.h"
#include "Kivlang/ObjectMessages.h"
#include "Kivlang/Parser/AToken.h"
#include "Kivlang/ParserMessages.h"
#include "ObjectTreeTestSupport.h"
#include "ValueTestSupport.h"
#include "core/tests/LogTestSupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <memory>
#include <string>
#include <vector>

using namespace objtreetest;
using classopstest::TextValue;
using valuetest::GlobalWithSwitchStates;

namespace {

// A value that notes every evaluation in a journal, and raises a message when told to.
class JournalFloat : public KivFloat {
public:
    enum class Raise { Nothing, CatalogueMessage, CircularReference };

    JournalFloat(KivFolder* owner, const char* name, std::vector<std::string>* journal,
                 Raise raise = Raise::Nothing)
        : KivFloat(owner, Name(name),
                   MemberSpec(InitDemand::Optional, EvalMoment::Const, AccessLevel::Normal)),
          m_journal(journal), m_raise(raise) {}

    void Evaluate(EvalMoment moment, bool once) override {
        m_journal->push_back(std::string(GetName().GetView()) + (once ? ":once" : ""));
        if (m_raise == Raise::CatalogueMessage)
            throw KivErrorInObject_IncompleteCodedError(this, "cannot be computed", AUsrIO::FatalError);
        if (m_raise == Raise::CircularReference)
            throw AError_CircularReference(nullptr);
        KivFloat::Evaluate(moment, once);
    }

private:
    std::vector<std::string>* m_journal;
    Raise m_raise;
};

// An expression that stands at a place of a model file.
class LocatedExpression : public valuetest::TestExpression {
public:
    explicit LocatedExpression(KivValue* target)
        : TestExpression(
              target, {}, [](KivValue&) {}, "1 / 0", nullptr, &m_token),
          m_token(0, "1 / 0", ACollectedStr::Collect("model.kiv"), 12) {}

private:
    AToken m_token;
};

// A folder that draws something itself.
class DrawnFolder : public KivFolder {
public:
    DrawnFolder(KivFolder* owner, const char* name) : KivFolder(owner, Name(name), DeclaredSpec()) {}
    int CountSceneObjects() const override { return 1 + KivFolder::CountSceneObjects(); }
    bool DrawsAnything() const override { return true; }
};

std::vector<std::string> Walked(KivObject* start) {
    std::vector<std::string> names;
    for (KivValueIterator values(start); !values.IsDone(); values.Advance())
        names.emplace_back(values.Current()->GetName().GetView());
    return names;
}

} // namespace

TEST(EvaluateTreeAtMoment, FoldersBeforeTheirMembersFirstToLast) {
    // Main { A { a1 }, B { b1, b2 }, &RB = B, c }
    std::vector<std::string> journal;
    auto main = MakeRoot("Main");
    KivFolder* a = MakeFolder(main.get(), "A");
    auto* a1 = new JournalFloat(a, "a1", &journal);
    KivFolder* b = MakeFolder(main.get(), "B");
    new JournalFloat(b, "b1", &journal);
    new JournalFloat(b, "b2", &journal);
    MakeReference(main.get(), "RB", b); // not followed: B's values once
    new JournalFloat(main.get(), "c", &journal);

    EvaluateTreeAtMoment(main.get(), EvalMoment::Const, true);
    EXPECT_EQ(journal, (std::vector<std::string>{"a1:once", "b1:once", "b2:once", "c:once"}));
    journal.clear();
    EvaluateTreeAtMoment(b, EvalMoment::DesignVar, false);
    EXPECT_EQ(journal, (std::vector<std::string>{"b1", "b2"}));
    journal.clear();
    EvaluateTreeAtMoment(a1, EvalMoment::Const, true); // a value alone
    EXPECT_EQ(journal, std::vector<std::string>{"a1:once"});

    // The value walk takes the members from the last to the first.
    EXPECT_EQ(Walked(main.get()), (std::vector<std::string>{"c", "b2", "b1", "a1"}));
    EXPECT_EQ(Walked(a1), std::vector<std::string>{"a1"});
    EXPECT_TRUE(KivValueIterator(MakeFolder(main.get(), "Empty")).IsDone());
}

class EvaluateTreeLogTest : public logtest::GlobalLoggerTest {};

TEST_F(EvaluateTreeLogTest, AMessageOfAnEvaluationIsLocatedAndRaisedOn) {
    std::vector<std::string> journal;
    auto main = MakeRoot("Main");
    new JournalFloat(main.get(), "p", &journal);
    auto* failing = new JournalFloat(main.get(), "q", &journal, JournalFloat::Raise::CatalogueMessage);
    LocatedExpression expression(failing);
    failing->SetDefiningExpression(&expression);
    new JournalFloat(main.get(), "r", &journal);

    EXPECT_THROW(EvaluateTreeAtMoment(main.get(), EvalMoment::Const, true), AUsrIO::AStdUsrMsg);
    EXPECT_EQ(journal, (std::vector<std::string>{"p:once", "q:once"})); // r is not reached
    std::vector<LogRecord> records = Pending();
    ASSERT_EQ(records.size(), 1u);
    EXPECT_EQ(records[0].level, LogError);
    EXPECT_NE(records[0].text.find("model.kiv(12)"), std::string::npos) << records[0].text;
    EXPECT_NE(records[0].text.find("Error in expression."), std::string::npos) << records[0].text;

    // Without a defining token nothing is located; the message goes on all the same.
    failing->SetDefiningExpression(nullptr);
    LogSystem::ResetInstanceForTests(logFolder);
    EXPECT_THROW(EvaluateTreeAtMoment(main.get(), EvalMoment::Const, true), AUsrIO::AStdUsrMsg);
    EXPECT_TRUE(Pending().empty());

    auto other = MakeRoot("Other");
    auto* circular =
        new JournalFloat(other.get(), "circular", &journal, JournalFloat::Raise::CircularReference);
    LocatedExpression located(circular);
    circular->SetDefiningExpression(&located);
    // The message goes on as it was raised: its class, and so its id, is kept.
    EXPECT_THROW(EvaluateTreeAtMoment(other.get(), EvalMoment::Const, true), AError_CircularReference);
    EXPECT_EQ(Pending().size(), 1u);
}

TEST_F(EvaluateTreeLogTest, AValueEvaluatedAloneIsEvaluatedAndLocatedAsTheWalkOverItWould) {
    std::vector<std::string> journal;
    auto main = MakeRoot("Main");
    auto* plain = new JournalFloat(main.get(), "p", &journal);
    auto* failing = new JournalFloat(main.get(), "q", &journal, JournalFloat::Raise::CatalogueMessage);
    LocatedExpression expression(failing);
    failing->SetDefiningExpression(&expression);

    EvaluateValueAtMoment(*plain, EvalMoment::Const, true);
    EvaluateValueAtMoment(*plain, EvalMoment::DesignVar, false);
    EXPECT_EQ(journal, (std::vector<std::string>{"p:once", "p"}));

    // The failed value's message is located at its token and raised on, once by the walk over the
    // value and once by the value alone: the two records read the same.
    std::vector<std::string> texts;
    for (const bool alone : {false, true}) {
        LogSystem::ResetInstanceForTests(logFolder);
        if (alone)
            EXPECT_THROW(EvaluateValueAtMoment(*failing, EvalMoment::Const, true), AUsrIO::AStdUsrMsg);
        else
            EXPECT_THROW(EvaluateTreeAtMoment(failing, EvalMoment::Const, true), AUsrIO::AStdUsrMsg);
        std::vector<LogRecord> records = Pending();
        ASSERT_EQ(records.size(), 1u) << (alone ? "alone" : "walk");
        EXPECT_NE(records[0].text.find("model.kiv(12)"), std::string::npos) << records[0].text;
        texts.push_back(records[0].text);
    }
    EXPECT_EQ(texts[0], texts[1]);
    EXPECT_EQ(journal, (std::vector<std::string>{"p:once", "p", "q:once", "q:once"}));
}

namespace {

// A value of a given moment whose evaluation notes its name in a journal and then runs an action
// (which may change the tree). With `everyCall` it notes every call of Evaluate instead, and says
// that an evaluated value is not done with.
class NotingValue : public KivFloat {
public:
    NotingValue(KivFolder* owner, const char* name, EvalMoment moment, std::vector<std::string>* journal,
                std::function<void()> action = {}, bool everyCall = false)
        : KivFloat(owner, Name(name), MemberSpec(InitDemand::Optional, moment, AccessLevel::Normal)),
          m_journal(journal), m_action(std::move(action)), m_everyCall(everyCall) {
        SetEvaluationFunction(this, &NotingValue::Compute);
    }
    void Evaluate(EvalMoment moment, bool once) override {
        if (m_everyCall)
            m_journal->push_back(std::string(GetName().GetView()) + ":call");
        KivFloat::Evaluate(moment, once);
    }
    bool IsDoneOnceEvaluated() const override { return !m_everyCall; }

private:
    void Compute() {
        m_journal->push_back(std::string(GetName().GetView()));
        if (m_action)
            m_action();
    }

    std::vector<std::string>* m_journal;
    std::function<void()> m_action;
    bool m_everyCall;
};

// A model for the walks over the load's moments, built afresh for each walk.
struct MomentCase {
    const char* name;
    std::function<void(KivFolder& main, std::vector<std::string>& journal)> build;
};

// The journal of the load's moments from Const to RuntimeVar, run with `walk` on a fresh model.
template <typename Walk> std::vector<std::string> MomentJournal(const MomentCase& c, Walk walk) {
    std::vector<std::string> journal;
    auto main = MakeRoot("Main");
    c.build(*main, journal);
    for (int m = static_cast<int>(EvalMoment::Const); m <= static_cast<int>(EvalMoment::RuntimeVar); ++m) {
        journal.push_back("@" + std::to_string(m));
        walk(main.get(), static_cast<EvalMoment>(m));
    }
    return journal;
}

const MomentCase kMomentCases[] = {
    {"values at their moments in the order of the tree",
     [](KivFolder& main, std::vector<std::string>& journal) {
         // Main { A { a1 Const, a2 PosVar }, B { b1 DesignVar, b2 Const, r (every call) }, c Runtime }
         KivFolder* a = MakeFolder(&main, "A");
         new NotingValue(a, "a1", EvalMoment::Const, &journal);
         new NotingValue(a, "a2", EvalMoment::PosVar, &journal);
         KivFolder* b = MakeFolder(&main, "B");
         new NotingValue(b, "b1", EvalMoment::DesignVar, &journal);
         new NotingValue(b, "b2", EvalMoment::Const, &journal);
         new NotingValue(b, "r", EvalMoment::TimeVar, &journal, {}, true);
         MakeReference(&main, "RB", b);
         new NotingValue(&main, "c", EvalMoment::RuntimeVar, &journal);
     }},
    {"a value adds members behind and ahead of the walk",
     [](KivFolder& main, std::vector<std::string>& journal) {
         // s adds "behind" to A, which the walk has passed, and "ahead" to C, which it has not;
         // at DesignVar t adds a folder with a value to Main, after the walk's place.
         KivFolder* a = MakeFolder(&main, "A");
         new NotingValue(a, "a1", EvalMoment::Const, &journal);
         KivFolder* b = MakeFolder(&main, "B");
         KivFolder* c = MakeFolder(&main, "C");
         new NotingValue(b, "s", EvalMoment::Const, &journal, [a, c, &journal] {
             new NotingValue(a, "behind", EvalMoment::Const, &journal);
             new NotingValue(c, "ahead", EvalMoment::Const, &journal);
         });
         new NotingValue(b, "t", EvalMoment::DesignVar, &journal, [&main, &journal] {
             new NotingValue(MakeFolder(&main, "D"), "d1", EvalMoment::DesignVar, &journal);
         });
         new NotingValue(c, "c1", EvalMoment::PosVar, &journal);
     }},
    {"nested and empty folders around a value that adds members deep behind and ahead of it",
     [](KivFolder& main, std::vector<std::string>& journal) {
         // Main { A { E {}, A1 { x } }, B { F {}, G { s, H { h } }, K {} }, C { C1 { z } }, y }: s
         // adds a value to A1 (behind), to H (its own folder's next part), to K (empty until
         // then) and to C1 (ahead), so that the rest of its walk steps out of parts of every depth.
         KivFolder* a = MakeFolder(&main, "A");
         MakeFolder(a, "E");
         KivFolder* a1 = MakeFolder(a, "A1");
         new NotingValue(a1, "x", EvalMoment::Const, &journal);
         KivFolder* b = MakeFolder(&main, "B");
         MakeFolder(b, "F");
         KivFolder* g = MakeFolder(b, "G");
         KivFolder* k = MakeFolder(b, "K");
         KivFolder* c1 = MakeFolder(MakeFolder(&main, "C"), "C1");
         new NotingValue(g, "s", EvalMoment::PosVar, &journal, [a1, g, k, c1, &journal] {
             new NotingValue(a1, "behind", EvalMoment::PosVar, &journal);
             new NotingValue(static_cast<KivFolder*>(g->FindMember("H")), "next", EvalMoment::PosVar,
                             &journal);
             new NotingValue(k, "intoEmpty", EvalMoment::PosVar, &journal);
             new NotingValue(c1, "ahead", EvalMoment::PosVar, &journal);
         });
         new NotingValue(MakeFolder(g, "H"), "h", EvalMoment::VelVar, &journal);
         new NotingValue(c1, "z", EvalMoment::PosVar, &journal);
         new NotingValue(&main, "y", EvalMoment::DesignVar, &journal);
     }},
    {"many values far apart in memory, against the walk's order, and one that adds members deep in the walk",
     [](KivFolder& main, std::vector<std::string>& journal) {
         // Main { F0 { f0v0 .. f0v4 } .. F39 { .. } }: the values of the later folders are made
         // first, with blocks of growing size between them, so that the walk steps back and
         // forth over large distances; at DesignVar f30v2 adds a value to F3 (behind) and to F35
         // (ahead), well past the walk's first hundred entries.
         static std::vector<std::unique_ptr<char[]>> gaps;
         gaps.clear();
         std::vector<KivFolder*> folders;
         for (int f = 0; f < 40; ++f)
             folders.push_back(MakeFolder(&main, ("F" + std::to_string(f)).c_str()));
         const EvalMoment moments[] = {EvalMoment::Const, EvalMoment::DesignVar, EvalMoment::PosVar,
                                       EvalMoment::Const, EvalMoment::RuntimeVar};
         for (int f = 39; f >= 0; --f) {
             for (int v = 0; v < 5; ++v) {
                 const std::string name = "f" + std::to_string(f) + "v" + std::to_string(v);
                 std::function<void()> action;
                 if (f == 30 && v == 2)
                     action = [folders, &journal] {
                         new NotingValue(folders[3], "behind", EvalMoment::DesignVar, &journal);
                         new NotingValue(folders[35], "ahead", EvalMoment::DesignVar, &journal);
                     };
                 const EvalMoment moment = f == 30 && v == 2 ? EvalMoment::DesignVar : moments[(f + v) % 5];
                 new NotingValue(folders[f], name.c_str(), moment, &journal, std::move(action));
                 gaps.push_back(std::make_unique<char[]>(std::size_t{64} << ((f * 5 + v) % 12)));
             }
         }
     }},
    {"values waiting for a late moment that another value's evaluation gives the earliest moment",
     [](KivFolder& main, std::vector<std::string>& journal) {
         // The walk finds w1 and w2 waiting for RuntimeVar from the first moment on; at DesignVar
         // v (between them) makes both preprocessor values, due at once: w2 after it at that
         // moment, w1 before it at the next.
         auto* w1 = new NotingValue(&main, "w1", EvalMoment::RuntimeVar, &journal);
         KivFolder* a = MakeFolder(&main, "A");
         new NotingValue(a, "a1", EvalMoment::TimeVar, &journal);
         new NotingValue(a, "v", EvalMoment::DesignVar, &journal, [&main, w1] {
             w1->EvaluateAsPreprocessorVariable();
             KivValue::DynamicCast(main.FindMember("w2"))->EvaluateAsPreprocessorVariable();
         });
         new NotingValue(&main, "w2", EvalMoment::RuntimeVar, &journal);
         new NotingValue(&main, "p", EvalMoment::PosVar, &journal);
         for (KivValueIterator it(&main); !it.IsDone(); it.Advance())
             static_cast<KivValue*>(it.Current())->GetEvaluationMoment();
     }},
    {"values found waiting for one moment at different moments, the later found first in the walk",
     [](KivFolder& main, std::vector<std::string>& journal) {
         // Main { A { b1 VelVar, b2 PosVar }, c DesignVar, a1 VelVar, a2 PosVar, B { b3 VelVar } }:
         // the moments of a1 and a2 are known before the first moment, so the walk finds them
         // waiting at once; those of the others only at their first look, so that it finds them
         // waiting a moment later, though they come before a1 and a2 in the walk.
         KivFolder* a = MakeFolder(&main, "A");
         new NotingValue(a, "b1", EvalMoment::VelVar, &journal);
         new NotingValue(a, "b2", EvalMoment::PosVar, &journal);
         new NotingValue(&main, "c", EvalMoment::DesignVar, &journal);
         (new NotingValue(&main, "a1", EvalMoment::VelVar, &journal))->GetEvaluationMoment();
         (new NotingValue(&main, "a2", EvalMoment::PosVar, &journal))->GetEvaluationMoment();
         new NotingValue(MakeFolder(&main, "B"), "b3", EvalMoment::VelVar, &journal);
     }},
    {"values made to be evaluated again, and a value deleted behind the walk",
     [](KivFolder& main, std::vector<std::string>& journal) {
         auto* early = new NotingValue(&main, "early", EvalMoment::Const, &journal);
         auto* gone = new NotingValue(&main, "gone", EvalMoment::TimeVar, &journal);
         // At DesignVar v asks early (behind it) and late (ahead of it) again, and deletes gone.
         new NotingValue(&main, "v", EvalMoment::DesignVar, &journal, [&main, early, gone] {
             early->ClearEvaluated();
             KivValue::DynamicCast(main.FindMember("late"))->ClearEvaluated();
             delete gone;
         });
         new NotingValue(&main, "late", EvalMoment::Const, &journal);
         new NotingValue(&main, "w", EvalMoment::VelVar, &journal);
     }},
};

} // namespace

TEST(MomentEvaluationWalk, EvaluatesAsTheWholeTreeWalkAtEveryMoment) {
    for (const MomentCase& c : kMomentCases) {
        SCOPED_TRACE(c.name);
        const std::vector<std::string> whole = MomentJournal(
            c, [](KivObject* root, EvalMoment moment) { EvaluateTreeAtMoment(root, moment, true); });
        MomentEvaluationWalk walk;
        const std::vector<std::string> remembered =
            MomentJournal(c, [&walk](KivObject* root, EvalMoment moment) { walk.Run(root, moment); });
        EXPECT_EQ(remembered, whole);
        // As a load runs it: the constants without remembering, then the walk that remembers.
        MomentEvaluationWalk loadWalk;
        const std::vector<std::string> constantsOnce =
            MomentJournal(c, [&loadWalk](KivObject* root, EvalMoment moment) {
                if (moment == EvalMoment::Const)
                    loadWalk.RunOnce(root, moment);
                else
                    loadWalk.Run(root, moment);
            });
        EXPECT_EQ(constantsOnce, whole);
        // A walk that remembered a tree and then runs once lets go of it: the next run looks at
        // the tree afresh.
        MomentEvaluationWalk alternating;
        const std::vector<std::string> everyOther =
            MomentJournal(c, [&alternating](KivObject* root, EvalMoment moment) {
                if (static_cast<int>(moment) % 2 == 0)
                    alternating.RunOnce(root, moment);
                else
                    alternating.Run(root, moment);
            });
        EXPECT_EQ(everyOther, whole);
        // Each case evaluates something after its first moment, so the journal is no empty match.
        EXPECT_GT(std::count_if(whole.begin(), whole.end(), [](const std::string& s) { return s[0] != '@'; }),
                  3);
    }
}

TEST(EvaluateValueAtMoment, AValueTakenThroughTheMomentsAloneIsEvaluatedAsItsEvaluateWould) {
    // Each value through the moments from Const to RuntimeVar, once alone and once by its own
    // Evaluate, on a fresh value each time: the journals read the same. A value whose moment is
    // known before the first moment, one that finds it on its first call, and one whose class
    // does more than KivValue's Evaluate (noted at every call).
    struct Case {
        const char* name;
        EvalMoment moment;
        bool momentKnown;
        bool everyCall;
    };
    const Case cases[] = {
        {"design, moment known", EvalMoment::DesignVar, true, false},
        {"design, moment found", EvalMoment::DesignVar, false, false},
        {"constant", EvalMoment::Const, true, false},
        {"time, every call", EvalMoment::TimeVar, true, true},
    };
    const int first = static_cast<int>(EvalMoment::Const);
    const int last = static_cast<int>(EvalMoment::RuntimeVar);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<std::vector<std::string>> journals;
        for (const bool alone : {true, false}) {
            std::vector<std::string> journal;
            auto main = MakeRoot("Main");
            auto* value = new NotingValue(main.get(), "v", c.moment, &journal, {}, c.everyCall);
            if (c.momentKnown)
                value->GetEvaluationMoment();
            for (int m = first; m <= last; ++m) {
                journal.push_back("@" + std::to_string(m));
                if (alone)
                    EvaluateValueAtMoment(*value, static_cast<EvalMoment>(m), true);
                else
                    value->Evaluate(static_cast<EvalMoment>(m), true);
            }
            EXPECT_TRUE(value->IsEvaluated());
            journals.push_back(journal);
        }
        EXPECT_EQ(journals[0], journals[1]);
        // Computed once, at its moment; a value of the class that does more is called every time.
        const auto count = [&](const char* entry) {
            return std::count(journals[0].begin(), journals[0].end(), std::string(entry));
        };
        EXPECT_EQ(count("v"), 1);
        EXPECT_EQ(count("v:call"), c.everyCall ? last - first + 1 : 0);
    }
}

TEST(MomentEvaluationWalk, AValueWhoseEvaluationRaisesEndsTheMomentAndTheWalkStartsAfresh) {
    std::vector<std::string> journal;
    auto main = MakeRoot("Main");
    bool raise = true;
    new NotingValue(main.get(), "p", EvalMoment::Const, &journal);
    new NotingValue(main.get(), "q", EvalMoment::Const, &journal, [&raise, &main] {
        if (raise)
            throw KivErrorInObject_IncompleteCodedError(main.get(), "cannot be computed", AUsrIO::FatalError);
    });
    new NotingValue(main.get(), "r", EvalMoment::Const, &journal);
    MomentEvaluationWalk walk;
    EXPECT_THROW(walk.Run(main.get(), EvalMoment::Const), AUsrIO::AStdUsrMsg);
    EXPECT_EQ(journal, (std::vector<std::string>{"p", "q"}));
    // q was marked evaluated by its throwing function or not; either way the next run goes on from
    // a fresh look at the tree and reaches r.
    raise = false;
    main->ResetForMoment(EvalMoment::Const);
    walk.Run(main.get(), EvalMoment::Const);
    EXPECT_EQ(journal.back(), "r");
    walk.Release();
    journal.clear();
    walk.Run(main.get(), EvalMoment::DesignVar);
    EXPECT_TRUE(journal.empty());
}

TEST_F(EvaluateTreeLogTest, DeprecatedMembersAndReferenceTargetsAreReported) {
    // Main { oldDefined, oldUnused, R -> Elsewhere.Target, Loose (unlinked), Sub { deepOld }, Elsewhere {
    // Target } }
    auto main = MakeRoot("Main");
    ModelRootScope rootScope(main.get());
    auto deprecate = [](KivObject* object, const char* note, bool defined) {
        object->GetMemberSpec().SetAccess(AccessLevel::Deprecated, note);
        if (defined)
            object->SetAssignmentState(3);
        return object;
    };
    deprecate(new TextValue(main.get(), "oldDefined", "1"), "use newDefined", true);
    deprecate(new TextValue(main.get(), "oldUnused", "2"), "not reported", false);
    KivFolder* elsewhere = MakeFolder(main.get(), "Elsewhere");
    deprecate(MakeFolder(elsewhere, "Target"), "use NewTarget", false);
    MakeReference(main.get(), "R", elsewhere->GetMember(0));
    new KivRefObject(main.get(), Name("Loose"), DeclaredSpec(), KivFolder::GetRuntimeClass());
    deprecate(new TextValue(MakeFolder(main.get(), "Sub"), "deepOld", "3"), "gone", true);

    main->ReportDeprecatedMembers();
    std::vector<LogRecord> records = Pending();
    ASSERT_EQ(records.size(), 2u);
    EXPECT_NE(records[0].text.find("oldDefined"), std::string::npos) << records[0].text;
    EXPECT_NE(records[0].text.find("use newDefined"), std::string::npos) << records[0].text;
    EXPECT_NE(records[1].text.find("use NewTarget"), std::string::npos) << records[1].text;
    for (const LogRecord& record : records)
        EXPECT_EQ(record.level, LogWarning);

    LogSystem::ResetInstanceForTests(logFolder);
    main->ReportDeprecatedRecursive();
    records = Pending();
    ASSERT_EQ(records.size(), 3u);
    EXPECT_NE(records[2].text.find("gone"), std::string::npos) << records[2].text;
}

namespace {

KivDoc* MakeDoc(KivFolder* owner, const char* name, const char* link, const char* comment) {
    KivObject* made = KivDoc::GetRuntimeClass()->CreateObject(owner, Name(name), DeclaredSpec());
    auto* doc = static_cast<KivDoc*>(made);
    if (link != nullptr)
        KivValue::DynamicCast(doc->FindMember("DocumentationLink"))->SetStringValue(Name(link));
    if (comment != nullptr)
        KivValue::DynamicCast(doc->FindMember("DocumentationComment"))->SetStringValue(Name(comment));
    return doc;
}

} // namespace

TEST(KivFolderDocumentation, OwnDocumentationFirstThenTheOwnersUpToTheRoot) {
    GlobalWithSwitchStates global;
    // Main { Doc (L0, C0), Model { Doc1 (no link, C1), Seg { Doc2 (L2, hidden) } } }
    auto main = MakeRoot("Main");
    MakeDoc(main.get(), "Doc", "L0", "C0");
    KivFolder* model = MakeFolder(main.get(), "Model");
    MakeDoc(model, "Doc1", nullptr, "C1");
    KivFolder* seg = MakeFolder(model, "Seg");
    KivDoc* hidden = MakeDoc(seg, "Doc2", "L2", nullptr);
    ASSERT_EQ(hidden->GetHiddenMember()->AssignFromText("On", 0, 1), 1);
    EXPECT_TRUE(hidden->IsHidden());

    using Entries = std::vector<KivDocumentationEntry>;
    EXPECT_EQ(seg->GetDocumentationLinks(), (Entries{{"L2", "Main.Model.Seg"}, {"L0", "Main"}}));
    EXPECT_EQ(seg->GetDocumentationComments(), (Entries{{"C1", "Main.Model"}, {"C0", "Main"}}));
    EXPECT_EQ(model->GetDocumentationLinks(), (Entries{{"L0", "Main"}}));
    EXPECT_TRUE(model->HasDocumentationLinks());
    EXPECT_EQ(hidden->GetDocumentationLink(), "L2");
    EXPECT_EQ(hidden->GetDocumentationComment(), "");

    // The lists are kept until they are reset, then built from the members as they are then.
    KivValue::DynamicCast(main->GetMember(0)->FindMember("DocumentationLink"))->SetStringValue(Name("L0b"));
    EXPECT_EQ(seg->GetDocumentationLinks().back().text, "L0");
    main->ResetDocumentation();
    EXPECT_EQ(seg->GetDocumentationLinks().back().text, "L0b");

    auto bare = MakeRoot("Bare");
    EXPECT_FALSE(bare->HasDocumentationLinks());
    EXPECT_TRUE(bare->GetDocumentationComments().empty());
}

TEST(KivDoc, MembersInOrderAndHiddenOnlyWhenTheModelSaysSo) {
    GlobalWithSwitchStates global;
    auto main = MakeRoot("Main");
    KivDoc* doc = MakeDoc(main.get(), "Doc", nullptr, nullptr);
    std::vector<std::string> members;
    for (const KivObject* member : doc->GetMembers())
        members.emplace_back(member->GetName().GetView());
    EXPECT_EQ(members, (std::vector<std::string>{"Hidden", "DocumentationLink", "DocumentationComment"}));
    EXPECT_EQ(doc->GetMember(1)->GetDynamicRuntimeClass(), KivStringVar::GetRuntimeClass());
    EXPECT_EQ(doc->GetMember(1)->GetMemberSpec(),
              MemberSpec(InitDemand::Optional, EvalMoment::Const, AccessLevel::Normal));
    EXPECT_TRUE(doc->IsHidden()); // nothing declared in it
    ASSERT_EQ(doc->GetHiddenMember()->AssignFromText("Off", 0, 1), 1);
    EXPECT_FALSE(doc->IsHidden());
    EXPECT_EQ(doc->GetDynamicRuntimeClass()->GetBaseClass(), KivSystemFolder::GetRuntimeClass());
}

TEST(KivFolderScene, OnlySubtreesWithDrawnObjectsCount) {
    // Root { A { B { Drawn } }, C { D }, E (drawn) }
    auto root = MakeRoot("Root");
    KivFolder* a = MakeFolder(root.get(), "A");
    KivFolder* b = MakeFolder(a, "B");
    new DrawnFolder(b, "Drawn");
    KivFolder* c = MakeFolder(root.get(), "C");
    MakeFolder(c, "D");
    new DrawnFolder(root.get(), "E");
    new TestLeaf(root.get(), "leaf");
    EXPECT_EQ(root->CountSceneObjects(), 2);
    EXPECT_EQ(a->CountSceneObjects(), 1);
    EXPECT_EQ(b->CountSceneObjects(), 1);
    EXPECT_EQ(c->CountSceneObjects(), 0);
    // The build's question answers as the count does, for drawn folders, their owners and the rest.
    for (const KivFolder* folder :
         {static_cast<const KivFolder*>(root.get()), static_cast<const KivFolder*>(a),
          static_cast<const KivFolder*>(b), static_cast<const KivFolder*>(c)}) {
        SCOPED_TRACE(folder->GetName().GetView());
        EXPECT_EQ(folder->DrawsAnything(), folder->CountSceneObjects() > 0);
    }
}

TEST(KivFolderReevaluation, DependantsFollowTheirSourcesAndAResetCollectsAgain) {
    // Root { src (DesignVar), Sub { dep = 1 + src (RuntimeVar) }, base (ConfigVar),
    //        config = 10 + base (ConfigVar) }
    std::vector<std::unique_ptr<valuetest::TestExpression>> expressions;
    auto root = MakeRoot("Root");
    KivFloat* src = valuetest::MakeFloat(root.get(), "src", EvalMoment::DesignVar);
    KivFolder* sub = MakeFolder(root.get(), "Sub");
    KivFloat* dep = valuetest::MakeFloat(sub, "dep", EvalMoment::RuntimeVar);
    valuetest::DefineSum(expressions, dep, {src}, 1.0);
    KivFloat* base = valuetest::MakeFloat(root.get(), "base", EvalMoment::ConfigVar);
    base->SetFloatElement(1.0, 0);
    KivFloat* config = valuetest::MakeFloat(root.get(), "config", EvalMoment::ConfigVar);
    valuetest::DefineSum(expressions, config, {base}, 10.0);
    valuetest::PrepareForEvaluation(*root);
    EXPECT_FALSE(root->IsReevaluationBound());

    const auto setSource = [src](double value) {
        std::unique_ptr<AData> data = src->NewDataCopy();
        data->DoubleElements()[0] = value;
        ASSERT_EQ(src->SetValue(data.get(), false), 0);
    };
    for (double value : {2.0, 5.0}) {
        setSource(value);
        root->ReevaluateValues();
        EXPECT_TRUE(root->IsReevaluationBound());
        EXPECT_EQ(valuetest::Scalar(*dep), value + 1.0);
        // Values up to ConfigVar configure the model once; they are not evaluated again.
        EXPECT_EQ(valuetest::Scalar(*config), 0.0);
    }
    ASSERT_NE(root->GetClaimingHandler(), nullptr);
    EXPECT_EQ(sub->GetClaimingHandler(), root->GetClaimingHandler());

    // A value added after the collection is not evaluated until the collection is reset.
    KivFloat* late = valuetest::MakeFloat(sub, "late", EvalMoment::RuntimeVar);
    valuetest::DefineSum(expressions, late, {src}, 100.0);
    late->UpdateValidEvaluationMoment();
    root->ReevaluateValues();
    EXPECT_EQ(valuetest::Scalar(*late), 0.0);
    root->ResetReevaluation();
    EXPECT_FALSE(root->IsReevaluationBound());
    root->ReevaluateValues();
    EXPECT_EQ(valuetest::Scalar(*late), 105.0);
    EXPECT_EQ(valuetest::Scalar(*dep), 6.0);

    root->ClearHandlerClaims();
    EXPECT_EQ(root->GetClaimingHandler(), nullptr);
    EXPECT_EQ(sub->GetClaimingHandler(), nullptr);
}

namespace {

// A value that notes each call of its Evaluate, while saying, as KivValue's own values do, that
// an evaluated value is done with: the calls are those a walk makes of a plain value.
class AskedValue : public KivFloat {
public:
    AskedValue(KivFolder* owner, const char* name, EvalMoment moment, std::vector<std::string>* journal)
        : KivFloat(owner, Name(name), MemberSpec(InitDemand::Optional, moment, AccessLevel::Normal)),
          m_journal(journal) {}
    void Evaluate(EvalMoment moment, bool once) override {
        m_journal->push_back(std::string(GetName().GetView()) + "?" +
                             std::to_string(static_cast<int>(moment)));
        KivFloat::Evaluate(moment, once);
    }

private:
    std::vector<std::string>* m_journal;
};

} // namespace

// A value is asked once to learn its moment; the moments before it then pass it by until its own,
// where it is evaluated, after which it is asked no more.
TEST(MomentEvaluationWalk, AValueIsNotAskedAtTheMomentsBeforeItsOwn) {
    std::vector<std::string> journal;
    auto main = MakeRoot("Main");
    auto* late = new AskedValue(main.get(), "late", EvalMoment::PosVar, &journal);
    new AskedValue(main.get(), "now", EvalMoment::Const, &journal);
    MomentEvaluationWalk walk;
    for (int m = static_cast<int>(EvalMoment::Const); m <= static_cast<int>(EvalMoment::RuntimeVar); ++m)
        walk.Run(main.get(), static_cast<EvalMoment>(m));
    const std::string first = std::to_string(static_cast<int>(EvalMoment::Const));
    const std::string own = std::to_string(static_cast<int>(EvalMoment::PosVar));
    EXPECT_EQ(journal, (std::vector<std::string>{"late?" + first, "now?" + first, "late?" + own}));
    EXPECT_TRUE(late->IsEvaluated());
    // The plain walk asks at every moment up to the value's own.
    journal.clear();
    main->ResetForMoment(EvalMoment::Const);
    late->ClearEvaluated();
    for (int m = static_cast<int>(EvalMoment::Const); m <= static_cast<int>(EvalMoment::PosVar); ++m)
        EvaluateTreeAtMoment(main.get(), static_cast<EvalMoment>(m), true);
    EXPECT_EQ(std::count_if(journal.begin(), journal.end(),
                            [](const std::string& s) { return s.starts_with("late?"); }),
              static_cast<int>(EvalMoment::PosVar) - static_cast<int>(EvalMoment::Const) + 1);
}
