/*
 * Drives combo boxes, a menu item and the shared curve drawing without opening a window: menu
 * results go in by direct calls, and painting is judged by counting pixels or testing for
 * transparency in rendered images. All tests but the menu item's first hold an EditorShowing,
 * which raises the shared state that lets controls refresh and paint and lowers it again at scope
 * end. Change messages and finished icon builds arrive through the message loop, so the tests pump
 * it before reading their effects.
 */
#include "ControlTestSupport.h"

#include "modulation/WaveGenerator.h"
#include "modulation/WaveformComboBox.h"
#include "ui/CustomMenuItem.h"
#include "ui/QL_ComboBox.h"
#include "ui/QL_IconComboBox.h"
#include "ui/SharedDrawing.h"
#include "ui/WavetableManager.h"

using namespace ql::test;

namespace
{
juce::DrawablePath boxIcon()
{
    juce::DrawablePath icon;
    juce::Path p;
    p.addRectangle (0.0f, 0.0f, 10.0f, 10.0f);
    icon.setPath (p);
    icon.setFill (juce::Colours::red);
    return icon;
}

int countRedPixels (const juce::Image& image, juce::Rectangle<int> area)
{
    int n = 0;
    for (int y = area.getY(); y < area.getBottom(); ++y)
        for (int x = area.getX(); x < area.getRight(); ++x)
        {
            const auto px = image.getPixelAt (x, y);
            // Near-pure red only: antialiased edges, text and background fall outside the
            // thresholds and are not counted.
            n += (px.getRed() > 200 && px.getGreen() < 60 && px.getBlue() < 60) ? 1 : 0;
        }
    return n;
}

struct ChangeCounter : public juce::ChangeListener
{
    void changeListenerCallback (juce::ChangeBroadcaster*) override { ++count; }
    int count = 0;
};
} // namespace

TEST (ComboBoxes, QLComboBoxKeepsItsNameInAHiddenLabel)
{
    EditorShowing editor;
    QL_ComboBox box ("Filter");
    box.setSize (120, 24);
    EXPECT_EQ (box.getName(), "QL combobox");
    auto& label = box.getNameLabel();
    EXPECT_EQ (label.getName(), "namelabel");
    EXPECT_EQ (label.getText(), "Filter");
    EXPECT_FALSE (label.isVisible());
    EXPECT_EQ (label.getHeight(), 10);

    // findColour on a child does not look at its parent by default, so the box itself has to hand
    // the new colour on to its children.
    box.setColour (juce::Label::textColourId, juce::Colours::orange);
    // Without this check the loop below would pass on a box that has no children.
    ASSERT_GT (box.getNumChildComponents(), 0);
    for (auto* child : box.getChildren())
        EXPECT_EQ (child->findColour (juce::Label::textColourId), juce::Colours::orange);
}

TEST (ComboBoxes, IconComboBoxSelection)
{
    EditorShowing editor;
    QL_IconComboBox box ("icons");
    // With -1 as the id the box numbers the items itself, starting at 1, since 0 means no choice
    // in a JUCE menu.
    for (int i = 0; i < 3; ++i)
        box.addItem (boxIcon(), -1, "item " + juce::String (i));
    EXPECT_EQ (box.getItemId (0), 1);
    EXPECT_EQ (box.getItemId (1), 2);
    EXPECT_EQ (box.getItemId (2), 3);

    int callbacks = 0;
    box.onChange = [&] { ++callbacks; };
    ChangeCounter changes;
    box.addChangeListener (&changes);

    // Menu results are item ids, not indexes: result 2 selects index 1.
    box.handleMenuResult (2);
    pump (50);
    EXPECT_EQ (box.getSelectedIndex(), 1);
    EXPECT_EQ (callbacks, 1);
    EXPECT_EQ (changes.count, 1);

    // Choosing the item that is already selected, or dismissing the menu (0), must notify nobody.
    for (const int result : { 2, 0 })
        box.handleMenuResult (result);
    pump (50);
    EXPECT_EQ (callbacks, 1);
    EXPECT_EQ (changes.count, 1);

    // Selecting from code moves the selection, id 3 to index 2, but leaves both counters at 1.
    box.setSelectedId (3);
    pump (50);
    EXPECT_EQ (box.getSelectedIndex(), 2);
    EXPECT_EQ (callbacks, 1);
    EXPECT_EQ (changes.count, 1);
    // The counter is destroyed before the box, so it has to leave the listener list first.
    box.removeChangeListener (&changes);

    const auto menu = box.buildMenu();
    const auto entries = entriesOf (menu);
    ASSERT_EQ (entries.size(), 3u);
    EXPECT_EQ (entries[2].id, 3);
}

TEST (ComboBoxes, IconComboBoxPaintsByWidth)
{
    EditorShowing editor;
    QL_IconComboBox box ("icons");
    box.addItem (boxIcon(), -1, "Named");

    box.setSize (30, 20);
    const auto narrow = render (box);
    // The area holds 22 x 12 = 264 pixels; the icon at its own 10 x 10 size could fill only 100 of
    // them.
    EXPECT_GT (countRedPixels (narrow, { 4, 4, 22, 12 }), 200) << "the icon stretched over the box";

    box.setSize (36, 20);
    const auto wide = render (box);
    EXPECT_GT (countRedPixels (wide, { 4, 4, 12, 12 }), 100) << "the icon in its square";
    EXPECT_EQ (countRedPixels (wide, { 20, 0, 16, 20 }), 0) << "the name beside it, not the icon";

    box.setSize (9, 20);
    EXPECT_TRUE (fullyTransparent (render (box)));
}

TEST (ComboBoxes, CustomMenuItemIdealSize)
{
    CustomMenuItem item (boxIcon(), "text", false);
    int w = 0, h = 0;
    item.getIdealSize (w, h);
    EXPECT_EQ (w, 100);
    EXPECT_EQ (h, 25);
}

TEST (ComboBoxes, DrawGraphCurveNeedsAreaAndExtent)
{
    EditorShowing editor;
    juce::Path curve;
    curve.startNewSubPath (0.0f, 2.0f);
    curve.lineTo (19.0f, 8.0f);
    juce::Path point;
    // A path whose two points coincide, so its bounds have no extent.
    point.startNewSubPath (5.0f, 5.0f);
    point.lineTo (5.0f, 5.0f);

    struct Case
    {
        int w, h;
        const juce::Path* path;
        bool draws;
    };
    // The first two cases each break one condition, too small an area or an empty extent; the last
    // meets both.
    for (const auto& c : { Case { 19, 10, &curve, false }, Case { 40, 20, &point, false }, Case { 40, 20, &curve, true } })
    {
        juce::Component target;
        target.setSize (c.w, c.h);
        juce::Image image (juce::Image::ARGB, c.w, c.h, true);
        juce::Graphics g (image);
        drawGraphCurve (g, target, *c.path, (float)c.h * 0.5f);
        EXPECT_EQ (fullyTransparent (image), !c.draws) << c.w << "x" << c.h;
    }
}

TEST (WaveformComboBox, SizeItemsAndNoiseIcon)
{
    EditorShowing editor;
    WaveformComboBox box ("wave");
    // The box keeps the width asked for but limits its height: 80 becomes 50.
    box.setSize (100, 80);
    EXPECT_EQ (box.getWidth(), 100);
    EXPECT_EQ (box.getHeight(), 50);

    auto generator = std::make_shared<WaveGenerator>();
    box.setWaveGenerator (generator);
    // A synchronous message reaches the listeners before the call returns, so the items can be
    // read without pumping.
    WavetableManager::getInstance()->sendSynchronousChangeMessage();

    ASSERT_EQ (box.getNumItems(), 6);
    for (int i = 0; i < 6; ++i)
        EXPECT_EQ (box.getItemId (i), i + 1);

    auto& sheet = defaultStyleSheet();
    EXPECT_EQ (box.getItemIcon (5)->getPath().toString(), sheet.noiseWaveIcon.getPath().toString());

    // Each shape icon spans the box's width.
    for (int i = 0; i < 5; ++i)
        EXPECT_NEAR (box.getItemIcon (i)->getPath().getBounds().getWidth(), 100.0f, 0.01f) << i;
}

TEST (WaveformComboBox, ReshapedIconsAreBuiltInTheBackground)
{
    EditorShowing editor;
    auto generator = std::make_shared<WaveGenerator>();
    generator->volume = 1.0f; // a shaped generator: icons go to the worker

    // Held by pointer so that the test can delete the box while its job runs.
    auto box = std::make_unique<WaveformComboBox> ("wave");
    box->setSize (100, 50);
    box->setWaveGenerator (generator);
    for (int i = 0; i < 5; ++i)
        box->timerCallback(); // settle
    ASSERT_EQ (box->getNumItems(), 6);
    const auto before = box->getItemIcon (1)->getPath().toString();

    generator->skew = 0.7f;
    box->timerCallback();
    EXPECT_TRUE (box->isBuildRunning());
    ASSERT_TRUE (pumpUntil ([&] { return !box->isBuildRunning(); }));
    EXPECT_EQ (box->getNumItems(), 6);
    EXPECT_NE (box->getItemIcon (1)->getPath().toString(), before);

    // A box deleted while its job runs receives nothing.
    generator->skew = -0.4f;
    box->timerCallback();
    box.reset();
    // Gives the orphaned job time to finish and deliver; the check is that nothing touches the
    // deleted box.
    pump (300);
}
