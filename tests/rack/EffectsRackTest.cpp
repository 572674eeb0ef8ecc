// The effects rack and its panels: layouts by shape, the empty look, drops, the selector and the XY pad.
#include "RackTestSupport.h"
#include "RackViewTestSupport.h"

#include "rack/EffectPanel.h"
#include "rack/EffectsRack.h"
#include "rack/XY_EffectPad.h"

using namespace ql::test;
using namespace ql::test::rack;

namespace
{
// Shows a rack of the given size in a window that stays on screen for the object's lifetime. The
// default member initialisers run before the constructor body, so onScreen already holds the
// window when the rack is added.
struct RackWindow
{
    RackWindow (EffectsHost* host, int w, int h)
    {
        rack = std::make_unique<EffectsRack> (host);
        window.addAndMakeVisible (*rack);
        rack->setBounds (0, 0, w, h);
        rack->refresh();
    }
    // Members are destroyed in reverse order, so without this reset onScreen would go before the
    // rack. The reset takes the rack down while its window is still in place.
    ~RackWindow() { rack.reset(); }

    EditorShowing showing;
    juce::Component window;
    std::unique_ptr<EffectsRack> rack;
    OnScreen onScreen{ window, { 40, 40, 900, 400 } };
};

// Source component and position are fixed, so the tests vary nothing but the description.
juce::DragAndDropTarget::SourceDetails dragOf (const juce::var& description)
{
    return { description, nullptr, { 10, 10 } };
}

// Compares channel by channel, alpha included, to allow for rounding when colours are blended.
// With the default tolerance, red values of 100 and 103 match but 100 and 104 do not.
bool near (juce::Colour a, juce::Colour b, int tolerance = 3)
{
    return std::abs (a.getRed() - b.getRed()) <= tolerance && std::abs (a.getGreen() - b.getGreen()) <= tolerance
           && std::abs (a.getBlue() - b.getBlue()) <= tolerance && std::abs (a.getAlpha() - b.getAlpha()) <= tolerance;
}
} // namespace

TEST (EffectsRack, PanelsTakeTheirLayoutFromTheirShape)
{
    HostOwner owner;
    struct Case
    {
        int w, h;
        EffectPanel::Layout layout;
    };
    // The layout follows the shape of one panel, a quarter of the rack's width: 800 x 200 gives
    // 200 x 200 (square), 400 x 300 gives 100 x 300 (tall), and 230 x 76 gives 57 x 76 (compact).
    for (const auto& c : { Case{ 800, 200, EffectPanel::Layout::square }, Case{ 400, 300, EffectPanel::Layout::tall },
                           Case{ 400, 200, EffectPanel::Layout::tall }, Case{ 230, 76, EffectPanel::Layout::compact } })
    {
        SCOPED_TRACE (juce::String (c.w) + "x" + juce::String (c.h));
        RackWindow w (owner.host, c.w, c.h);
        for (int i = 0; i < 4; ++i)
        {
            auto* panel = w.rack->getPanel (i);
            // The left edge is floored from the exact quarter, while the width is a whole-number
            // quarter. At 230 the panels start at 0, 57, 115 and 172 and are each 57 wide, so
            // panel 1 ends at 114 and a one-pixel gap precedes panel 2.
            EXPECT_EQ (panel->getBounds(), juce::Rectangle<int> ((int)std::floor (i * c.w / 4.0), 0, c.w / 4, c.h)) << i;
            EXPECT_EQ (panel->getLayout(), c.layout) << i;
        }
        auto& p = *w.rack->getPanel (0);
        if (c.w == 800)
        {
            EXPECT_TRUE (p.getPad().isVisible());
            // The two sliders act as the pad's axes. Slider 0 lies below it with the same left
            // edge and width (19, 177), and slider 1 stands to its left with the same top and
            // height (22, 159).
            EXPECT_EQ (p.getPad().getBounds(), juce::Rectangle<int> (19, 22, 177, 159));
            EXPECT_EQ (p.getSlider (0)->getBounds(), juce::Rectangle<int> (19, 185, 177, 15));
            EXPECT_EQ (p.getSlider (1)->getBounds(), juce::Rectangle<int> (0, 22, 15, 159));
            EXPECT_FALSE (p.getSlider (2)->isVisible());
            EXPECT_EQ (p.getEnableButton().getBounds(), juce::Rectangle<int> (0, 0, 17, 17));
            EXPECT_EQ (p.getSelector().getBounds(), juce::Rectangle<int> (21, 0, 100, 17));
            // The two buttons are packed against the right edge: 183 + 17 is the panel's width of
            // 200, and the browse button ends at 183 where this one begins.
            EXPECT_EQ (p.getViewButton().getBounds(), juce::Rectangle<int> (183, 0, 17, 17));
            EXPECT_EQ (p.getBrowseButton().getBounds(), juce::Rectangle<int> (166, 0, 17, 17));
        }
        else if (c.w == 400)
        {
            EXPECT_FALSE (p.getPad().isVisible());
            EXPECT_EQ (p.getEnableButton().getBounds(), juce::Rectangle<int> (4, 21, 30, 24));
            EXPECT_EQ (p.getBrowseButton().getBounds(), juce::Rectangle<int> (34, 21, 30, 24));
            EXPECT_EQ (p.getViewButton().getBounds(), juce::Rectangle<int> (65, 21, 30, 24));
            // Height decides how many sliders fit: four of 58 pixels at 300, three of 46 at 200.
            // The first starts at 49 in both cases.
            const std::vector<int> ys = c.h == 300 ? std::vector<int>{ 49, 111, 174, 237 } : std::vector<int>{ 49, 99, 149 };
            const int height = c.h == 300 ? 58 : 46;
            ASSERT_GE (p.getNumSliders(), (int)ys.size());
            for (size_t k = 0; k < ys.size(); ++k)
            {
                EXPECT_TRUE (p.getSlider ((int)k)->isVisible()) << k;
                EXPECT_EQ (p.getSlider ((int)k)->getBounds(), juce::Rectangle<int> (8, ys[k], 84, height)) << k;
            }
            // A panel may hold more sliders than it has room for. The surplus ones are hidden, not
            // deleted, so a count of sliders says nothing about how many can be seen.
            for (int k = (int)ys.size(); k < p.getNumSliders(); ++k)
                EXPECT_FALSE (p.getSlider (k)->isVisible()) << k;
        }
        else
        {
            // The compact knob takes the full panel width of 57 and starts right under the
            // 15-pixel selector. No room is left for the buttons, so they are hidden.
            EXPECT_EQ (p.getSlider (0)->getBounds(), juce::Rectangle<int> (0, 15, 57, 57));
            EXPECT_EQ (p.getSelector().getBounds(), juce::Rectangle<int> (2, 0, 53, 15));
            EXPECT_FALSE (p.getEnableButton().isVisible());
            EXPECT_FALSE (p.getViewButton().isVisible());
            EXPECT_FALSE (p.getBrowseButton().isVisible());
        }
    }
}

// The panels show the host's slots and, past the chain's end, empty slots that join the chain only when one is
// given an effect: showing the rack adds no slot.
TEST (EffectsRack, ARackShowsItsHostsSlotsAndAddsNone)
{
    HostOwner owner;
    ASSERT_EQ (owner.host->getNumSlots(), 1);
    EffectsRack rack (owner.host);
    EXPECT_EQ (owner.host->getNumSlots(), 1);
    EXPECT_EQ (rack.getName(), "Effects Rack");
    EXPECT_EQ (rack.getComponentID(), "EffectsRack");
    EXPECT_EQ (rack.getHost(), owner.host);
    EXPECT_EQ (rack.getBounds(), juce::Rectangle<int> (0, 0, 400, 200));
    for (int i = 0; i < 4; ++i)
    {
        auto* panel = rack.getPanel (i);
        ASSERT_NE (panel->getSlot(), nullptr);
        EXPECT_EQ (panel->getSelector().getSlot(), panel->getSlot()) << i;
        // The chain has one slot, so only panel 0 shows a member of it. The slots of panels 1 to 3
        // are held apart.
        EXPECT_EQ (panel->getSlot()->isHeldApart(), i > 0) << i;
        // Three sliders were made by the first, 50 x 200, layout; each on the slot's own parameter k, none on a
        // slot outside the chain.
        ASSERT_GE (panel->getNumSliders(), 3);
        for (int k = 0; k < panel->getNumSliders(); ++k)
            EXPECT_EQ (panel->getSlider (k)->getParam(), i == 0 ? panel->getSlot()->getParam (k) : nullptr) << k;
    }
    EXPECT_EQ (rack.getPanel (0)->getSlot(), owner.host->getExistingSlot (0).get());

    // A rack without a host: panels without slots, no crash.
    EffectsRack none (nullptr);
    EXPECT_EQ (none.getPanel (0)->getSelector().getShownText(), " - ");
}

TEST (EffectsRack, AnEmptySlotDisablesItsPanel)
{
    HostOwner owner;
    RackWindow w (owner.host, 400, 300);
    auto& panel = *w.rack->getPanel (1);
    // A 100 x 300 panel has room for four sliders. Both the fourth slider and the "-" names may
    // arrive only after messages have run, so the wait covers both.
    ASSERT_TRUE (pumpUntil ([&] { return panel.getNumSliders() >= 4 && panel.getSlider (0)->getName() == "-"; }));
    for (int k = 0; k < panel.getNumSliders(); ++k)
    {
        EXPECT_FALSE (panel.getSlider (k)->isEnabled()) << k;
        EXPECT_EQ (panel.getSlider (k)->getName(), "-") << k;
    }
    EXPECT_FALSE (panel.getEnableButton().isEnabled());
    EXPECT_FALSE (panel.getViewButton().isEnabled());
    EXPECT_FALSE (panel.getBrowseButton().isEnabled());
    // "Effect" stands for a slot with nothing in it. A selector with no slot at all shows " - "
    // instead.
    EXPECT_EQ (panel.getSelector().getShownText(), "Effect");

    // Its slot, past the chain's end, joins the chain when it is given an effect; the sliders then take its knobs.
    auto* slot = panel.getSlot();
    loadBuiltIn (*slot, GainProcessor::typeId);
    EXPECT_EQ (owner.host->getNumSlots(), 2);
    // It is the same object that joins the chain, not a copy, so the panel's pointer taken before
    // the load remains the right one.
    EXPECT_EQ (owner.host->getExistingSlot (1).get(), slot);
    ASSERT_TRUE (pumpUntil ([&] { return panel.getSlider (0)->isEnabled(); }));
    for (int k = 0; k < panel.getNumSliders(); ++k)
        EXPECT_EQ (panel.getSlider (k)->getParam(), slot->getParam (k)) << k;
    EXPECT_TRUE (panel.getEnableButton().isEnabled());
    EXPECT_EQ (panel.getSelector().getShownText(), "Gain");
}

TEST (EffectsRack, SetSlotMovesEveryControlOfThePanel)
{
    EditorShowing showing;
    HostOwner owner;
    auto first = owner.host->getSlot (0);
    auto second = owner.host->getSlot (1);
    EffectPanel panel (first.get());
    // Null is ignored and the panel keeps its first slot, so this call cannot be used to detach a
    // panel.
    panel.setSlot (nullptr);
    EXPECT_EQ (panel.getSlot(), first.get());
    panel.setSlot (second.get());
    EXPECT_EQ (panel.getSlot(), second.get());
    // Each control keeps its own link to a slot or parameter, so setSlot has to move them one by
    // one. A control left behind would go on changing the first slot's effect.
    EXPECT_EQ (panel.getSelector().getSlot(), second.get());
    EXPECT_EQ (panel.getEnableButton().getParam(), &second->getEffect()->getEnabledParam());
    EXPECT_EQ (panel.getPad().xParam.get(), second->getParam (0));
    EXPECT_EQ (panel.getPad().yParam.get(), second->getParam (1));
    for (int k = 0; k < panel.getNumSliders(); ++k)
        EXPECT_EQ (panel.getSlider (k)->getParam(), second->getParam (k)) << k;
}

TEST (EffectsRack, BadDropsAreRefusedAndKnownOnesLoadKeepingTheStoredState)
{
    HostOwner owner;
    auto hosted = listTestPlugin();
    ASSERT_NE (hosted, nullptr);
    RackWindow w (owner.host, 800, 200);
    auto& panel = *w.rack->getPanel (2);
    PluginReferencer::Ptr slot (panel.getSlot());

    const juce::String longText = juce::String::repeatedString ("x", 65536);
    // Lower-case "gain" is refused while "Gain" is accepted further down, so names are matched by
    // case. The last entry shows that a very long text is turned down like the others.
    for (const auto& bad : { juce::String(), juce::String ("component"), juce::String ("File Tree"),
                             juce::String ("/nowhere/x.vst3"), juce::String ("gain"), longText })
    {
        SCOPED_TRACE (bad.substring (0, 20));
        const auto details = dragOf (bad);
        EXPECT_FALSE (panel.isInterestedInDragSource (details));
        panel.itemDragEnter (details);
        EXPECT_FALSE (panel.isDragActive());
        // The drop is delivered although the panel has just declined it, so itemDropped must do
        // its own check. The short pump gives a load started by mistake time to show up.
        panel.itemDropped (details);
        pump (30);
        EXPECT_FALSE (slot->isLoaded());
        // An empty pending name shows that no load was queued either, which isLoaded() alone would
        // not reveal.
        EXPECT_EQ (slot->getPendingDescription().name, juce::String());
        EXPECT_FALSE (panel.isDragActive());
    }

    struct Case
    {
        juce::String identifier;
        juce::String name;
    };
    for (const auto& c : { Case{ hosted->fileOrIdentifier, hosted->name }, Case{ "Gain", "Gain" } })
    {
        SCOPED_TRACE (c.identifier);
        // The slot's stored state says "enabled" 0: a load switches the effect on and then restores that state.
        slot->getEffect()->getEnabledParam().setPlainValue (0.0f);
        juce::ValueTree stored ("plugEffectNode");
        slot->getEffect()->getEnabledParam().saveState (stored);
        // An extra property beside the saved parameter. Finding it after the load shows that the
        // stored tree itself was kept, not just the enabled value.
        stored.setProperty ("marker", 7, nullptr);
        slot->getEffect()->setPendingState (stored);

        const auto details = dragOf (c.identifier);
        EXPECT_TRUE (panel.isInterestedInDragSource (details));
        panel.itemDragEnter (details);
        EXPECT_TRUE (panel.isDragActive());
        panel.itemDropped (details);
        // The drag state ends with the drop itself, before the load is waited for.
        EXPECT_FALSE (panel.isDragActive());
        // On the second pass the slot is still loaded with the hosted plug-in, so isLoaded() is
        // true from the start. Only the name tells that the new effect has replaced it.
        ASSERT_TRUE (pumpUntil ([&] { return slot->isLoaded() && slot->getEffect()->getName() == c.name; }, 20000));
        EXPECT_EQ (slot->getEffect()->getEnabledParam().getValue(), 0.0f) << "a drop keeps \"enabled\"";
        EXPECT_EQ ((int) slot->getEffect()->getPendingState().getProperty ("marker"), 7) << "and the stored state";
    }
}

TEST (EffectsRack, ChooserResultsResolveAgainstTheListTheMenuShowed)
{
    // Collects each menu with its target and callback, so the test can answer a menu itself by
    // passing an item id to the callback.
    ChooserMenus menus;
    HostOwner owner;
    RackWindow w (owner.host, 800, 200);
    auto& panel = *w.rack->getPanel (0);
    auto slot = owner.host->getExistingSlot (0);
    auto shared = MySharedData::getInstance();

    panel.getSelector().mouseDown (mouseAt (panel.getSelector(), { 10, 8 }, { 10, 8 }));
    ASSERT_EQ (menus.menus.size(), 1u);
    EXPECT_EQ (menus.targets[0], &panel.getSelector());
    const int gainId = ChooserMenus::idOf (menus.menus[0], "Gain");
    // JUCE reports 0 when a menu is dismissed without a choice, so a real item needs another id.
    ASSERT_NE (gainId, 0);

    // A plug-in listed while the menu is open shifts the known list; the pick still loads "Gain".
    juce::PluginDescription early;
    early.name = "AAA Early";
    early.manufacturerName = "AAA";
    early.category = "Effect";
    early.pluginFormatName = "VST3";
    early.fileOrIdentifier = "/nowhere/AAA Early.vst3";
    early.uniqueId = 4242;
    // The id was read before this entry was added. Looked up in the changed list, the same number
    // could name a different plug-in, so the callback has to use the list as it was when the menu
    // opened.
    shared->knownPlugins.addType (early);
    // Switched off first, so the 1.0 checked below can only come from the pick. A drop behaves
    // differently and keeps the stored value.
    slot->getEffect()->getEnabledParam().setPlainValue (0.0f);
    menus.callbacks[0] (gainId);
    // The known list is shared through MySharedData, so the made-up entry must go again or later
    // tests would find it there.
    shared->knownPlugins.removeType (early);
    ASSERT_TRUE (pumpUntil ([&] { return slot->isLoaded(); }));
    EXPECT_EQ (slot->getEffect()->getName(), "Gain");
    EXPECT_EQ (slot->getEffect()->getEnabledParam().getValue(), 1.0f) << "the menu switches \"enabled\" on";
    EXPECT_TRUE (pumpUntil ([&] { return panel.getSelector().getShownText() == "Gain"; }));
}

TEST (EffectsRack, APanelThatOutlivesItsChainLoadsItsChoiceWithoutTheChain)
{
    // A rack in a window of its own keeps its slots after their chain is gone (its processor removed).
    ChooserMenus menus;
    EditorShowing showing;
    std::unique_ptr<EffectPanel> panel;
    {
        // The inner scope destroys the processor and its chain while the panel lives on, so the
        // panel itself has to keep the slot alive.
        HostOwner owner;
        panel = std::make_unique<EffectPanel> (owner.host->getSlot (0).get());
    }
    auto* slot = panel->getSlot();
    ASSERT_NE (slot, nullptr);
    // The surviving effect must no longer point at the destroyed host. A null host and an index of
    // -1 mark it as belonging to no chain, and the load below has to work without either.
    EXPECT_EQ (slot->getEffect()->getHost(), nullptr);
    EXPECT_EQ (slot->getEffect()->getSlotIndex(), -1);

    panel->getSelector().mouseDown (mouseAt (panel->getSelector(), { 10, 8 }, { 10, 8 }));
    menus.pick ("Gain");
    ASSERT_TRUE (pumpUntil ([&] { return slot->isLoaded(); }));
    EXPECT_EQ (slot->getEffect()->getName(), "Gain");
    panel.reset();
}

TEST (EffectsRack, DragOutlineIsDrawnWhileAKnownPluginHovers)
{
    HostOwner owner;
    RackWindow rackWindow (owner.host, 400, 300);
    auto& panel = *rackWindow.rack->getPanel (0);
    // Lets outstanding updates finish first, because this picture is later compared pixel for
    // pixel with the one taken after the drag leaves.
    pump (50);
    const auto before = render (panel);

    panel.itemDragEnter (dragOf ("Gain"));
    const auto hovering = render (panel);
    const auto accent = panel.findColour (StyleSheet::accentColourId);
    // The outline runs along (1, 1, w - 2, h - 2) with a 2-px line: mid-edges are the accent.
    const int w = panel.getWidth(), h = panel.getHeight();
    // For this 100 x 300 panel the points are (50, 1), (1, 150), (98, 150) and (50, 298). The wide
    // tolerance of 40 allows for softened line edges.
    for (const auto& p : { juce::Point<int> (w / 2, 1), juce::Point<int> (1, h / 2), juce::Point<int> (w - 2, h / 2),
                           juce::Point<int> (w / 2, h - 2) })
        EXPECT_TRUE (near (hovering.getPixelAt (p.x, p.y), accent, 40)) << p.toString() << " " << hex (hovering.getPixelAt (p.x, p.y));
    // Corners of 6: the very corner pixel stays outside the outline.
    EXPECT_FALSE (near (hovering.getPixelAt (1, 1), accent, 10));

    panel.itemDragExit (dragOf ("Gain"));
    EXPECT_TRUE (samePixels (render (panel), before));
}

TEST (EffectsRack, PadPictureFollowsTheMath)
{
    EditorShowing showing;
    HostOwner owner;
    juce::Component parent;
    parent.setSize (200, 200);
    XY_EffectPad pad (owner.host->getSlot (0).get());
    parent.addAndMakeVisible (pad);
    pad.setBounds (0, 0, 177, 159);
    pad.updateShiftedColours();

    juce::Image image (juce::Image::ARGB, 177, 159, true);
    pad.drawInto (image, 0.25f, 0.75f);
    // The hue shift depends on both values: 0.1 * 0.75 + 0.2 * 0.25 + 0.3 = 0.425 of a full turn.
    const auto c = pad.findColour (StyleSheet::accentColourId).withRotatedHue (0.1f * 0.75f + 0.2f * 0.25f + 0.3f);
    // The point sits at x = 0.25 * 177, about 44. The y axis points up, so y = (1 - 0.75) * 159,
    // about 40. Near the bottom-right corner only a 0.1 tint of the same colour over the track
    // remains.
    EXPECT_TRUE (near (image.getPixelAt (44, 40), c)) << hex (image.getPixelAt (44, 40)) << " " << hex (c);
    const auto corner = pad.findColour (StyleSheet::trackColourId).overlaidWith (c.withAlpha (0.1f));
    EXPECT_TRUE (near (image.getPixelAt (176, 158), corner)) << hex (image.getPixelAt (176, 158)) << " " << hex (corner);

    // The pad is linked to the slot's own parameters 0 and 1.
    EXPECT_EQ (pad.xParam.get(), owner.host->getSlot (0)->getParam (0));
    EXPECT_EQ (pad.yParam.get(), owner.host->getSlot (0)->getParam (1));
    parent.removeChildComponent (&pad);
}

TEST (EffectsRack, SelectorTextAndArrow)
{
    EditorShowing showing;
    HostOwner owner;
    auto empty = owner.host->getSlot (0);
    auto loaded = owner.host->getSlot (1);
    loadBuiltIn (*loaded, GainProcessor::typeId);

    juce::Component parent;
    parent.setSize (200, 40);
    EffectSelector selector (nullptr);
    parent.addAndMakeVisible (selector);
    selector.setBounds (0, 0, 120, 17);

    std::vector<juce::Image> images;
    EXPECT_EQ (selector.getShownText(), " - ");
    images.push_back (render (selector));
    selector.setSlot (empty.get());
    EXPECT_EQ (selector.getShownText(), "Effect");
    images.push_back (render (selector));
    selector.setSlot (loaded.get());
    EXPECT_EQ (selector.getShownText(), "Gain");
    images.push_back (render (selector));
    // Compares each pair of the three pictures, so the change of text must reach the screen and
    // not just getShownText().
    for (size_t i = 0; i < images.size(); ++i)
        for (size_t j = i + 1; j < images.size(); ++j)
            EXPECT_FALSE (samePixels (images[i], images[j])) << i << " " << j;

    // The arrow: text colour at alpha 0.15 over the fill, x 0.3 while disabled. s = 17, d = 103: its centre row.
    const auto fill = selector.findColour (StyleSheet::panelColourId);
    const auto text = selector.findColour (StyleSheet::textColourId);
    // The selector is 120 x 17, so the arrow's square is 17 wide and starts at 120 - 17 = 103.
    // Adding 8 lands near its middle.
    const juce::Point<int> inside (103 + 8, 9);
    EXPECT_TRUE (near (render (selector).getPixelAt (inside.x, inside.y), fill.overlaidWith (text.withAlpha (0.15f)), 4));
    selector.setEnabled (false);
    // Disabling scales the arrow's alpha: 0.15 * 0.3 = 0.045. The fill beneath it is expected to
    // stay the same.
    EXPECT_TRUE (near (render (selector).getPixelAt (inside.x, inside.y), fill.overlaidWith (text.withAlpha (0.045f)), 4));
    parent.removeChildComponent (&selector);
}
