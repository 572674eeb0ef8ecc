#include "editors/VibratoUI.h"

#include "effects/time/VibratoProcessor.h"

VibratoUI::VibratoUI (VibratoProcessor& processorToShow) : LfoEffectPanel (processorToShow, processorToShow.lfo, 450, 200) {}
