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
}

void EdgeFadeFilter::applyEffect (juce::Image& sourceImage, juce::Graphics& destContext, float, float)
{
    const int w = sourceImage.getWidth();
    const int h = sourceImage.getHeight();
    if (w <= 0 || h <= 0)
        return;

    if (! mask.isValid() || w != maskWidth || h != maskHeight || fade != maskFade)
        rebuildMask (w, h);

    auto faded = sourceImage.convertedToFormat (juce::Image::ARGB);
    if (faded == sourceImage)
        faded = sourceImage.createCopy();

    {
        const juce::Image::BitmapData maskData (mask, juce::Image::BitmapData::readOnly);
        const juce::Image::BitmapData pixels (faded, juce::Image::BitmapData::readWrite);
        for (int y = 0; y < h; ++y)
        {
            const auto* m = maskData.getLinePointer (y);
            auto* p = pixels.getLinePointer (y);
            for (int x = 0; x < w; ++x, p += pixels.pixelStride, m += maskData.pixelStride)
            {
                const auto value = *m;
                if (value == 255)
                    continue;
                for (int channel = 0; channel < 4; ++channel)
                    p[channel] = value == 0 ? 0 : fadeChannel (p[channel], value);
            }
        }
    }

    destContext.drawImageAt (faded, 0, 0);
}
