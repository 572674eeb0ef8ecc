// The slowest frame of any view at the default window size. The views: the instrument's window as it opens, and
// the editor of every built-in effect at its own size, the parametric equaliser also with all ten bands placed and
// switched on. Each processor is fed a second of noise first, and one block before every frame, so that meters,
// scopes and analysers have something new to show; each view is then painted whole (itself and every child) into an
// image, a few frames after a first one. ours_ns is the slowest view's slowest frame, peer_ns one frame of a 60 Hz
// display (16.7 ms), ratio their quotient (below 1: every view's frame fits in a display frame); the label names
// the slowest view, and "slowest_<rank>" counters give the three slowest in milliseconds.
#include "ViewBenchSupport.h"

#include "effects/dynamics/TandricEQAP.h"
#include "filters/CreativeFilter.h"
#include "framework/BuiltInEffects.h"
#include "framework/InternalPlugin.h"
#include "framework/MidiParam.h"
#include "app/QuillonProcessor.h"
#include "rack/InternalEffectFactory.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <functional>
#include <string>
#include <vector>

// The unity build compiles this file in one unit with other benchmarks that hold helpers of the same names.
namespace view_frames_bench
{
namespace
{
constexpr double rate = 48000.0;
constexpr int blockSize = 512;
constexpr int framesTimed = 4;
constexpr double displayFrameNs = 1.0e9 / 60.0;

struct ViewFrame
{
    juce::String name;
    double slowestNs = 0.0;
};

void feedNoise (juce::AudioProcessor& processor, juce::Random& random, int blocks)
{
    juce::AudioBuffer<float> buffer (juce::jmax (2, processor.getTotalNumOutputChannels()), blockSize);
    juce::MidiBuffer midi;
    for (int b = 0; b < blocks; ++b)
    {
        for (int ch = 0; ch < buffer.getNumChannels(); ++ch)
            for (int i = 0; i < blockSize; ++i)
                buffer.setSample (ch, i, (random.nextFloat() * 2.0f - 1.0f) * 0.25f);
        midi.clear();
        processor.processBlock (buffer, midi);
    }
}

// Prepares the processor, opens its editor on the desktop and times its frames; the slowest one is kept.
ViewFrame timeEditorFrames (const juce::String& name, juce::AudioProcessor& processor,
                            const std::function<void()>& beforeEditor = {})
{
    juce::Random random (42);
    processor.setRateAndBufferSizeDetails (rate, blockSize);
    processor.prepareToPlay (rate, blockSize);
    if (beforeEditor)
        beforeEditor();
    feedNoise (processor, random, (int) (rate / blockSize));

    ViewFrame result { name, 0.0 };
    std::unique_ptr<juce::AudioProcessorEditor> editor (processor.createEditorIfNeeded());
    if (editor == nullptr)
        return result;
    const auto w = juce::jmax (1, editor->getWidth()), h = juce::jmax (1, editor->getHeight());
    {
        OnDesktop desktop (*editor, w, h);
        juce::Image image (juce::Image::ARGB, w, h, true);
        juce::MessageManager::getInstance()->runDispatchLoopUntil (50);
        paintInto (*editor, image);
        for (int frame = 0; frame < framesTimed; ++frame)
        {
            feedNoise (processor, random, 1);
            juce::MessageManager::getInstance()->runDispatchLoopUntil (1);
            const auto start = std::chrono::steady_clock::now();
            paintInto (*editor, image);
            const std::chrono::duration<double, std::nano> taken = std::chrono::steady_clock::now() - start;
            result.slowestNs = std::max (result.slowestNs, taken.count());
        }
        benchmark::DoNotOptimize (image.getPixelAt (w / 2, h / 2));
    }
    editor.reset();
    processor.releaseResources();
    return result;
}

// Every band of the equaliser placed and switched on, spread over the spectrum with alternating boosts.
void placeAllBands (TandricEQAP& eq)
{
    for (int b = 0; b < TandricEQAP::numBands; ++b)
    {
        auto& band = *eq.bands.getUnchecked (b);
        band.bandSet = true;
        band.bandEnabled = true;
        band.displayDirty = true;
        if (auto* frequency = eq.getParam (TandricEQAP::firstParamOfBand (b)))
            frequency->setNormalisedValue (((float) b + 0.5f) / (float) TandricEQAP::numBands, false, 0.0);
        if (auto* second = eq.getParam (TandricEQAP::firstParamOfBand (b) + 1))
            second->setNormalisedValue (b % 2 == 0 ? 0.7f : 0.3f, false, 0.0);
    }
}
} // namespace

static void BM_SlowestViewFrame (benchmark::State& state)
{
    if (! hasDisplay (state))
        return;
    ShownEditorState shown;

    std::vector<ViewFrame> frames;
    for (auto _ : state)
    {
        frames.clear();
        {
            juce::AudioProcessor::setTypeOfNextNewPlugin (juce::AudioProcessor::wrapperType_Standalone);
            std::unique_ptr<juce::AudioProcessor> instrument (createPluginFilter());
            juce::AudioProcessor::setTypeOfNextNewPlugin (juce::AudioProcessor::wrapperType_Undefined);
            frames.push_back (timeEditorFrames ("the instrument's window", *instrument));
        }
        for (const auto& description : makeBuiltInEffectDescriptions())
        {
            std::unique_ptr<InternalPlugin> effect (createInternalEffect (description.uniqueId));
            if (effect == nullptr)
                continue;
            effect->autoLoadDefaultPreset = false;
            frames.push_back (timeEditorFrames (description.name, *effect));
        }
        {
            std::unique_ptr<InternalPlugin> effect (createInternalEffect (TandricEQAP::typeId));
            if (auto* eq = dynamic_cast<TandricEQAP*> (effect.get()))
            {
                eq->autoLoadDefaultPreset = false;
                frames.push_back (timeEditorFrames ("Tandric with ten bands", *eq, [eq] { placeAllBands (*eq); }));
            }
        }
    }

    std::sort (frames.begin(), frames.end(), [] (const auto& a, const auto& b) { return a.slowestNs > b.slowestNs; });
    if (frames.empty())
    {
        state.SkipWithError ("no view was painted");
        return;
    }
    state.SetLabel (frames.front().name.toStdString());
    state.counters["ours_ns"] = frames.front().slowestNs;
    state.counters["peer_ns"] = displayFrameNs;
    state.counters["ratio"] = frames.front().slowestNs / displayFrameNs;
    for (size_t i = 0; i < std::min<size_t> (3, frames.size()); ++i)
        state.counters["slowest_" + std::to_string (i + 1) + "_ms"] = frames[i].slowestNs * 1.0e-6;
    for (const auto& frame : frames)
        std::fprintf (stderr, "  %-32s %9.2f ms\n", frame.name.toRawUTF8(), frame.slowestNs * 1.0e-6);
}
BENCHMARK (BM_SlowestViewFrame)->Unit (benchmark::kMillisecond)->Iterations (1);
} // namespace view_frames_bench
