#include "editors/FlangerUI.h"

#include "effects/time/FlangerProcessor.h"

FlangerUI::FlangerUI (FlangerProcessor& processorToShow) : ParameterSlidersPanel (processorToShow, 500, 200) {}
