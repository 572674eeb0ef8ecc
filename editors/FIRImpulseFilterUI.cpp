/*
 * Puts up the panel that loads an impulse response into a ConvolutionProcessor and gives each of
 * its parameters a slider. A click opens an asynchronous file chooser, whose callback hands the
 * result to loadImpulseResponse; there the processor does the loading and supplies the error text.
 * The strip is decoration that repaints itself from a timer.
 */
#include "editors/FIRImpulseFilterUI.h"

#include "effects/time/ConvolutionProcessor.h"
#include "ui/DisplayWindow.h"
#include "ui/StyleSheet.h"

IR_Histogram::IR_Histogram (ConvolutionProcessor* p) : processor (p)
{
    setOpaque (true);
    // Paint reads hover, focus and colours afresh, and no handler here repaints when they change,
    // so this tick shows them within about half a second.
    startTimer (500);
}

IR_Histogram::~IR_Histogram()
{
    stopTimer();
}

void IR_Histogram::paint (juce::Graphics& g)
{
    const int w = getWidth(), h = getHeight();
    if (w < 8 || h < 8)
        return;
    auto a = findColour (StyleSheet::controlColourId, true);
    a = a.withBrightness (a.getBrightness() * 0.5f);
    auto b = findColour (StyleSheet::sectionColourId, true).withRotatedHue ((float)w / 15000.0f);
    if (isMouseOverOrDragging (true))
    {
        a = a.withMultipliedBrightness (1.2f);
        b = b.withMultipliedBrightness (1.25f);
    }
    // Hover and focus stack: with both, b is brightened by 1.25 * 1.5 = 1.875.
    if (hasKeyboardFocus (true))
    {
        b = b.withMultipliedBrightness (1.5f);
        a = a.withMultipliedBrightness (1.4f);
    }
    g.setGradientFill (juce::ColourGradient (a, 0.0f, 0.0f, b, 0.0f, (float)h, false));
    g.fillRoundedRectangle (0.0f, 0.0f, (float)w, (float)h, 2.0f);
}

//==============================================================================
FIRImpulseFilterUI::FIRImpulseFilterUI (ConvolutionProcessor* p) : processor (p), strip (p)
{
    addAndMakeVisible (loadButton);
    addAndMakeVisible (strip);
    for (auto* param : processor->params)
    {
        auto slider = std::make_unique<QL_Slider> (param);
        addAndMakeVisible (*slider);
        sliders.push_back (std::move (slider));
    }
    if (auto* sheet = dynamic_cast<StyleSheet*> (&getLookAndFeel()))
        loadButton.setImages (&sheet->loadIcon, nullptr, nullptr, nullptr, &sheet->loadIcon);
    loadButton.addListener (this);
    loadButton.setColour (juce::TextButton::buttonColourId, juce::Colours::black);
    loadButton.setWantsKeyboardFocus (false);
    // Comes last because setSize calls resized, which places the first of the sliders made above.
    setSize (300, 120);
}

FIRImpulseFilterUI::~FIRImpulseFilterUI()
{
    loadButton.removeListener (this);
    chooser.reset();
}

void FIRImpulseFilterUI::resized()
{
    const int w = getWidth(), h = getHeight();
    loadButton.setBounds (w - 42, 2, 40, 40);
    if (!sliders.empty())
        sliders[0]->setBounds (10, 10, 20, 100);
    // At 300 x 120 the strip covers y 48 to 118 and passes behind the slider, which was added
    // later and so lies in front.
    strip.setBounds (10, h - 72, w - 20, 70);
}

void FIRImpulseFilterUI::buttonClicked (juce::Button* b)
{
    if (b != &loadButton)
        return;
    // Held in a member because launchAsync returns at once and the dialog must outlive this call;
    // the SafePointer covers a panel deleted while it is open.
    chooser = std::make_unique<juce::FileChooser> ("Load Impulse Response", juce::File(), "*.wav;*.aif;*.aiff;*.mp3", true);
    juce::Component::SafePointer<FIRImpulseFilterUI> safe (this);
    chooser->launchAsync (juce::FileBrowserComponent::openMode | juce::FileBrowserComponent::canSelectFiles,
                          [safe] (const juce::FileChooser& fc)
                          {
                              if (safe != nullptr)
                                  safe->loadImpulseResponse (fc.getResult());
                          });
}

void FIRImpulseFilterUI::loadImpulseResponse (const juce::File& file)
{
    if (file == juce::File())
        return;
    if (!processor->loadImpulseResponse (file))
        showDisplayMessage (processor->getLastError());
}
