#include "compiledresources.h"

#include <QtGlobal>

// Q_INIT_RESOURCE declares its function where it stands: outside any namespace.
static void registerBundles()
{
    Q_INIT_RESOURCE(translations);
    Q_INIT_RESOURCE(installer);
    Q_INIT_RESOURCE(patchlists);
}

namespace Vireo {

void registerCompiledResources()
{
    registerBundles();
}

} // namespace Vireo
