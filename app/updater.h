#ifndef VIREO_UPDATER_H
#define VIREO_UPDATER_H

#include <QObject>
#include <QString>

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
    // The outcomes, numbered as the exit codes a calling script reads.
    enum Result {
        UpdatesFound = 0,
        NoUpdates = 1,
        CheckFailed = 2
    };
    Q_ENUM(Result)

    Updater();

    void setVerbose(bool verbose);
    // UpdatesFound exactly when a document with at least one update was
    // printed; CheckFailed when no answer could be had (errorString() says why).
    Result checkForUpdates();
    QString errorString() const { return m_error; }
    // The steps after reading the binary content, on a core built from it.
    static Result printUpdates(PackageManagerCore &core, std::ostream &out, QString *error);

private:
    QString m_error;
};

} // namespace Vireo

#endif // VIREO_UPDATER_H
