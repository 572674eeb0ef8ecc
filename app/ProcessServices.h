#pragma once

// Wires the higher rooms' implementations of the processor base's services into it: the program's views (the
// style sheet, the editor frame, the message window, the hosted plug-ins' windows), the shared state's parts
// (the preview player, the library index, the plug-in scanner and list window, the browser), the master's
// effects chain, every processor's modulators and web client, and the views lower rooms show and higher rooms
// make (see ViewServices.h). Every entry point calls it before it builds a processor or the shared state; calls
// after the first change nothing. Any thread.
void installProcessServices();
