#include "ui/SharedKnobCache.h"


std::shared_ptr<SharedKnobCache> SharedKnobCache::getInstance()
{
    static juce::SpinLock lock;
    static std::weak_ptr<SharedKnobCache> cache;

    const juce::SpinLock::ScopedLockType scope (lock);
    if (auto live = cache.lock())
        return live;

    auto made = std::make_shared<SharedKnobCache>();
    cache = made;
    return made;
}

float SharedKnobCache::angleForFrame (int index) noexcept
{
    return juce::MathConstants<float>::pi * 1.25f
           + ((float)index / (float)(numFrames - 1)) * juce::MathConstants<float>::pi * 1.5f;
}

void SharedKnobCache::fillFrames (const juce::Image& body)
{
    if (framesBuilt.load() || !body.isValid())
        return;

    const auto centre = (float)frameSize * 0.5f;
    for (int j = 0; j < numFrames; ++j)
    {
        juce::Image frame (juce::Image::ARGB, frameSize, frameSize, true);
        juce::Graphics g (frame);
        g.setImageResamplingQuality (juce::Graphics::highResamplingQuality);
        g.drawImageTransformed (body, juce::AffineTransform::rotation (angleForFrame (j), centre, centre));
        frames[(size_t)j] = frame;
    }
    framesBuilt = true;
}
