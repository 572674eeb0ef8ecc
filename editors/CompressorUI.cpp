/*
 * Builds the compressor's panel, whose history, response and input views share one set of sliders
 * and buttons. Clicks write to the processor or to a parameter and then call refreshControls,
 * which reads the state back, sets what is visible, enabled and lit, and runs the layout again.
 * Change messages from the processor and the threshold take the same route, while those of the
 * detector EQ only update its band controls. The open view is simply the toggle state of two
 * buttons, both off meaning history, and it is kept in the processor's settings from one panel to
 * the next. Below 715 x 520 a compact layout replaces all three views.
 */
#include "editors/CompressorUI.h"

#include "editors/EffectPanelKnobs.h"
#include "effects/dynamics/CompressorProcessor.h"
#include "framework/MidiParam.h"
#include "ui/SharedDrawing.h"
#include "ui/StyleSheet.h"

namespace
{
using Index = CompressorProcessor::ParameterIndex;

// An index outside the parameter list gives null instead of a bad access, so code that looks up a
// parameter here has to test the result before using it.
MidiParam* paramAt (CompressorProcessor& processor, int index)
{
    return juce::isPositiveAndBelow (index, processor.params.size()) ? processor.params[index] : nullptr;
}

// An icon of the look-and-feel filled and outlined in the given colours.
std::unique_ptr<juce::Drawable> tintedIcon (const juce::DrawablePath& icon, juce::Colour fill, float strokeWidth,
                                            juce::Colour stroke)
{
    // Works on a copy of the path, so the look-and-feel's shared icon keeps its own colours and
    // can be tinted differently for the off and on states.
    auto copy = std::make_unique<juce::DrawablePath>();
    copy->setPath (icon.getPath());
    copy->setFill (fill);
    copy->setStrokeFill (stroke);
    copy->setStrokeThickness (strokeWidth);
    return copy;
}

juce::Rectangle<int> boundsOf (float x, float y, float w, float h)
{
    return juce::Rectangle<float> (x, y, w, h).toNearestInt();
}

// Both texts hold UTF-8 bytes beyond ASCII, so they have to go through CharPointer_UTF8; a plain
// char pointer would be taken as ASCII.
const juce::String leftRightText (juce::CharPointer_UTF8 ("Left \xe2\x80\xa2 Right"));
const juce::String midSideText (juce::CharPointer_UTF8 ("Mid \xe2\x80\xa2 Side"));
} // namespace

//==============================================================================
CompressorUI::ShaperLED::ShaperLED (CompressorProcessor& processorToShow) : processor (processorToShow)
{
    startTimer (50);
}

CompressorUI::ShaperLED::~ShaperLED()
{
    stopTimer();
}

void CompressorUI::ShaperLED::paint (juce::Graphics& g)
{
    // The level sets the brightness directly, limited to 0..1: a level of 0 paints the lamp black,
    // and 1 or more paints it at full brightness.
    g.fillAll (findColour (StyleSheet::accentColourId)
                   .interpolatedWith (juce::Colours::lightgreen, 0.33f)
                   .withBrightness (juce::jlimit (0.0f, 1.0f, processor.shaperLevel.load())));
    g.setColour (findColour (StyleSheet::textColourId).withAlpha (0.5f));
    g.drawEllipse (getLocalBounds().toFloat().reduced (1.0f), 1.2f);
}

//==============================================================================
CompressorUI::CompressorUI (CompressorProcessor* processorToShow)
    : processor (processorToShow),
      historyGraph (processorToShow),
      transferCurve (std::make_unique<TransferCurve> (processorToShow)),
      inMeter (&processorToShow->getInputStrip(), "In"),
      outMeter (&processorToShow->getOutputStrip(), "Out"),
      autoReleaseButton (paramAt (*processorToShow, Index::autoReleaseIndex)),
      autoMakeupButton (paramAt (*processorToShow, Index::autoMakeupIndex)),
      detectorEqButton (paramAt (*processorToShow, Index::enableEqIndex)),
      shaperLed (*processorToShow),
      detectorEqGraph (processorToShow->detectorEq),
      detectorEqControls (processorToShow->detectorEq)
{
    getProperties().set ("miniview", true);

    if (auto* ratio = param (Index::ratioIndex))
        ratio->displayPrefix = ":1";

    // Every parameter gets a slider, but as a hidden child; showViewControls and the layout decide
    // later which of them appear.
    for (auto* p : processor->params)
        addChildComponent (paramSliders.add (new QL_Slider (p)));
    for (auto index : { Index::attackIndex, Index::releaseIndex, Index::mixIndex })
        if (auto* knob = sliderFor (index))
            knob->alwaysKnob = true;
    // The mix knob belongs to every view, so it is shown once here and showViewControls leaves it
    // alone.
    if (auto* mix = sliderFor (Index::mixIndex))
        mix->setVisible (true);

    inMeter.attachGainSlider (param (Index::preGainIndex), false);
    outMeter.attachGainSlider (param (Index::postGainIndex), false);

    setUpViewButtons();
    setUpButtons();

    sidechainSelector.addItem ("Main (1 & 2)", 1);
    sidechainSelector.addItem ("Sidechain (3 & 4)", 2);
    // The selector is set before onChange is assigned and without a notification, so opening the
    // panel doesn't write to the parameter. The item ids are 1 and 2 because a combo box reserves
    // 0 for no selection; the parameter follows the item's index, 0 or 1.
    if (auto* sidechain = param (Index::sidechainIndex))
        sidechainSelector.setSelectedItemIndex (sidechain->getValue() != 0.0f ? 1 : 0, juce::dontSendNotification);
    sidechainSelector.onChange = [this] {
        if (auto* sidechain = param (Index::sidechainIndex))
            sidechain->setValue (sidechainSelector.getSelectedItemIndex() != 0 ? 1.0f : 0.0f);
    };

    for (auto* c : std::initializer_list<juce::Component*>{ &historyGraph, transferCurve.get(), &inMeter, &outMeter,
                                                            &responseViewButton, &inputViewButton, &autoMakeupButton,
                                                            &autoReleaseButton, &softButton, &tradButton, &tapeButton,
                                                            &shaperLed })
        addAndMakeVisible (c);
    // These belong to a single view, or to one state of it, and are added hidden.
    for (auto* c : std::initializer_list<juce::Component*>{
             &historyViewButton, &detectorEqButton, &peakButton, &rmsButton, &compressButton, &expandButton, &upButton,
             &downButton, &midToMidButton, &midToSideButton, &sideToMidButton, &sideToSideButton, &stereoModeButton,
             &auditionButton, &sidechainSelector, &detectorEqGraph, &detectorEqControls })
        addChildComponent (c);

    // The controls of the opening view are shown at once; a refresh on screen then applies every rule.
    showViewControls();

    // Listening starts only when all children exist, because the callback works on them. Each
    // registration here has its removal in the destructor; a new one needs both.
    if (auto* threshold = param (Index::thresholdIndex))
        threshold->addChangeListener (this);
    processor->addChangeListener (this);
    detectorEqGraph.addChangeListener (this);
    processor->detectorEq.addChangeListener (this);

    refreshControls();
    // This is the smallest size that gets the full layout: one pixel less in either direction
    // makes resized choose the compact one. Setting the size also runs the first layout.
    setSize (715, 520);
}

// Saves the view buttons under the keys that setUpViewButtons reads, so the next panel for this
// processor opens on the same view. The processor, its threshold parameter and its detector EQ can
// live on after the panel, so it must leave their listener lists here.
CompressorUI::~CompressorUI()
{
    auto& settings = processor->settings;
    settings.setProperty ("viewRespOpts", responseViewButton.getToggleState(), nullptr);
    settings.setProperty ("viewHistFull", historyViewButton.getToggleState(), nullptr);
    settings.setProperty ("viewInOpts", inputViewButton.getToggleState(), nullptr);
    processor->detectorEq.removeChangeListener (this);
    detectorEqGraph.removeChangeListener (this);
    processor->removeChangeListener (this);
    if (auto* threshold = param (Index::thresholdIndex))
        threshold->removeChangeListener (this);
}

MidiParam* CompressorUI::param (int index) const
{
    return paramAt (*processor, index);
}

void CompressorUI::setUpViewButtons()
{
    // Null when the look-and-feel in use is not a StyleSheet; the buttons then get their colours
    // but no icons.
    auto* sheet = dynamic_cast<StyleSheet*> (&getLookAndFeel());
    struct ViewLook
    {
        juce::DrawableButton& button;
        const juce::DrawablePath* icon;
        juce::Colour fill;
        float stroke;
        juce::Colour strokeOff, strokeOn;
        juce::Colour off, on;
    };
    const auto gold = juce::Colours::gold, lightBlue = juce::Colours::lightblue, lightGreen = juce::Colours::lightgreen;
    const ViewLook looks[] = {
        { historyViewButton, sheet != nullptr ? &sheet->envFollowerIcon : nullptr, gold, 0.0f, {}, {},
          gold.withMultipliedBrightness (0.1f), gold.withMultipliedBrightness (0.66f) },
        { responseViewButton, sheet != nullptr ? &sheet->miniViewIcon : nullptr, lightBlue, 1.0f, juce::Colours::black,
          juce::Colours::darkblue, juce::Colours::blue.withMultipliedBrightness (0.1f), juce::Colours::blue },
        { inputViewButton, sheet != nullptr ? &sheet->settingsIcon : nullptr, lightGreen, 0.0f, {}, {},
          juce::Colours::green.withMultipliedBrightness (0.1f), juce::Colours::green },
    };
    for (const auto& look : looks)
    {
        if (look.icon != nullptr)
        {
            const auto off = tintedIcon (*look.icon, look.fill.withAlpha (0.6f), look.stroke, look.strokeOff);
            const auto on = tintedIcon (*look.icon, look.fill, look.stroke, look.strokeOn);
            // The button makes its own copies of the images, so the two icons may go at the end of
            // this block.
            look.button.setImages (off.get(), nullptr, nullptr, nullptr, on.get());
        }
        look.button.setColour (juce::TextButton::buttonColourId, look.off);
        look.button.setColour (juce::TextButton::buttonOnColourId, look.on);
        look.button.getProperties().set ("square", true);
    }

    auto& settings = processor->settings;
    historyViewButton.setToggleState ((bool) settings.getProperty ("viewHistFull", false), juce::dontSendNotification);
    auto resp = (bool) settings.getProperty ("viewRespOpts", false);
    const auto inp = (bool) settings.getProperty ("viewInOpts", false);
    // Only one view can be open; a damaged file that asks for both opens the input view.
    if (resp && inp)
        resp = false;
    responseViewButton.setToggleState (resp, juce::dontSendNotification);
    inputViewButton.setToggleState (inp, juce::dontSendNotification);

    responseViewButton.setClickingTogglesState (true);
    inputViewButton.setClickingTogglesState (true);
    // Opening one view closes the other without a notification, so the other button's handler
    // doesn't run as well. Clicking the lit button turns both off and brings back the history
    // view.
    responseViewButton.onClick = [this] {
        if (responseViewButton.getToggleState())
            inputViewButton.setToggleState (false, juce::dontSendNotification);
        refreshControls();
    };
    inputViewButton.onClick = [this] {
        if (inputViewButton.getToggleState())
            responseViewButton.setToggleState (false, juce::dontSendNotification);
        refreshControls();
    };
}

void CompressorUI::setUpButtons()
{
    autoReleaseButton.setSquare (3);
    autoReleaseButton.setTooltip ("Auto Release Mode\nAutomatically scale release time (avoids pumping)");
    autoMakeupButton.setSquare (3);
    autoMakeupButton.setTooltip ("Auto Makeup \nAutomatically adjust output gain");
    detectorEqButton.setTooltip ("Enable EQ in the detector");
    detectorEqButton.setColour (StyleSheet::controlColourId, juce::Colours::yellowgreen);
    detectorEqButton.setColour (juce::TextButton::buttonColourId, juce::Colour (0x00000000));

    const auto darkGrey = juce::Colour (0xff555555);
    for (auto [button, tip, onColour] : { std::tuple{ &peakButton, "Peak Mode\nUse Peak as the trigger", juce::Colours::darkred },
                                          std::tuple{ &rmsButton, "RMS Mode\nUse RMS as the trigger", juce::Colours::lightgreen } })
    {
        button->setTooltip (tip);
        button->setConnectedEdges (juce::Button::ConnectedOnLeft | juce::Button::ConnectedOnRight);
        button->getProperties().set ("square", true);
        button->setColour (juce::TextButton::buttonColourId, darkGrey);
        button->setColour (juce::TextButton::buttonOnColourId, onColour);
    }
    // The two buttons share one parameter, 1 for peak and 0 for RMS. They don't toggle themselves;
    // the refresh reads the parameter and lights exactly one of them.
    peakButton.onClick = [this] {
        if (auto* p = param (Index::usePeakIndex))
            p->setValue (1.0f);
        refreshControls();
    };
    rmsButton.onClick = [this] {
        if (auto* p = param (Index::usePeakIndex))
            p->setValue (0.0f);
        refreshControls();
    };

    // The mode buttons never toggle themselves: each keeps the other pair's choice, and the refresh lights them.
    for (auto [button, onColour] : { std::pair{ &compressButton, juce::Colours::green }, std::pair{ &expandButton, juce::Colours::teal },
                                     std::pair{ &upButton, juce::Colours::orange }, std::pair{ &downButton, juce::Colours::brown } })
    {
        button->getProperties().set ("square", true);
        button->setColour (juce::TextButton::buttonOnColourId, onColour);
    }
    // The mode packs two choices into one number: 0 is compress down, 1 compress up, 2 expand down
    // and 3 expand up. The handlers copy this lambda, since the local one is gone by the time of a
    // click.
    auto setMode = [this] (int mode) {
        processor->setCompressorMode (mode);
        refreshControls();
    };
    // Each handler takes the other pair's choice from the lit buttons. In mode 2, Expand and Down
    // are lit, so Compress asks for mode 0; in mode 0, Up asks for mode 1. That holds only while
    // showLitStates keeps the buttons in line with the processor.
    compressButton.onClick = [this, setMode] { setMode (downButton.getToggleState() ? 0 : 1); };
    expandButton.onClick = [this, setMode] { setMode (downButton.getToggleState() ? 2 : 3); };
    upButton.onClick = [this, setMode] { setMode (compressButton.getToggleState() ? 1 : 3); };
    downButton.onClick = [this, setMode] { setMode (compressButton.getToggleState() ? 0 : 2); };

    struct Route
    {
        juce::TextButton& button;
        const char* tip;
        std::atomic<int>& target;
        int whenOn;
        int edge;
    };
    const Route routes[] = {
        { midToMidButton, "Use Mid to compress Mid", processor->midCompBy, 0, juce::Button::ConnectedOnBottom },
        { midToSideButton, "Use Mid to compress Side", processor->midCompBy, 1, juce::Button::ConnectedOnBottom },
        { sideToMidButton, "Use Side to compress Mid", processor->sideCompBy, 0, juce::Button::ConnectedOnTop },
        { sideToSideButton, "Use Side to compress Side", processor->sideCompBy, 1, juce::Button::ConnectedOnTop },
    };
    for (const auto& route : routes)
    {
        // The route table is local to this function, so the handler captures the button and the
        // target as pointers and whenOn by value, never the route itself.
        auto* button = &route.button;
        auto* target = &route.target;
        button->setTooltip (route.tip);
        button->setClickingTogglesState (true);
        button->setConnectedEdges (route.edge);
        button->onClick = [this, button, target, whenOn = route.whenOn] {
            // Two buttons share each target: 0 lights the first, 1 the second and 2 neither. With
            // the target at 0, pressing the second button stores 1 and the refresh puts the first
            // one out; pressing the second again stores 2.
            target->store (button->getToggleState() ? whenOn : 2);
            refreshControls();
        };
    }

    stereoModeButton.setClickingTogglesState (true);
    stereoModeButton.getProperties().set ("square", true);
    stereoModeButton.getProperties().set ("alwaysOn", true);
    stereoModeButton.setColour (juce::TextButton::buttonOnColourId, juce::Colours::darkblue);
    stereoModeButton.onClick = [this] {
        // The refresh is needed for more than the light: it changes the button's text and swaps
        // the stereo link slider for the four routing buttons.
        processor->useMidSideMode.store (stereoModeButton.getToggleState());
        refreshControls();
    };

    auditionButton.setClickingTogglesState (true);
    // The audition state is read from the processor only here; showLitStates doesn't cover this
    // button, so a later change made elsewhere doesn't reach it.
    auditionButton.setToggleState (processor->audition.load(), juce::dontSendNotification);
    auditionButton.onClick = [this] { processor->audition.store (auditionButton.getToggleState()); };

    struct Saturation
    {
        juce::TextButton& button;
        const char* tip;
        int index;
    };
    const Saturation saturations[] = {
        { softButton, "Soft Clip\nClip the output to avoid distortion", Index::softClipIndex },
        { tradButton, "Saturate\nEnable Traditional saturation", Index::saturationIndex },
        { tapeButton, "Saturate\nEnable tape saturation", Index::tanhSaturationIndex },
    };
    for (const auto& s : saturations)
    {
        auto* button = &s.button;
        button->setTooltip (s.tip);
        button->setClickingTogglesState (true);
        button->setConnectedEdges (juce::Button::ConnectedOnLeft | juce::Button::ConnectedOnRight);
        button->setColour (juce::TextButton::buttonColourId, juce::Colours::gold);
        button->setColour (StyleSheet::controlColourId, juce::Colours::gold);
        auto* p = param (s.index);
        // The light shows whether the parameter is enabled, not its value. A click changes that
        // flag and sets the value to 1 in both directions. A missing parameter leaves the button
        // unlit and its clicks without effect.
        button->setToggleState (p != nullptr && p->isEnabled(), juce::dontSendNotification);
        button->onClick = [button, p] {
            if (p == nullptr)
                return;
            p->setEnabled (button->getToggleState());
            p->setNormalisedValue (1.0f, true, 0.0);
        };
    }

    // Initial lit states; the refresh keeps them in line from then on.
    showLitStates();
}

// Derives visibility from the two view buttons and the mid-side flag alone, so it can be called at
// any time and in any state. The constructor uses it directly, as refreshControls does nothing
// until the panel is ready to paint.
void CompressorUI::showViewControls()
{
    const auto ms = processor->useMidSideMode.load();
    const auto resp = responseView(), inp = inputView();
    // This list holds sliders that may be missing, hence the null test in the loop; the next list
    // has only members.
    for (auto* c : std::initializer_list<juce::Component*>{ &compressButton, &expandButton, &upButton, &downButton,
                                                            &peakButton, &rmsButton, sliderFor (Index::kneeIndex),
                                                            sliderFor (Index::lookaheadIndex) })
        if (c != nullptr)
            c->setVisible (resp);
    for (auto* c : std::initializer_list<juce::Component*>{ &sidechainSelector, &auditionButton, &stereoModeButton,
                                                            &detectorEqButton, &detectorEqGraph, &detectorEqControls })
        c->setVisible (inp);
    // The routing buttons and the stereo link slider share one place in the input view, so their
    // conditions exclude each other: routing with mid-side on, the link with it off.
    for (auto* c : { &midToMidButton, &midToSideButton, &sideToMidButton, &sideToSideButton })
        c->setVisible (ms && inp);
    if (auto* link = sliderFor (Index::stereoLinkIndex))
        link->setVisible (inp && ! ms);
}

// Brings the buttons in line with the processor, whoever made the change. Nothing here sends a
// notification, otherwise lighting a button could run its handler and write the state back.
void CompressorUI::showLitStates()
{
    // Loaded once, so that all four buttons show the same mode even if it changes meanwhile. A
    // value outside 0..3 lights Expand and Down.
    const auto mode = processor->compressorMode.load();
    compressButton.setToggleState (mode == 0 || mode == 1, juce::dontSendNotification);
    expandButton.setToggleState (! (mode == 0 || mode == 1), juce::dontSendNotification);
    upButton.setToggleState (mode == 1 || mode == 3, juce::dontSendNotification);
    downButton.setToggleState (! (mode == 1 || mode == 3), juce::dontSendNotification);
    const auto midBy = processor->midCompBy.load(), sideBy = processor->sideCompBy.load();
    midToMidButton.setToggleState (midBy == 0, juce::dontSendNotification);
    midToSideButton.setToggleState (midBy == 1, juce::dontSendNotification);
    sideToMidButton.setToggleState (sideBy == 0, juce::dontSendNotification);
    sideToSideButton.setToggleState (sideBy == 1, juce::dontSendNotification);
    const auto ms = processor->useMidSideMode.load();
    stereoModeButton.setToggleState (ms, juce::dontSendNotification);
    stereoModeButton.setButtonText (ms ? midSideText : leftRightText);
    const auto peak = param (Index::usePeakIndex) != nullptr && param (Index::usePeakIndex)->getValue() != 0.0f;
    peakButton.setToggleState (peak, juce::dontSendNotification);
    rmsButton.setToggleState (! peak, juce::dontSendNotification);
}

//==============================================================================
void CompressorUI::changeListenerCallback (juce::ChangeBroadcaster* source)
{
    // A change in the detector EQ affects only its band controls, so it skips the refresh and the
    // new layout that comes with it.
    if (source == &detectorEqGraph || source == &processor->detectorEq)
    {
        detectorEqControls.followSelectedBand (detectorEqGraph, shownDetectorBand);
        return;
    }
    // The graph's layer colours are placed by the threshold, so columns already drawn are out of
    // date once it moves. The normal refresh still follows.
    if (source == param (Index::thresholdIndex))
        historyGraph.fullRedraw = true;
    refreshControls();
}


// Puts the whole panel in line with the processor and the parameters; handlers and change messages
// end here. It does nothing before the panel is ready to paint, so state set up in the constructor
// can't rely on it.
void CompressorUI::refreshControls()
{
    if (! isReadyToPaint())
        return;

    // The release knob can be moved only while auto release is off.
    if (auto* release = sliderFor (Index::releaseIndex); release != nullptr && param (Index::autoReleaseIndex) != nullptr)
        release->setEnabled (param (Index::autoReleaseIndex)->getValue() == 0.0f);
    // Two controls edit the make-up gain, the output meter's knob and the slider of the compact
    // layout; both are locked while auto make-up is on.
    if (param (Index::autoMakeupIndex) != nullptr)
        for (auto* gain : { outMeter.getSlider(), sliderFor (Index::postGainIndex) })
            if (gain != nullptr)
                gain->setEnabled (param (Index::autoMakeupIndex)->getValue() == 0.0f);

    showViewControls();
    transferCurve->setVisible (responseView());
    showLitStates();
    historyGraph.setVisible (true);
    for (auto* c : std::initializer_list<juce::Component*>{ &softButton, &tradButton, &tapeButton, &shaperLed })
        c->setVisible (false);

    // Called by hand because a change of view doesn't change the size, so no layout would follow
    // on its own. It must come after the visibility above: the compact layout shows the transfer
    // curve even when the response view is closed.
    resized();
    repaint();
}

//==============================================================================
void CompressorUI::resized()
{
    const auto W = getWidth(), H = getHeight();
    // Too small for any layout, so the children keep the bounds they had.
    if (W < 150 || H < 100)
        return;
    const auto fw = (float) W, fh = (float) H;
    // The panel is divided into twelve columns: the outer two hold the meters and small buttons,
    // the ten between them the graph. At a width of 715 one column is 59.58.
    const auto u = fw / 12.0f;

    if (W < 715 || H < 520)
    {
        // Compact: the history graph and the transfer curve over the compressor's principal knobs; the other
        // controls keep their places under the graph.
        historyGraph.toFront (false);
        transferCurve->toFront (false);
        const auto graph = layOutKnobStrip (*this, { sliderFor (Index::thresholdIndex), sliderFor (Index::ratioIndex),
                                                     sliderFor (Index::attackIndex), sliderFor (Index::releaseIndex),
                                                     sliderFor (Index::kneeIndex), sliderFor (Index::postGainIndex),
                                                     sliderFor (Index::mixIndex) });
        // The graph starts 17 pixels left of the panel and is wider by as much, so its right edge,
        // where the newest point is, still meets the panel's. It needs its bounds before dbToY is
        // asked, as the result depends on its height.
        historyGraph.setBounds (-17, 0, W + 17, graph.getHeight());
        const auto y0 = (int) historyGraph.dbToY (0.0f);
        transferCurve->setBounds (0, y0, W, graph.getHeight() - y0);
        transferCurve->setVisible (true);
        return;
    }

    // The compact strip's own knobs go back to the views' choice: the make-up gain is the output meter's knob.
    if (auto* gain = sliderFor (Index::postGainIndex))
        gain->setVisible (false);
    if (auto* knee = sliderFor (Index::kneeIndex))
        knee->setVisible (responseView());

    // The meter takes two thirds of the column and is centred in it: 39.7 wide with 9.9 on either
    // side at the opening size.
    const auto meterW = 2.0f * u / 3.0f;
    const auto meterX = (u - meterW) / 2.0f;
    inMeter.setBounds (boundsOf (meterX, 4.0f, meterW, (float) (H / 2)));
    outMeter.setBounds (boundsOf (fw - meterW - meterX, 4.0f, meterW, (float) (H / 2)));
    // Each of these hangs from the one above, so the order matters. With a height of 520 the meter
    // ends at 264, the button runs from 268 to 283 and the mix knob from 287 to 337.
    autoMakeupButton.setBounds (boundsOf ((float) outMeter.getX(), (float) outMeter.getBottom() + 4.0f, meterW, 15.0f));
    if (auto* mix = sliderFor (Index::mixIndex))
        mix->setBounds (boundsOf ((float) outMeter.getX(), (float) autoMakeupButton.getBottom() + 4.0f, meterW, 50.0f));
    responseViewButton.setBounds (boundsOf (u / 3.0f + 10.0f, fh - 44.0f, meterW - 15.0f, 20.0f));
    inputViewButton.setBounds (boundsOf (u / 3.0f + 10.0f, fh - 24.0f, meterW - 15.0f, 20.0f));

    const auto resp = responseView(), inp = inputView();
    transferCurve->setVisible (resp);
    // The history and response views share these four knobs and the auto release button; the input
    // view needs the space for the detector EQ.
    for (auto index : { Index::thresholdIndex, Index::ratioIndex, Index::attackIndex, Index::releaseIndex })
        if (auto* knob = sliderFor (index))
            knob->setVisible (! inp);
    autoReleaseButton.setVisible (! inp);

    // Each view's layout reports the height for the saturation row. The start value of 0 remains
    // when the history view finds no release knob to measure from.
    int saturationY = 0;
    if (inp)
        layOutInputView (u, saturationY);
    else if (resp)
        layOutResponseView (u, saturationY);
    else
        layOutHistoryView (u, saturationY);

    // The three buttons fill the right column and 8 pixels more, ending at the panel's edge: at
    // 715 the row starts at 647.4 and each button is 22.5 wide.
    const auto saturationW = (u + 8.0f) / 3.0f;
    auto x = fw - u - 8.0f;
    for (auto* button : { &softButton, &tradButton, &tapeButton })
    {
        button->setBounds (boundsOf (x, (float) saturationY, saturationW, 20.0f));
        x += saturationW;
    }
    // Placed from the first saturation button, so it has to come after the loop.
    shaperLed.setBounds (W - 12, softButton.getY() - 13, 9, 9);
}

void CompressorUI::layOutHistoryView (float u, int& saturationY)
{
    const auto W = (float) getWidth(), H = (float) getHeight();
    historyGraph.setBounds (boundsOf (u, 0.0f, W - 2.0f * u, H));
    // The knobs lie on top of the graph in this view, so it goes behind them to leave them visible
    // and within reach of the mouse.
    historyGraph.toBack();
    // The knob size grows with both sides of the graph: at 715 x 520 the graph is 596 x 520, so k
    // = 1116 / 12 = 93 and the row starts at y = 423.
    const auto k = (historyGraph.getWidth() + historyGraph.getHeight()) / 12;
    const auto fk = (float) k;
    const auto y = (float) (historyGraph.getBottom() - k - 4);
    auto place = [this] (int index, juce::Rectangle<int> r) {
        if (auto* knob = sliderFor (index))
            knob->setBounds (r);
    };
    place (Index::thresholdIndex, boundsOf (W / 2.0f - 2.0f * fk, y, fk, fk));
    place (Index::ratioIndex, boundsOf (W / 2.0f - fk, y, fk, fk));
    place (Index::attackIndex, boundsOf (W / 2.0f, y, fk, fk - 10.0f));
    // Attack and release are 10 pixels shorter than the other two, and release starts at 0.8 of
    // the knob size, overlapping attack by a fifth.
    place (Index::releaseIndex, boundsOf (W / 2.0f + 0.8f * fk, y, fk, fk - 10.0f));
    if (auto* release = sliderFor (Index::releaseIndex))
    {
        const auto r = release->getBounds().toFloat();
        // Half as wide as the release knob and centred under it, reaching 3 pixels into its lower
        // edge.
        autoReleaseButton.setBounds (boundsOf (r.getX() + r.getWidth() / 4.0f, r.getBottom() - 3.0f, r.getWidth() / 2.0f, 15.0f));
        saturationY = release->getBottom() - 15;
    }
}

void CompressorUI::layOutInputView (float u, int& saturationY)
{
    const auto W = (float) getWidth();
    const auto H = getHeight();
    historyGraph.setBounds (boundsOf (u, 0.0f, W - 2.0f * u, (float) (2 * H / 3)));
    historyGraph.toBack();
    // The 18 pixels under the graph leave room for the captions that paint draws 12 pixels above
    // the selector and the EQ. For a height of 520 the graph is 346 high and this row starts at
    // 364.
    const auto t = (float) (2 * H / 3 + 18);
    // The EQ runs from column 3 to column 11 with 4 pixels free on either side; the controls to
    // its left fill columns 1 and 2.
    detectorEqGraph.setBounds (boundsOf (3.0f * u + 4.0f, t, 8.0f * u - 8.0f, (float) H - t - 15.0f));
    detectorEqControls.setBounds (boundsOf (3.0f * u + 4.0f, (float) H - 19.0f, 8.0f * u - 4.0f, 15.0f));
    detectorEqButton.setBounds (detectorEqGraph.getX() + 5, detectorEqGraph.getY() + 5, 15, 15);
    // The enable button sits in the corner of the EQ graph and would be covered by it without
    // this.
    detectorEqButton.toFront (false);

    const auto x = u + 4.0f, w = 2.0f * u - 8.0f;
    sidechainSelector.setBounds (boundsOf (x, (float) detectorEqGraph.getY(), w, 15.0f));
    auditionButton.setBounds (boundsOf (x, (float) sidechainSelector.getBottom(), w, 15.0f));
    // The gap of 23 pixels makes room for the "Stereo" caption above the button.
    stereoModeButton.setBounds (boundsOf (x, (float) auditionButton.getBottom() + 23.0f, w, 15.0f));
    const auto stereoBottom = (float) stereoModeButton.getBottom();
    if (auto* link = sliderFor (Index::stereoLinkIndex))
        link->setBounds (boundsOf (x, stereoBottom, w, 15.0f));
    // The routing buttons take the second and third thirds of the column. The first third stays
    // free for the row labels that paint writes there.
    const auto q = w / 3.0f;
    midToMidButton.setBounds (boundsOf (x + q, stereoBottom, q, 15.0f));
    midToSideButton.setBounds (boundsOf (x + 2.0f * q, stereoBottom, q, 15.0f));
    sideToMidButton.setBounds (boundsOf (x + q, stereoBottom + 15.0f, q, 15.0f));
    sideToSideButton.setBounds (boundsOf (x + 2.0f * q, stereoBottom + 15.0f, q, 15.0f));
    saturationY = stereoModeButton.getBottom();
}

void CompressorUI::layOutResponseView (float u, int& saturationY)
{
    const auto W = (float) getWidth(), H = (float) getHeight();
    // The 84 pixels left under the graph hold the knobs and the mode buttons.
    historyGraph.setBounds (boundsOf (u, 0.0f, W - 2.0f * u, H - 84.0f));
    historyGraph.toBack();
    const auto top = historyGraph.dbToY (0.0f);
    // The curve covers exactly the graph's range from 0 to -60 dB, so a level has the same height
    // in both. This needs the graph's new bounds, set just above.
    transferCurve->setBounds (boundsOf ((float) historyGraph.getX() + 20.0f, (float) historyGraph.getY() + top,
                                        0.66f * (float) historyGraph.getWidth(), historyGraph.dbToY (-60.0f) - top));
    // A smaller share than in the history view, since six knobs stand in the row: a graph of 596 x
    // 436 gives 1032 / 15, cut to 68.
    const auto k = (historyGraph.getWidth() + historyGraph.getHeight()) / 15;
    const auto fk = (float) k;
    const auto b = (float) transferCurve->getBottom();
    auto place = [this] (int index, juce::Rectangle<int> r) -> juce::Rectangle<float> {
        if (auto* knob = sliderFor (index))
            knob->setBounds (r);
        return r.toFloat();
    };
    // The row is chained from left to right, each knob placed from the one before, so moving one
    // moves all that follow. The knee comes first although lookahead stands to its left. place
    // returns the rectangle even when the slider is missing, so the chain never breaks.
    const auto knee = place (Index::kneeIndex, boundsOf (u + 16.0f + 0.8f * fk, b + 16.0f, fk, fk - 10.0f));
    place (Index::lookaheadIndex, boundsOf (u + 16.0f, b + 16.0f, fk, fk - 10.0f));
    const auto threshold = place (Index::thresholdIndex, boundsOf (knee.getRight() + 8.0f, b + 8.0f, fk, fk));
    const auto ratio = place (Index::ratioIndex, boundsOf (threshold.getX() + 0.9f * fk, b + 8.0f, fk, fk));
    const auto attack = place (Index::attackIndex, boundsOf (ratio.getRight() + 8.0f, b + 16.0f, fk, fk - 10.0f));
    const auto release = place (Index::releaseIndex, boundsOf (attack.getX() + 0.75f * fk, b + 16.0f, fk, fk - 10.0f));
    autoReleaseButton.setBounds (boundsOf (release.getX() + release.getWidth() / 4.0f, release.getBottom() - 3.0f,
                                           release.getWidth() / 2.0f, 15.0f));

    // Two buttons side by side, each 4 pixels narrower than a column: at 715 they run from 536 to
    // 647, short of the right column at 655.
    const auto x0 = 3.0f * W / 4.0f, bw = u - 4.0f;
    compressButton.setBounds (boundsOf (x0, b + 20.0f, bw, 15.0f));
    expandButton.setBounds (boundsOf (x0 + bw, b + 20.0f, bw, 15.0f));
    downButton.setBounds (boundsOf (x0, b + 35.0f, bw, 15.0f));
    upButton.setBounds (boundsOf (x0 + bw, b + 35.0f, bw, 15.0f));
    // The 16 pixels above this pair are for the "Detector" caption.
    peakButton.setBounds (boundsOf (x0, (float) downButton.getBottom() + 16.0f, bw, 15.0f));
    rmsButton.setBounds (boundsOf (x0 + bw, (float) downButton.getBottom() + 16.0f, bw, 15.0f));
    saturationY = peakButton.getY();
}

//==============================================================================
void CompressorUI::paint (juce::Graphics& g)
{
    updateShiftedColours();
    const auto W = (float) getWidth(), H = (float) getHeight();
    // Smaller panels get no background or captions from here.
    if (W < 300.0f || H < 300.0f)
        return;
    const auto u = W / 12.0f;
    const auto buttonY = (float) responseViewButton.getY();

    g.setColour (findColour (StyleSheet::sectionColourId));
    // The box behind the view buttons ends at the panel's lower edge: with a height of 520,
    // buttonY is 476 and the box runs from 452 to 520. It reaches 20 pixels into the middle
    // section, whose fill in the same colour then hides the rounded corners on the right.
    g.fillRoundedRectangle (u / 3.0f, buttonY - 24.0f, 2.0f * u / 3.0f + 20.0f, 68.0f, 4.0f);
    g.fillRect (u, 0.0f, W - 2.0f * u, H);
    drawSectionLabel (g, *this, "Views", { u / 3.0f, buttonY - 20.0f, 2.0f * u / 3.0f, 15.0f });

    const auto viewName = inputView() ? juce::String ("Input") : responseView() ? juce::String ("Response") : juce::String();
    if (viewName.isNotEmpty())
    {
        // Restores the colour, the font and above all the rotation at the end of the block;
        // without it the captions below would be drawn turned as well.
        juce::Graphics::ScopedSaveState saved (g);
        g.setColour (findColour (StyleSheet::textColourId).withAlpha (0.5f));
        g.setFont (juce::Font (15.0f, juce::Font::italic));
        // A quarter turn to the left around a point near the lower left corner makes the name read
        // upwards, from 14 to 82 pixels above the lower edge, in the strip beside the view
        // buttons.
        g.addTransform (juce::AffineTransform::rotation (-juce::MathConstants<float>::halfPi, 11.5f, H - 11.5f));
        g.drawText (viewName, juce::Rectangle<float> (14.0f, H - 19.0f, 68.0f, 15.0f), juce::Justification::centredLeft);
    }

    // Captions follow the visibility of their control, so paint needs no view logic for them. The
    // width factor of 2 spans a pair of buttons where only the left one is passed.
    auto caption = [&g, this] (const juce::Component& c, const juce::String& text, float widthFactor) {
        if (c.isVisible())
            drawSectionLabel (g, *this, text,
                              { (float) c.getX(), (float) c.getY() - 12.0f, (float) c.getWidth() * widthFactor, 12.0f });
    };
    caption (compressButton, "Mode", 2.0f);
    caption (sidechainSelector, "Trigger", 1.0f);
    if (inputView())
        drawSectionLabel (g, *this, "Input Filter",
                          { (float) detectorEqGraph.getX(), (float) detectorEqGraph.getY() - 12.0f,
                            (float) detectorEqGraph.getWidth(), 12.0f });
    caption (stereoModeButton, "Stereo", 1.0f);
    caption (peakButton, "Detector", 2.0f);

    // One button stands for all four, as showViewControls shows and hides them together. The
    // labels go one button width to the left, into the third that layOutInputView keeps free.
    if (midToMidButton.isVisible())
    {
        g.setColour (findColour (StyleSheet::textColourId));
        const auto w = midToMidButton.getWidth();
        g.drawText ("M -> ", midToMidButton.getX() - w, midToMidButton.getY(), w, 15, juce::Justification::centred);
        g.drawText ("S  -> ", sideToMidButton.getX() - w, sideToMidButton.getY(), w, 15, juce::Justification::centred);
    }
}
