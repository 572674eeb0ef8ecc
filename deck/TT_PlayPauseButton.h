#pragma once

#include "ui/QL_Button.h"

// The deck's play button: a rounded plate whose border and icon turn green while playing and olive while stopped.
class TT_PlayPauseButton : public QL_Button
{
public:
    using QL_Button::QL_Button;

    void paint (juce::Graphics& g) override;
};
