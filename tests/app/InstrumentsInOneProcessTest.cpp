// Two instruments in one process, as a host holding two instances runs them: each plays its own players.
#include "MainWindowRig.h"

#include <gtest/gtest.h>

using namespace ql::test;

TEST (InstrumentsInOneProcess, EachPlaysItsOwnPlayersWhileTheOtherRuns)
{
    Instrument first (1000.0, -12.0f);
    const float alone = first.levelDb();
    ASSERT_GT (alone, -40.0f);

    Instrument second (1000.0, -12.0f);
    EXPECT_NEAR (second.levelDb(), alone, 1.0f);
    EXPECT_NEAR (first.levelDb(), alone, 1.0f);
}
