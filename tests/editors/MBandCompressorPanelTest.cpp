// The multiband compressor's panel under Xvfb: its layout, the band rows it paints and the thresholds dragged in them.
#include "EditorTestSupport.h"

#include "editors/MBandCompressorUI.h"
#include "effects/dynamics/MBandCompressorProcessor.h"
#include "ui/StyleSheet.h"
#include "web/API_Adaptor.h"

#include <memory>

using namespace ql::test;
using namespace edtest;

namespace
{
struct MultibandPanel : ::testing::Test
{
    MultibandPanel()
    {
        // Set before the processor is built, so that nothing it or its panel requests goes to the
        // real service.
        API_Adaptor::setServiceBase ("http://127.0.0.1:9/");
        processor = std::make_unique<MBandCompressorProcessor>();
        // createUI hands over a new panel, which the fixture owns from here on.
        ui.reset (dynamic_cast<MBandCompressorUI*> (processor->createUI()));
        screen = std::make_unique<OnScreen> (*ui, juce::Rectangle<int> (100, 100, 400, 200));
    }
    ~MultibandPanel() override
    {
        // The screen refers to the panel and the panel to the processor, so they are taken down in
        // that order, the processor last with the members.
        screen.reset();
        ui.reset();
    }

    // Finds a parameter by its shown name. An unknown name fails the test but still returns the
    // first parameter, because a reference must be returned.
    MidiParam& named (const juce::String& name)
    {
        for (auto* p : processor->params)
            if (p->getName (100) == name)
                return *p;
        ADD_FAILURE() << name.toStdString();
        return *processor->params[0];
    }

    // Calls the display's handler directly, without a mouse-down before it, so a drag can also be
    // given points outside the display.
    void dragAt (float x, float y)
    {
        auto& display = *ui->display;
        display.mouseDrag (mouseAt (display, { x, y }, { x, y }, juce::ModifierKeys::leftButtonModifier, true));
    }

    EditorShowing showing;
    std::unique_ptr<MBandCompressorProcessor> processor;
    std::unique_ptr<MBandCompressorUI> ui;
    std::unique_ptr<OnScreen> screen;
};
} // namespace

TEST_F (MultibandPanel, KnobsAndDisplayStandWhereThePanelPutsThem)
{
    ASSERT_NE (ui, nullptr);
    EXPECT_EQ (ui->getWidth(), 400);
    // Compares addresses: the knob must hold the processor's own parameter object, not one that
    // merely has the same name.
    EXPECT_EQ (ui->midMixKnob->getParam(), &named ("Mid Mix"));
    EXPECT_EQ (ui->hiMixKnob->getParam(), &named ("Hi Mix"));
    EXPECT_EQ (ui->loRatioKnob->getParam(), &named ("Lo Ratio"));
    EXPECT_EQ (ui->midMixKnob->getBounds(), juce::Rectangle<int> (10, 20, 35, 35));
    EXPECT_EQ (ui->hiMixKnob->getBounds(), juce::Rectangle<int> (10, 60, 35, 35));
    EXPECT_EQ (ui->loRatioKnob->getBounds(), juce::Rectangle<int> (10, 100, 35, 35));
    EXPECT_EQ (ui->display->getBounds(), juce::Rectangle<int> (50, 20, 260, 120));
}

TEST_F (MultibandPanel, DragInARowSetsThatBandsThreshold)
{
    struct Case
    {
        float x, y;
        const char* name;
        float normalised;
    };
    // The display is 260 x 120, so x / 260 is the value (65 gives 0.25) and each band's row is 40
    // high: Hi from 0, Mid from 40, Lo from 80. Points outside are held to the nearest edge: y =
    // 130 still means Lo, y = -30 Hi, x = -20 gives 0 and x = 300 gives 1.
    for (const auto& c : { Case{ 65.0f, 10.0f, "Hi Threshold", 0.25f }, Case{ 65.0f, 50.0f, "Mid Threshold", 0.25f },
                           Case{ 65.0f, 130.0f, "Lo Threshold", 0.25f }, Case{ 130.0f, -30.0f, "Hi Threshold", 0.5f },
                           Case{ -20.0f, 100.0f, "Lo Threshold", 0.0f }, Case{ 300.0f, 100.0f, "Lo Threshold", 1.0f } })
    {
        dragAt (c.x, c.y);
        EXPECT_NEAR (named (c.name).getValue(), c.normalised, 1e-5f) << c.name << " " << c.x << " " << c.y;
    }
    // The cases above left Hi at 0.5, so it is dragged back to 0.25, which is -45 in plain units.
    // The compressor inside the Hi band must receive the same threshold.
    dragAt (65.0f, 10.0f);
    EXPECT_NEAR (named ("Hi Threshold").getPlainValue(), -45.0f, 0.01f);
    EXPECT_NEAR (processor->hiCompressor.params[CompressorProcessor::thresholdIndex]->getPlainValue(), -45.0f, 0.01f);
}

TEST_F (MultibandPanel, LowBandBarSpansItsRowByThreshold)
{
    auto& display = *ui->display;
    const auto control = display.findColour (StyleSheet::controlColourId);
    auto& lo = named ("Lo Threshold");

    // At 0 the bar covers every column sampled below. The Lo row starts at y = 80, so y = 85 lies
    // on the outline 5 pixels into it, as y = 5 does in the Hi row.
    lo.setNormalisedValue (0.0f, true, 0.0);
    auto image = paintOnly (display);
    // The bar's outline runs along the row's top from the left edge on.
    for (const auto x : { 130, 200, 240 })
        EXPECT_LE (channelDistance (image.getPixelAt (x, 85), control), 3) << x;

    // At the highest threshold the bar no longer reaches the columns at 200 and 240.
    lo.setNormalisedValue (1.0f, true, 0.0);
    image = paintOnly (display);
    for (const auto x : { 200, 240 })
        EXPECT_GT (channelDistance (image.getPixelAt (x, 85), control), 3) << x;
    // Hi's bar is still drawn in its row at y = 5.
    named ("Hi Threshold").setNormalisedValue (0.0f, true, 0.0);
    // The image is a snapshot, so the display has to be painted again after each change of a
    // threshold.
    image = paintOnly (display);
    EXPECT_LE (channelDistance (image.getPixelAt (240, 5), control), 3);
}
