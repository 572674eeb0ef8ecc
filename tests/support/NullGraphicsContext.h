#pragma once

#include <juce_graphics/juce_graphics.h>

#include <array>

// A graphics context that keeps the clip and the origin as a software context does but draws nothing. A paint
// through it shows what a view's own code costs and allocates apart from the renderer's work: the software
// renderer allocates in its own right (each saved state, each edge table of a filled path, each gradient's
// lookup table), so a frame's allocations split into the view's and the renderer's. Saving a state here
// allocates nothing.
class NullGraphicsContext final : public juce::LowLevelGraphicsContext
{
public:
    explicit NullGraphicsContext (juce::Rectangle<int> area) { states[0].clip = area; }

    bool isVectorDevice() const override { return false; }
    void setOrigin (juce::Point<int> o) override
    {
        current().origin += o;
        current().clip -= o;
    }
    void addTransform (const juce::AffineTransform&) override {}
    float getPhysicalPixelScaleFactor() override { return 1.0f; }

    bool clipToRectangle (const juce::Rectangle<int>& r) override
    {
        current().clip = current().clip.getIntersection (r);
        return !isClipEmpty();
    }
    bool clipToRectangleList (const juce::RectangleList<int>& list) override
    {
        return clipToRectangle (list.getBounds());
    }
    void excludeClipRectangle (const juce::Rectangle<int>&) override {}
    void clipToPath (const juce::Path& p, const juce::AffineTransform& t) override
    {
        clipToRectangle (p.getBoundsTransformed (t).getSmallestIntegerContainer());
    }
    void clipToImageAlpha (const juce::Image& image, const juce::AffineTransform& t) override
    {
        clipToRectangle (image.getBounds().toFloat().transformedBy (t).getSmallestIntegerContainer());
    }
    bool clipRegionIntersects (const juce::Rectangle<int>& r) override { return current().clip.intersects (r); }
    juce::Rectangle<int> getClipBounds() const override { return states[depth].clip; }
    bool isClipEmpty() const override { return states[depth].clip.isEmpty(); }

    void saveState() override
    {
        if (depth + 1 < states.size())
        {
            states[depth + 1] = states[depth];
            ++depth;
        }
        else
        {
            ++overflow;
        }
    }
    void restoreState() override
    {
        if (overflow > 0)
            --overflow;
        else if (depth > 0)
            --depth;
    }
    void beginTransparencyLayer (float) override { saveState(); }
    void endTransparencyLayer() override { restoreState(); }

    void setFill (const juce::FillType&) override {}
    void setOpacity (float) override {}
    void setInterpolationQuality (juce::Graphics::ResamplingQuality) override {}
    void fillRect (const juce::Rectangle<int>&, bool) override {}
    void fillRect (const juce::Rectangle<float>&) override {}
    void fillRectList (const juce::RectangleList<float>&) override {}
    void fillPath (const juce::Path&, const juce::AffineTransform&) override {}
    void drawImage (const juce::Image&, const juce::AffineTransform&) override {}
    void drawLine (const juce::Line<float>&) override {}
    void setFont (const juce::Font& f) override { font = f; }
    const juce::Font& getFont() override { return font; }
    void drawGlyph (int, const juce::AffineTransform&) override {}

private:
    struct State
    {
        juce::Rectangle<int> clip;
        juce::Point<int> origin;
    };
    State& current() { return states[depth]; }

    std::array<State, 64> states {};
    std::size_t depth = 0, overflow = 0;
    juce::Font font;
};
