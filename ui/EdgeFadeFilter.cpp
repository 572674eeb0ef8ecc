#include "ui/EdgeFadeFilter.h"

EdgeFadeFilter::EdgeFadeFilter (float fadeToUse) : fade (fadeToUse), sharedData (MySharedData::getInstance())
{
}

int EdgeFadeFilter::edgeWidth (int w, int h, float fadeAmount)
{
    return juce::jmin ((int) ((float) w * fadeAmount), (int) ((float) h * fadeAmount), 40);
}

void EdgeFadeFilter::rebuildMask (int w, int h)
{
    maskWidth = w;
    maskHeight = h;
    maskFade = fade;
    mask = juce::Image (juce::Image::SingleChannel, w, h, true);

    const auto& source = sharedData->fadeTemplate;
    const int e = edgeWidth (w, h, fade);
    juce::Graphics g (mask);

    auto slice = [&] (int dx, int dy, int dw, int dh, int sx, int sy, int sw, int sh)
    {
        if (dw > 0 && dh > 0)
            g.drawImage (source, dx, dy, dw, dh, sx, sy, sw, sh);
    };

    slice (0, 0, e, e, 0, 0, 16, 16);
    slice (w - e, 0, e, e, 112, 0, 16, 16);
    slice (0, h - e, e, e, 0, 112, 16, 16);
    slice (w - e, h - e, e, e, 112, 112, 16, 16);
    slice (e, 0, w - 2 * e, e, 16, 0, 96, 16);
    slice (e, h - e, w - 2 * e, e, 16, 112, 96, 16);
    slice (0, e, e, h - 2 * e, 0, 16, 16, 96);
    slice (w - e, e, e, h - 2 * e, 112, 16, 16, 96);
    slice (e, e, w - 2 * e, h - 2 * e, 16, 16, 96, 96);

    // The inside of the border is left as it is where the mask is 255 throughout: the largest such rectangle
    // found by shrinking the inside evenly (resampling may leave values under 255 along its edge).
    const juce::Image::BitmapData maskData (mask, juce::Image::BitmapData::readOnly);
    const auto allOpaque = [&] (juce::Rectangle<int> area)
    {
        for (int y = area.getY(); y < area.getBottom(); ++y)
            for (int x = area.getX(); x < area.getRight(); ++x)
                if (*maskData.getPixelPointer (x, y) != 255)
                    return false;
        return true;
    };
    untouched = juce::Rectangle<int> (e, e, w - 2 * e, h - 2 * e);
    while (! untouched.isEmpty() && ! allOpaque (untouched))
        untouched.reduce (1, 1);
}

void EdgeFadeFilter::applyEffect (juce::Image& sourceImage, juce::Graphics& destContext, float, float)
{
    const int w = sourceImage.getWidth();
    const int h = sourceImage.getHeight();
    if (w <= 0 || h <= 0)
        return;

    if (! mask.isValid() || w != maskWidth || h != maskHeight || fade != maskFade)
        rebuildMask (w, h);

    // The source is left alone: where the mask is 255 it is drawn straight from it, and only the pixels around
    // that are faded, into an image kept for the next frame.
    const auto bounds = sourceImage.getBounds();
    if (! untouched.isEmpty())
    {
        const juce::Graphics::ScopedSaveState state (destContext);
        destContext.reduceClipRegion (untouched);
        destContext.drawImageAt (sourceImage, 0, 0);
    }
    if (untouched == bounds)
        return;

    if (faded.getWidth() != w || faded.getHeight() != h)
        faded = juce::Image (juce::Image::ARGB, w, h, true, juce::SoftwareImageType());
    {
        const auto source = sourceImage.convertedToFormat (juce::Image::ARGB);
        const juce::Image::BitmapData maskData (mask, juce::Image::BitmapData::readOnly);
        const juce::Image::BitmapData from (source, juce::Image::BitmapData::readOnly);
        const juce::Image::BitmapData pixels (faded, juce::Image::BitmapData::readWrite);
        juce::RectangleList<int> around (bounds);
        around.subtract (untouched);
        for (const auto& area : around)
            for (int y = area.getY(); y < area.getBottom(); ++y)
            {
                const auto* m = maskData.getPixelPointer (area.getX(), y);
                const auto* s = from.getPixelPointer (area.getX(), y);
                auto* p = pixels.getPixelPointer (area.getX(), y);
                for (int x = area.getX(); x < area.getRight(); ++x)
                {
                    const auto value = *m;
                    for (int channel = 0; channel < 4; ++channel)
                        p[channel] = value == 255 ? s[channel] : value == 0 ? 0 : fadeChannel (s[channel], value);
                    m += maskData.pixelStride;
                    s += from.pixelStride;
                    p += pixels.pixelStride;
                }
            }
    }

    const juce::Graphics::ScopedSaveState state (destContext);
    destContext.excludeClipRegion (untouched);
    destContext.drawImageAt (faded, 0, 0);
}
