#include "ui/QL_Slider.h"

#include "framework/MidiParam.h"

QL_Slider::QL_Slider (MidiParam* boundParam, int style) : param (boundParam)
{
    setSliderStyle ((juce::Slider::SliderStyle)style);
    setTextBoxStyle (juce::Slider::NoTextBox, true, 0, 0);

    if (boundParam != nullptr)
    {
        setNormalisableRange (boundParam->getNormalisableRange().getRange().isEmpty()
                                  ? juce::NormalisableRange<double> (0.0, 1.0)
                                  : juce::NormalisableRange<double> (boundParam->getNormalisableRange().start,
                                                                     boundParam->getNormalisableRange().end, 0.0,
                                                                     boundParam->getNormalisableRange().skew));
        boundParam->addChangeListener (this);
        refreshFromParam();
    }
}

QL_Slider::~QL_Slider()
{
    if (auto* p = param.get())
        p->removeChangeListener (this);
}

MidiParam* QL_Slider::getParam() const
{
    return param.get();
}

void QL_Slider::valueChanged()
{
    if (updatingFromParam)
        return;

    if (auto* p = param.get())
        p->setPlainValue ((float)getValue());
}

void QL_Slider::startedDragging()
{
    if (auto* p = param.get())
        p->beginChangeGesture();
}

void QL_Slider::stoppedDragging()
{
    if (auto* p = param.get())
        p->endChangeGesture();
}

void QL_Slider::handleAsyncUpdate()
{
    refreshFromParam();
}

void QL_Slider::refreshFromParam()
{
    auto* p = param.get();
    if (p == nullptr)
        return;

    const juce::ScopedValueSetter<bool> guard (updatingFromParam, true);
    setValue (p->getPlainValue(), juce::dontSendNotification);
}
