/*
 * Holds the single process-wide set of entries, built on first use.
 */
#include "tavion/figures/AViewServices.h"

AViewServices& AViewServices::get()
{
    static AViewServices services;
    return services;
}

void AViewServices::reset()
{
    get() = AViewServices();
}
