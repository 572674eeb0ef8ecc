// The top bar: its layout with the favourites and automation rows, its main menu and its keys.
#include "ControlTestSupport.h"
#include "ImageDifference.h"
#include "modulation/ModRow.h"
#include "rack/PresetsComboBox.h"
#include "ui/AP_Layout.h"
#include "ui/ColorShifter.h"
#include "ui/GlowOverlay.h"
#include "ui/PresetQuickLaunch.h"
#include "ui/QL_Button.h"
#include "ui/Screen.h"
#include "ui/SettingsWindow.h"
#include "web/AccountUI.h"

#include <gtest/gtest.h>

using namespace ql::test;

namespace
{
// A processor whose panel has a given size.
struct PanelProcessor : public PlainProcessor
{
    PanelProcessor (int w, int h) : width (w), height (h) {}
    ColorShiftingComponent* createUI() override
    {
        auto* panel = new ColorShiftingComponent();
        panel->setSize (width, height);
        return panel;
    }
    int width, height;
};

struct Bar
{
    Bar (int w, int h) : processor (w, h), layout (processor.createUI(), &processor) {}
    PanelProcessor processor;
    AP_Layout layout;
};

juce::Rectangle<int> at (int x, int w = 21)
{
    return { x, 2, w, 21 };
}
} // namespace

TEST (TopBar, RowsAndControlsFollowTheToggles)
{
    EditorShowing editor;
    Bar bar (1100, 370);
    auto& l = bar.layout;

    struct Case
    {
        bool favourites, automation;
        int height;
    };
    for (const auto& c : {Case{false, false, 399}, Case{true, false, 436}, Case{false, true, 553}, Case{true, true, 590}})
    {
        l.setFavouritesShown (c.favourites);
        l.setAutomationToolsShown (c.automation);
        EXPECT_EQ (l.getBounds().withZeroOrigin(), juce::Rectangle<int> (0, 0, 1108, c.height))
            << c.favourites << c.automation;
        EXPECT_EQ (l.getQuickLaunch().isVisible(), c.favourites);
        EXPECT_EQ (l.getModRow().isVisible(), c.automation);
        if (c.favourites)
        {
            EXPECT_EQ (l.getQuickLaunch().getBounds(), juce::Rectangle<int> (4, 25, 1100, 35));
        }
        if (c.automation && !c.favourites)
        {
            EXPECT_EQ (l.getModRow().getBounds(), juce::Rectangle<int> (4, 401, 1100, 150));
        }
    }

    EXPECT_EQ (l.getPowerButton().getBounds(), at (4));
    EXPECT_EQ (l.getLiveButton().getBounds(), at (25));
    EXPECT_EQ (l.getAutomationButton().getBounds(), at (62));
    EXPECT_EQ (l.getPreviousButton().getBounds(), at (483));
    EXPECT_EQ (l.getPresetSelector().getBounds(), at (504, 100));
    EXPECT_EQ (l.getNextButton().getBounds(), at (604));
    EXPECT_EQ (l.getBrowseButton().getBounds(), at (629));
    EXPECT_EQ (l.getSaveButton().getBounds(), at (650));
    EXPECT_EQ (l.getRefreshButton().getBounds(), at (671));
    EXPECT_EQ (l.getFavouritesButton().getBounds(), at (700));
    EXPECT_EQ (l.getMenuButton().getBounds(), at (1083));
    EXPECT_FALSE (l.getMetronome().isVisible());
    l.getMetronome().setVisible (true);
    l.resized();
    EXPECT_EQ (l.getMetronome().getBounds(), at (953, 130));

    // A small panel is enlarged to 300 x 200.
    Bar small (200, 100);
    EXPECT_EQ (small.layout.getPanel()->getBounds(), juce::Rectangle<int> (4, 25, 300, 200));
    EXPECT_EQ (small.layout.getBounds().withZeroOrigin(), juce::Rectangle<int> (0, 0, 308, 229));
}

TEST (TopBar, MainMenuItemsDependOnWrapperAndAccount)
{
    EditorShowing editor;
    struct Case
    {
        juce::AudioProcessor::WrapperType wrapper;
        bool developer;
        std::vector<int> ids;
    };
    using W = juce::AudioProcessor::WrapperType;
    const std::vector<Case> cases{
        {W::wrapperType_Standalone, false, {1, 2, 3, 4}},
        {W::wrapperType_Undefined, false, {1, 2, 3, 4}},
        {W::wrapperType_VST3, false, {1, 3, 4}},
        {W::wrapperType_Standalone, true, {1, 2, 3, 4, 0}},
    };
    auto user = editor.shared->getUserData();
    const auto savedEmail = user.getProperty ("email");
    for (const auto& c : cases)
    {
        juce::AudioProcessor::setTypeOfNextNewPlugin (c.wrapper);
        Bar bar (400, 251);
        juce::AudioProcessor::setTypeOfNextNewPlugin (W::wrapperType_Undefined);
        editor.shared->setDeveloperAccounts (c.developer ? juce::StringArray ("dev@x.org") : juce::StringArray());
        user.setProperty ("email", "dev@x.org", nullptr);

        const auto menu = bar.layout.buildMainMenu();
        std::vector<int> ids;
        for (const auto& e : entriesOf (menu))
            ids.push_back (e.id);
        EXPECT_EQ (ids, c.ids) << c.wrapper << c.developer;
        if (c.developer)
        {
            const auto* admin = findSubMenu (menu, "Admin");
            ASSERT_NE (admin, nullptr);
            EXPECT_EQ (allIdsOf (*admin), (std::vector<int>{6, 7, 8, 9, 10, 11, 12, 13}));
        }
    }
    editor.shared->setDeveloperAccounts ({});
    user.setProperty ("email", savedEmail, nullptr);
}

TEST (TopBar, ColorsChosenWhileTheMenuHoldsTheFocusStaysAndColorsAgainReplacesIt)
{
    EditorShowing editor;
    auto bar = std::make_unique<Bar> (1100, 370);
    auto& l = bar->layout;
    juce::Component::SafePointer<AP_Layout> safe (&l);

    // Chosen from the menu, the picker cannot take the focus yet (the closing menu still has it): its ticks keep
    // it open until its window has the focus.
    AP_Layout::handleMenuResult (safe, AP_Layout::colorsItem);
    juce::Component::SafePointer<ColorShifter> first (l.getColorShifter());
    ASSERT_NE (first, nullptr);
    for (int tick = 0; tick < 3 && first != nullptr; ++tick)
        first->timerCallback();
    ASSERT_NE (first, nullptr) << "a picker that never had the focus stays open";
    EXPECT_EQ (l.getColorShifter(), first.getComponent());
    EXPECT_TRUE (first->isVisible());

    // "Colors" again replaces it.
    AP_Layout::handleMenuResult (safe, AP_Layout::colorsItem);
    EXPECT_EQ (first, nullptr);
    juce::Component::SafePointer<ColorShifter> second (l.getColorShifter());
    ASSERT_NE (second, nullptr);

    // Once it has had the focus and lost it, it closes itself, and the bar knows it is gone; "Colors" then opens a
    // new one.
    second->focusGained (juce::Component::focusChangedDirectly);
    second->timerCallback();
    EXPECT_EQ (second, nullptr);
    EXPECT_EQ (l.getColorShifter(), nullptr);
    AP_Layout::handleMenuResult (safe, AP_Layout::colorsItem);
    EXPECT_NE (l.getColorShifter(), nullptr);

    // The bar deletes one still open when it goes.
    juce::Component::SafePointer<ColorShifter> open (l.getColorShifter());
    bar.reset();
    EXPECT_EQ (open, nullptr);
}

TEST (TopBar, ThePickerTakesTheFocusWhenItsWindowGetsItAndClosesWhenTheFocusLeaves)
{
    EditorShowing editor;
    auto bar = std::make_unique<Bar> (1100, 370);
    auto& l = bar->layout;
    juce::Component::SafePointer<AP_Layout> safe (&l);
    OnScreen barShown (l, juce::Rectangle<int> (100, 100, l.getWidth(), l.getHeight()));

    // Another window has the keyboard focus, as a menu has while it closes.
    juce::Component elsewhere;
    elsewhere.setWantsKeyboardFocus (true);
    OnScreen elsewhereShown (elsewhere, { 1300, 700, 100, 100 });
    elsewhere.grabKeyboardFocus();
    if (! pumpUntil ([&] { return elsewhere.hasKeyboardFocus (false); }, 3000))
        GTEST_SKIP() << "the X server gives this process no focus";

    AP_Layout::handleMenuResult (safe, AP_Layout::colorsItem);
    juce::Component::SafePointer<ColorShifter> picker (l.getColorShifter());
    ASSERT_NE (picker, nullptr);

    // The bar's window gets the focus: the picker takes it.
    ASSERT_NE (l.getPeer(), nullptr);
    l.getPeer()->grabFocus();
    EXPECT_TRUE (pumpUntil ([&] { return picker != nullptr && picker->hasKeyboardFocus (true); }));

    // The focus goes elsewhere: the picker closes itself.
    elsewhere.grabKeyboardFocus();
    EXPECT_TRUE (pumpUntil ([&] { return picker == nullptr; }));
    EXPECT_EQ (l.getColorShifter(), nullptr);
}

TEST (TopBar, MenuResultsActOnTheBarAndTheSharedSwitches)
{
    EditorShowing editor;
    auto bar = std::make_unique<Bar> (1100, 370);
    auto& l = bar->layout;
    juce::Component::SafePointer<AP_Layout> safe (&l);
    auto screen = std::make_unique<OnScreen> (l, juce::Rectangle<int> (100, 100, l.getWidth(), l.getHeight()));

    // 3: a colour shifter in the middle of the top, with the focus.
    AP_Layout::handleMenuResult (safe, AP_Layout::colorsItem);
    ASSERT_NE (l.getColorShifter(), nullptr);
    EXPECT_EQ (l.getColorShifter()->getBounds(), juce::Rectangle<int> (1108 / 2 - 75, 0, 150, 150));
    EXPECT_TRUE (l.getColorShifter()->isVisible());
    if (juce::Component::getCurrentlyFocusedComponent() != nullptr) // the X server may give this process no focus
    {
        EXPECT_TRUE (l.getColorShifter()->hasKeyboardFocus (false));
    }

    // 4: the mod row appears and the bar grows.
    AP_Layout::handleMenuResult (safe, AP_Layout::mixModsItem);
    EXPECT_TRUE (l.getModRow().isVisible());
    EXPECT_EQ (l.getHeight(), 553);

    // 12, 13: the switches toggle and the next menu shows them ticked.
    const bool graph = editor.shared->noGraphPainting, audio = editor.shared->noAudioProcessing;
    AP_Layout::handleMenuResult (safe, AP_Layout::noGraphPaintingItem);
    AP_Layout::handleMenuResult (safe, AP_Layout::noAudioProcessingItem);
    EXPECT_NE (editor.shared->noGraphPainting.load(), graph);
    EXPECT_NE (editor.shared->noAudioProcessing.load(), audio);
    editor.shared->setDeveloperAccounts (juce::StringArray ("dev@x.org"));
    auto user = editor.shared->getUserData();
    const auto savedEmail = user.getProperty ("email");
    user.setProperty ("email", "dev@x.org", nullptr);
    const auto menu = l.buildMainMenu();
    const auto* admin = findSubMenu (menu, "Admin");
    ASSERT_NE (admin, nullptr);
    for (const auto& e : entriesOf (*admin))
        if (e.id == 12 || e.id == 13)
        {
            EXPECT_TRUE (e.ticked) << e.id;
        }
    AP_Layout::handleMenuResult (safe, AP_Layout::noGraphPaintingItem);
    AP_Layout::handleMenuResult (safe, AP_Layout::noAudioProcessingItem);
    EXPECT_EQ (editor.shared->noGraphPainting.load(), graph);
    EXPECT_EQ (editor.shared->noAudioProcessing.load(), audio);

    // 6: debug switch toggles (the plain processor gives no debug view).
    const bool debug = editor.shared->showDebug;
    AP_Layout::handleMenuResult (safe, AP_Layout::showDebugItem);
    EXPECT_NE (editor.shared->showDebug, debug);
    AP_Layout::handleMenuResult (safe, AP_Layout::showDebugItem);
    editor.shared->setDeveloperAccounts ({});
    user.setProperty ("email", savedEmail, nullptr);

    // 1: "My Account" at 1.25 inside a screen.
    AP_Layout::handleMenuResult (safe, AP_Layout::accountItem);
    Screen* accountScreen = nullptr;
    for (auto* s : onDesktop<Screen>())
        if (auto* w = dynamic_cast<SettingsWindow*> (s->getContent()); w != nullptr && w->getTitle() == "My Account")
            accountScreen = s;
    ASSERT_NE (accountScreen, nullptr);
    auto* account = dynamic_cast<SettingsWindow*> (accountScreen->getContent());
    EXPECT_FLOAT_EQ (account->getScale(), 1.25f);
    EXPECT_NE (dynamic_cast<AccountUI*> (account->getContent()), nullptr);
    delete accountScreen;

    // 0, 5, and any result for a deleted bar change nothing.
    const auto before = l.getBounds();
    AP_Layout::handleMenuResult (safe, 0);
    AP_Layout::handleMenuResult (safe, 5);
    EXPECT_EQ (l.getBounds(), before);
    screen.reset();
    bar.reset();
    AP_Layout::handleMenuResult (safe, AP_Layout::noGraphPaintingItem);
    EXPECT_EQ (editor.shared->noGraphPainting.load(), graph);
}

namespace
{
// Opaque pixels of unrelated colours, with channels at 0 among them, at the size of the bar in device pixels.
juce::Image noiseBackground (int width, int height)
{
    juce::Image image (juce::Image::ARGB, width, height, false);
    juce::Random random (width * 31 + height);
    const auto channel = [&random] { return (juce::uint8)(random.nextBool() ? 0 : random.nextInt (256)); };
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
            image.setPixelAt (x, y, juce::Colour (channel(), channel(), channel()));
    return image;
}

// The largest difference of one byte of one pixel, in the rows from firstRow on.
int largestDifference (const juce::Image& a, const juce::Image& b, int firstRow)
{
    const juce::Image::BitmapData da (a, juce::Image::BitmapData::readOnly);
    const juce::Image::BitmapData db (b, juce::Image::BitmapData::readOnly);
    int worst = 0;
    for (int y = firstRow; y < a.getHeight(); ++y)
        for (int i = 0; i < a.getWidth() * 4; ++i)
            worst = juce::jmax (worst, std::abs ((int)da.getLinePointer (y)[i] - (int)db.getLinePointer (y)[i]));
    return worst;
}
} // namespace

// A repaint of a view inside the window lays the bar's glow over the window's pixels within the repaint's clip
// (a few rectangles, the bar placed inside the window): the pixels the renderer's drawImageAt gives.
TEST (TopBar, TheGlowLaidIntoTheWindowsPixelsIsWhatDrawingItGives)
{
    juce::Image glow (juce::Image::ARGB, 300, 100, true);
    {
        juce::Graphics g (glow);
        juce::ColourGradient gradient (juce::Colours::white.withAlpha (0.01f), 150.0f, 50.0f,
                                       juce::Colours::darkorange.withAlpha (0.5f), 0.0f, 0.0f, true);
        gradient.addColour (0.6, juce::Colours::teal.withAlpha (0.3f));
        g.setGradientFill (gradient);
        g.fillAll();
    }
    const auto grain = MySharedData::getInstance()->grainTexture;
    ASSERT_TRUE (grain.isValid());

    GlowOverlay overlay;
    // Laid over nothing, the overlay leaves its own pixels.
    juce::Image alone (juce::Image::ARGB, 600, 200, true);
    {
        juce::Graphics g (alone);
        overlay.draw (g, 600, 200, glow, grain, 0.004f);
    }
    juce::RectangleList<int> clip;
    for (const auto& area : { juce::Rectangle<int> (10, 5, 200, 40), juce::Rectangle<int> (250, 60, 300, 100),
                              juce::Rectangle<int> (590, 190, 50, 50), juce::Rectangle<int> (-20, 120, 60, 30) })
        clip.add (area);
    const auto background = noiseBackground (700, 300);
    auto ours = background.createCopy(), theirs = background.createCopy();
    for (auto* image : { &ours, &theirs })
    {
        juce::Graphics g (*image);
        g.setOrigin ({ 37, 21 });
        g.reduceClipRegion (clip);
        if (image == &ours)
            overlay.draw (g, 600, 200, glow, grain, 0.004f);
        else
            g.drawImageAt (alone, 0, 0);
    }
    EXPECT_EQ (firstDifference (ours, theirs), "");
    EXPECT_NE (firstDifference (ours, background), "");
}

// The glow and the grain, composed once per glow, look as the glow image stretched over the bar with the grain
// tiled over it, at every pixel scale of the grain's rules, over whatever the children drew.
TEST (TopBar, ComposedGlowAndGrainLookAsDrawnOneAfterTheOther)
{
    EditorShowing editor;
    Bar bar (1100, 370);
    auto& l = bar.layout;
    l.setAutomationToolsShown (true);
    // On and not live: nothing is dimmed. The strip and the outline around the power button stay above y 36.
    bar.processor.getEnabledParam().setPlainValue (1.0f);
    bar.processor.getLiveParam().setPlainValue (0.0f);
    const auto grain = MySharedData::getInstance()->grainTexture;
    ASSERT_TRUE (grain.isValid());

    for (const float scale : { 1.0f, 1100.0f / 1108.0f, 1.5f, 2.0f, 3.0f })
    {
        const int width = juce::roundToInt ((float)l.getWidth() * scale);
        const int height = juce::roundToInt ((float)l.getHeight() * scale);
        const auto background = noiseBackground (width, height);
        // Twice: the second paint draws the overlay composed by the first.
        for (int paint = 0; paint < 2; ++paint)
        {
            auto ours = background.createCopy();
            {
                juce::Image scratch (juce::Image::ARGB, width, height, true);
                juce::Graphics sg (scratch);
                sg.addTransform (juce::AffineTransform::scale (scale));
                l.paint (sg); // takes the pixel scale
                juce::Graphics g (ours);
                g.addTransform (juce::AffineTransform::scale (scale));
                l.paintOverChildren (g);
            }
            auto theirs = background.createCopy();
            {
                juce::Graphics g (theirs);
                g.addTransform (juce::AffineTransform::scale (scale));
                g.drawImage (l.getGlowImage(), l.getLocalBounds().toFloat());
                if (scale <= 2.5f)
                {
                    g.setTiledImageFill (grain, 0, 0, scale >= 2.0f ? 0.002f : 0.004f);
                    g.fillAll();
                }
            }
            EXPECT_LE (largestDifference (ours, theirs, (int)std::ceil (36.0f * scale)), 1)
                << "scale " << scale << ", paint " << paint;
        }
    }
}
