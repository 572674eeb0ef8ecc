/*
 * A small floating window that shows modulation links from one of two sides: the modulators linked
 * to a parameter, or the parameters linked to a modulator. The constructor used fixes the side and
 * builds the sliders; a choice from the add menu makes a link and then calls rebuild(). Slider
 * moves go through paramCentricAmount() from either side. The window deletes itself in close(),
 * after losing focus or from a timer that mouseEnter() starts, so it must be created with new, and
 * callbacks that run later hold a SafePointer to it.
 */
#include "modulation/ModLinkViewer.h"

#include "framework/InternalPlugin.h"
#include "framework/MidiParam.h"
#include "modulation/ModulatorHost.h"
#include "framework/ParameterValueObject.h"
#include "ui/StyleSheet.h"

namespace
{
// Links are matched by value object and not by MidiParam, so two parameters that share one value
// object count as the same target.
ParameterValueObject* valueObjectOf (const MidiParam* p)
{
    return p != nullptr ? p->getValueObject() : nullptr;
}

// The index of the modulator's first link whose live target shares the value object, or -1.
int linkIndexTo (const AutoMod& modulator, const ParameterValueObject* vo)
{
    if (vo == nullptr)
        return -1;
    // A link whose target is gone yields null here and cannot match, since vo is known to be
    // non-null by now.
    for (int i = 0; i < modulator.getNumLinks(); ++i)
        if (valueObjectOf (modulator.getLink (i).target.get()) == vo)
            return i;
    return -1;
}

// Writes an amount into the modulator's link to the parameter, or appends that link when it is gone.
void setAmountOrLink (AutoMod& modulator, MidiParam* target, float amount)
{
    if (target == nullptr)
        return;
    // The index is looked up again for every write, because links may have been added or removed
    // since the slider was built.
    if (const auto i = linkIndexTo (modulator, target->getValueObject()); i >= 0)
        modulator.setLinkAmount (i, amount);
    else
        modulator.addLink (target, amount);
}

bool offersAudio (const MidiParam* p)
{
    const auto* vo = valueObjectOf (p);
    return vo != nullptr && vo->acceptsAudioMod;
}

StyleSheet* sheetOf()
{
    return dynamic_cast<StyleSheet*> (&juce::LookAndFeel::getDefaultLookAndFeel());
}
} // namespace

//==============================================================================
ModSlider::ModSlider (AutoMod::Ptr modulator) : mod (std::move (modulator))
{
    // The slider works in percent and the link amount in units, so 25 % is stored as 0.25.
    setRange (-100.0, 100.0, 0.0);
    setSliderStyle (juce::Slider::LinearVertical);
    setTextBoxStyle (juce::Slider::NoTextBox, true, 0, 0);
    setNumDecimalPlacesToDisplay (0);
    setTextValueSuffix (" %");
    // A double-click, or a single click with alt held, returns the amount to 0.
    setDoubleClickReturnValue (true, 0.0, juce::ModifierKeys::altModifier);
}

ModSlider::~ModSlider() = default;

void ModSlider::paint (juce::Graphics& g)
{
    if (mod == nullptr)
        return;
    const auto state = mod->getCurrentState();
    const auto o = state != nullptr ? state->getLastOutput() : 0.0f;
    const auto w = (float) getWidth(), h = (float) getHeight();
    // The bars run from the middle to the output level: with h = 90, an output of 1 ends at 0 (the
    // top), 0.5 at 22.5, 0 at the middle and -1 at 90 (the bottom).
    const auto middle = h / 2.0f, end = (1.0f - o) * h / 2.0f;

    // The bars and their gradient are kept and built again only when the output, the size or the colour moved.
    if (end != barsEnd || w != barsWidth || h != barsHeight || mod->colour != barsColour)
    {
        barsFill = juce::ColourGradient (mod->colour.withAlpha (0.1f), 0.0f, middle, mod->colour.withAlpha (0.66f), 0.0f,
                                         end, false);
        const float xs[] = { 3.0f, w - 3.0f };
        for (int i = 0; i < 2; ++i)
        {
            bars[i].clear();
            bars[i].addLineSegment ({ xs[i], middle, xs[i], end }, 4.0f);
        }
        barsEnd = end;
        barsWidth = w;
        barsHeight = h;
        barsColour = mod->colour;
    }
    g.setFillType (barsFill);
    for (const auto& bar : bars)
        g.fillPath (bar);
    // Drawn last, so the slider's own parts lie over the bars.
    juce::Slider::paint (g);
}

//==============================================================================
ModLinkViewer::ModLinkViewer (InternalPlugin* processorToShow, MidiParam* paramToShow)
    : processor (processorToShow), param (paramToShow), startedParamCentric (true)
{
    // startedParamCentric must already be set here, because setUp() picks the title font from it.
    setUp();
    buildParamCentric();
}

ModLinkViewer::ModLinkViewer (InternalPlugin* processorToShow, AutoMod::Ptr modulator)
    : processor (processorToShow), startedParamCentric (false), mod (std::move (modulator))
{
    setUp();
    buildModCentric();
}

ModLinkViewer::~ModLinkViewer()
{
    // The timer and any running fade are stopped before the children go, so neither acts on a
    // half-destroyed window.
    stopTimer();
    juce::Desktop::getInstance().getAnimator().cancelAnimation (this, false);
    amountSliders.clear();
    iconButtons.clear();
    paramSliders.clear();
}

void ModLinkViewer::setUp()
{
    setName ("ModLinkViewer");
    setAlwaysOnTop (true);
    setWantsKeyboardFocus (true);
    setMouseCursor (juce::MouseCursor::DraggingHandCursor);

    addAndMakeVisible (title);
    title.setFont (juce::Font (11.0f, startedParamCentric ? juce::Font::italic : juce::Font::bold));
    title.setJustificationType (juce::Justification::centred);
    title.setColour (juce::Label::textColourId, juce::Colours::white);
    // Presses on the title fall through to the window, so it can be dragged by its title too.
    title.setInterceptsMouseClicks (false, false);

    addAndMakeVisible (addButton);
    if (auto* sheet = sheetOf())
        addButton.setImages (&sheet->addIcon, nullptr, nullptr, nullptr, &sheet->addIcon);
    addButton.setTooltip ("Add\nAdd another mod to this chain");
    addButton.setColour (juce::TextButton::buttonColourId, juce::Colour (128, 128, 128));
    addButton.setColour (juce::TextButton::buttonOnColourId, juce::Colour (128, 128, 128));
    addButton.onClick = [this]
    {
        if (startedParamCentric)
            showAddModMenu();
        else
            showAddParamMenu();
    };
}

MidiParam* ModLinkViewer::linkedParam() const
{
    auto* p = param.get();
    if (p == nullptr)
        return nullptr;
    // A mirroring parameter is replaced by the one it mirrors, so links are looked up and made on
    // the source.
    auto* source = p->getMirrorSource();
    return source != nullptr ? source : p;
}

// Returns a snapshot in the order ordinary, meta, MIDI, which is also the order of the sliders and
// menu items. Each list is locked only while it is copied, so callers can build components without
// holding a lock.
AutoMod::ModList ModLinkViewer::allModulators() const
{
    AutoMod::ModList all;
    auto* owner = processor.get();
    if (owner == nullptr)
        return all;
    for (auto which : { ModulatorHost::ordinary, ModulatorHost::meta, ModulatorHost::midi })
    {
        auto& list = owner->getModulatorHost().getModulators (which);
        const juce::ScopedLock lock (list.getLock());
        for (int i = 0; i < list.size(); ++i)
            all.add (list[i]);
    }
    return all;
}

//==============================================================================
void ModLinkViewer::paramCentricAmount (AutoMod::Ptr modulator, juce::WeakReference<MidiParam> target, double value)
{
    // Both sides use this. A target that has gone away arrives as null and is ignored by
    // setAmountOrLink().
    if (modulator != nullptr && processor != nullptr)
        setAmountOrLink (*modulator, target.get(), (float) (value / 100.0));
}

void ModLinkViewer::buildParamCentric()
{
    auto* p = linkedParam();
    auto* vo = valueObjectOf (p);
    title.setText ("MODS", juce::dontSendNotification);
    if (vo == nullptr)
        return;

    const juce::WeakReference<MidiParam> target (p);
    for (auto* modulator : allModulators())
    {
        if (modulator == nullptr || modulator->getModType() == modTypeNone)
            continue;
        const auto link = linkIndexTo (*modulator, vo);
        if (link < 0)
            continue;

        // The slider and its handler each keep a counted reference, so the modulator outlives a
        // removal from the processor's list for as long as its slider is shown.
        const AutoMod::Ptr held (modulator);
        auto* slider = amountSliders.add (new ModSlider (held));
        addAndMakeVisible (slider);
        // The notification is delivered after this function has returned, when onValueChange is
        // already set, so the handler may first run with the amount just read.
        slider->setValue (modulator->getLink (link).amount * 100.0, juce::sendNotificationAsync);
        slider->onValueChange = [this, held, target, slider] { paramCentricAmount (held, target, slider->getValue()); };

        juce::DrawablePath icon;
        icon.setPath (modulator->getModTypeIcon());
        icon.setFill (modulator->colour.withAlpha (0.1f));
        icon.setStrokeFill (modulator->colour);
        icon.setStrokeThickness (1.0f);
        // One icon is added per slider in the same pass; resized() relies on equal indices to
        // place each icon under its slider.
        auto* button = iconButtons.add (new juce::DrawableButton ("icon", juce::DrawableButton::ImageFitted));
        button->setImages (&icon);
        button->setColour (juce::TextButton::buttonColourId, juce::Colours::transparentBlack);
        button->setColour (juce::DrawableButton::backgroundColourId, juce::Colours::transparentBlack);
        addAndMakeVisible (button);
    }
    resized();
    repaint();
}

void ModLinkViewer::buildModCentric()
{
    if (mod == nullptr)
        return;
    title.setText ("MODS", juce::dontSendNotification);

    // Links whose parameter is gone are skipped, so a row's position may differ from its link
    // index. The handler therefore keeps the parameter and not i.
    for (int i = 0; i < mod->getNumLinks(); ++i)
    {
        const auto link = mod->getLink (i);
        auto* target = link.target.get();
        if (target == nullptr)
            continue;

        // The two arrays grow together: paramSliders[i] and amountSliders[i] form one row in
        // resized().
        addAndMakeVisible (paramSliders.add (new QL_Slider (target)));
        auto* slider = amountSliders.add (new ModSlider (mod));
        addAndMakeVisible (slider);
        slider->setValue (link.amount * 100.0, juce::sendNotificationAsync);
        const juce::WeakReference<MidiParam> row (target);
        slider->onValueChange = [this, row, slider] { paramCentricAmount (mod, row, slider->getValue()); };
    }
    resized();
    repaint();
}

// The old sliders go first, and their handlers with them, before the current links are read again.
void ModLinkViewer::rebuild()
{
    if (! isReadyToPaint())
        return;
    amountSliders.clear();
    iconButtons.clear();
    paramSliders.clear();
    if (param != nullptr)
        buildParamCentric();
    else if (mod != nullptr)
        buildModCentric();
}

//==============================================================================
void ModLinkViewer::showMenu (juce::PopupMenu menu, MenuHandler handler)
{
    lastMenu = menu;
    lastMenuHandler = handler;
    // This returns before a choice is made, so a handler must own or share all it needs and must
    // not refer to the caller's locals.
    menu.showMenuAsync (juce::PopupMenu::Options().withMousePosition(), [handler] (int result) { handler (result); });
}

void ModLinkViewer::showAddModMenu()
{
    auto* p = linkedParam();
    auto* vo = valueObjectOf (p);
    if (vo == nullptr)
        return;
    // The mouse leaves the window to reach the menu, and a running timer would count that as time
    // outside and close it. The next mouseEnter() starts it again.
    stopTimer();

    juce::PopupMenu menu;
    // Shared because the handler is copied and outlives this function. The references are weak, so
    // a modulator deleted while the menu is open reads as null.
    auto offered = std::make_shared<juce::Array<juce::WeakReference<AutoMod>>>();
    for (auto* modulator : allModulators())
    {
        if (modulator == nullptr || modulator->getModType() == modTypeNone)
            continue;
        if (modulator->getModType() == modTypeAudio && ! vo->acceptsAudioMod)
            continue;
        // Adding first makes the item ids start at 1, since a result of 0 means the menu was
        // dismissed; the handler looks up result - 1. A tick marks a modulator that is already
        // linked.
        offered->add (modulator);
        menu.addItem (offered->size(), modulator->getModTypeName(), true, linkIndexTo (*modulator, vo) >= 0);
    }
    if (offered->isEmpty())
        return;

    const juce::Component::SafePointer<ModLinkViewer> safe (this);
    const juce::WeakReference<MidiParam> target (p);
    showMenu (menu,
              [safe, offered, target] (int result)
              {
                  // The window or its processor may have gone while the menu was open, so all is
                  // checked again before the link is made.
                  if (safe == nullptr || safe->processor == nullptr || result < 1 || result > offered->size())
                      return;
                  auto* modulator = (*offered)[result - 1].get();
                  if (modulator == nullptr || target == nullptr)
                      return;
                  linkModToParam (target.get(), modulator, juce::ModifierKeys());
                  safe->rebuild();
              });
}

void ModLinkViewer::showAddParamMenu()
{
    auto* owner = processor.get();
    if (owner == nullptr || mod == nullptr)
        return;
    stopTimer();

    // The parameters offered are those of the owner master when there is one, otherwise the
    // processor's own.
    InternalPlugin* source = owner->getOwnerMaster();
    if (source == nullptr)
        source = owner;

    juce::PopupMenu menu;
    auto offered = std::make_shared<juce::Array<juce::WeakReference<MidiParam>>>();
    for (int i = 0; i < source->params.size(); ++i)
    {
        auto* p = source->params[i];
        // An audio modulator is offered only the parameters whose value object accepts audio
        // modulation.
        if (p == nullptr || (mod->getModType() == modTypeAudio && ! offersAudio (p)))
            continue;
        // Ids follow this array and not the parameter index: if parameter 1 is skipped, parameter
        // 2 gets id 2 and is found at offered[1].
        offered->add (p);
        auto name = p->getName (256);
        if (name.isEmpty())
            name = "Param " + juce::String (i);
        menu.addItem (offered->size(), name, true, linkIndexTo (*mod, p->getValueObject()) >= 0);
    }
    if (offered->isEmpty())
        return;

    const juce::Component::SafePointer<ModLinkViewer> safe (this);
    showMenu (menu,
              [safe, offered] (int result)
              {
                  if (safe == nullptr || safe->processor == nullptr || safe->mod == nullptr || result < 1
                      || result > offered->size())
                      return;
                  auto* p = (*offered)[result - 1].get();
                  if (p == nullptr)
                      return;
                  // The link goes to the mirrored source when there is one, as linkedParam()
                  // arranges for the other side.
                  auto* mirrored = p->getMirrorSource();
                  linkModToParam (mirrored != nullptr ? mirrored : p, safe->mod.get(), juce::ModifierKeys());
                  safe->rebuild();
              });
}

//==============================================================================
void ModLinkViewer::resized()
{
    // Lays out for the side shown, after growing the window to its minimum. Three modulators make
    // 4 columns and a width of 28 * 4 + 30 = 142; two parameter rows make 2 + 2 + 1 = 5 columns
    // and 170. With no links the width is 80.
    const auto paramCentric = param != nullptr;
    const auto n = amountSliders.size(), m = paramSliders.size();
    const auto columns = paramCentric ? n + 1 : n + m + 1;
    const auto minWidth = juce::jmax (80, 28 * columns + 30);
    const auto minHeight = paramCentric ? 156 : 132;
    // setSize() calls resized() again, and that inner call does the layout at the new size, so
    // this one must stop here. It ends because the width then equals the minimum.
    if (getWidth() < minWidth)
    {
        setSize (minWidth, minHeight);
        return;
    }
    if (getHeight() < minHeight)
    {
        setSize (getWidth(), minHeight);
        return;
    }

    const auto w = getWidth(), h = getHeight();
    title.setBounds (0, 2, w, 22);
    // At the minimum heights both sides get sliders of 90: 156 - 66, which leaves room for the
    // icons below, and 132 - 42.
    const auto s = paramCentric ? h - 66 : h - 42;
    int x = 10;
    if (paramCentric)
    {
        for (int i = 0; i < n; ++i)
            amountSliders[i]->setBounds (10 + 28 * i, 32, 25, s);
        for (int i = 0; i < iconButtons.size(); ++i)
        {
            iconButtons[i]->setBounds (10 + 28 * i, s + 34, 25, 20);
            iconButtons[i]->setVisible (i < n);
        }
        x = 10 + 28 * n;
    }
    else
    {
        // A row is 14 for the parameter and 25 for the amount, plus a gap of 3, hence the step of
        // 42: rows start at 10, 52, 94.
        for (int i = 0; i < juce::jmin (n, m); ++i, x += 42)
        {
            paramSliders[i]->setBounds (x, 32, 14, s);
            amountSliders[i]->setBounds (x + 14, 32, 25, s);
        }
        for (auto* icon : iconButtons)
            icon->setVisible (false);
    }

    // Without links the add button sits in the centre. Otherwise it follows the last column, and s
    // / 2 + 18 centres its height of 28 on the sliders, which start at 32.
    if (columns < 2)
        addButton.setBounds (juce::Rectangle<int> (28, 28).withCentre (getLocalBounds().getCentre()));
    else
        addButton.setBounds (x + 2, s / 2 + 18, 28, 28);
    addButton.setVisible (true);
}

void ModLinkViewer::paint (juce::Graphics& g)
{
    auto fill = findColour (StyleSheet::sectionColourId);
    auto outline = findColour (StyleSheet::strongColourId);
    // The two factors multiply: under the mouse and on the desktop, brightness is scaled by 1.3 *
    // 1.5 = 1.95.
    if (isMouseOver (true))
    {
        fill = fill.withMultipliedBrightness (1.3f);
        outline = outline.withMultipliedBrightness (1.3f);
    }
    if (isOnDesktop())
    {
        fill = fill.withMultipliedBrightness (1.5f);
        outline = outline.withMultipliedBrightness (1.5f);
    }
    // The frame paths depend on the bounds alone, so they are rebuilt only after a size change;
    // the colours are applied afresh in each paint.
    if (getLocalBounds() != frameFor)
    {
        const auto bounds = getLocalBounds().toFloat();
        frameBox.clear();
        frameBox.addRoundedRectangle (bounds, 4.0f);
        frameEdge.clear();
        frameEdge.addRoundedRectangle (bounds.reduced (1.0f), 4.0f);
        frameFor = getLocalBounds();
    }
    g.setColour (fill);
    g.fillPath (frameBox);
    g.setColour (outline);
    frameOutline.fill (g, frameEdge, 1.0f);
}

//==============================================================================
void ModLinkViewer::mouseEnter (const juce::MouseEvent&)
{
    startTimer (100);
}

void ModLinkViewer::mouseDown (const juce::MouseEvent& e)
{
    dragger.startDraggingComponent (this, e);
}

void ModLinkViewer::mouseDrag (const juce::MouseEvent& e)
{
    dragger.dragComponent (this, e, nullptr);
}

void ModLinkViewer::focusLost (FocusChangeType)
{
    // Focus that moves to a child, such as one of the sliders, does not close the window.
    if (! hasKeyboardFocus (true))
        close();
}

// Deletes this object, so a caller must return at once and touch no member afterwards.
void ModLinkViewer::close()
{
    if (isOnDesktop())
        removeFromDesktop();
    delete this;
}

void ModLinkViewer::timerCallback()
{
    // Whatever it shows is gone: nothing is left to view.
    if (processor == nullptr || (startedParamCentric && param == nullptr))
    {
        close();
        return;
    }

    const auto mouse = juce::Desktop::getMousePosition();
    if (getScreenBounds().contains (mouse) || isMouseOver (true))
    {
        // The count starts over whenever the mouse is back, so only an unbroken stay outside
        // closes the window.
        ticksOutside = 0;
        return;
    }

    // The count is tested before it is raised: after a reset, with a limit of N, the fade starts
    // on tick N + 2, about (N + 2) * 100 ms. closing ensures that the fade and the delayed close
    // are set up only once.
    if (! closing && ticksOutside > closeAfterTicks)
    {
        closing = true;
        juce::Desktop::getInstance().getAnimator().animateComponent (this, getBounds().expanded (7), 0.0f, fadeMs, false,
                                                                     1.0, 0.5);
        // Loss of focus may close the window before the delay is over; the pointer is then null
        // and nothing is deleted twice.
        const juce::Component::SafePointer<ModLinkViewer> safe (this);
        juce::Timer::callAfterDelay (deleteAfterMs,
                                     [safe]
                                     {
                                         if (safe != nullptr)
                                             safe->close();
                                     });
    }
    ++ticksOutside;
}
