/*
 * Holds a processor's panel inside a control bar: it lays out the buttons and optional rows,
 * paints a glow over them, and handles clicks, keys and the main menu. Layout works outwards:
 * resized() gives the panel its natural size and derives the bar's own size from the open rows,
 * while AP_Editor scales the result. The toggle states of the automation and favourites buttons
 * record which rows are open, so changing one must be followed by resized(). Painting takes two
 * steps, paint() storing the pixel scale that paintOverChildren() needs. A timer watches the
 * parameters and the window position and asks for repaints.
 */
#include "ui/AP_Layout.h"

#include "framework/InternalPlugin.h"
#include "ui/AudioSettingsLayout.h"
#include "ui/ColorShifter.h"
#include "ui/CustomMenuItem.h"
#include "ui/EditorFrameServices.h"
#include "ui/NotificationScreen.h"
#include "ui/PresetQuickLaunch.h"
#include "ui/QL_Button.h"
#include "ui/QL_Slider.h"
#include "ui/Screen.h"
#include "ui/SettingsWindow.h"
#include "ui/StyleSheet.h"

#include <algorithm>
#include <cmath>

namespace
{
constexpr int rowY = 2;
constexpr int rowHeight = 21;
constexpr int buttonWidth = 21;
// The button row ends at y = 2 + 21 = 23, so this height leaves 2 pixels under it. The first thing
// below the bar starts at y = 25.
constexpr int barHeight = 25;
constexpr int quickLaunchHeight = 35;
constexpr int modRowHeight = 150;
constexpr float windowScale = 1.25f;

juce::Path makeStar()
{
    juce::Path star;
    // Radii of 5 and 10 about (10, 10) keep the five-pointed star inside a 20 by 20 square at the
    // origin.
    star.addStar ({10.0f, 10.0f}, 5, 5.0f, 10.0f);
    return star;
}

// The icon serves as both the normal and the switched-on image, since several of these buttons are
// held in the on state. setImages() takes copies, so the icon need not outlive the call. Without
// an icon the button is left as it was.
void setImageOf (juce::DrawableButton& button, const juce::DrawablePath* icon)
{
    if (icon != nullptr)
        button.setImages (icon, nullptr, nullptr, nullptr, icon);
}

// What the maker makes for the processor, or nothing.
juce::Component* make (const EditorFrameServices::Maker& maker, InternalPlugin* processor)
{
    // An unset maker gives nullptr here, so callers test one pointer for both cases. The result is
    // a raw pointer that the caller has to take charge of.
    return maker ? maker (processor) : nullptr;
}

// What the maker makes for the processor, or an empty component in its place.
std::unique_ptr<juce::Component> makeOrPlaceholder (const EditorFrameServices::Maker& maker, InternalPlugin* processor)
{
    std::unique_ptr<juce::Component> made (make (maker, processor));
    // The placeholder keeps the member non-null, so that resized() can place or hide it without a
    // check.
    return made != nullptr ? std::move (made) : std::make_unique<juce::Component>();
}
} // namespace

// Takes ownership of the panel, which must already have its natural size: step 15 reads that size
// here. The layout comes last because resized() uses the buttons and rows made in the earlier
// steps without testing them for null.
AP_Layout::AP_Layout (juce::Component* panelToOwn, InternalPlugin* processorToEdit)
    : panel (panelToOwn), processor (processorToEdit)
{
    // Null when the look and feel in use is not a StyleSheet. The icons are then skipped and the
    // buttons still work.
    auto* sheet = dynamic_cast<StyleSheet*> (&getLookAndFeel());

    // 1.
    addChildComponent (metronome);
    notificationScreen = std::make_unique<NotificationScreen> (processor);
    addChildComponent (*notificationScreen);

    // 2. The power button enables the panel while "Enabled" is on and greys it out while it is off.
    powerButton = std::make_unique<QL_Button> (processor != nullptr ? &processor->getEnabledParam() : nullptr);
    liveButton = std::make_unique<QL_Button> (processor != nullptr ? &processor->getLiveParam() : nullptr);
    addAndMakeVisible (*powerButton);
    addAndMakeVisible (*liveButton);
    // The callbacks below capture this pointer instead of the bar itself. It turns null when the
    // bar is deleted, so a callback that runs afterwards does nothing.
    juce::Component::SafePointer<AP_Layout> self (this);
    powerButton->onClick = [self]
    {
        if (self == nullptr || self->panel == nullptr || self->processor == nullptr)
            return;
        self->panel->setEnabled (self->processor->getEnabledParam().getPlainValue() != 0.0f);
    };

    // 3.
    addAndMakeVisible (automationButton);
    // The button's own toggle state is what resized() reads to show or hide the row, so the click
    // handler has nothing to store and just asks for a new layout.
    automationButton.setClickingTogglesState (true);
    if (sheet != nullptr)
        setImageOf (automationButton, &sheet->modsIcon);
    automationButton.setColour (juce::TextButton::buttonOnColourId, juce::Colours::purple);
    automationButton.setColour (juce::TextButton::textColourOffId, juce::Colours::purple);
    automationButton.setColour (juce::TextButton::textColourOnId,
                                juce::Colours::purple.withMultipliedLightness (2.0f));
    automationButton.setTooltip ("Automation & Mods");
    automationButton.onClick = [self]
    {
        if (self != nullptr)
            self->resized();
    };
    // It is made visible here, but the resized() at the end of the constructor hides it again as
    // long as the automation button is off.
    modRow = makeOrPlaceholder (EditorFrameServices::get().makeModRow, processor);
    addAndMakeVisible (*modRow);

    // 4.
    // One tooltip window serves every editor of the process (its default delay is 700 ms): a tip shows once,
    // whichever window the mouse is over.
    tooltipWindow->setWantsKeyboardFocus (false);
    tooltipWindow->setOpaque (false);

    // 5.
    addAndMakeVisible (favouritesButton);
    favouritesButton.setClickingTogglesState (true);
    favouritesStar.setPath (makeStar());
    favouritesStar.setFill (juce::Colours::yellow);
    favouritesStar.setStrokeFill (juce::Colours::transparentBlack);
    favouritesStar.setStrokeThickness (2.0f);
    setImageOf (favouritesButton, &favouritesStar);
    favouritesButton.onClick = [self]
    {
        if (self != nullptr)
            self->resized();
    };
    quickLaunch = std::make_unique<PresetQuickLaunch> (processor);
    addChildComponent (*quickLaunch);

    // 6.
    setRepaintsOnMouseActivity (true);
    if (panel != nullptr)
        addAndMakeVisible (*panel);

    // 7.
    presetSelector = makeOrPlaceholder (EditorFrameServices::get().makePresetSelector, processor);
    addAndMakeVisible (*presetSelector);

    // 8.
    addAndMakeVisible (nextButton);
    nextButton.addListener (this);
    nextButton.setConnectedEdges (juce::Button::ConnectedOnLeft);
    nextButton.setTooltip ("Next Preset");
    // Held in the on state for its look. The listener is already attached, so a toggle with
    // notification would run buttonClicked() and load the next preset.
    nextButton.setToggleState (true, juce::dontSendNotification);
    addAndMakeVisible (previousButton);
    previousButton.addListener (this);
    previousButton.setConnectedEdges (juce::Button::ConnectedOnRight);
    previousButton.setTooltip ("Previous Preset");
    previousButton.setToggleState (true, juce::dontSendNotification);

    // 9.
    constexpr int leftAndRight = juce::Button::ConnectedOnLeft | juce::Button::ConnectedOnRight;
    addAndMakeVisible (saveButton);
    saveButton.addListener (this);
    if (sheet != nullptr)
        setImageOf (saveButton, &sheet->saveIcon);
    saveButton.setConnectedEdges (leftAndRight);
    saveButton.setTooltip ("Save preset");
    saveButton.setToggleState (true, juce::dontSendNotification);

    // 10.
    addAndMakeVisible (refreshButton);
    if (sheet != nullptr)
        setImageOf (refreshButton, &sheet->refreshIcon);
    refreshButton.setWantsKeyboardFocus (false);
    refreshButton.setConnectedEdges (leftAndRight);
    refreshButton.setTooltip ("Refresh\nRefresh this preset from the server");
    refreshButton.setColour (juce::TextButton::buttonOnColourId, juce::Colours::transparentBlack);
    // Refresh works through onClick and registers no listener, so its clicks do not pass through
    // buttonClicked().
    refreshButton.onClick = [self]
    {
        if (self != nullptr && self->processor != nullptr)
            self->processor->refreshPresetName();
    };

    // 11.
    addAndMakeVisible (menuButton);
    menuButton.addListener (this);
    if (sheet != nullptr)
        setImageOf (menuButton, &sheet->menuIcon);
    menuButton.setConnectedEdges (leftAndRight);
    menuButton.setColour (juce::TextButton::buttonOnColourId, juce::Colours::gold.withAlpha (0.0f));
    menuButton.setToggleState (true, juce::dontSendNotification);

    // 12.
    addAndMakeVisible (browseButton);
    browseButton.addListener (this);
    if (sheet != nullptr)
        setImageOf (browseButton, &sheet->browseIcon);
    browseButton.setConnectedEdges (juce::Button::ConnectedOnTop | juce::Button::ConnectedOnBottom);
    browseButton.setTooltip ("Browse presets");
    browseButton.setToggleState (true, juce::dontSendNotification);

    // 13. (made visible above)

    // 14.
    if (processor != nullptr)
        processor->addListener (this);
    setWantsKeyboardFocus (true);
    setFocusContainerType (juce::Component::FocusContainerType::focusContainer);
    // Ten checks a second. The destructor stops the timer before it releases what the callback
    // uses.
    startTimer (100);

    // 15.
    const auto panelWidth = panel != nullptr ? panel->getWidth() : 0;
    const auto panelHeight = panel != nullptr ? panel->getHeight() : 0;
    // The natural size is at least 300 by 200: a panel of 280 by 400 counts as 300 by 400, and no
    // panel as 300 by 200.
    naturalPanelSize = {(float)juce::jmax (panelWidth, 300), (float)juce::jmax (panelHeight, 200)};
    setSize ((int)naturalPanelSize.x, (int)naturalPanelSize.y);
    // Adds the bar and the margins to the panel's size. With both rows closed, a natural size of
    // 300 by 200 ends as a bar of 300 + 8 = 308 by 25 + 200 + 4 = 229.
    resized();
}

ColorShifter* AP_Layout::getColorShifter() const noexcept
{
    // The safe pointer is null while no picker is open or after it was deleted, and the cast
    // passes that null on.
    return dynamic_cast<ColorShifter*> (colorShifter.getComponent());
}

AP_Layout::~AP_Layout()
{
    // The timer and the processor's listener list are the ways back into this object, so both are
    // cut before the members go.
    stopTimer();
    if (processor != nullptr)
        processor->removeListener (this);
    // The children that were given the processor are released before the panel.
    presetSelector.reset();
    quickLaunch.reset();
    modRow.reset();
    spareSlot1.reset();
    spareSlot2.reset();
    powerButton.reset();
    liveButton.reset();
    notificationScreen.reset();
    // A safe pointer does not own its component, so the picker is deleted by hand. If it has
    // already gone, this deletes null, which does nothing.
    delete colorShifter.getComponent();
    panel.reset();
    // Drops the pointers only: the added controls belong to whoever added them.
    topBarComponents.clear();
}

//==============================================================================
void AP_Layout::setAutomationToolsShown (bool shouldShow)
{
    // Without a notification the button's handler stays quiet, so the layout is asked for directly
    // below.
    automationButton.setToggleState (shouldShow, juce::dontSendNotification);
    resized();
}

void AP_Layout::setAutomationButtonVisible (bool shouldBeVisible)
{
    // This touches the button alone. An open mod row stays open, and resized() keeps the button's
    // place in the bar free.
    automationButton.setVisible (shouldBeVisible);
}

void AP_Layout::setFavouritesShown (bool shouldShow)
{
    favouritesButton.setToggleState (shouldShow, juce::dontSendNotification);
    resized();
}

void AP_Layout::addTopBarComponent (juce::Component* component)
{
    if (component == nullptr)
        return;
    // The array holds plain pointers that resized() walks through, so the owner must keep the
    // component alive as long as the bar lays itself out. Its width has to be set by the owner
    // too, as the layout reads it and sets just the position and height.
    topBarComponents.add (component);
    // Visibility is left as the caller set it, so a component that was not made visible stays
    // hidden.
    addChildComponent (component);
    resized();
}

//==============================================================================
void AP_Layout::resized()
{
    // In mini view the panel covers the parent's whole area and comes to the front of the other
    // controls. The bar's own size is left alone, because AP_Editor::resized() divides by it to
    // decide when the frame is large enough to return to the full view.
    if (miniView)
    {
        if (panel != nullptr)
        {
            if (auto* parent = getParentComponent())
                panel->setBounds (0, 0, parent->getWidth(), parent->getHeight());
            panel->toFront (false);
        }
        return;
    }

    const int w = getWidth();
    // Fixed places from the left: power covers 4 to 25, live 25 to 46, and automation, after a gap
    // of 16, 62 to 83.
    powerButton->setBounds (4, rowY, buttonWidth, rowHeight);
    liveButton->setBounds (powerButton->getRight(), rowY, buttonWidth, rowHeight);
    automationButton.setBounds (liveButton->getRight() + 16, rowY, buttonWidth, rowHeight);

    // Added controls start at 83 + 8 = 91 and follow one another without gaps, each at its own
    // width. A hidden one still takes up its space.
    int x = automationButton.getRight() + 8;
    for (auto* c : topBarComponents)
    {
        c->setBounds (x, rowY, c->getWidth(), rowHeight);
        x = c->getRight();
    }

    // The preset group hangs on the centre of the bar. At a width of 808 the selector covers 354
    // to 454, previous starts at 333, next at 454, browse at 479, save at 500, refresh at 521 and
    // favourites at 550.
    presetSelector->setBounds (w / 2 - 50, rowY, 100, rowHeight);
    previousButton.setBounds (presetSelector->getX() - buttonWidth, rowY, buttonWidth, rowHeight);
    nextButton.setBounds (presetSelector->getRight(), rowY, buttonWidth, rowHeight);
    browseButton.setBounds (nextButton.getRight() + 4, rowY, buttonWidth, rowHeight);
    saveButton.setBounds (browseButton.getRight(), rowY, buttonWidth, rowHeight);
    refreshButton.setBounds (saveButton.getRight(), rowY, buttonWidth, rowHeight);
    favouritesButton.setBounds (refreshButton.getRight() + 8, rowY, buttonWidth, rowHeight);
    menuButton.setBounds (w - 25, rowY, buttonWidth, rowHeight);
    if (metronome.isVisible())
        metronome.setBounds (menuButton.getX() - 130, rowY, 130, rowHeight);

    const bool favourites = favouritesButton.getToggleState();
    quickLaunch->setVisible (favourites);
    if (favourites)
        quickLaunch->setBounds (4, barHeight, w - 8, quickLaunchHeight);

    // With the favourites row open the panel starts at 25 + 35 + 2 = 62, otherwise directly under
    // the bar at 25.
    const int panelY = favourites ? quickLaunch->getBottom() + 2 : barHeight;
    // The panel gets its natural size whatever the bar's present size is. Scaling to the window is
    // done by the transform that AP_Editor sets, not by this layout.
    const auto panelArea = juce::Rectangle<int> (4, panelY, (int)naturalPanelSize.x, (int)naturalPanelSize.y);
    if (panel != nullptr)
        panel->setBounds (panelArea);

    const bool automation = automationButton.getToggleState();
    modRow->setVisible (automation);
    if (automation)
        modRow->setBounds (4, panelArea.getBottom() + 6, w - 8, modRowHeight);

    const int bottom = automation ? modRow->getBottom() + 2 : panelArea.getBottom() + 4;
    // Neither the new width nor the height depends on the bar's current size, so the nested layout
    // started by setSize() finds both already right and stops. For a panel of 600 by 400 the bar
    // is 608 wide. It is 429 high with both rows closed and 620 with both open: the panel ends at
    // 462, the mod row covers 468 to 618, and 2 are added.
    const int newWidth = panelArea.getWidth() + 8;
    if (getWidth() != newWidth || getHeight() != bottom)
        setSize (newWidth, bottom); // lays out again at the new size
}

void AP_Layout::childBoundsChanged (juce::Component* child)
{
    // A panel or favourites row that changes its own bounds is put back in place. The setBounds()
    // calls in resized() come through here as well, and this ends once the bounds no longer
    // change. The null test matters because without a panel a null child would compare equal to
    // it.
    if (child != nullptr && (child == panel.get() || child == quickLaunch.get()))
        resized();
}

//==============================================================================
std::vector<MidiParam*> AP_Layout::getKeyTargets() const
{
    // The base parameters are members of their own, outside the processor's parameter array.
    std::vector<MidiParam*> targets { &processor->getEnabledParam(), &processor->getMixParam(),
                                      &processor->getLiveParam() };
    // The processor is used unchecked, so callers test it first. A parameter that is also in the
    // array keeps its earlier place and is not listed twice, which would offer it the same key
    // twice.
    for (int i = 0; i < processor->getNumParams(); ++i)
        if (auto* param = processor->getParam (i); param != nullptr
            && std::find (targets.begin(), targets.end(), param) == targets.end())
            targets.push_back (param);
    return targets;
}

bool AP_Layout::keyPressed (const juce::KeyPress& key)
{
    // The panel has the first say, so a key it takes does not reach the parameters.
    if (panel != nullptr && panel->keyPressed (key))
        return true;
    if (processor == nullptr)
        return false;

    // A held key repeats: it is offered once until its release has been reported.
    const int code = key.getKeyCode();
    if (heldKeys.count (code) > 0)
        return false;

    for (auto* param : getKeyTargets())
    {
        // A learning parameter has no key yet but must see the press to pick one up. The others
        // matter only if a key is mapped to them.
        if (!param->isLearning() && !param->getMappedKey().isValid())
            continue;
        if (param->handleKeyPress (key, true))
        {
            // Only keys that a parameter took are remembered. The first taker ends the search, so
            // a later parameter mapped to the same key does not get the press.
            heldKeys.insert (code);
            return true;
        }
    }
    return false;
}

bool AP_Layout::keyStateChanged (bool isKeyDown)
{
    // While a text field has the focus, key changes belong to typing. Neither the parameters nor
    // the panel hear of them, and heldKeys stays as it is until a later change.
    if (dynamic_cast<juce::TextEditor*> (juce::Component::getCurrentlyFocusedComponent()) != nullptr)
        return false;

    // The callback does not say which key changed, so the state of each remembered key is asked
    // for. erase() returns the next valid iterator, which keeps the loop going after a removal.
    for (auto it = heldKeys.begin(); it != heldKeys.end();)
        it = juce::KeyPress::isKeyCurrentlyDown (*it) ? std::next (it) : heldKeys.erase (it);

    if (processor != nullptr)
    {
        // Releases are found by looking as well: a mapped parameter whose key is up is told so at
        // each key change handled here. handleKeyPress() can therefore get several releases with
        // no press between them.
        for (auto* param : getKeyTargets())
        {
            const auto mapped = param->getMappedKey();
            if (mapped.getKeyCode() != 0 && !juce::KeyPress::isKeyCurrentlyDown (mapped.getKeyCode()))
                param->handleKeyPress (mapped, false);
        }
    }

    return panel != nullptr && panel->keyStateChanged (isKeyDown);
}

//==============================================================================
bool AP_Layout::isEnabledOff() const
{
    return processor != nullptr && processor->getEnabledParam().getPlainValue() == 0.0f;
}

bool AP_Layout::isLiveOn() const
{
    return processor != nullptr && processor->getLiveParam().getPlainValue() == 1.0f;
}

bool AP_Layout::isLiveNonZero() const
{
    // Looser than isLiveOn(), which asks for exactly 1: a value of 0.5 counts here but not there.
    // The painting uses this test, the timer the strict one.
    return processor != nullptr && processor->getLiveParam().getPlainValue() != 0.0f;
}

void AP_Layout::timerCallback()
{
    // 1. The first rule that fires wins; only a change repaints.
    int next = displayState;
    if (isLiveOn() && displayState != 2)
        next = 2;
    else if (isEnabledOff() && displayState != 1)
        next = 1;
    else if (!isLiveOn() && !isEnabledOff() && displayState != 0)
        next = 0;
    if (next != displayState)
    {
        // Painting does not read displayState. It asks the parameters again, so this value serves
        // to trigger the repaint.
        displayState = next;
        repaint();
    }

    // 2. The glow follows the window's place on its monitor: once it has been laid for another place than the
    // window's, it is laid again (a window not painted yet has no glow to move).
    if (auto* top = getTopLevelComponent())
    {
        const auto position = top->getScreenPosition();
        // The glowStale test prevents a further repaint request on each tick while the one already
        // asked for is pending.
        if (glowImage.isValid() && ! glowStale && position != lastWindowPosition)
        {
            glowStale = true;
            repaint();
        }
    }
}

//==============================================================================
void AP_Layout::paint (juce::Graphics& g)
{
    // Stored for paintOverChildren(), which JUCE calls after paint() and the children. It picks
    // the glow's resolution and the way the grain is drawn.
    pixelScale = g.getInternalContext().getPhysicalPixelScaleFactor();
    updateShiftedColours();
    g.fillAll (findColour (StyleSheet::panelColourId));
}

// The argument is the number of image pixels per unit of the bar, 0.5 or 0.25. The window position
// is noted here, at the moment the glow is laid, so that timerCallback() can tell when it no
// longer fits.
void AP_Layout::rebuildGlow (float s)
{
    const auto panelColour = findColour (StyleSheet::panelColourId);
    if (auto* top = getTopLevelComponent())
        lastWindowPosition = top->getScreenPosition();

    // 1. Monitor, screen and local centres.
    const auto screenBounds = getScreenBounds().toFloat();
    // If no display is found, the monitor centre equals the bar's own centre on the screen, and
    // the glow is not shifted.
    auto monitor = screenBounds;
    if (const auto* display = juce::Desktop::getInstance().getDisplays().getDisplayForRect (getScreenBounds()))
        monitor = display->totalArea.toFloat();
    const auto m = monitor.getCentre();
    const auto sc = screenBounds.getCentre();
    const auto l = getBounds().toFloat().getCentre();

    // 2.
    const auto f = (l + (m - sc) / 2.0f) * s;
    // The glow's centre moves half the way towards the monitor's centre. With l = (300, 200), m =
    // (960, 540), sc = (760, 440) and s = 0.5, f is (300 + 100, 200 + 50) * 0.5 = (200, 125) and p
    // is (350, 225). The radius is the distance between them, about 180.
    const auto p = f + l * s;

    // 3.
    const auto w = (float)getWidth();
    // The strength of the outer colours grows with the width: 0 up to 500, 0.5 from 800 on, and in
    // between a straight line, such as 150 * 0.5 / 300 = 0.25 at 650.
    const float u = w >= 800.0f ? 0.5f : (w >= 500.0f ? (w - 500.0f) * 0.5f / 300.0f : 0.0f);

    // 4.
    juce::ColourGradient gradient (juce::Colours::white.withAlpha (0.01f), f.x, f.y,
                                   panelColour.withAlpha (u).withMultipliedBrightness (0.5f).withRotatedHue (0.1f), p.x,
                                   p.y, true);
    gradient.addColour (0.5, panelColour.withAlpha (0.025f));
    // Both outer stops follow u. At a width of 650 this one has an alpha of 0.165 and the rim
    // 0.25; below 500 both are clear and just the faint middle is left.
    gradient.addColour (0.8, panelColour.withAlpha (0.66f * u).withRotatedHue (0.05f));

    glowImage = juce::Image (juce::Image::ARGB, juce::jmax (1, (int)(w * s)), juce::jmax (1, (int)((float)getHeight() * s)),
                             true);
    juce::Graphics ig (glowImage);
    ig.setGradientFill (gradient);
    ig.fillAll();
}

void AP_Layout::paintOverChildren (juce::Graphics& g)
{
    const auto w = (float)getWidth();
    const auto h = (float)getHeight();

    // 1.
    if (isEnabledOff())
    {
        // The tint starts at 24, just below the button row that ends at 23, so the power button
        // that switches the processor back on is not greyed.
        g.setColour (findColour (StyleSheet::trackColourId).withAlpha (0.33f));
        g.fillRect (0.0f, 24.0f, w, h - 24.0f);
    }

    // 2. The parameter's own colour, as its controls draw it (gold for "Enabled", light blue for "Live"), opaque.
    juce::Colour glow = juce::Colours::transparentBlack;
    if (processor != nullptr)
    {
        if (isLiveNonZero())
            glow = QL_Slider::getParamColour (processor->getLiveParam()).withAlpha (1.0f);
        else if (isEnabledOff())
            glow = QL_Slider::getParamColour (processor->getEnabledParam()).withAlpha (1.0f);
    }

    // 3.
    const auto y1 = (float)liveButton->getBottom() + 1.0f;
    // The gradient runs from y = 0 to 34, since the live button ends at 23 and y1 is 24. It is at
    // full strength from 17 to about 24. The strip filled below covers 24 to 34 and so shows the
    // part that fades out.
    juce::ColourGradient strip (glow.withAlpha (0.25f), 0.0f, 0.0f, glow.withAlpha (0.0f), 0.0f, y1 + 10.0f, false);
    strip.addColour (0.5, glow);
    strip.addColour (0.7, glow);
    g.setGradientFill (strip);
    g.fillRect (0.0f, y1, w, 10.0f);

    // 4.
    auto around = powerButton->getBounds().toFloat().expanded (2.0f);
    // The outline spans x = 2 to 27 around the power button, and reaches 48 to take in the live
    // button too. It is drawn with the strip's gradient, which is still set, so it grows stronger
    // from top to bottom.
    if (isLiveNonZero())
        around = around.withRight ((float)liveButton->getRight() + 2.0f);
    g.drawRoundedRectangle (around, 8.0f, 2.25f);

    // 5.
    const float s = pixelScale >= 2.0f ? 0.25f : 0.5f;
    // This must be the same calculation as in rebuildGlow(), or the widths would differ and the
    // glow would be rebuilt at each paint. It also notices a new s: a bar 600 wide needs 300
    // pixels at 0.5 but 150 at 0.25. A change of height alone is not seen by this test;
    // AP_Editor::resized() ends with markGlowStale().
    const int imageWidth = juce::jmax (1, (int)(w * s));
    if (!glowImage.isValid() || glowStale || glowImage.getWidth() != imageWidth)
    {
        rebuildGlow (s);
        glowStale = false;
    }
    g.setOpacity (1.0f);

    // 6. The grain goes over the glow. Near whole pixel scales both are composed once per glow and drawn as one
    // image, which keeps their look within a level; between them they are drawn one after the other.
    const bool grainShown = sharedData->grainTexture.isValid() && pixelScale <= 2.5f;
    const float grainOpacity = pixelScale >= 2.0f ? 0.002f : 0.004f;
    // Scales such as 1.0 or 2.0 pass, while 1.25 or 1.5 do not. The lower limit shuts out scales
    // close to 0, which would round to 0 and pass as whole.
    if (pixelScale >= 0.5f && std::abs (pixelScale - std::round (pixelScale)) <= 0.01f)
    {
        // An invalid image stands for "no grain", so the overlay is used for the glow alone as
        // well.
        glowOverlay.draw (g, getWidth(), getHeight(), glowImage,
                          grainShown ? sharedData->grainTexture : juce::Image(), grainOpacity);
        return;
    }
    g.drawImage (glowImage, getLocalBounds().toFloat());
    if (grainShown)
    {
        g.setTiledImageFill (sharedData->grainTexture, 0, 0, grainOpacity);
        g.fillAll();
    }
}

//==============================================================================
void AP_Layout::openInScreen (const juce::String& title, juce::Component* content)
{
    new Screen (new SettingsWindow (title, content, windowScale), nullptr); // deletes itself with its window
}

// Serves the buttons that registered the bar as their listener. Power, automation, favourites and
// refresh act through onClick instead.
void AP_Layout::buttonClicked (juce::Button* button)
{
    if (button == &menuButton)
    {
        // The menu answers later, when the bar may have been deleted, so the callback carries a
        // safe pointer and calls a static method.
        juce::Component::SafePointer<AP_Layout> self (this);
        buildMainMenu().showMenuAsync (juce::PopupMenu::Options().withTargetComponent (&menuButton),
                                       [self] (int result) { handleMenuResult (self, result); });
    }
    else if (button == &saveButton)
    {
        // Without a maker, or when it makes nothing, no window opens.
        if (auto* savePanel = make (EditorFrameServices::get().makePresetSavePanel, processor))
            openInScreen ("Save Preset", savePanel);
        resized();
    }
    else if (button == &browseButton)
    {
        if (auto* browser = make (EditorFrameServices::get().makePresetBrowser, processor))
            openInScreen ((processor != nullptr ? processor->getName() : juce::String()) + " Presets", browser);
    }
    else if (button == &nextButton)
    {
        if (processor != nullptr)
            processor->loadNextPreset();
    }
    else if (button == &previousButton)
    {
        if (processor != nullptr)
            processor->loadPreviousPreset();
    }
    repaint();
}

juce::PopupMenu AP_Layout::buildMainMenu()
{
    auto* sheet = dynamic_cast<StyleSheet*> (&getLookAndFeel());
    const juce::DrawablePath none;
    // Takes a pointer to a StyleSheet member so that the missing sheet is handled in one place. It
    // may return a reference to the local none, so it must not be used after this function ends.
    const auto icon = [sheet, &none] (StyleIcon StyleSheet::*member) -> const juce::DrawablePath&
    { return sheet != nullptr ? sheet->*member : none; };

    juce::PopupMenu menu;
    menu.addCustomItem (accountItem, std::make_unique<CustomMenuItem> (icon (&StyleSheet::accountIcon), "My Account", false),
                        nullptr, "Account");

    // A missing processor counts as undefined, which gets the device entry just as the standalone
    // app does. Inside a plug-in host the entry is left out, since there the host runs the audio
    // device.
    const auto wrapper = processor != nullptr ? processor->wrapperType : juce::AudioProcessor::wrapperType_Undefined;
    if (wrapper == juce::AudioProcessor::wrapperType_Standalone || wrapper == juce::AudioProcessor::wrapperType_Undefined)
        menu.addCustomItem (audioSettingsItem,
                            std::make_unique<CustomMenuItem> (icon (&StyleSheet::settingsIcon), "Audio & Midi", false),
                            nullptr, "Audio & Midi");

    menu.addCustomItem (colorsItem, std::make_unique<CustomMenuItem> (icon (&StyleSheet::colorsIcon), "Colors", false),
                        nullptr, "Colors");
    menu.addCustomItem (mixModsItem, std::make_unique<CustomMenuItem> (icon (&StyleSheet::modsIcon), "Mix Mods", false),
                        nullptr, "Mods");

    if (sharedData->isDeveloperAccount())
    {
        const auto text = findColour (StyleSheet::textColourId);
        juce::PopupMenu admin;
        admin.addColouredItem (showDebugItem, "Show Debug", text);
        const char* rescans[] = {"Refresh Current Preset", "Refresh All Presets", "Download All Pack Presets",
                                 "Export Current", "Export All Packs"};
        // The ids are built by counting up from refreshCurrentPresetItem, so the five enum values
        // must stay consecutive and in the order of these texts. applyMenuResult() relies on the
        // same order.
        for (int i = 0; i < 5; ++i)
            admin.addColouredItem (refreshCurrentPresetItem + i, rescans[i], text.withRotatedHue (0.02f * (float)(i + 1)));
        // The tick shows the flag as it is now, which works because the menu is built anew for
        // each click.
        admin.addColouredItem (noGraphPaintingItem, "No Graph Painting", juce::Colours::orange, true,
                               sharedData->noGraphPainting.load());
        admin.addColouredItem (noAudioProcessingItem, "No Audio Processing", juce::Colours::orange, true,
                               sharedData->noAudioProcessing.load());
        menu.addSubMenu ("Admin", admin, true, sheet != nullptr ? sheet->controlsIcon.createCopy() : nullptr);
    }
    return menu;
}

void AP_Layout::handleMenuResult (juce::Component::SafePointer<AP_Layout> bar, int result)
{
    // JUCE reports 0 when the menu is closed without a choice, so no item may have the id 0.
    if (result == 0)
        return;
    if (auto* layout = bar.getComponent())
        layout->applyMenuResult (result);
}

void AP_Layout::applyMenuResult (int result)
{
    switch (result)
    {
        case accountItem:
            if (auto* account = make (EditorFrameServices::get().makeAccountPanel, processor))
                openInScreen ("My Account", account);
            break;
        case audioSettingsItem:
            if (auto* devices = sharedData->getAudioDeviceManager())
                openInScreen ("Audio & Midi", new AudioSettingsLayout (*devices));
            break;
        case colorsItem:
        {
            // An open picker is removed first, so there is one at most. Deleting null is harmless
            // when none is open.
            delete colorShifter.getComponent();
            auto* picker = new ColorShifter (findColour (StyleSheet::seedColourId));
            colorShifter = picker;
            // Centred at the top edge and 150 square: in a bar 608 wide it covers x = 229 to 379.
            picker->setBounds (getWidth() / 2 - 75, 0, 150, 150);
            addAndMakeVisible (picker);
            // Chosen from the menu, the window may not have the focus back yet: the picker then takes it as
            // soon as the window does.
            picker->grabKeyboardFocus();
            break;
        }
        case mixModsItem:
            // This opens the row and does not toggle it, so choosing the item again leaves it
            // open.
            setAutomationToolsShown (true);
            break;
        case showDebugItem:
            if (processor == nullptr)
                break;
            if (auto* debugView = processor->createDebugUI())
                openInScreen ("DEBUG", debugView);
            // The flag flips even if the processor has no debug view to open, but not without a
            // processor.
            sharedData->showDebug = !sharedData->showDebug;
            // Called directly, because the panel's bounds have not changed and setBounds() would
            // not make it lay itself out again.
            if (panel != nullptr)
                panel->resized();
            resized();
            break;
        case refreshCurrentPresetItem:
        case refreshAllPresetsItem:
        case downloadAllPackPresetsItem:
        case exportCurrentItem:
        case exportAllPacksItem:
            // The subtraction turns the id into an index from 0 to 4; "Export Current", the fourth
            // entry, gives 3.
            if (processor != nullptr)
                processor->rescanContent (result - refreshCurrentPresetItem);
            break;
        case noGraphPaintingItem:
            sharedData->noGraphPainting = !sharedData->noGraphPainting.load();
            break;
        case noAudioProcessingItem:
            sharedData->noAudioProcessing = !sharedData->noAudioProcessing.load();
            break;
        default:
            break;
    }
}
