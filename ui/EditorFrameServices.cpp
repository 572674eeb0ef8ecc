/*
 * Builds the process's single set of makers on first use.
 */
#include "ui/EditorFrameServices.h"

EditorFrameServices& EditorFrameServices::get()
{
    static EditorFrameServices services;
    return services;
}
