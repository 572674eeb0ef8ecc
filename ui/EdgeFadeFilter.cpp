#include "ui/EdgeFadeFilter.h"

#include <algorithm>
#include <cstring>

EdgeFadeFilter::EdgeFadeFilter (float fadeToUse) : fade (fadeToUse), sharedData (MySharedData::getInstance())
{
}

namespace
{
thread_local int straightPaintings = 0;
}

EdgeFadeFilter::ScopedStraightPainting::ScopedStraightPainting()
{
    ++straightPaintings;
}

EdgeFadeFilter::ScopedStraightPainting::~ScopedStraightPainting()
{
    --straightPaintings;
}

bool EdgeFadeFilter::paintsStraight() noexcept
{
    return straightPaintings > 0;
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

void EdgeFadeFilter::rebuildMaskIfNeeded (int w, int h)
{
    if (! mask.isValid() || w != maskWidth || h != maskHeight || fade != maskFade)
        rebuildMask (w, h);
}

void EdgeFadeFilter::fadeBorders (const juce::Image::BitmapData& from, const juce::Image::BitmapData& to) const
{
    // Everything around the untouched middle: the full-width strips above and below it and the pieces left and
    // right of it (the whole image when there is no middle).
    const auto w = maskWidth, h = maskHeight;
    const auto& u = untouched;
    const juce::Rectangle<int> around[] = { u.isEmpty() ? juce::Rectangle<int> (w, h) : juce::Rectangle<int> (0, 0, w, u.getY()),
                                            u.isEmpty() ? juce::Rectangle<int>() : juce::Rectangle<int> (0, u.getBottom(), w, h - u.getBottom()),
                                            u.isEmpty() ? juce::Rectangle<int>() : juce::Rectangle<int> (0, u.getY(), u.getX(), u.getHeight()),
                                            u.isEmpty() ? juce::Rectangle<int>() : juce::Rectangle<int> (u.getRight(), u.getY(), w - u.getRight(), u.getHeight()) };

    const juce::Image::BitmapData maskData (mask, juce::Image::BitmapData::readOnly);
    for (const auto& area : around)
        for (int y = area.getY(); y < area.getBottom(); ++y)
        {
            const auto* m = maskData.getPixelPointer (area.getX(), y);
            const auto* s = from.getPixelPointer (area.getX(), y);
            auto* p = to.getPixelPointer (area.getX(), y);
            for (int x = area.getX(); x < area.getRight(); ++x)
            {
                const auto value = *m;
                for (int channel = 0; channel < 4; ++channel)
                    p[channel] = value == 255 ? s[channel] : value == 0 ? 0 : fadeChannel (s[channel], value);
                m += maskData.pixelStride;
                s += from.pixelStride;
                p += to.pixelStride;
            }
        }
}

void EdgeFadeFilter::applyEffect (juce::Image& sourceImage, juce::Graphics& destContext, float, float)
{
    const int w = sourceImage.getWidth();
    const int h = sourceImage.getHeight();
    if (w <= 0 || h <= 0)
        return;

    rebuildMaskIfNeeded (w, h);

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
        const juce::Image::BitmapData from (source, juce::Image::BitmapData::readOnly);
        const juce::Image::BitmapData pixels (faded, juce::Image::BitmapData::readWrite);
        fadeBorders (from, pixels);
    }

    const juce::Graphics::ScopedSaveState state (destContext);
    destContext.excludeClipRegion (untouched);
    destContext.drawImageAt (faded, 0, 0);
}

juce::Graphics* EdgeFadeFilter::beginLayer (juce::Graphics& g, int width, int height, juce::Colour background)
{
    // The size and scale the toolkit gives a component effect's image.
    const auto scale = g.getInternalContext().getPhysicalPixelScaleFactor();
    const auto scaled = juce::Rectangle<int> (width, height) * scale;
    const auto w = scaled.getWidth(), h = scaled.getHeight();
    if (width <= 0 || height <= 0 || w <= 0 || h <= 0)
        return nullptr;

    if (layerContext == nullptr || layer.getWidth() != w || layer.getHeight() != h)
    {
        layerContext.reset();
        layer = juce::Image (juce::Image::ARGB, w, h, true);
        layerContext = std::make_unique<juce::Graphics> (layer);
    }
    const auto opaque = background.isOpaque();
    {
        // An opaque fill over transparent pixels leaves exactly its own (premultiplied) pixel everywhere.
        const auto pixel = background.getPixelARGB();
        const juce::Image::BitmapData pixels (layer, juce::Image::BitmapData::writeOnly);
        for (int y = 0; y < h; ++y)
        {
            auto* line = reinterpret_cast<juce::PixelARGB*> (pixels.getLinePointer (y));
            if (opaque)
                std::fill (line, line + w, pixel);
            else
                std::memset (line, 0, (size_t) (w * pixels.pixelStride));
        }
    }

    // A picture leaves the clip and the transform as it found them (its own changes sit in saved states, as a
    // component's paint keeps them), so only the fill it leaves set needs setting back: every frame starts from a
    // new context's opaque black. The scale to physical pixels is undone at the end of the frame.
    layerScale = scale;
    if (layerScale != 1.0f)
    {
        layerContext->saveState();
        layerContext->addTransform (juce::AffineTransform::scale ((float) w / (float) width, (float) h / (float) height));
    }
    layerContext->setColour (juce::Colours::black);
    if (! opaque)
        layerContext->fillAll (background);
    return layerContext.get();
}

void EdgeFadeFilter::endLayer (juce::Graphics& g)
{
    if (layerScale != 1.0f)
        layerContext->restoreState();
    rebuildMaskIfNeeded (layer.getWidth(), layer.getHeight());
    {
        // Faded in place: where the mask is 255 a pixel keeps its value, which is what drawing it straight gives.
        const juce::Image::BitmapData pixels (layer, juce::Image::BitmapData::readWrite);
        fadeBorders (pixels, pixels);
    }

    if (layerScale == 1.0f)
    {
        g.drawImageAt (layer, 0, 0);
        return;
    }
    const juce::Graphics::ScopedSaveState state (g);
    g.addTransform (juce::AffineTransform::scale (1.0f / layerScale));
    g.drawImageAt (layer, 0, 0);
}
