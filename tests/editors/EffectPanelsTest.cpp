/*
 * Checks which panel class the editor registry hands out for the effects the rack can build. The
 * editors are registered first, then each effect made by the factory is asked for its panel and
 * the runtime class name is compared with a table keyed by effect id. The convolution processor is
 * built directly, and a local class that registers nothing covers the case without a panel.
 */
#include "editors/EffectEditorRegistration.h"
#include "effects/time/ConvolutionProcessor.h"
#include "framework/EffectEditorRegistry.h"
#include "rack/InternalEffectFactory.h"
#include "support/TestProcessor.h"
#include "ui/ColorShiftingComponent.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <string>
#include <typeinfo>

namespace
{
std::string panelClassOf (InternalPlugin& effect)
{
    // The unique_ptr owns the new panel and deletes it on return. Dereferencing inside typeid
    // yields the dynamic class, and since the spelling of name() depends on the compiler, callers
    // look for a substring.
    std::unique_ptr<ColorShiftingComponent> panel (effect.createUI());
    return panel != nullptr ? typeid (*panel).name() : std::string();
}

// A processor of a class that registers no panel, asking the registry as the effects do.
struct EffectWithoutPanel : public ql::test::PlainProcessor
{
    ColorShiftingComponent* createUI() override { return EffectEditorRegistry::createPanel<EffectWithoutPanel> (*this); }
};
} // namespace

// Every effect the rack offers shows its own panel; the spectrum analyser has none.
TEST (EffectPanels, EveryBuiltInEffectShowsItsOwnPanel)
{
    registerEffectEditors();
    const std::map<int, std::string> panels = {
        {1, "EnvFollowerUI"},   {2, "KestroUI"},   {3, "MBandCompressorUI"}, {4, "DelayUI"},
        {5, "MultiBandEQ_UI"},  {6, "TandricEditor"}, {8, "FlangerUI"},   {10, "Reverb_Editor"},
        {11, "VantrowUI"},      {12, ""},          {15, "ChorusUI"},          {16, "ParameterSlidersPanel"},
        {17, "BitCrusherUI"},   {18, "OverdriveUI"}, {19, "TaviskUI"},        {21, "AudioVisualUI"},
        {31, "VocoderUI"},      {32, "OskelUI"},   {35, "RingModUI"},         {37, "TremoloUI"},
        {38, "VibratoUI"},      {39, "EchoThiefUI"}, {40, "CompressorUI"},    {41, "ZorvellaProcessorUI"},
        {42, "GraphicEQUI"},    {43, "GainUI"},    {52, "StutterUI"},         {54, "WiveloUI"},
    };

    int made = 0;
    for (const auto id : getInternalEffectTypeIds())
    {
        std::unique_ptr<InternalPlugin> effect (createInternalEffect (id));
        if (effect == nullptr)
            continue;
        // Ids for which the factory returns null are not counted, so they need no table entry.
        ++made;
        const auto expected = panels.find (id);
        ASSERT_NE (expected, panels.end()) << "effect " << id << " is missing from the table";
        const auto shown = panelClassOf (*effect);
        // An empty substring would match any class name, so an effect without a panel needs the
        // exact comparison.
        if (expected->second.empty())
            EXPECT_EQ (shown, "") << "effect " << id;
        else
            EXPECT_THAT (shown, ::testing::HasSubstr (expected->second)) << "effect " << id;
    }
    // The lookup above catches effects absent from the table; this count catches table entries for
    // which no effect was made.
    EXPECT_EQ (made, (int) panels.size());

    ConvolutionProcessor convolution;
    EXPECT_THAT (panelClassOf (convolution), ::testing::HasSubstr ("FIRImpulseFilterUI"));
}

// An effect whose class registered nothing gets no panel: its editor is the frame with the top bar alone.
TEST (EffectPanels, AnEffectWithoutARegisteredPanelGetsTheFrameAlone)
{
    registerEffectEditors();
    EffectWithoutPanel effect;
    EXPECT_EQ (panelClassOf (effect), "");
    EXPECT_TRUE (effect.hasEditor());
    std::unique_ptr<juce::AudioProcessorEditor> editor (effect.createEditor());
    EXPECT_NE (editor, nullptr);
}
