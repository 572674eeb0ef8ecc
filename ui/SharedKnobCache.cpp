/*
 * Keeps one knob cache alive per process behind a weak pointer and fills it on demand. A layer's
 * drawable is parsed at its first request, and a rotated frame is drawn from the body image at its
 * first request. The body has to arrive through fillFrames first; until then getFrame returns an
 * invalid image and stores nothing, so a later call can still build the frame.
 */
#include "ui/SharedKnobCache.h"

#include "ui/KnobArtwork.h"

#include <utility>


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
    // Frame 0 gives 1.25 pi and frame 127 gives 2.75 pi, a sweep of 270 degrees.
    return juce::MathConstants<float>::pi * 1.25f
           + ((float)index / (float)(numFrames - 1)) * juce::MathConstants<float>::pi * 1.5f;
}

const juce::Drawable* SharedKnobCache::getArtwork (int layer)
{
    if (! juce::isPositiveAndBelow (layer, KnobArtwork::numLayers))
        return nullptr;
    const auto index = (size_t) layer;
    // The flag is set before the parse, so a layer that fails stays null and is not parsed again.
    if (! std::exchange (artworkParsed[index], true))
        if (auto xml = juce::parseXML (KnobArtwork::getSvg (layer)))
            artwork[index] = juce::Drawable::createFromSVG (*xml);
    return artwork[index].get();
}

void SharedKnobCache::fillFrames (const juce::Image& image)
{
    if (framesBuilt.load() || ! image.isValid())
        return;
    body = image;
    // Stored after body, so a thread that reads true also sees the image.
    framesBuilt = true;
}

const juce::Image& SharedKnobCache::getFrame (int index)
{
    auto& frame = frames[(size_t) juce::jlimit (0, numFrames - 1, index)];
    if (frame.isValid() || ! body.isValid())
        return frame;
    const auto centre = (float) frameSize * 0.5f;
    frame = juce::Image (juce::Image::ARGB, frameSize, frameSize, true);
    juce::Graphics g (frame);
    g.setImageResamplingQuality (juce::Graphics::highResamplingQuality);
    g.drawImageTransformed (body, juce::AffineTransform::rotation (angleForFrame (juce::jlimit (0, numFrames - 1, index)), centre, centre));
    return frame;
}
