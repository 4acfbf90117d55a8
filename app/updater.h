#ifndef VIREO_UPDATER_H
#define VIREO_UPDATER_H

#include <QObject>

#include <ostream>

namespace Vireo {

class PackageManagerCore;

// The update check: asks the repositories of a maintenance tool, without
// any window, which installed components have updates, and prints them as
// an XML document.
class Updater : public QObject
{
    Q_OBJECT

public:
    Updater();

    void setVerbose(bool verbose);
    // True exactly when a document with at least one update was printed.
    bool checkForUpdates();
    // The steps after reading the binary content, on a core built from it.
    static bool printUpdates(PackageManagerCore &core, std::ostream &out);
};

} // namespace Vireo

#endif // VIREO_UPDATER_H
