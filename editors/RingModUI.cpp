#include "editors/RingModUI.h"

#include "effects/time/RingModProcessor.h"

RingModUI::RingModUI (RingModProcessor& processorToShow) : ParameterSlidersPanel (processorToShow, 620, 420) {}
