#include "filters/CreativeFilterUnitTest.h"

CreativeFilterUnitTest::CreativeFilterUnitTest() : juce::UnitTest ("CreativeFilter", "Kestro") {}

void CreativeFilterUnitTest::runTest()
{
    // The filter engine's cases are not written yet.
}

CreativeFilterUnitTest creativeFilterUnitTest;
