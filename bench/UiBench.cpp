// The look-and-feel and component base, each measured against a peer in the same run:
// the edge fade against a plain copy and draw, StyleSheet's rotary sliders against LookAndFeel_V4's,
// the colour shifter's early exit against a full derivation, and the cost of a seed change.
#include <benchmark/benchmark.h>

#include "ui/ColorShiftingComponent.h"
#include "ui/EdgeFadeFilter.h"
#include "framework/MySharedData.h"
#include "ui/StyleSheet.h"

#include <iostream>
#include <sstream>

namespace
{
juce::Image makeFrame()
{
    juce::Image image (juce::Image::ARGB, 1280, 720, true);
    juce::Graphics g (image);
    g.setGradientFill (juce::ColourGradient (juce::Colours::red, 0.0f, 0.0f, juce::Colours::blue, 1280.0f, 720.0f, false));
    g.fillAll();
    return image;
}

// ensureStyleSheet has to run first, as the cast expects the default look-and-feel to be a
// StyleSheet and throws std::bad_cast if it is another type. Some callers want only this side
// effect and ignore the reference.
StyleSheet& defaultSheet()
{
    MySharedData::getInstance()->ensureStyleSheet();
    return dynamic_cast<StyleSheet&> (juce::LookAndFeel::getDefaultLookAndFeel());
}

// The seed-change diagnostic lines would drown the report: send them nowhere while measuring.
struct QuietStdout
{
    // sink is declared before previous, so its buffer exists when std::cout is switched to it. The
    // destructor switches back before sink is destroyed; swapping the members would break the
    // first step.
    QuietStdout() : previous (std::cout.rdbuf (sink.rdbuf())) {}
    ~QuietStdout() { std::cout.rdbuf (previous); }
    std::ostringstream sink;
    std::streambuf* previous;
};
} // namespace

static void BM_EdgeFadeApply (benchmark::State& state)
{
    auto source = makeFrame();
    juce::Image dest (juce::Image::ARGB, 1280, 720, true);
    juce::Graphics g (dest);
    EdgeFadeFilter filter;
    filter.applyEffect (source, g, 1.0f, 1.0f); // builds the mask once
    for (auto _ : state)
        filter.applyEffect (source, g, 1.0f, 1.0f);
}
BENCHMARK (BM_EdgeFadeApply)->Unit (benchmark::kMicrosecond);

static void BM_EdgeFadePeerCopyAndDraw (benchmark::State& state)
{
    auto source = makeFrame();
    juce::Image dest (juce::Image::ARGB, 1280, 720, true);
    juce::Graphics g (dest);
    for (auto _ : state)
    {
        // createCopy duplicates the pixels, so each pass pays for a new 1280 by 720 image as well
        // as for the drawing.
        auto copy = source.createCopy();
        g.drawImageAt (copy, 0, 0);
    }
}
BENCHMARK (BM_EdgeFadePeerCopyAndDraw)->Unit (benchmark::kMicrosecond);

static void paintSliders (benchmark::State& state, juce::LookAndFeel& lookAndFeel)
{
    juce::Component holder;
    holder.setSize (1280, 720);
    holder.setLookAndFeel (&lookAndFeel);
    juce::OwnedArray<juce::Slider> sliders;
    for (int i = 0; i < 48; ++i)
    {
        auto* s = sliders.add (new juce::Slider (juce::Slider::RotaryHorizontalVerticalDrag, juce::Slider::NoTextBox));
        // Values run from 0 to 47/48, so the knobs are drawn at different angles.
        s->setValue (i / 48.0);
        s->setRange (0.0, 1.0);
        holder.addAndMakeVisible (s);
        // Eight columns and six rows of 160 by 120 cells fill the holder. Slider 47 lands in
        // column 7, row 5, at (1120, 600), and still fits inside the image.
        s->setBounds ((i % 8) * 160, (i / 8) * 120, 150, 110);
    }
    juce::Image image (juce::Image::ARGB, 1280, 720, true);
    for (auto _ : state)
    {
        juce::Graphics g (image);
        holder.paintEntireComponent (g, true);
    }
    // The look-and-feel belongs to the caller, so it is detached before the holder goes out of
    // scope.
    holder.setLookAndFeel (nullptr);
}

static void BM_RotarySlidersStyleSheet (benchmark::State& state)
{
    paintSliders (state, defaultSheet());
}
BENCHMARK (BM_RotarySlidersStyleSheet)->Unit (benchmark::kMicrosecond);

static void BM_RotarySlidersPeerLookAndFeelV4 (benchmark::State& state)
{
    juce::LookAndFeel_V4 plain;
    paintSliders (state, plain);
}
BENCHMARK (BM_RotarySlidersPeerLookAndFeelV4)->Unit (benchmark::kMicrosecond);

static void BM_ShiftedColoursEarlyExit (benchmark::State& state)
{
    defaultSheet();
    ColorShiftingComponent parent, child;
    parent.addChildComponent (child);
    // This first call does the full work outside the timing, so the loop meets an unchanged seed
    // and measures only the early exit.
    child.updateShiftedColours();
    for (auto _ : state)
        child.updateShiftedColours();
}
BENCHMARK (BM_ShiftedColoursEarlyExit);

static void BM_ShiftedColoursPeerFullDerivation (benchmark::State& state)
{
    defaultSheet();
    ColorShiftingComponent parent, child;
    parent.addChildComponent (child);
    for (auto _ : state)
    {
        child.removeColour (StyleSheet::seedColourId); // forces the whole derivation
        child.updateShiftedColours();
    }
}
BENCHMARK (BM_ShiftedColoursPeerFullDerivation);

static void BM_SetSeedColour (benchmark::State& state)
{
    QuietStdout quiet;
    // Created after quiet, so anything its constructor prints is swallowed too.
    StyleSheet sheet;
    juce::Random random (7);
    // nextInt gives arbitrary bits in all four channels, so the alpha is forced to opaque. A fresh
    // colour each pass keeps the seed changing, and the fixed random seed repeats the same
    // sequence in every run.
    for (auto _ : state)
        sheet.setSeedColour (juce::Colour (random.nextInt()).withAlpha (1.0f));
}
BENCHMARK (BM_SetSeedColour)->Unit (benchmark::kMicrosecond);
