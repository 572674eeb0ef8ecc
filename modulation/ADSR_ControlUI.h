#pragma once

#include "ui/ColorShiftingComponent.h"

class ADSRMod;

// The envelope control strip of one envelope. Until its graph and knobs are drawn this is an empty view of its
// size.
class ADSR_ControlUI : public ColorShiftingComponent
{
public:
    explicit ADSR_ControlUI (ADSRMod& envelope) : envelope (envelope)
    {
        setName ("Envelope");
        setSize (150, 200);
    }

    ADSRMod& getEnvelope() const noexcept { return envelope; }

private:
    ADSRMod& envelope;
};
