#include "editors/ChorusUI.h"

#include "effects/time/ChorusProcessor.h"

ChorusUI::ChorusUI (ChorusProcessor& processorToShow) : LfoEffectPanel (processorToShow, processorToShow.lfo, 450, 200) {}
