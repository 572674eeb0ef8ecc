#include "ui/GlowOverlay.h"

#include "ui/GradientLayer.h"
#include "ui/RendererTarget.h"

#include <cmath>
#include <vector>

namespace
{
// The renderer blits an image without resampling while its transform is within this of a plain translation.
constexpr float unscaledTolerance = 0.002f;

// The whole power of two by which source stretches to width x height in both directions, or 0.
int wholeStretchFactor (const juce::Image& source, int width, int height)
{
    if (!source.isValid() || source.getFormat() != juce::Image::ARGB || width % source.getWidth() != 0)
        return 0;
    const int factor = width / source.getWidth();
    return juce::isPowerOfTwo (factor) && factor <= 64 && height == factor * source.getHeight() ? factor : 0;
}

// source stretched by a whole power of two onto a clear image of its size times factor, as the renderer draws it
// at its default (medium) quality: each pixel the weighted average of the 2 x 2 source pixels around its centre
// in 8-bit fixed point, the border pixels repeated outside. At such a factor every pixel centre falls on an exact
// 1/256 position, so the renderer's steps along a row are the ones computed here, and the sums are its own:
// a column pass keeps each product unrounded, the row pass rounds once.
void stretchByWholeFactor (const juce::Image& source, juce::Image& target, int factor)
{
    const juce::Image::BitmapData in (source, juce::Image::BitmapData::readOnly);
    const juce::Image::BitmapData out (target, juce::Image::BitmapData::writeOnly);

    struct Tap
    {
        int first, second;
        juce::uint32 weight;
    };
    // Output pixel i reads source position (i + 0.5) / factor - 0.5, in 1/256 of a pixel.
    const auto tapsAlong = [factor] (int outputSize, int sourceSize)
    {
        std::vector<Tap> taps ((size_t)outputSize);
        const int last = sourceSize - 1;
        for (int i = 0; i < outputSize; ++i)
        {
            const int position = (2 * i + 1) * 128 / factor - 128;
            const int low = position >> 8;
            if (juce::isPositiveAndBelow (low, last))
                taps[(size_t)i] = { low, low + 1, (juce::uint32)(position & 255) };
            else
            {
                const int border = juce::jlimit (0, last, low);
                taps[(size_t)i] = { border, border, 0 };
            }
        }
        return taps;
    };
    const auto columns = tapsAlong (out.width, in.width);
    const auto rows = tapsAlong (out.height, in.height);

    const auto rowBytes = (size_t)in.width * 4;
    std::vector<juce::uint16> blended (rowBytes);
    for (int y = 0; y < out.height; ++y)
    {
        const auto& row = rows[(size_t)y];
        const auto* upper = in.getLinePointer (row.first);
        const auto* lower = in.getLinePointer (row.second);
        const auto wLower = row.weight, wUpper = 256 - row.weight;
        for (size_t i = 0; i < rowBytes; ++i)
            blended[i] = (juce::uint16)(wUpper * upper[i] + wLower * lower[i]);

        auto* pixel = out.getLinePointer (y);
        for (const auto& column : columns)
        {
            const auto* left = blended.data() + (size_t)column.first * 4;
            const auto* right = blended.data() + (size_t)column.second * 4;
            const auto wRight = column.weight, wLeft = 256 - column.weight;
            for (int c = 0; c < 4; ++c)
                pixel[c] = (juce::uint8)((wLeft * left[c] + wRight * right[c] + 32768u) >> 16);
            pixel += 4;
        }
    }
}
} // namespace

void GlowOverlay::draw (juce::Graphics& g, int width, int height, const juce::Image& glow, const juce::Image& grain,
                        float grainOpacity)
{
    width = juce::jmax (1, width);
    height = juce::jmax (1, height);
    const auto pixelScale = g.getInternalContext().getPhysicalPixelScaleFactor();
    const int deviceWidth = juce::jmax (1, juce::roundToInt ((float)width * pixelScale));
    const int deviceHeight = juce::jmax (1, juce::roundToInt ((float)height * pixelScale));

    if (!composed.isValid() || composed.getWidth() != deviceWidth || composed.getHeight() != deviceHeight
        || composedGlow != glow || composedGrain != grain || composedOpacity != grainOpacity)
        compose (width, height, pixelScale, glow, grain, grainOpacity);

    if (deviceWidth == width && deviceHeight == height)
    {
        if (! layOver (g))
            g.drawImageAt (composed, 0, 0);
    }
    else
        g.drawImageTransformed (composed, juce::AffineTransform::scale ((float)width / (float)deviceWidth,
                                                                        (float)height / (float)deviceHeight));
}

bool GlowOverlay::layOver (juce::Graphics& g) const
{
    // Straight into a software renderer's ARGB pixels, rectangle by rectangle of its clip, four pixels at a time:
    // the blend drawImageAt makes at full opacity, without its pass over the clip made into an edge table.
    const auto target = rendererTargetOf (g);
    if (! target || target->image.getFormat() != juce::Image::ARGB || composed.getFormat() != juce::Image::ARGB)
        return false;
    const auto covered = composed.getBounds() + target->origin;
    const juce::Image::BitmapData in (composed, juce::Image::BitmapData::readOnly);
    const juce::Image::BitmapData out (target->image, juce::Image::BitmapData::readWrite);
    for (auto area : *target->clip)
    {
        area = area.getIntersection (covered).getIntersection (target->image.getBounds());
        for (int y = area.getY(); y < area.getBottom(); ++y)
            blendRow (reinterpret_cast<juce::PixelARGB*> (out.getPixelPointer (area.getX(), y)),
                      reinterpret_cast<const juce::PixelARGB*> (
                          in.getPixelPointer (area.getX() - target->origin.x, y - target->origin.y)),
                      area.getWidth());
    }
    return true;
}

void GlowOverlay::compose (int width, int height, float pixelScale, const juce::Image& glow, const juce::Image& grain,
                           float grainOpacity)
{
    const int deviceWidth = juce::jmax (1, juce::roundToInt ((float)width * pixelScale));
    const int deviceHeight = juce::jmax (1, juce::roundToInt ((float)height * pixelScale));
    const auto toDevice = juce::AffineTransform::scale ((float)deviceWidth / (float)width,
                                                        (float)deviceHeight / (float)height);
    composed = juce::Image (juce::Image::ARGB, deviceWidth, deviceHeight, true);
    composedGlow = glow;
    composedGrain = grain;
    composedOpacity = grainOpacity;

    // The glow resampled as the renderer does it, by the renderer itself unless the stretch is a whole one.
    const int factor = deviceWidth == width && deviceHeight == height ? wholeStretchFactor (glow, width, height) : 0;
    if (factor > 0)
        stretchByWholeFactor (glow, composed, factor);
    else if (glow.isValid())
    {
        juce::Graphics cg (composed);
        cg.addTransform (toDevice);
        cg.drawImage (glow, juce::Rectangle<float> (0.0f, 0.0f, (float)width, (float)height));
    }

    if (!grain.isValid() || grainOpacity <= 0.0f)
        return;

    // Unscaled, the renderer lays the texels one to one, as layGrain does; scaled, it resamples them.
    if (std::abs (pixelScale - 1.0f) <= unscaledTolerance)
    {
        layGrain (composed, grain, grainOpacity);
        return;
    }
    juce::Graphics cg (composed);
    cg.addTransform (toDevice);
    cg.setTiledImageFill (grain, 0, 0, grainOpacity);
    cg.fillAll();
}

void GlowOverlay::layGrain (juce::Image& target, const juce::Image& grain, float opacity)
{
    if (!grain.isValid() || target.getFormat() != juce::Image::ARGB)
        return;

    // The tile as the renderer blends it: each texel's level scaled by the fill's alpha + 1 (its opacity as a
    // colour's alpha byte) and shifted down, blended as a premultiplied grey of that alpha.
    const auto singleChannel = grain.convertedToFormat (juce::Image::SingleChannel);
    juce::FillType fill;
    fill.setOpacity (opacity);
    const auto extraAlpha = (juce::uint32)fill.colour.getAlpha() + 1;

    const juce::Image::BitmapData texels (singleChannel, juce::Image::BitmapData::readOnly);
    const int tileWidth = texels.width, tileHeight = texels.height;
    std::vector<juce::PixelARGB> tile ((size_t)(tileWidth * tileHeight));
    bool anyVisible = false;
    for (int y = 0; y < tileHeight; ++y)
        for (int x = 0; x < tileWidth; ++x)
        {
            const auto level = (juce::uint8)((*texels.getPixelPointer (x, y) * extraAlpha) >> 8);
            tile[(size_t)(y * tileWidth + x)] = juce::PixelARGB (level, level, level, level);
            anyVisible = anyVisible || level != 0;
        }
    if (!anyVisible)
        return;

    const juce::Image::BitmapData pixels (target, juce::Image::BitmapData::readWrite);
    for (int y = 0; y < pixels.height; ++y)
    {
        const auto* tileRow = tile.data() + (size_t)((y % tileHeight) * tileWidth);
        auto* line = reinterpret_cast<juce::PixelARGB*> (pixels.getLinePointer (y));
        for (int start = 0; start < pixels.width; start += tileWidth)
        {
            const int count = juce::jmin (tileWidth, pixels.width - start);
            for (int i = 0; i < count; ++i)
                if (tileRow[i].getAlpha() != 0) // blending nothing leaves the pixel as it is
                    line[start + i].blend (tileRow[i]);
        }
    }
}
