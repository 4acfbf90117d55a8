#ifndef VIREO_COMPILEDRESOURCES_H
#define VIREO_COMPILEDRESOURCES_H

namespace Vireo {

// Registers the bundles compiled into the program: the translations, the
// installer icons and the lists of files to patch. Linking this in also
// registers them before main(); calling it again changes nothing.
void registerCompiledResources();

} // namespace Vireo

#endif // VIREO_COMPILEDRESOURCES_H
