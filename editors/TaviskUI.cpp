/*
 * Builds the effect's editor: a response curve laid over a scrolling history, level meters, a
 * spectrum strip for dragging the two crossovers, and two panels that float above. Knobs are bound
 * to the processor's parameters by index, while other changes arrive as messages from the
 * processor or the morph panel. Those set flags, and one asynchronous update then re-reads the
 * processor's state or switches the curve's bank. The curve is placed from the history graph's
 * level scale, so the history's bounds have to be set first.
 */
#include "editors/TaviskUI.h"

#include "effects/dynamics/TaviskAP.h"
#include "framework/CommonConstants.h"
#include "framework/MidiParam.h"
#include "ui/RendererTarget.h"
#include "ui/SharedDrawing.h"
#include "ui/StyleSheet.h"

#include <cmath>
#include <cstring>

namespace
{
constexpr int sliderStyle = 7;

MidiParam* paramOf (TaviskAP& processor, int index)
{
    return processor.params[index];
}

// The speaker outline of the audition button.
juce::DrawablePath speakerDrawable (juce::Colour stroke, juce::Colour fill)
{
    juce::Path outline;
    outline.startNewSubPath (2.5f, 3.0f);
    outline.lineTo (0.0f, 3.0f);
    outline.lineTo (0.0f, 7.0f);
    outline.lineTo (2.5f, 7.0f);
    outline.lineTo (6.0f, 10.0f);
    outline.lineTo (6.0f, 0.0f);
    outline.closeSubPath();

    juce::DrawablePath drawable;
    drawable.setPath (outline);
    drawable.setStrokeThickness (1.5f);
    drawable.setStrokeFill (stroke);
    drawable.setFill (fill);
    return drawable;
}

void setPowerImages (juce::DrawableButton& button)
{
    if (auto* sheet = dynamic_cast<StyleSheet*> (&juce::LookAndFeel::getDefaultLookAndFeel()))
        button.setImages (&sheet->powerIcon, nullptr, nullptr, nullptr, &sheet->powerOnIcon);
}
} // namespace

//==============================================================================
TaviskUI::FloatingPanel::FloatingPanel (juce::String titleToDraw) : title (std::move (titleToDraw))
{
    setAlwaysOnTop (true);
    setMouseCursor (juce::MouseCursor::DraggingHandCursor);
    // At least 20 pixels of the panel stay inside the parent on each side, so it can be grabbed
    // again.
    constrainer.setMinimumOnscreenAmounts (20, 20, 20, 20);
}

void TaviskUI::FloatingPanel::mouseDown (const juce::MouseEvent& e)
{
    toFront (true);
    dragger.startDraggingComponent (this, e);
}

void TaviskUI::FloatingPanel::mouseDrag (const juce::MouseEvent& e)
{
    dragger.dragComponent (this, e, &constrainer);
}

void TaviskUI::FloatingPanel::paint (juce::Graphics& g)
{
    updateShiftedColours();
    drawTagBox (g, *this, title, juce::Rectangle<float> (0.0f, 0.0f, (float) getWidth(), (float) juce::jmin (17, getHeight())));
    g.fillAll (findColour (StyleSheet::panelColourId).withAlpha (0.75f));
    drawPanelSheen (g, *this);
}

TaviskUI::ControlContainer::ControlContainer (TaviskAP& processor)
    : FloatingPanel ("Controls"),
      driveSlider (paramOf (processor, TaviskAP::driveIndex)),
      attackSlider (paramOf (processor, TaviskAP::attackIndex)),
      releaseSlider (paramOf (processor, TaviskAP::releaseIndex)),
      smoothSlider (paramOf (processor, TaviskAP::smoothIndex))
{
    for (auto* slider : { &driveSlider, &attackSlider, &releaseSlider, &smoothSlider })
    {
        slider->style = sliderStyle;
        addAndMakeVisible (slider);
    }
    // Setting the bounds last runs resized() with all four knobs in place. The position is
    // provisional, as TaviskUI moves the panel afterwards.
    setBounds (10, 10, 200, 75);
}

void TaviskUI::ControlContainer::resized()
{
    const auto s = (float) (getWidth() / 4);
    int k = 0;
    for (auto* slider : { &driveSlider, &attackSlider, &releaseSlider, &smoothSlider })
        slider->setBounds ((int) (s * (float) k++ + 4.0f), 20, (int) (s - 8.0f), getHeight() - 24);
}

TaviskUI::MorphContainer::MorphContainer (TaviskAP& processorToEdit)
    : FloatingPanel ("Morph"), processor (processorToEdit), morphSlider (paramOf (processorToEdit, TaviskAP::morphIndex))
{
    morphSlider.style = sliderStyle;
    addAndMakeVisible (morphSlider);
    for (auto* button : { &bankAButton, &bankBButton })
    {
        button->setColour (juce::TextButton::textColourOffId, juce::Colours::white);
        button->setColour (juce::TextButton::textColourOnId, juce::Colours::black);
        button->setColour (juce::TextButton::buttonOnColourId, juce::Colours::white);
        addAndMakeVisible (button);
    }
    // Without a stored property bank A is chosen. The toggles are set without notification because
    // building the panel must show the state, not select a bank.
    const auto bankB = (bool) processor.getStateProperty ("bankB", false);
    bankAButton.setToggleState (! bankB, juce::dontSendNotification);
    bankBButton.setToggleState (bankB, juce::dontSendNotification);
    bankAButton.onClick = [this] { selectBank (false); };
    bankBButton.onClick = [this] { selectBank (true); };

    setPowerImages (morphEnableButton);
    // JUCE flips the toggle before calling onClick, so the handler reads the new state. The bank
    // buttons do not flip themselves; selectBank sets both, which keeps one of them on.
    morphEnableButton.setClickingTogglesState (true);
    morphEnableButton.setToggleState (processor.isMorphSwitchedOn(), juce::dontSendNotification);
    morphEnableButton.onClick = [this] { setMorphEnabled (morphEnableButton.getToggleState()); };
    addAndMakeVisible (morphEnableButton);
    enableBankControls (morphEnableButton.getToggleState());
    setBounds (10, 10, 120, 75);
}

// TaviskUI reads the bank from bankBButton when it handles the change message, so the toggles are
// set before it is sent. The message is delivered later, not from within this call.
void TaviskUI::MorphContainer::selectBank (bool bankB)
{
    bankAButton.setToggleState (! bankB, juce::dontSendNotification);
    bankBButton.setToggleState (bankB, juce::dontSendNotification);
    processor.selectBank (bankB);
    sendChangeMessage();
}

void TaviskUI::MorphContainer::setMorphEnabled (bool on)
{
    processor.setMorphEnabled (on);
    enableBankControls (on);
    // Without morphing bank A plays: shown at once rather than at the next refresh.
    if (! on && ! bankAButton.getToggleState())
        selectBank (false);
}

void TaviskUI::MorphContainer::enableBankControls (bool on)
{
    // The knob follows the "Morph" parameter's flag by itself.
    bankAButton.setEnabled (on);
    bankBButton.setEnabled (on);
}

void TaviskUI::MorphContainer::resized()
{
    const auto w = getWidth(), h = getHeight();
    morphEnableButton.setBounds (2, 2, 18, 18);
    morphSlider.setBounds (w / 2 - 25, 20, 50, h - 28);
    bankAButton.setBounds (morphSlider.getX() - 29, h / 2, 20, 20);
    bankBButton.setBounds (morphSlider.getRight() + 4, h / 2, 20, 20);
}

//==============================================================================
TaviskUI::TaviskUI (TaviskAP& processorToShow)
    : processor (&processorToShow),
      curveGraph (processorToShow),
      historyGraph (processorToShow),
      inputMeter (&processorToShow.getInputStrip(), "In"),
      outputMeter (&processorToShow.getOutputStrip(), "Out"),
      autoReleaseButton (paramOf (processorToShow, TaviskAP::autoReleaseIndex)),
      autoMakeupButton (paramOf (processorToShow, TaviskAP::autoMakeupIndex)),
      limiterControl (&processorToShow.limiter),
      controls (processorToShow),
      morph (processorToShow),
      fftBand (processorToShow)
{
    getProperties().set ("miniview", true);

    // The knobs are created in the order of processor->params, so TaviskAP's index constants
    // address both arrays. They start hidden, and the mix knob alone is shown below.
    for (auto* param : processor->params)
    {
        auto* slider = parameterSliders.add (new QL_Slider (param));
        slider->style = sliderStyle;
        addChildComponent (slider);
    }
    parameterSliders[TaviskAP::mixIndex]->setVisible (true);

    inputMeter.attachGainSlider (paramOf (*processor, TaviskAP::preGainIndex), false);
    outputMeter.attachGainSlider (paramOf (*processor, TaviskAP::postGainIndex), false);

    autoReleaseButton.setTooltip ("Auto Release Mode\nAutomatically scale release time (avoids pumping)");
    peakButton.setTooltip ("Peak Mode\nUse Peak as the trigger");
    rmsButton.setTooltip ("RMS Mode\nUse RMS as the trigger");
    autoMakeupButton.setSquare (3);
    autoMakeupButton.setTooltip ("Auto Makeup \nAutomatically adjust output gain");

    const auto speaker = speakerDrawable (juce::Colours::grey, juce::Colours::transparentBlack);
    const auto speakerOn = speakerDrawable (juce::Colours::gold, juce::Colours::goldenrod);
    auditionButton.setImages (&speaker, nullptr, nullptr, nullptr, &speakerOn);
    auditionButton.setClickingTogglesState (true);
    auditionButton.getProperties().set ("square", true);
    auditionButton.setTooltip ("Mute unselected audio");
    auditionButton.setToggleState (processor->bandOnly.load(), juce::dontSendNotification);
    auditionButton.onClick = [this] { processor->bandOnly.store (auditionButton.getToggleState()); };

    for (auto* c : std::initializer_list<juce::Component*>{ &curveGraph, &historyGraph, &inputMeter, &outputMeter,
                                                            &autoMakeupButton, &auditionButton, &limiterControl,
                                                            &controls, &morph, &fftBand })
        addAndMakeVisible (c);
    for (auto* c : std::initializer_list<juce::Component*>{ &autoReleaseButton, &peakButton, &rmsButton })
        addChildComponent (c);

    processor->addChangeListener (this);
    morph.addChangeListener (this);
    refreshControls();

    // At their sizes of 120 by 75 and 200 by 75, morph spans x = 226 to 346 and controls 354 to
    // 554, both from y = 371. resized() does not touch them, so a place the user dragged them to
    // survives a new layout.
    morph.setTopLeftPosition (346 - morph.getWidth(), 446 - morph.getHeight());
    controls.setTopLeftPosition (354, 446 - controls.getHeight());
    // Comes last because it runs resized(), which needs the mix knob to exist; 700 by 450 is large
    // enough for the full layout.
    setSize (700, 450);
}

// Both broadcasters hold a plain pointer to this editor, so it has to leave their lists before it
// goes. The processor must still be alive at this point.
TaviskUI::~TaviskUI()
{
    morph.removeChangeListener (this);
    processor->removeChangeListener (this);
}

void TaviskUI::setStateProperty (TaviskAP& processor, const juce::Identifier& key, const juce::var& value)
{
    processor.getStateTree().setProperty (key, value, nullptr);
}

void TaviskUI::changeListenerCallback (juce::ChangeBroadcaster* source)
{
    // The two sources have separate flags, so a burst of messages from either ends in one update
    // and a bank change does not cost a full refresh.
    if (source == processor)
        refreshPending = true;
    else if (source == &morph)
        bankChangePending = true;
    else
        return;
    triggerAsyncUpdate();
}

void TaviskUI::handleAsyncUpdate()
{
    // Each flag is cleared before its work, so a change arriving meanwhile asks for another round.
    // The refresh goes first because it may move the bank buttons, which the second step reads.
    if (refreshPending)
    {
        refreshPending = false;
        refreshControls();
    }
    if (bankChangePending)
    {
        bankChangePending = false;
        curveGraph.setBank (morph.bankBButton.getToggleState() ? 1 : 0);
        curveGraph.repaint();
    }
}

void TaviskUI::refreshControls()
{
    if (! isReadyToPaint())
        return;

    // A knob takes its enabled state from its parameter's flag at every paint, so the flag is what greys the
    // output gain out; the knob follows at once as well.
    const auto manualGain = paramOf (*processor, TaviskAP::autoMakeupIndex)->getPlainValue() == 0.0f;
    paramOf (*processor, TaviskAP::postGainIndex)->setEnabled (manualGain);
    if (auto* gain = outputMeter.getSlider())
        gain->setEnabled (manualGain);
    historyGraph.setVisible (true);
    curveGraph.setVisible (true);
    // Set without notification, as this only shows the processor's flag; a click is what writes
    // it.
    auditionButton.setToggleState (processor->bandOnly.load(), juce::dontSendNotification);
    peakButton.setVisible (false);
    rmsButton.setVisible (false);

    // A load may have brought another bank: the buttons and the curve shown follow it.
    const auto bankB = processor->bankBSelected.load();
    if (morph.bankBButton.getToggleState() != bankB)
    {
        morph.bankAButton.setToggleState (! bankB, juce::dontSendNotification);
        morph.bankBButton.setToggleState (bankB, juce::dontSendNotification);
        curveGraph.setBank (bankB ? 1 : 0);
        curveGraph.repaint();
    }

    const auto morphOn = processor->isMorphSwitchedOn();
    morph.morphEnableButton.setToggleState (morphOn, juce::dontSendNotification);
    morph.enableBankControls (morphOn);

    // JUCE calls resized() by itself only when the size changes, so the layout is redone by hand
    // here.
    resized();
    repaint();
}

//==============================================================================
void TaviskUI::resized()
{
    const auto w = getWidth(), h = getHeight();
    if (w < 150 || h < 100)
        return;

    if (w >= 700 && h >= 400)
    {
        // Traced at 700 by 450: c = 640, the strip ends at x = 636, and the history covers y = 38
        // to 454. In the right column the meters span y = 42 to 247, the makeup button 251 to 266
        // and the mix knob 270 to 320, and the limiter control takes the rest from 324 down.
        const auto c = w - 60;
        fftBand.setBounds (0, 0, c - 4, 30);
        fftBand.toFront (false);
        auditionButton.setBounds (c + 20, 5, 20, 20);
        historyGraph.setBounds (0, 38, c - 4, h - 34);
        // Puts the opaque history beneath the curve, whether the compact layout or the order in
        // which the children were added had raised it.
        historyGraph.toBack();

        const auto y0 = historyGraph.getY() + 4;
        inputMeter.setBounds (c, y0, 30, h / 2 - 20);
        outputMeter.setBounds (c + 30, y0, 30, h / 2 - 20);
        autoMakeupButton.setBounds (c + 30, outputMeter.getBottom() + 4, 30, 15);
        auto* mix = parameterSliders[TaviskAP::mixIndex];
        mix->setBounds (c, autoMakeupButton.getBottom() + 4, 60, 50);
        limiterControl.setBounds (c, mix->getBottom() + 4, w - c, h - (mix->getBottom() + 4));

        // levelToY depends on the history graph's height and separator, so its bounds have to be
        // set by now. Using its scale lines the curve up with 0 and -60 dB; at height 416 and
        // separator 0.15 the top is 38 + 72.4, cut to 110. The 20 pixels on the left leave the
        // scale labels free.
        const auto top = (int) ((float) historyGraph.getY() + historyGraph.levelToY (0.0f));
        const auto bottom = (int) ((float) historyGraph.getY() + historyGraph.levelToY (-60.0f));
        curveGraph.setBounds (historyGraph.getX() + 20, top, historyGraph.getWidth() * 2 / 3, bottom - top);
    }
    else
    {
        // Starting at -17 lets the parent clip the first 17 columns of the history. The two
        // toFront calls have to stay in this order, or the opaque history would cover the curve.
        historyGraph.setBounds (-17, 0, w + 17, h);
        historyGraph.toFront (false);
        const auto y0 = (int) historyGraph.levelToY (0.0f);
        curveGraph.setBounds (0, y0, w, h - y0);
        curveGraph.setVisible (true);
        curveGraph.toFront (false);
    }
}

void TaviskUI::paint (juce::Graphics& g)
{
    const auto w = getWidth(), h = getHeight();
    if (w < 300 || h < 300)
        return;
    updateShiftedColours();
    g.setColour (findColour (StyleSheet::sectionColourId));
    g.fillRect (0, fftBand.getBottom() + 4, w, 1);
}

void TaviskUI::paintOverChildren (juce::Graphics& g)
{
    // Over the children: the caption sits on the opaque history graph.
    if (getWidth() >= 300 && getHeight() >= 300 && curveGraph.isVisible())
        drawSectionLabel (g, *this, "Response",
                          juce::Rectangle<int> (curveGraph.getX(), curveGraph.getY() - 12, curveGraph.getWidth(), 12)
                              .toFloat());
}

//==============================================================================
TaviskUI::FFTBand::FFTBand (TaviskAP& processorToShow)
    : rainbow (juce::ColourGradient (juce::Colours::transparentBlack, 0.0f, 0.0f, juce::Colours::transparentBlack, 1.0f,
                                     0.0f, false)),
      processor (&processorToShow)
{
}

TaviskUI::FFTBand::~FFTBand() = default;

// Sizes what paint() indexes by column: a width of 636 gives 106 spectrum points, 106 hues and 107
// colour stops. The held values restart from zero, so peaks from before a resize are dropped.
void TaviskUI::FFTBand::resized()
{
    processor->analyser.setFFTLengthMs (6.0f);
    const auto points = getWidth() / 6;
    spectrum.resize (points);
    heldSpectrum.clearQuick();
    heldSpectrum.insertMultiple (0, 0.0f, points);

    // One stop per 6 pixels between the two ends; the stop at 0 takes the first end's place. Paint sets the colours.
    const auto fw = (float) getWidth();
    juce::ColourGradient stops (juce::Colours::transparentBlack, 0.0f, 0.0f, juce::Colours::transparentBlack, fw, 0.0f,
                                false);
    rainbowHues.clearQuick();
    for (int x = 0; x < getWidth(); x += 6)
    {
        stops.addColour ((float) x / fw, juce::Colours::transparentBlack);
        rainbowHues.add (juce::Colours::purple.withRotatedHue ((float) x / fw));
    }
    rainbow = juce::FillType (stops);
}

void TaviskUI::FFTBand::mouseMove (const juce::MouseEvent& e)
{
    const auto w = (float) getWidth();
    const auto x = (float) e.x;
    const auto lo = paramOf (*processor, TaviskAP::loCrossoverIndex)->getNormalisedValue() * w;
    const auto hi = paramOf (*processor, TaviskAP::hiCrossoverIndex)->getNormalisedValue() * w;
    // The low edge is tested first and wins where the two 10 pixel zones overlap. At width 636 a
    // low crossover of 0.25 lies at 159, so x from 149 to 169 grabs it. The choice holds during a
    // drag, since JUCE then sends mouseDrag instead of mouseMove.
    if (std::abs (x - lo) <= 10.0f)
        grab = Grab::lowEdge;
    else if (std::abs (x - hi) <= 10.0f)
        grab = Grab::highEdge;
    else if (lo < x && x < hi)
        grab = Grab::band;
    else
        grab = Grab::none;

    // Indexed by the value of Grab, so the entries have to stay in the order none, low edge, high
    // edge, band.
    static const juce::MouseCursor::StandardCursorType cursors[] = { juce::MouseCursor::NormalCursor,
                                                                     juce::MouseCursor::LeftEdgeResizeCursor,
                                                                     juce::MouseCursor::RightEdgeResizeCursor,
                                                                     juce::MouseCursor::DraggingHandCursor };
    setMouseCursor (cursors[(int) grab]);
}

// mouseDrag works from these starting values and the total distance, so rounding and clamping do
// not add up over a drag.
void TaviskUI::FFTBand::mouseDown (const juce::MouseEvent&)
{
    loAtMouseDown = paramOf (*processor, TaviskAP::loCrossoverIndex)->getNormalisedValue();
    hiAtMouseDown = paramOf (*processor, TaviskAP::hiCrossoverIndex)->getNormalisedValue();
}

void TaviskUI::FFTBand::mouseDrag (const juce::MouseEvent& e)
{
    const auto w = (float) juce::jmax (1, getWidth());
    const auto dx = (float) e.getDistanceFromDragStartX(), dy = (float) e.getDistanceFromDragStartY();
    auto& lo = *paramOf (*processor, TaviskAP::loCrossoverIndex);
    auto& hi = *paramOf (*processor, TaviskAP::hiCrossoverIndex);

    if (grab == Grab::lowEdge || grab == Grab::band)
    {
        // Sideways movement shifts an edge by the share of the width covered, and vertical
        // movement narrows or widens the band: 40 pixels up adds 0.1 to the low edge and, further
        // down, takes 0.1 off the high one.
        auto value = loAtMouseDown + dx / w - dy / 400.0f;
        value = value < 0.0f ? 0.0f : juce::jmin (value, hi.getNormalisedValue() - 0.01f);
        lo.beginChangeGesture();
        lo.setNormalisedValue (value, true, 0.0);
    }
    if (grab == Grab::highEdge || grab == Grab::band)
    {
        auto value = hiAtMouseDown + dx / w + dy / 400.0f;
        // The low edge is read again because it may just have moved; the high edge is kept 0.01
        // above it, with 1 as the upper limit.
        value = juce::jmin (1.0f, juce::jmax (value, lo.getNormalisedValue() + 0.01f));
        hi.beginChangeGesture();
        hi.setNormalisedValue (value, true, 0.0);
    }
    repaint();
}

void TaviskUI::FFTBand::mouseUp (const juce::MouseEvent&)
{
    paramOf (*processor, TaviskAP::loCrossoverIndex)->endChangeGesture();
    paramOf (*processor, TaviskAP::hiCrossoverIndex)->endChangeGesture();
}

// Draws one line of the frequency scale; a null label means a fainter, longer line. At height 30
// such a line covers y = 2 to 28, while a labelled one stops at 18 to leave 12 pixels for its
// text.
void TaviskUI::FFTBand::drawFrequencyLine (juce::Graphics& g, float frequency, const juce::String* label)
{
    const auto labelled = label != nullptr;
    const auto w = (float) getWidth(), h = (float) getHeight();
    const auto x = w * melFrequencyRange.convertTo0to1 (frequency);
    const auto text = findColour (StyleSheet::textColourId);
    g.setColour (text.withAlpha (labelled ? 0.3f : 0.1f));
    // One pixel column wide, starting at x.
    g.fillRect (x, 2.0f, 1.0f, (labelled ? h - 12.0f : h - 2.0f) - 2.0f);
    if (! labelled)
        return;
    g.setFont (juce::Font (9.0f, juce::Font::italic));
    g.drawText (*label, juce::Rectangle<float> (x - 20.0f, h - 12.0f, 40.0f, 12.0f), juce::Justification::centred);
}

// Blends the strip's rows above coveredFrom straight into the image behind the context. The caller
// has to have filled row 0 of rainbowRows, brought darkening and shadeRows up to date and checked
// that the target is ARGB, since pixels are handled as PixelARGB without a test here.
void TaviskUI::FFTBand::paintBodyDirectly (const RendererTarget& target, juce::Colour track, int coveredFrom)
{
    const auto w = getWidth(), h = getHeight();
    const auto top = target.origin.y;
    // The darkening's pixel for each row, filled through a context whose origin lies as deep as the target's: a
    // vertical gradient's rows depend on where the rows lie in the image.
    if (darkeningColumnTop != top || darkeningColumnHeight != h || darkeningColumnTrack != track.getARGB())
    {
        // With the strip at y = 40 and height 30 the column has 70 rows, and strip row 10 is
        // column row 50. That is why it is read below by y and not by y - top.
        darkeningColumn = juce::Image (juce::Image::ARGB, 1, top + h, true, juce::SoftwareImageType());
        juce::Graphics column (darkeningColumn);
        column.setOrigin ({ 0, top });
        column.setFillType (darkening);
        column.fillRect (0, 0, 1, h);
        darkeningColumnTrack = track.getARGB();
        darkeningColumnTop = top;
        darkeningColumnHeight = h;
    }

    const juce::Image::BitmapData out (target.image, juce::Image::BitmapData::readWrite);
    const juce::Image::BitmapData rainbowPixels (rainbowRows, juce::Image::BitmapData::readOnly);
    const juce::Image::BitmapData column (darkeningColumn, juce::Image::BitmapData::readOnly);
    const auto tint = track.withAlpha (0.25f).getPixelARGB();
    const auto body = juce::Rectangle<int> (w, coveredFrom) + target.origin;
    for (auto area : *target.clip)
    {
        // Writing bypasses the Graphics object, so nothing else clips it: each clip rectangle is
        // cut to the strip's upper rows and to the image, or the loop could write outside the
        // pixel data. An empty result runs no rows.
        area = area.getIntersection (body).getIntersection (target.image.getBounds());
        for (int y = area.getY(); y < area.getBottom(); ++y)
        {
            auto* pixels = reinterpret_cast<juce::PixelARGB*> (out.getPixelPointer (area.getX(), y));
            const auto n = area.getWidth();
            blendRow (pixels, tint, n);
            // Only row 0 of the rainbow is read, whatever y is. Its columns count from the strip's
            // left edge, so with the origin at x = 100 a clip starting at 110 begins at column 10.
            blendRow (pixels, reinterpret_cast<const juce::PixelARGB*> (rainbowPixels.getPixelPointer (area.getX() - target.origin.x, 0)), n);
            if (y - top >= shadeRows.clearEnd)
                blendRow (pixels, *reinterpret_cast<const juce::PixelARGB*> (column.getLinePointer (y)), n);
        }
    }
}

// Draws in layers: track tint, rainbow faded by the held spectrum, darkening towards the bottom,
// frequency scale, then the shades and frame of the crossover band. The first three can take one
// of three routes: direct pixel blending, row-wise fills through the context, or plain fills of
// the whole clip.
void TaviskUI::FFTBand::paint (juce::Graphics& g)
{
    updateShiftedColours();
    const auto w = getWidth(), h = getHeight();
    const auto fw = (float) w, fh = (float) h;
    const auto track = findColour (StyleSheet::trackColourId);
    if (darkeningTrack != track.getARGB() || darkeningHeight != h || darkening.gradient == nullptr)
    {
        // The gradient runs from h / 4 to 3 * h / 4 in whole pixels. At height 30 that is y = 7 to
        // 22, with no darkening above and the full track colour below.
        darkening = juce::FillType (
            juce::ColourGradient::vertical (track.withAlpha (0.0f), (float) (h / 4), track, (float) (3 * h / 4)));
        darkeningTrack = track.getARGB();
        darkeningHeight = h;
    }

    // On a one-to-one context within the strip, the rows that the darkening covers at full strength get only
    // it, and the rows it leaves alone do not get it at all: the same pixels for less blending.
    const auto byRows = splitByRows && g.getInternalContext().getPhysicalPixelScaleFactor() == 1.0f
                        && getLocalBounds().contains (g.getClipBounds());
    if (byRows && (shadeRowsTrack != track.getARGB() || shadeRowsHeight != h))
    {
        shadeRows = rowsOfVerticalFill (*darkening.gradient, h);
        shadeRowsTrack = track.getARGB();
        shadeRowsHeight = h;
    }
    const auto coveredFrom = byRows ? shadeRows.opaqueStart : h;
    const auto fillRows = [&] (int top, int bottom)
    {
        if (! byRows)
            g.fillAll();
        else if (bottom > top)
            g.fillRect (0, top, w, bottom - top);
    };

    if (! spectrum.isEmpty())
        processor->analyser.getSpectrum (spectrum.size(), false, spectrum.getRawDataPointer());
    // A louder reading is taken at once; otherwise the held value is multiplied by holdDecay. This
    // happens once per paint, so the speed of the fall follows the repaint rate.
    for (int i = 0; i < heldSpectrum.size(); ++i)
        heldSpectrum.set (i, juce::jmax (heldSpectrum[i] * holdDecay, spectrum[i]));

    // Stop k lies at x = 6k (resized built them); the last is the transparent right end.
    auto& stops = *rainbow.gradient;
    for (int x = 0, k = 0; x < w && k < stops.getNumColours() - 1; x += 6, ++k)
    {
        // A width that is no multiple of 6 has one more stop to colour than spectrum points: 640
        // pixels give 107 stops here and 106 values, and the extra stop counts as silent.
        const auto v = k < heldSpectrum.size() ? heldSpectrum[k] : 0.0f;
        const auto db = v > 0.0f ? juce::jmax (-100.0f, 20.0f * std::log10 (v)) : -100.0f;
        // Opacity rises from 0 at -48 dB to 1 at 0 dB, so a held value of 0.063, about -24 dB,
        // gives 0.5.
        stops.setColour (k, rainbowHues[k].withAlpha (juce::jlimit (0.0f, 1.0f, (db + 48.0f) / 48.0f)));
    }

    // The rainbow runs across: every row gets the same pixels, those of one row filled over nothing.
    const auto fillRainbowRow = [&]
    {
        // A new image starts cleared. A reused one needs only row 0 emptied, as the rainbow would
        // otherwise blend with the last frame's; the other rows are either not read or overwritten
        // by the copy below.
        if (rainbowRows.getWidth() != w || rainbowRows.getHeight() != coveredFrom)
            rainbowRows = juce::Image (juce::Image::ARGB, w, coveredFrom, true, juce::SoftwareImageType());
        else
            rainbowRows.clear ({ 0, 0, w, 1 });
        juce::Graphics row (rainbowRows);
        row.reduceClipRegion (0, 0, w, 1);
        row.setFillType (rainbow);
        row.fillAll();
    };

    const auto target = byRows && coveredFrom > 0 ? rendererTargetOf (g) : std::nullopt;
    // The limit on origin.y bounds the image that paintBodyDirectly allocates for the darkening,
    // which is origin.y + h rows tall, and rules out a negative offset.
    if (target && target->image.getFormat() == juce::Image::ARGB && juce::isPositiveAndBelow (target->origin.y, 1 << 14))
    {
        // Straight into the context's pixels: each row gets the track tint, the rainbow row and (below the rows
        // it leaves alone) that row's darkening pixel, blended one after the other as the three fills blend.
        fillRainbowRow();
        paintBodyDirectly (*target, track, coveredFrom);
    }
    else
    {
        g.setColour (track.withAlpha (0.25f));
        fillRows (0, coveredFrom);
        if (byRows && coveredFrom > 0)
        {
            // One row is filled and copied down, and the rows are laid over in one go, which blends exactly as
            // the fill does.
            fillRainbowRow();
            const juce::Image::BitmapData rows (rainbowRows, juce::Image::BitmapData::readWrite);
            for (int y = 1; y < coveredFrom; ++y)
                std::memcpy (rows.getLinePointer (y), rows.getLinePointer (0), (size_t) w * (size_t) rows.pixelStride);
            // JUCE draws images at the opacity of the current colour, so without this the rainbow
            // would take the tint's alpha of 0.25.
            g.setColour (juce::Colours::black);
            g.drawImageAt (rainbowRows, 0, 0);
        }
        else
        {
            g.setFillType (rainbow);
            fillRows (0, coveredFrom);
        }
        g.setFillType (darkening);
        fillRows (byRows ? shadeRows.clearEnd : 0, coveredFrom);
    }
    if (coveredFrom < h)
    {
        // The darkening is opaque in these rows and would hide the tint and the rainbow, so its
        // colour alone is enough.
        g.setColour (juce::Colour (shadeRows.opaquePixel));
        g.fillRect (0, coveredFrom, w, h - coveredFrom);
    }

    // 100, 1000 and 10000 Hz are missing from this list because they are drawn with labels just
    // after.
    for (const auto f : { 20.0f, 40.0f, 200.0f, 300.0f, 400.0f, 500.0f, 600.0f, 700.0f, 800.0f, 2000.0f, 3000.0f,
                          4000.0f, 5000.0f, 6000.0f, 7000.0f, 8000.0f, 15000.0f, 20000.0f })
        drawFrequencyLine (g, f, nullptr);
    static const juce::String labels[] = { "100", "1k", "10k" };
    for (const auto& [f, label] : { std::pair (100.0f, &labels[0]), { 1000.0f, &labels[1] }, { 10000.0f, &labels[2] } })
        drawFrequencyLine (g, f, label);

    const auto lo = paramOf (*processor, TaviskAP::loCrossoverIndex)->getNormalisedValue();
    const auto hi = paramOf (*processor, TaviskAP::hiCrossoverIndex)->getNormalisedValue();
    const auto accent = findColour (StyleSheet::accentColourId).withAlpha (0.5f);
    const auto shade = track.withAlpha (0.75f);
    // A low edge at 0 leaves nothing below the band to shade. At width 636 and lo = 0.25 the shade
    // covers x = 0 to 159 and the edge line is the column after it.
    if (lo > 0.0f)
    {
        g.setColour (shade);
        g.fillRect (0.0f, 0.0f, lo * fw, fh);
        g.setColour (accent);
        g.fillRect (lo * fw, 0.0f, 1.0f, fh);
    }
    if (hi < 1.0f)
    {
        g.setColour (shade);
        g.fillRect (hi * fw, 0.0f, fw - hi * fw, fh);
        g.setColour (accent);
        g.fillRect (hi * fw, 0.0f, 1.0f, fh);
    }
    if (lo < hi)
    {
        g.setColour (accent);
        g.drawRect (juce::Rectangle<float> (lo * fw, 0.0f, (hi - lo) * fw, fh), 1.0f);
    }
    drawPanelSheen (g, *this);
}
