#pragma once

namespace ql::test
{
// Creates the window-manager atoms that a bare Xvfb lacks, on a connection of its own that stays open for the
// rest of the process, and installs an X error handler that ignores errors, as a host does. Call it before
// JUCE opens the display.
void makeBareXServerAtoms();
} // namespace ql::test
