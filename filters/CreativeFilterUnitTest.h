#pragma once

#include <juce_core/juce_core.h>

class CreativeFilter;

// Built-in self-test of the filter engine, registered once under the name "CreativeFilter" in the category
// "Kestro"; it runs only when a JUCE unit-test runner runs the registered tests.
class CreativeFilterUnitTest : public juce::UnitTest
{
public:
    CreativeFilterUnitTest();

    void runTest() override;

    // The accuracy runs of a type id run only when this is negative or equal to that id.
    int onlyTypeUnderTest = -1;

    // Relative error between the level of a processed sine and the magnitude the engine predicts for it.
    static float measureRelativeError (CreativeFilter& engine, float frequency, double sampleRate, int numSamples);

private:
    struct AccuracyPoint
    {
        float frequency;
        float tolerance;
    };

    void runAccuracyTest (int typeId, int modeLabel, float cutoff, float resonance, float drive, float order,
                          std::initializer_list<AccuracyPoint> points, double sampleRate, int numSamples);
    void runFullSuite (int typeId);
    void runLowPassSuite (int typeId);
    void runBasicSanity (int typeId);
    bool shouldRunAccuracy (int typeId) const noexcept { return onlyTypeUnderTest < 0 || onlyTypeUnderTest == typeId; }
};

// The single registered instance, created at static initialisation and alive for the whole program.
extern CreativeFilterUnitTest creativeFilterUnitTest;
