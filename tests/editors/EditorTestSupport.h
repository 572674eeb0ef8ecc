#pragma once

#include "framework/MySharedData.h"
#include "ui/ControlTestSupport.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <cmath>
#include <memory>

// Helpers shared by the effect editor tests.
namespace edtest
{
// The instrument's shared sample rate held at a value (0 for none) until the end of the scope.
struct SharedRate
{
    explicit SharedRate (float rate)
    {
        shared->sampleRate = rate;
        shared->deviceSetup.sampleRate = rate;
    }
    ~SharedRate()
    {
        shared->sampleRate = savedRate;
        shared->deviceSetup.sampleRate = savedDevice;
    }

    std::shared_ptr<MySharedData> shared = MySharedData::getInstance();
    float savedRate = shared->sampleRate.load();
    double savedDevice = shared->deviceSetup.sampleRate;
};

// Paints only the component's own paint routine (no children) into a fresh transparent image.
inline juce::Image paintOnly (juce::Component& c)
{
    juce::Image image (juce::Image::ARGB, juce::jmax (1, c.getWidth()), juce::jmax (1, c.getHeight()), true);
    juce::Graphics g (image);
    c.paint (g);
    return image;
}

inline int channelDistance (juce::Colour a, juce::Colour b)
{
    return juce::jmax (std::abs (a.getRed() - b.getRed()), std::abs (a.getGreen() - b.getGreen()),
                       std::abs (a.getBlue() - b.getBlue()));
}

// True when a pixel within `radius` of (x, y) is within `tolerance` of the colour in every channel.
inline bool colourNear (const juce::Image& image, int x, int y, juce::Colour colour, int radius, int tolerance)
{
    for (int dy = -radius; dy <= radius; ++dy)
        for (int dx = -radius; dx <= radius; ++dx)
        {
            const auto px = x + dx, py = y + dy;
            if (px < 0 || py < 0 || px >= image.getWidth() || py >= image.getHeight())
                continue;
            if (channelDistance (image.getPixelAt (px, py), colour) <= tolerance)
                return true;
        }
    return false;
}
} // namespace edtest
