#include "editors/WiveloUI.h"

#include "effects/time/WiveloProcessor.h"

WiveloUI::WiveloUI (WiveloProcessor& processorToShow) : ParameterSlidersPanel (processorToShow, 400, 300) {}
