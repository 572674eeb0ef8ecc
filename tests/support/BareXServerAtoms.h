#pragma once

namespace ql::test
{
// Creates the window-manager atoms that a bare Xvfb lacks, on a connection of its own that stays open for the
// rest of the process. Call it before JUCE opens the display.
void makeBareXServerAtoms();
} // namespace ql::test
