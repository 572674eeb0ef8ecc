/*
 * Exercises DynamicControl, a row that collapses to a 20 px strip and expands again, by sending it
 * simulated mouse and key events and reading the results from bounds, visibility and rendered
 * pixels. Animations and the deletion of a popped-out window progress while the message loop is
 * pumped, so the tests wait for them before they assert the outcome. A row expands to its saved
 * width, which ties the resize test to the collapse and expand tests. Those that click on rows in
 * a strip share one window fixture with three rows.
 */
#include "RackTestSupport.h"
#include "../deck/DeckViewTestSupport.h"
#include "../ui/ControlTestSupport.h"

#include "rack/DynamicControl.h"
#include "ui/QL_Button.h"
#include "ui/SettingsWindow.h"

using namespace ql::test;

namespace
{
// A plain host whose activation is counted.
struct CountingHost : public EffectsHost
{
    using EffectsHost::EffectsHost;
    // Replaces the base activation instead of extending it, so a press is counted without the
    // host's own activation work.
    void activate() override { ++activations; }
    int activations = 0;
};

// A window holding rows side by side, marked as a strip of rows unless told otherwise.
struct RowWindow
{
    // The members are built before this body runs, so the rows join a window that has already been
    // handed to the on-screen helper. They span x 2 to 252, 260 to 510 and 520 to 770; mouse
    // positions in the tests are window coordinates, hence 2 px more than positions inside the
    // first row.
    explicit RowWindow (bool asStrip = true)
    {
        if (asStrip)
            DynamicControl::markAsRowStrip (window);
        for (int i = 0; i < 3; ++i)
        {
            rows.add (new DynamicControl ("Row" + juce::String (i)));
            window.addAndMakeVisible (rows.getLast());
        }
        rows[0]->setBounds (2, 2, 250, 150);
        rows[1]->setBounds (260, 2, 250, 150);
        rows[2]->setBounds (520, 2, 250, 150);
    }

    // Waits until no row in the array animates, including rows a test adds later. A time-out after
    // 20 s fails the test, but the assertion returns from this helper alone, so the caller carries
    // on.
    void waitIdle()
    {
        ASSERT_TRUE (pumpUntil (
            [&] {
                for (auto* r : rows)
                    if (r->isAnimating())
                        return false;
                return true;
            },
            20000));
    }

    EditorShowing showing;
    juce::Component window;
    juce::OwnedArray<DynamicControl> rows;
    OnScreen onScreen{ window, { 40, 40, 900, 300 } };
    PeerMouse mouse{ window };
};

// Focus is grabbed and the loop pumped before the key is sent, because the peer passes a key press
// to the focused component rather than to a given one.
void pressKey (juce::Component& c, int keyCode)
{
    auto* peer = c.getPeer();
    ASSERT_NE (peer, nullptr);
    c.grabKeyboardFocus();
    pump (30);
    peer->handleKeyPress (juce::KeyPress (keyCode));
}
} // namespace

TEST (DynamicControl, ConstructorsSetSizeLimitsAndModel)
{
    // The owner is declared ahead of the rows so that it, and the host it owns, outlives the row
    // bound to that host.
    auto owner = std::make_unique<PlainProcessor>();
    owner->setEffectsHost (std::make_unique<EffectsHost> (owner.get()));
    auto* host = owner->getEffectsHostIfCreated();

    DynamicControl bare ("Bare");
    DynamicControl bound ("Bound", host);

    struct Expected
    {
        DynamicControl* row;
        EffectsHost* host;
        int minW, minH, maxW, maxH;
        bool childClicks;
    };
    for (const auto& c : { Expected{ &bare, nullptr, 200, 100, 500, 300, false },
                           Expected{ &bound, host, 200, 120, 600, 400, true } })
    {
        SCOPED_TRACE (c.row->getName());
        EXPECT_EQ (c.row->getComponentID(), c.row->getName());
        // The starting size is not forced into the limits: the bound row is 100 high although its
        // minimum height is 120.
        EXPECT_EQ (c.row->getBounds(), juce::Rectangle<int> (0, 0, 400, 100));
        EXPECT_EQ (c.row->getSavedWidth(), 400);
        EXPECT_EQ (c.row->getEffectsHost(), c.host);
        EXPECT_EQ (c.row->getModel()->getHost(), c.host);
        auto& limits = c.row->getConstrainer();
        EXPECT_EQ (limits.getMinimumWidth(), c.minW);
        EXPECT_EQ (limits.getMinimumHeight(), c.minH);
        EXPECT_EQ (limits.getMaximumWidth(), c.maxW);
        EXPECT_EQ (limits.getMaximumHeight(), c.maxH);
        bool self = false, children = false;
        c.row->getInterceptsMouseClicks (self, children);
        EXPECT_TRUE (self);
        EXPECT_EQ (children, c.childClicks);
        EXPECT_TRUE (c.row->getWantsKeyboardFocus());
        EXPECT_TRUE (c.row->isFocusContainer());
        EXPECT_FALSE (c.row->getResizer().getWantsKeyboardFocus());
        EXPECT_EQ (c.row->getTooltip(), "Dynamic Control\n select a control to view");
    }
    EXPECT_EQ (bare.getModel()->getHostName(), "none");
}

TEST (DynamicControl, ResizerAndSavedWidthFollowTheSize)
{
    DynamicControl row ("Row");
    struct Case
    {
        int w, h, savedAfter;
        bool resizerShown;
    };
    // Widths below 50 or heights below 50 leave the remembered width alone and hide the corner.
    for (const auto& c : { Case{ 300, 120, 300, true }, Case{ 20, 120, 300, false }, Case{ 310, 49, 300, false },
                           Case{ 50, 50, 50, true }, Case{ 49, 200, 50, false } })
    {
        SCOPED_TRACE (juce::String (c.w) + "x" + juce::String (c.h));
        row.setSize (c.w, c.h);
        EXPECT_EQ (row.getSavedWidth(), c.savedAfter);
        EXPECT_EQ (row.getResizer().isVisible(), c.resizerShown);
        EXPECT_EQ (row.getResizer().getBounds(), juce::Rectangle<int> (c.w - 12, c.h - 12, 12, 12));
    }
}

TEST (DynamicControl, EnableButtonSitsTopLeftAndReplacesTheEarlierOne)
{
    DynamicControl row ("Row");
    row.setSize (300, 150);
    // Both parameters carry the same ID, so the button's target is told apart by address.
    MidiParam first ("enabled", juce::NormalisableRange<float> (0.0f, 1.0f));
    MidiParam second ("enabled", juce::NormalisableRange<float> (0.0f, 1.0f));
    row.addEnableButton (first);
    auto* button = row.getEnableButton();
    ASSERT_NE (button, nullptr);
    EXPECT_EQ (button->getParam(), &first);
    EXPECT_EQ (button->getName(), "enable");
    EXPECT_EQ (button->getBounds(), juce::Rectangle<int> (2, 2, 16, 16));
    EXPECT_TRUE (button->isAlwaysOnTop());
    EXPECT_TRUE (button->isVisible());
    EXPECT_EQ (button->findColour (juce::TextButton::buttonOnColourId), juce::Colours::goldenrod.withAlpha (0.75f));

    row.addEnableButton (second);
    EXPECT_EQ (row.getEnableButton()->getParam(), &second);
    // Counting the children by name shows that the earlier button has left the row, which the
    // getter alone would not reveal.
    int enableButtons = 0;
    for (auto* child : row.getChildren())
        enableButtons += child->getName() == "enable" ? 1 : 0;
    EXPECT_EQ (enableButtons, 1);
}

TEST (DynamicControl, ClickOnTheLeftEdgeCollapsesAndAClickOnACollapsedRowExpands)
{
    RowWindow w;
    auto& row = *w.rows[0];

    // Collapse: a click 10 px in from the left, travelling 5 px.
    w.mouse.press (12, 80);
    w.mouse.release (17, 80);
    EXPECT_TRUE (row.isAnimating());
    w.waitIdle();
    EXPECT_EQ (row.getBounds(), juce::Rectangle<int> (2, 2, 20, 150));
    // The saved width survives the collapse because 20 is below the 50 px from which a size is
    // remembered; expanding depends on this.
    EXPECT_EQ (row.getSavedWidth(), 250);

    // Expand: a click on the left edge of the collapsed row expands it and does not collapse it again.
    w.mouse.click (10, 80);
    EXPECT_TRUE (row.isAnimating());
    w.waitIdle();
    EXPECT_EQ (row.getBounds(), juce::Rectangle<int> (2, 2, 250, 150));

    // A row never resized to 50 x 50 or more expands to 400.
    auto& fresh = *w.rows.add (new DynamicControl ("Fresh"));
    // The array owns the new row, so waitIdle() watches it too. Its width of 20 leaves the initial
    // saved width of 400 in place.
    w.window.addAndMakeVisible (fresh);
    fresh.setBounds (800, 2, 20, 150);
    EXPECT_EQ (fresh.getSavedWidth(), 400);
    w.mouse.click (810, 80);
    w.waitIdle();
    EXPECT_EQ (fresh.getBounds(), juce::Rectangle<int> (800, 2, 400, 150));
}

// Each case gets a fresh window, so no collapse or saved width carries over. Every click but the
// first begins within 10 px of a row's left edge and would be a candidate for collapsing, which
// leaves the named condition as the reason it does not.
TEST (DynamicControl, ClicksThatMustNotCollapse)
{
    {
        SCOPED_TRACE ("right of the left edge");
        RowWindow w;
        w.mouse.click (100, 80);
        EXPECT_FALSE (w.rows[0]->isAnimating());
        EXPECT_EQ (w.rows[0]->getWidth(), 250);
    }
    {
        SCOPED_TRACE ("travel of 15 px");
        RowWindow w;
        // The press lands 3 px inside the row, and the 15 px of travel rules the collapse out; the
        // 5 px in the collapse test is still accepted as a click.
        w.mouse.press (5, 80);
        w.mouse.drag (20, 80);
        w.mouse.release (20, 80);
        EXPECT_FALSE (w.rows[0]->isAnimating());
        EXPECT_EQ (w.rows[0]->getWidth(), 250);
    }
    {
        SCOPED_TRACE ("pressed on a child of the row");
        RowWindow w;
        juce::Component child;
        // A row without a host does not let its children receive clicks by default, so without
        // this call the press would land on the row itself. The child covers x 2 to 42 and y 42 to
        // 82 in the window, around the click at (10, 60).
        w.rows[0]->setInterceptsMouseClicks (true, true);
        w.rows[0]->addAndMakeVisible (child);
        child.setBounds (0, 40, 40, 40);
        w.mouse.click (10, 60);
        EXPECT_FALSE (w.rows[0]->isAnimating());
        EXPECT_EQ (w.rows[0]->getWidth(), 250);
        w.rows[0]->removeChildComponent (&child);
    }
    {
        SCOPED_TRACE ("parent is no strip");
        RowWindow w (false);
        w.mouse.click (10, 80);
        EXPECT_FALSE (w.rows[0]->isAnimating());
        EXPECT_EQ (w.rows[0]->getWidth(), 250);
    }
    {
        SCOPED_TRACE ("another row animates");
        RowWindow w;
        w.mouse.click (10, 80);
        ASSERT_TRUE (w.rows[0]->isAnimating());
        // This is 10 px into the second row, a position that collapses a row when all are idle.
        w.mouse.click (270, 80);
        EXPECT_FALSE (w.rows[1]->isAnimating());
        w.waitIdle();
        // Checked after the first row has finished, so a click that was merely postponed would
        // show up here as well.
        EXPECT_EQ (w.rows[1]->getWidth(), 250);
        EXPECT_EQ (w.rows[0]->getWidth(), 20);
    }
}

TEST (DynamicControl, PressActivatesTheModelsHost)
{
    EditorShowing showing;
    PlainProcessor owner;
    owner.setEffectsHost (std::make_unique<CountingHost> (&owner));
    auto* host = dynamic_cast<CountingHost*> (owner.getEffectsHostIfCreated());
    ASSERT_NE (host, nullptr);

    juce::Component window;
    DynamicControl row ("Row", host);
    window.addAndMakeVisible (row);
    row.setBounds (0, 0, 300, 150);
    OnScreen onScreen (window, { 40, 40, 400, 200 });
    PeerMouse mouse (window);
    // Press and release in the middle of the row, away from the collapsing edge, must add up to
    // exactly one activation.
    mouse.click (150, 70);
    EXPECT_EQ (host->activations, 1);
    window.removeChildComponent (&row);
}

TEST (DynamicControl, DeleteHidesAPoppedOutRowAndIsIgnoredElsewhere)
{
    EditorShowing showing;
    {
        SCOPED_TRACE ("in a strip: ignored, the row stays");
        RowWindow w;
        pressKey (*w.rows[0], juce::KeyPress::deleteKey);
        pump (50);
        EXPECT_EQ (w.rows[0]->getParentComponent(), &w.window);
        EXPECT_TRUE (w.rows[0]->isVisible());
    }
    {
        SCOPED_TRACE ("content of a popped-out window: the window deletes itself and the row once");
        // The row and its window are allocated with new and not freed by the test, since the key
        // press has to bring about the deletion of both. The safe pointers turn null when that
        // happens.
        auto* row = new DynamicControl ("Row");
        juce::Component::SafePointer<DynamicControl> rowAlive (row);
        juce::Component::SafePointer<SettingsWindow> window (new SettingsWindow ("Control", row, 1.25f));
        popOutToDesktop (window.getComponent());
        pump (50);
        row->grabKeyboardFocus();
        pump (30);
        ASSERT_NE (row->getPeer(), nullptr);
        // Backspace is used here and Delete in the strip case, so the two cases also differ in
        // their key.
        row->getPeer()->handleKeyPress (juce::KeyPress (juce::KeyPress::backspaceKey));
        EXPECT_TRUE (pumpUntil ([&] { return window == nullptr && rowAlive == nullptr; }));
    }
}

TEST (DynamicControl, CollapsedNameIsDrawnUpwardsAlongTheStripInTheTextColour)
{
    EditorShowing showing;
    juce::Component parent;
    parent.setSize (300, 200);
    DynamicControl row ("Effect");
    parent.addAndMakeVisible (row);

    struct Case
    {
        int h;
        juce::Rectangle<int> area;
    };
    // At height 150 the name must stay within y 18 to 148, below the place of the enable button,
    // which ends at y 18. At height 20 it may use the whole square.
    for (const auto& c : { Case{ 150, { 0, 18, 20, 131 } }, Case{ 20, { 0, 0, 20, 20 } } })
    {
        SCOPED_TRACE (c.h);
        // Needed in each round, because the round before leaves the component name empty.
        row.setName ("Effect");
        row.setBounds (0, 0, 20, c.h);
        const auto named = render (row);
        row.setName ({});
        // Both names have to be empty for a blank picture, as the item name would otherwise be
        // drawn in place of the component name.
        row.getModel()->setItemName ({});
        const auto blank = render (row);

        const auto text = row.findColour (StyleSheet::textAccentColourId);
        juce::Rectangle<int> changed;
        int textPixels = 0;
        for (int y = 0; y < c.h; ++y)
            for (int x = 0; x < 20; ++x)
                if (named.getPixelAt (x, y) != blank.getPixelAt (x, y))
                {
                    // Grows the smallest rectangle around all differing pixels: (5, 30) followed
                    // by (8, 90) gives x 5 to 8 and y 30 to 90, so 4 wide and 61 high.
                    changed = changed.isEmpty() ? juce::Rectangle<int> (x, y, 1, 1)
                                                : changed.getUnion ({ x, y, 1, 1 });
                    // The text colour carries its own alpha: fully covered pixels show it over the row's fill.
                    const auto p = named.getPixelAt (x, y);
                    const auto full = blank.getPixelAt (x, y).overlaidWith (text);
                    // A tolerance of 8 per channel absorbs rounding in the blend. Glyph edges that
                    // are covered in part fall outside it and are not counted, though they still
                    // widen the changed area.
                    if (std::abs (p.getRed() - full.getRed()) < 8 && std::abs (p.getGreen() - full.getGreen()) < 8
                        && std::abs (p.getBlue() - full.getBlue()) < 8)
                        ++textPixels;
                }
        // Also guards the next check, since an empty changed area would pass as contained in the
        // 20x20 square.
        EXPECT_GT (textPixels, 0);
        EXPECT_TRUE (c.area.contains (changed)) << changed.toString();
        // The square case gives no direction to test, so the upright run is checked on the tall
        // strip.
        if (c.h > 20)
            EXPECT_GT (changed.getHeight(), changed.getWidth()) << "the name runs along the strip";

        // The item name stands in for an empty component name.
        row.getModel()->setItemName ("Effect");
        EXPECT_TRUE (samePixels (render (row), named));
    }
    parent.removeChildComponent (&row);
}
