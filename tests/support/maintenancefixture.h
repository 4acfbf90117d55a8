#ifndef ORLO_TESTS_MAINTENANCEFIXTURE_H
#define ORLO_TESTS_MAINTENANCEFIXTURE_H

#include "corefixture.h"

#include <QList>
#include <QPair>
#include <QString>
#include <QStringList>

#include <memory>

namespace Vireo {
class Component;
class PackageManagerCore;
}

namespace WrenUpdater {
class UpdateOperation;
}

// An installation made by the install run of a small fixture installer, and
// cores opened on it as its written maintenance tool opens them. Its
// "Journal" operations write "+tag" when performed and "-tag" when undone to
// one journal file, so a test sees what ran in which order, also across the
// data file.
class MaintenanceFixture
{
public:
    using ComponentOperations = QPair<QString, QList<WrenUpdater::UpdateOperation *>>;

    // The installer is the executable with the fixture's binary content.
    explicit MaintenanceFixture(const QString &executable);

    bool isValid() const { return m_core.isValid(); }
    QString filePath(const QString &name) const { return m_core.filePath(name); }
    QString target() const { return m_core.filePath(QStringLiteral("target")); }
    QString toolPath() const { return target() + QLatin1String("/uninstall"); }
    QString dataPath() const { return target() + QLatin1String("/uninstall.dat"); }

    // A Journal operation; one made to fail its undo step fails it every time.
    WrenUpdater::UpdateOperation *journalOperation(const QString &tag, bool failUndo = false) const;
    QStringList journal() const;
    // An operation of the component whose undo step cancels the core's run
    // from the worker thread, as the wizard's cancel button would.
    static WrenUpdater::UpdateOperation *cancelingOperation(Vireo::PackageManagerCore *core, const QString &component);
    void clearJournal() const;

    // Installs the components in order (each operation is marked with its
    // component's name) into target(); false when the run fails.
    bool install(const QList<ComponentOperations> &components,
                 const QString &removeTargetDir = QStringLiteral("true")) const;

    // Puts the tool and data file written last into place, as the scripts do
    // once the run has ended, and opens them as the tool does: the recorded
    // operations from the data file, the configuration files and the
    // installed-packages record beside it. Null when that fails.
    std::unique_ptr<Vireo::PackageManagerCore> openTool(qint64 marker) const;

    // A component of the opened tool's package tree; in updater mode it goes
    // to the updater's list.
    static Vireo::Component *addComponent(Vireo::PackageManagerCore *core, const QString &name, bool installed,
                                          Qt::CheckState state = Qt::Checked);

    // The operations recorded in the data file on disk (after putting a new
    // one in place): a Journal operation's tag, else the operation's name.
    QStringList recordedOperations() const;
    // The names in the installed-packages record.
    QStringList installedPackages() const;

private:
    void putWrittenFilesInPlace() const;

    CoreFixture m_core;
    QString m_installer;
};

#endif // ORLO_TESTS_MAINTENANCEFIXTURE_H
