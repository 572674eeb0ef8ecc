#pragma once

#include <juce_core/juce_core.h>

// The filter engine's built-in self-test, registered with JUCE's unit tests as "CreativeFilter" in the
// category "Kestro". It runs only when a unit-test runner runs the registered tests.
class CreativeFilterUnitTest : public juce::UnitTest
{
public:
    CreativeFilterUnitTest();

    void runTest() override;
};

// The single registered instance, created at static initialisation and alive for the whole program.
extern CreativeFilterUnitTest creativeFilterUnitTest;
