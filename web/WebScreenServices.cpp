/*
 * Hands out one process-wide services object, created on first use.
 */
#include "web/WebScreenServices.h"

WebScreenServices& WebScreenServices::get()
{
    static WebScreenServices services;
    return services;
}
