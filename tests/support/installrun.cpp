/*
 * Takes an installer through a whole installation within the test process. The constructor reads
 * the content and builds the core on it, prepare() sets the target and resolves the components,
 * and run() installs them. They must be called in that order, and only after isValid() is true,
 * because the later methods use m_core unchecked. Failures are kept as text in m_error.
 */
#include "installrun.h"

#include "error.h"
#include "packagemanagercore.h"
#include "packagemanagercore_p.h"

#include <QFile>
#include <QFileInfo>

using Vireo::PackageManagerCore;
using Vireo::PackageManagerCorePrivate;

InstallRun::InstallRun(const QString &installer)
    : m_installer(installer)
{
    try {
        m_content = Vireo::BinaryContent::readAndRegister(installer);
    } catch (const Vireo::Error &error) {
        // Returning here leaves m_core null, which is what isValid() tests.
        m_error = error.message();
        return;
    }
    m_core.reset(new PackageManagerCore(m_content.magicMarker(), m_content.performedOperations()));
    // The tool is written from the installer, not from the test program.
    PackageManagerCorePrivate::get(m_core.get())->installerBinaryPath = installer;
}

InstallRun::~InstallRun()
{
    // Destroys the core while the other members, m_content among them, still exist.
    m_core.reset();
}

bool InstallRun::prepare(const QString &target, const QStringList &repositories)
{
    m_core->setValue(QStringLiteral("TargetDir"), target);
    if (!repositories.isEmpty())
        m_core->setTemporaryRepositories(repositories, true);
    if (!m_core->fetchRemotePackagesTree()) {
        m_error = QStringLiteral("fetching the tree failed: ") + m_core->error();
        return false;
    }
    if (!m_core->calculateComponentsToInstall()) {
        m_error = QStringLiteral("resolution failed: ") + m_core->componentsToInstallError();
        return false;
    }
    return true;
}

bool InstallRun::run()
{
    if (m_core->runInstaller())
        return true;
    m_error = m_core->error();
    return false;
}

namespace {

// For "/t/uninstall" this gives "/t/uninstall.new" while that file exists, and "/t/uninstall"
// afterwards.
QString pendingOrFinal(const QString &path)
{
    const QString pending = path + QLatin1String(".new");
    return QFileInfo::exists(pending) ? pending : path;
}

} // namespace

QString InstallRun::writtenToolPath() const
{
    return pendingOrFinal(PackageManagerCorePrivate::get(m_core.get())->uninstallerPath());
}

QString InstallRun::writtenDataFilePath() const
{
    return pendingOrFinal(PackageManagerCorePrivate::get(m_core.get())->dataFilePath());
}

QString InstallRun::placeWrittenTool() const
{
    // Both paths are worked out before the first move. chopped(4) removes ".new"; a path without
    // that ending is already final and is skipped. QFile::rename() does not overwrite, so a file
    // already under the final name makes this return an empty string.
    for (const QString &written : { writtenToolPath(), writtenDataFilePath() }) {
        if (written.endsWith(QLatin1String(".new")) && !QFile::rename(written, written.chopped(4)))
            return QString();
    }
    return PackageManagerCorePrivate::get(m_core.get())->uninstallerPath();
}
