#pragma once

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>

// Tolerant float equality used by our ramps: two finite values count as equal when they differ by at most
// the smallest normal float, or by at most one float epsilon of the larger magnitude. When either value is
// not finite, only exact equality counts.
inline bool rampValuesMatch (float a, float b) noexcept
{
    if (! std::isfinite (a) || ! std::isfinite (b))
        return a == b;

    const float diff = std::abs (a - b);
    return diff <= std::numeric_limits<float>::min()
           || diff <= std::numeric_limits<float>::epsilon() * std::max (std::abs (a), std::abs (b));
}

// A linear value ramp counted in samples, with the interface of a linear juce::SmoothedValue<float>.
// It differs in one point: a new target that matches the present one within float tolerance (see
// rampValuesMatch) is ignored instead of restarting the ramp. Every new target restarts the ramp from the
// present value with the full ramp length.
class LinearRamp
{
public:
    LinearRamp() = default;
    explicit LinearRamp (float initialValue) noexcept : currentValue (initialValue), targetValue (initialValue) {}

    // Sets the number of samples a ramp takes from now on and stops any running ramp at its target.
    void reset (int numSteps) noexcept
    {
        stepsToTarget = numSteps;
        setCurrentAndTargetValue (targetValue);
    }

    // Same, with the length given as a time at a sample rate.
    void reset (double sampleRate, double rampLengthSeconds) noexcept
    {
        if (sampleRate > 0.0 && rampLengthSeconds >= 0.0)
            reset ((int) std::floor (rampLengthSeconds * sampleRate));
    }

    void setCurrentAndTargetValue (float value) noexcept
    {
        currentValue = targetValue = value;
        countdown = 0;
    }

    void setTargetValue (float value) noexcept
    {
        if (rampValuesMatch (value, targetValue))
            return;

        if (stepsToTarget <= 0)
        {
            setCurrentAndTargetValue (value);
            return;
        }

        targetValue = value;
        countdown = stepsToTarget;
        step = (targetValue - currentValue) / (float) countdown;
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

    // Advances by numSamples at once and returns the value reached.
    float skip (int numSamples) noexcept
    {
        if (numSamples >= countdown)
        {
            setCurrentAndTargetValue (targetValue);
            return targetValue;
        }
        currentValue += step * (float) numSamples;
        countdown -= numSamples;
        return currentValue;
    }

    bool isSmoothing() const noexcept { return countdown > 0; }
    float getCurrentValue() const noexcept { return currentValue; }
    float getTargetValue() const noexcept { return targetValue; }
    int getRampLength() const noexcept { return stepsToTarget; }
    int getCountdown() const noexcept { return countdown; }

private:
    float currentValue = 0.0f;
    float targetValue = 0.0f;
    int32_t countdown = 0;
    float step = 0.0f;
    int32_t stepsToTarget = 0;
};
