// The pace of what the main window tells of a running job: a request refreshes at once when the
// last refresh ran an interval ago or more, else once when the interval has passed; a refresh at
// once takes the place of a waiting one and ends the pacing.

#include "gui/kit/PacedRefresh.h"

#include "gui/tests/EngineTestSupport.h"

#include <QCoreApplication>

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace {

// A paced refresh on a clock the test moves, the interval given for the test and restored after;
// its timer runs in the test's event loop.
class PacedRefreshTest : public ::testing::Test {
protected:
    PacedRefreshTest() : m_intervalWas(PacedRefresh::GetInterval()) { PacedRefresh::SetInterval(0.25); }
    ~PacedRefreshTest() override { PacedRefresh::SetInterval(m_intervalWas); }

    static inline int argc = 1;
    static inline char name[] = "gui_tests";
    static inline char* argv[] = {name, nullptr};
    std::unique_ptr<QCoreApplication> application = std::make_unique<QCoreApplication>(argc, argv);
    double now = 0.0;
    int refreshes = 0;
    PacedRefresh pace{[this] { ++refreshes; }, [this] { return now; }};

private:
    double m_intervalWas;
};

// What the window shows at each moment: a request or a refresh at once at a time of the clock,
// and the refreshes counted after it, with whether pacing goes on.
struct PaceEvent {
    double time;
    bool now; // a refresh at once rather than a request
    int refreshes;
    bool pacing;
};

TEST_F(PacedRefreshTest, RequestsWithinAnIntervalWaitAndARefreshAtOnceTakesTheirPlace) {
    const std::vector<PaceEvent> events = {
        {0.00, false, 1, true}, // the first request runs at once
        {0.10, false, 1, true}, // within the interval: it waits
        {0.20, false, 1, true}, // one waits already: nothing more
        {0.22, true, 2, false}, // at once, in place of the one waiting; the pacing ends
        {0.30, false, 2, true}, // 0.08 after the last refresh: it waits
        {0.40, true, 3, false}, // at once again
        {0.75, false, 4, true}, // more than an interval after the last refresh: at once
        {1.00, false, 5, true}, // exactly an interval later: at once
    };
    for (const PaceEvent& event : events) {
        SCOPED_TRACE(event.time);
        now = event.time;
        if (event.now)
            pace.Now();
        else
            pace.Request();
        EXPECT_EQ(refreshes, event.refreshes);
        EXPECT_EQ(pace.IsPacing(), event.pacing);
    }
    // Two intervals after the last refresh with nothing waiting, the pacing has ended.
    now = 1.50;
    EXPECT_FALSE(pace.IsPacing());
}

// The request that waits runs once when its interval has passed, and ends the pacing.
TEST_F(PacedRefreshTest, TheWaitingRequestRunsOnceWhenItsIntervalHasPassed) {
    pace.Request();
    ASSERT_EQ(refreshes, 1);
    // The clock stands just short of the interval: the waiting refresh is due a millisecond on.
    now = 0.2495;
    pace.Request();
    pace.Request();
    EXPECT_EQ(refreshes, 1);
    EXPECT_TRUE(pace.IsPacing());
    ASSERT_TRUE(enginetest::PumpUntil([this] { return refreshes > 1; }));
    EXPECT_EQ(refreshes, 2);
    EXPECT_FALSE(pace.IsPacing());
    // Nothing more waits.
    QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    EXPECT_EQ(refreshes, 2);
}

// At the interval 0 every request refreshes at once.
TEST_F(PacedRefreshTest, AtIntervalZeroEveryRequestRefreshes) {
    PacedRefresh::SetInterval(0.0);
    for (int i = 1; i <= 3; ++i) {
        pace.Request();
        EXPECT_EQ(refreshes, i);
        EXPECT_FALSE(pace.IsPacing());
    }
}

} // namespace
