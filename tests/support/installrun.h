#ifndef ORLO_TESTS_INSTALLRUN_H
#define ORLO_TESTS_INSTALLRUN_H

#include "binarycontent.h"

#include <QString>
#include <QStringList>

#include <memory>

namespace Vireo {
class PackageManagerCore;
}

// An installation as the wizard drives it, in this process: the installer's
// content read and registered, a core made on it, the package tree fetched,
// the default components chosen and the install run. The content stays
// registered while the object lives, so only one may live at a time.
class InstallRun
{
public:
    explicit InstallRun(const QString &installer);
    ~InstallRun();

    // False with errorString() when the content could not be read.
    bool isValid() const { return m_core != nullptr; }
    QString errorString() const { return m_error; }
    Vireo::PackageManagerCore *core() const { return m_core.get(); }

    // Fetches the tree (from the repositories only, when any are given) and
    // works out what to install into the target.
    bool prepare(const QString &target, const QStringList &repositories = QStringList());
    // The install run; false with errorString() when it failed.
    bool run();

    // The maintenance tool and its data file the run wrote; until this
    // process ends they wait under their ".new" names.
    QString writtenToolPath() const;
    QString writtenDataFilePath() const;
    // Moves them to their final names, as the end of this process would, and
    // gives the tool's path; empty when a move failed.
    QString placeWrittenTool() const;

private:
    QString m_installer;
    Vireo::BinaryContent m_content;
    std::unique_ptr<Vireo::PackageManagerCore> m_core;
    QString m_error;
};

#endif // ORLO_TESTS_INSTALLRUN_H
