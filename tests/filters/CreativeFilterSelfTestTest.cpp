/*
 * Runs the self-test registered with JUCE inside GoogleTest. One helper finds it in JUCE's global
 * list, another runs its whole category and adds up the results, and the tests check the totals
 * and the subtest names. The found object is the registered instance itself, so a changed setting
 * stays in force for later runs until it is put back.
 */
#include "filters/CreativeFilterUnitTest.h"

#include <gtest/gtest.h>

namespace
{
CreativeFilterUnitTest* findRegisteredSelfTest()
{
    // Stays null if the test is absent or of another class, so callers must assert on it before
    // use.
    CreativeFilterUnitTest* found = nullptr;
    int count = 0;
    for (auto* test : juce::UnitTest::getTestsInCategory ("Kestro"))
        if (test->getName() == "CreativeFilter")
        {
            ++count;
            found = dynamic_cast<CreativeFilterUnitTest*> (test);
        }
    EXPECT_EQ (count, 1) << "the self-test must be registered exactly once";
    return found;
}

struct RunResult
{
    int failures = 0;
    int passes = 0;
    juce::StringArray names;
};

RunResult runKestroCategory()
{
    juce::UnitTestRunner runner;
    runner.setAssertOnFailure (false);
    runner.setPassesAreLogged (false);
    runner.runTestsInCategory ("Kestro");

    RunResult result;
    for (int i = 0; i < runner.getNumResults(); ++i)
    {
        const auto* r = runner.getResult (i);
        result.failures += r->failures;
        result.passes += r->passes;
        result.names.add (r->subcategoryName);
        // Passing each message on shows the reason for a failure, not just the count.
        for (const auto& message : r->messages)
            ADD_FAILURE() << r->subcategoryName << ": " << message;
    }
    return result;
}
} // namespace

TEST (CreativeFilterSelfTest, RegisteredUnderKestroAndPasses)
{
    auto* selfTest = findRegisteredSelfTest();
    ASSERT_NE (selfTest, nullptr);
    EXPECT_EQ (selfTest->getCategory(), "Kestro");
    EXPECT_EQ (selfTest->onlyTypeUnderTest, -1);

    const auto result = runKestroCategory();
    EXPECT_EQ (result.failures, 0);
    EXPECT_GT (result.passes, 0);
    EXPECT_TRUE (result.names.contains ("default construction"));
    EXPECT_TRUE (result.names.contains ("display filter tracks slope changes immediately"));
    int accuracyRuns = 0;
    for (const auto& name : result.names)
        if (name.contains (" mode=") || name.endsWith (" basic sanity"))
            ++accuracyRuns;
    // The terms add up to 35 + 1 + 7 + 2 + 2 = 47 runs.
    EXPECT_EQ (accuracyRuns, 5 * 7 + 1 + 7 + 2 * 1 + 2);
}

TEST (CreativeFilterSelfTest, OnlyTypeUnderTestLimitsTheAccuracyRuns)
{
    auto* selfTest = findRegisteredSelfTest();
    ASSERT_NE (selfTest, nullptr);
    selfTest->onlyTypeUnderTest = 7;
    const auto result = runKestroCategory();
    // Restored before the first assertion, because a failing ASSERT leaves the test at once.
    selfTest->onlyTypeUnderTest = -1;

    EXPECT_EQ (result.failures, 0);
    juce::StringArray accuracyRuns;
    for (const auto& name : result.names)
        if (name.contains (" mode=") || name.endsWith (" basic sanity"))
            accuracyRuns.add (name);
    ASSERT_EQ (accuracyRuns.size(), 1);
    EXPECT_TRUE (accuracyRuns[0].startsWith ("SallenKey mode=0 cutoff=1000"));
}
