#include "ui/GradientLayer.h"

void GradientLayer::fill (juce::Graphics& g, const juce::ColourGradient& gradient, int width, int height)
{
    if (width <= 0 || height <= 0)
        return;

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

    g.drawImageAt (image, 0, 0);
}
