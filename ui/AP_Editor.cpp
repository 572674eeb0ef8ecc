#include "ui/AP_Editor.h"

#include "framework/InternalPlugin.h"
#include "framework/MySharedData.h"
#include "ui/ColorShiftingComponent.h"
#include "ui/StyleSheet.h"

namespace
{
constexpr float snapScale = 0.985f;
constexpr int belowAspect = 4; // pixels under the scaled bar, outside the aspect ratio

bool hasMiniView (const juce::Component* panel)
{
    return panel != nullptr && (bool)panel->getProperties().getWithDefault ("miniview", false);
}
} // namespace

AP_Editor::AP_Editor (ColorShiftingComponent* panel, InternalPlugin* processorToEdit)
    : juce::AudioProcessorEditor (processorToEdit)
    , layout (panel, processorToEdit)
    , processor (processorToEdit)
    , sharedData (MySharedData::getInstance())
{
    // 1, 2.
    addAndMakeVisible (layout);
    setWantsKeyboardFocus (true);
    setFocusContainerType (juce::Component::FocusContainerType::focusContainer);

    // 3. Only the master's editor restores the seed colour, and only from an existing section.
    const auto section = sharedData->copySettings (processor->getName());
    auto* sheet = dynamic_cast<StyleSheet*> (&juce::LookAndFeel::getDefaultLookAndFeel());
    if (processor->isMasterProcessor() && section.isValid() && section.getNumProperties() > 0 && sheet != nullptr)
    {
        const auto current = sheet->findColour (StyleSheet::seedColourId);
        const auto text = section.getProperty ("UISeedColor", current.toString()).toString();
        if (text.isNotEmpty())
        {
            sheet->setSeedColour (juce::Colour::fromString (text));
            if (auto* top = getTopLevelComponent())
                top->sendLookAndFeelChange();
        }
    }

    // 4.
    if (layout.getWidth() < 300)
        layout.setSize (300, layout.getHeight());
    if (layout.getHeight() < 200)
        layout.setSize (layout.getWidth(), 200);

    // 5. Ratio and limits come before the size: setting the limits re-constrains the current bounds.
    const auto w = layout.getWidth();
    const auto h = layout.getHeight();
    const auto mini = hasMiniView (getPanel());
    setResizable (true, true);
    getConstrainer()->setFixedAspectRatio ((double)w / (double)h);
    if (mini)
        setResizeLimits (w / 4, h / 4, w * 5 / 2, h * 5 / 2);
    else
        setResizeLimits (w, h, w * 5 / 2, h * 5 / 2);

    // 6.
    const int naturalWidth = (int)layout.getNaturalPanelSize().x;
    const int width = (int)section.getProperty ("width", naturalWidth);
    if (width > 0)
        setSize (width, (int)((double)width / ((double)w / (double)h)));

    double tallest = 0.0;
    for (const auto& display : juce::Desktop::getInstance().getDisplays().displays)
        tallest = juce::jmax (tallest, (double)display.userArea.getHeight());
    if (tallest > 0.0 && getHeight() > tallest)
        setSize ((int)(0.95 * tallest * w / h), (int)(0.95 * tallest));
    layout.resized();

    // A frame may open a little narrower than its bar (the bar scaled down to the panel's natural width). Its
    // limits then start at the width it opens at, so that a host which checks the size it is given keeps it
    // rather than widening the window to the bar's size. The constrainer is set directly: the bounds stay.
    if (!mini && getWidth() < w)
        getConstrainer()->setSizeLimits (getWidth(), getWidth() * h / w, w * 5 / 2, h * 5 / 2);

    // 7, 8.
    processor->sendStartSessionOnce();
    addMouseListener (this, true);
}

AP_Editor::~AP_Editor()
{
    removeMouseListener (this);

    // Every editor stores its colours and size in its processor's section.
    sharedData->changeSettings (processor->getName(), [this] (juce::ValueTree& section)
    {
        if (auto* sheet = dynamic_cast<StyleSheet*> (&juce::LookAndFeel::getDefaultLookAndFeel()))
        {
            section.setProperty ("UISeedColor", sheet->findColour (StyleSheet::seedColourId).toString().toLowerCase(),
                                 nullptr);
            section.setProperty ("contrast", (double)sheet->contrast, nullptr);
            section.setProperty ("sat", (double)sheet->saturation, nullptr);
        }
        section.setProperty ("width", getWidth(), nullptr);
        section.setProperty ("height", getHeight(), nullptr);
    });

    processor->editorBeingDeleted (this);
}

ColorShiftingComponent* AP_Editor::getPanel() const noexcept
{
    return dynamic_cast<ColorShiftingComponent*> (layout.getPanel());
}

void AP_Editor::addTopBarComponent (juce::Component* component)
{
    layout.addTopBarComponent (component);
}

//==============================================================================
void AP_Editor::resized()
{
    const auto w = (double)layout.getWidth();
    const auto h = (double)layout.getHeight();
    if (w <= 0.0 || h <= 0.0)
        return;

    // 1, 2.
    getConstrainer()->setFixedAspectRatio (w / h);
    const auto a = (float)((double)getWidth() / w);

    if (a >= snapScale && !snapping)
    {
        // 3.
        layout.setMiniView (false);
        layout.setTransform (juce::AffineTransform::scale (a));
        layout.resized();
        const int height = (int)((float)(layout.getY() + layout.getHeight()) * a) + belowAspect;
        if (getHeight() != height)
        {
            setSize (getWidth(), height);
            tellParentOfOwnSize();
        }
    }
    else if (hasMiniView (getPanel()) && !snapping)
    {
        // 4.
        layout.setMiniView (true);
        layout.setTransform ({});
        layout.resized();
    }
    else
    {
        // 5. Without mini view a frame is never smaller than its natural size.
        layout.setMiniView (false);
        layout.setTransform ({});
        layout.resized();
        const juce::ScopedValueSetter<bool> keep (snapping, true);
        setSize (layout.getWidth(), layout.getHeight());
    }

    // 6.
    layout.markGlowStale();
}

void AP_Editor::tellParentOfOwnSize()
{
    // A parent that is resizing the frame (a plug-in wrapper answering its host) does not hear of the height the
    // frame gives itself meanwhile; it is told once its own resize has finished, so its window follows.
    juce::MessageManager::callAsync ([safe = juce::Component::SafePointer<AP_Editor> (this)]
    {
        if (safe == nullptr)
            return;
        if (auto* parent = safe->getParentComponent())
            if (parent->getLocalBounds() != safe->getBounds())
                parent->childBoundsChanged (safe.getComponent());
    });
}

void AP_Editor::childBoundsChanged (juce::Component* child)
{
    if (child == &layout)
        resized();
}

void AP_Editor::paint (juce::Graphics&)
{
    bool expected = false;
    if (!sharedData->editorHasPainted.load())
        sharedData->editorHasPainted.compare_exchange_strong (expected, true);
    expected = false;
    if (!sharedData->editorVisible.load())
        sharedData->editorVisible.compare_exchange_strong (expected, true);
}

void AP_Editor::parentHierarchyChanged()
{
    sharedData->editorVisible.exchange (false);
}

//==============================================================================
bool AP_Editor::isLiveOn() const
{
    return processor->getLiveParam().getPlainValue() == 1.0f;
}

void AP_Editor::mouseDown (const juce::MouseEvent&)
{
    if (!isLiveOn())
        return;
    auto& enabled = processor->getEnabledParam();
    enabled.beginChangeGesture();
    enabled.setNormalisedValue (1.0f, true, 0.0);
}

void AP_Editor::mouseUp (const juce::MouseEvent&)
{
    if (!isLiveOn())
        return;
    auto& enabled = processor->getEnabledParam();
    enabled.setNormalisedValue (0.0f, true, 0.0);
    enabled.endChangeGesture();
}

bool AP_Editor::keyPressed (const juce::KeyPress& key)
{
    if (layout.keyPressed (key))
        return true;
    // Plain character keys never reach the host.
    return key.getTextDescription().length() == 1;
}

bool AP_Editor::keyStateChanged (bool isKeyDown)
{
    return layout.keyStateChanged (isKeyDown);
}
