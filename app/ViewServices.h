#pragma once

// Wires what lower rooms show or ask for but higher rooms make: the effects' panels (editors), the editor frame's
// modulator row, preset chooser, preset panels, account screen and link viewer, and the news list's pack
// downloads. Called where the main processor is made, before any editor is; later calls do nothing.
void registerViewServices();
