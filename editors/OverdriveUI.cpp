/*
 * Builds one slider for each processor parameter, in parameter order, and arranges them around the
 * scope, the equaliser panel and the transfer curve. The numbers passed to the slider lookup in
 * resized are therefore parameter indices, and reordering the parameters would move the wrong
 * controls. Each block is placed from the right edge of the one before it.
 */
#include "editors/OverdriveUI.h"

#include "editors/TransferCurve.h"
#include "effects/time/OverdriveProcessor.h"
#include "ui/SharedDrawing.h"

OverdriveUI::OverdriveUI (OverdriveProcessor* p) : processor (p), scope (p)
{
    for (auto* param : processor->params)
    {
        auto slider = std::make_unique<QL_Slider> (param);
        addAndMakeVisible (*slider);
        sliders.push_back (std::move (slider));
    }
    for (size_t i = 3; i <= 7 && i < sliders.size(); ++i)
        sliders[i]->alwaysKnob = true;
    addAndMakeVisible (scope);
    transferCurve.reset (createTransferCurve (processor->compressor));
    addAndMakeVisible (*transferCurve);
    equaliserPanel.reset (processor->equaliser.createUI());
    if (equaliserPanel != nullptr)
        addAndMakeVisible (*equaliserPanel);
    // This runs resized, which uses transferCurve without a null check, so the curve must already
    // exist.
    setSize (700, 220);
}

OverdriveUI::~OverdriveUI()
{
    // The graphs read the processor's analysers and queues: they go before anything else.
    equaliserPanel.reset();
    transferCurve.reset();
}

void OverdriveUI::paint (juce::Graphics& g)
{
    auto tag = [&] (const juce::Component* c, const char* text)
    {
        // The tag fills the 10 pixels directly above its component, which is why resized starts
        // the tagged components at y = 12.
        if (c != nullptr)
            drawTagBox (g, *this, text, c->getBounds().toFloat().withY ((float)c->getY() - 10.0f).withHeight (10.0f));
    };
    tag (&scope, "Distortion");
    tag (equaliserPanel.get(), "Equalizer");
    tag (transferCurve.get(), "Compressor");
}

void OverdriveUI::resized()
{
    const float w = (float)getWidth(), h = (float)getHeight();
    auto slider = [this] (size_t i) -> QL_Slider* { return i < sliders.size() ? sliders[i].get() : nullptr; };
    if (auto* s = slider (2))
        s->setBounds (0, 0, 20, getHeight());
    const int scopeX = 24;
    scope.setBounds (scopeX, 12, (int)(0.4f * w), (int)(0.7f * h - 12.0f));
    // The five knobs share the scope's width: the last starts at 4.2 units and is one unit wide,
    // giving 5.2. At a width of 700 a unit is about 53.8 pixels.
    const float g = 0.4f * w / 5.2f;
    const int y1 = scope.getBottom() + 4;
    const float offsets[] = { 0.0f, 1.2f, 2.2f, 3.2f, 4.2f };
    for (size_t i = 0; i < 5; ++i)
        if (auto* s = slider (3 + i))
            s->setBounds ((int)((float)scopeX + offsets[i] * g), y1, (int)g, getHeight() - y1);
    if (equaliserPanel != nullptr)
        equaliserPanel->setBounds (scope.getRight() + 4, 12, (int)(0.2f * w), getHeight() - 17);
    // Without an equaliser panel its width is still reserved, so the curve keeps its place. At a
    // width of 700 the curve runs from 472 to 660.
    const int eqRight = equaliserPanel != nullptr ? equaliserPanel->getRight() : scope.getRight() + 4 + (int)(0.2f * w);
    const int cx = eqRight + 24;
    transferCurve->setBounds (cx, 12, getWidth() - cx - 40, getHeight() - 32);
    const auto curve = transferCurve->getBounds();
    if (auto* s = slider (12))
        s->setBounds (curve.getX() - 17, curve.getY(), 15, curve.getHeight());
    if (auto* s = slider (13))
        s->setBounds (curve.getX(), curve.getBottom(), curve.getWidth(), 15);
    const int right13 = curve.getRight();
    if (auto* s = slider (14))
        s->setBounds (right13 + 5, curve.getY(), 15, curve.getHeight());
    if (auto* s = slider (1))
        s->setBounds (right13 + 5 + 17, curve.getY(), 15, curve.getHeight());
}
