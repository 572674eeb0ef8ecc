#include "ui/GradientLayer.h"

const juce::Image& GradientLayer::render (const juce::ColourGradient& gradient, int width, int height)
{
    if (width <= 0 || height <= 0)
    {
        image = {};
        return image;
    }

    if (!image.isValid() || image.getWidth() != width || image.getHeight() != height || !(drawn == gradient))
    {
        if (!image.isValid() || image.getWidth() != width || image.getHeight() != height)
            image = juce::Image (juce::Image::ARGB, width, height, true);
        else
            image.clear (image.getBounds());

        juce::Graphics layer (image);
        layer.setGradientFill (gradient);
        layer.fillAll();
        drawn = gradient;
        ++renders;
    }
    return image;
}

void GradientLayer::fill (juce::Graphics& g, const juce::ColourGradient& gradient, int width, int height)
{
    if (width <= 0 || height <= 0)
        return;
    g.drawImageAt (render (gradient, width, height), 0, 0);
}

VerticalFillRows rowsOfVerticalFill (const juce::ColourGradient& vertical, int height)
{
    VerticalFillRows rows;
    rows.opaqueStart = juce::jmax (0, height);
    if (height <= 0)
        return rows;

    // The fill's own pixels, one column: a vertical gradient gives every pixel of a row the same value.
    juce::Image column (juce::Image::ARGB, 1, height, true, juce::SoftwareImageType());
    {
        juce::Graphics g (column);
        g.setGradientFill (vertical);
        g.fillAll();
    }
    const juce::Image::BitmapData pixels (column, juce::Image::BitmapData::readOnly);
    const auto pixelAt = [&] (int y) { return *reinterpret_cast<const juce::PixelARGB*> (pixels.getLinePointer (y)); };

    while (rows.clearEnd < height && pixelAt (rows.clearEnd).getNativeARGB() == 0)
        ++rows.clearEnd;
    // From the bottom up, as long as the rows are opaque and alike.
    const auto last = pixelAt (height - 1);
    if (last.getAlpha() == 255)
        while (rows.opaqueStart > rows.clearEnd && pixelAt (rows.opaqueStart - 1).getNativeARGB() == last.getNativeARGB())
            --rows.opaqueStart;
    rows.opaquePixel = last;
    return rows;
}
