#pragma once

#include <cmath>

// The crossfader gain's linear smoother: juce::SmoothedValue<float, Linear> step for step, except that a new
// target's step is the distance times the reciprocal of the ramp's length instead of the distance divided by it.
// A moving crossfader sets a new target every sample, so the step sits on the gain's dependency chain: the
// multiply is several times quicker than the divide.
//
// The reciprocal and the product round twice where the quotient rounds once: a step is within three float
// epsilons (relative) of the divided one. Every new target restarts from the present value, so a difference in
// the present value shrinks by 1 - 1/steps each sample and the two forms' value stays within
// maxValueError (steps, largest magnitude) of each other however long the crossfader moves; a held target ends
// on the target exactly in both. CrossfadeSmootherTest checks that over long ramps against the divided form.
class CrossfadeSmoother
{
public:
    explicit CrossfadeSmoother (float initialValue = 0.0f) noexcept : currentValue (initialValue), targetValue (initialValue) {}

    static float maxValueError (int steps, float largestMagnitude) noexcept
    {
        // One float epsilon of the value per step for the two forms' differently rounded additions, plus the
        // steps' own error, summed over the steps a difference takes to shrink away.
        constexpr float epsilon = 1.1920929e-7f; // 2^-23
        return (float) (steps + 8) * epsilon * largestMagnitude;
    }

    void reset (int numSteps) noexcept
    {
        stepsToTarget = numSteps;
        reciprocal = numSteps > 0 ? 1.0f / (float) numSteps : 0.0f;
        setCurrentAndTargetValue (targetValue);
    }

    void setCurrentAndTargetValue (float value) noexcept
    {
        currentValue = targetValue = value;
        countdown = 0;
    }

    void setTargetValue (float value) noexcept
    {
        if (value == targetValue)
            return;

        if (stepsToTarget <= 0)
        {
            setCurrentAndTargetValue (value);
            return;
        }

        targetValue = value;
        countdown = stepsToTarget;
        step = (targetValue - currentValue) * reciprocal;
    }

    float getNextValue() noexcept
    {
        if (countdown <= 0)
            return targetValue;

        --countdown;
        if (countdown > 0)
            currentValue += step;
        else
            currentValue = targetValue;
        return currentValue;
    }

    bool isSmoothing() const noexcept { return countdown > 0; }
    float getCurrentValue() const noexcept { return currentValue; }
    float getTargetValue() const noexcept { return targetValue; }

private:
    float currentValue = 0.0f, targetValue = 0.0f, step = 0.0f, reciprocal = 0.0f;
    int countdown = 0, stepsToTarget = 0;
};
