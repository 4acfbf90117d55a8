/*
 * Builds a small installer, installs chosen components with it and reopens the result as a
 * maintenance tool. Operations travel from journalOperation() through install() into the data
 * file, from which openTool() and recordedOperations() read them back. Both of these first move
 * freshly written ".new" files into place, so they see the latest run. The journal is one file
 * outside the target folder that operations append to, whichever core runs them.
 */
#include "maintenancefixture.h"

#include "binarycontent.h"
#include "component.h"
#include "error.h"
#include "fixtureinstaller.h"
#include "packagemanagercore.h"
#include "packagemanagercore_p.h"
#include "packagesinfo.h"
#include "updateoperation.h"
#include "updateoperationfactory.h"

#include <QDebug>
#include <QFile>
#include <QFileInfo>
#include <QPointer>

using Vireo::PackageManagerCore;
using Vireo::PackageManagerCorePrivate;

namespace {

// Arguments: the journal file, the tag, and "fail-undo" for an undo step that
// always fails.
class JournalOperation : public WrenUpdater::UpdateOperation
{
public:
    // This is the name the fixture's constructor registers with the factory and
    // recordedOperations() looks for; the three must stay the same.
    JournalOperation() { setName(QStringLiteral("Journal")); }
    void backup() override {}
    bool performOperation() override { return write(QLatin1Char('+')); }
    bool undoOperation() override
    {
        // value(2) is empty when there are only two arguments, so the marker may be left out. A
        // failing undo writes no journal line.
        if (arguments().value(2) == QLatin1String("fail-undo")) {
            setError(UserDefinedError, QStringLiteral("cannot undo %1").arg(arguments().value(1)));
            return false;
        }
        return write(QLatin1Char('-'));
    }
    bool testOperation() override { return true; }
    UpdateOperation *clone() const override { return new JournalOperation; }

private:
    // Opens the file in append mode for each step, so lines from different operations and cores
    // follow one another in the order they ran. Step '+' with tag "a" adds the line "+a".
    bool write(QChar step)
    {
        QFile journal(arguments().value(0));
        if (!journal.open(QIODevice::Append)) {
            setError(UserDefinedError, journal.errorString());
            return false;
        }
        journal.write((step + arguments().value(1) + QLatin1Char('\n')).toUtf8());
        return true;
    }
};

// Performs nothing, but its undo step calls the core's "interrupt" and waits until that has run.
// The undo must run on a thread other than the core's, and the core's thread must be processing
// events: a blocking queued call into the caller's own thread deadlocks.
class CancelingOperation : public WrenUpdater::UpdateOperation
{
public:
    explicit CancelingOperation(PackageManagerCore *core) : m_core(core) { setName(QStringLiteral("Canceling")); }
    void backup() override {}
    bool performOperation() override { return true; }
    bool undoOperation() override
    {
        QMetaObject::invokeMethod(m_core.data(), "interrupt", Qt::BlockingQueuedConnection);
        return true;
    }
    bool testOperation() override { return true; }
    // A clone needs the same core, which the constructor demands; the arguments alone could not
    // supply it.
    UpdateOperation *clone() const override { return new CancelingOperation(m_core.data()); }

private:
    // Does not own the core; the pointer turns null once the core is deleted.
    QPointer<PackageManagerCore> m_core;
};

} // namespace

// Sets the "component" value itself, because such an operation is not passed through install(),
// which marks the others.
WrenUpdater::UpdateOperation *MaintenanceFixture::cancelingOperation(PackageManagerCore *core,
                                                                     const QString &component)
{
    auto *operation = new CancelingOperation(core);
    operation->setValue(QStringLiteral("component"), component);
    return operation;
}

MaintenanceFixture::MaintenanceFixture(const QString &executable)
{
    // Registered before anything is read, so that Journal operations found in a data file can be
    // made again by name.
    WrenUpdater::UpdateOperationFactory::instance().registerOperation<JournalOperation>(QStringLiteral("Journal"));
    if (!m_core.isValid())
        return;
    m_installer = m_core.filePath(QStringLiteral("installer"));
    const BinaryContentBuilder builder = FixtureInstaller::content(m_core.path(), Vireo::MagicInstallerMarker);
    // A failed write is only logged; isValid() tells of m_core alone.
    if (!builder.writeExecutable(executable, m_installer))
        qWarning() << "could not write the fixture installer";
}

// Returns a new operation without a parent. Passing it to install() hands it on to a component.
WrenUpdater::UpdateOperation *MaintenanceFixture::journalOperation(const QString &tag, bool failUndo) const
{
    auto *operation = new JournalOperation;
    QStringList arguments{ m_core.filePath(QStringLiteral("journal")), tag };
    if (failUndo)
        arguments.append(QStringLiteral("fail-undo"));
    operation->setArguments(arguments);
    return operation;
}

QStringList MaintenanceFixture::journal() const
{
    QFile file(m_core.filePath(QStringLiteral("journal")));
    if (!file.open(QIODevice::ReadOnly))
        return {};
    // Each line ends in a newline, so a plain split would give an empty last entry: "+a\n-a\n"
    // becomes "+a", "-a". A missing journal gives an empty list.
    return QString::fromUtf8(file.readAll()).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
}

void MaintenanceFixture::clearJournal() const
{
    QFile::remove(m_core.filePath(QStringLiteral("journal")));
}

bool MaintenanceFixture::install(const QList<ComponentOperations> &components, const QString &removeTargetDir) const
{
    const std::unique_ptr<PackageManagerCore> core(m_core.newCore());
    PackageManagerCorePrivate *engine = PackageManagerCorePrivate::get(core.get());
    // Points the core at the fixture's installer in place of the running test program.
    engine->installerBinaryPath = m_installer;
    core->setValue(QStringLiteral("TargetDir"), target());
    core->setValue(QStringLiteral("RemoveTargetDir"), removeTargetDir);
    for (const ComponentOperations &entry : components) {
        auto *component = new Vireo::Component(core.get());
        component->setValue(QStringLiteral("Name"), entry.first);
        component->setValue(QStringLiteral("Version"), QStringLiteral("1.0"));
        for (WrenUpdater::UpdateOperation *operation : entry.second) {
            // Ties the operation to its component by name, so that the recorded operation can be
            // matched to it later.
            operation->setValue(QStringLiteral("component"), entry.first);
            component->addOperation(operation);
        }
        core->appendRootComponent(component);
        // The install order is filled in directly, in the order of the list, where
        // InstallRun::prepare() has the core calculate it.
        engine->orderedComponentsToInstall.append(component);
    }
    return core->runInstaller();
}

// A path without a ".new" file is left alone, so repeated calls change nothing. The old file is
// removed first because QFile::rename() does not overwrite.
void MaintenanceFixture::putWrittenFilesInPlace() const
{
    for (const QString &path : { toolPath(), dataPath() }) {
        const QString written = path + QLatin1String(".new");
        if (!QFileInfo::exists(written))
            continue;
        QFile::remove(path);
        QFile::rename(written, path);
    }
}

std::unique_ptr<PackageManagerCore> MaintenanceFixture::openTool(qint64 marker) const
{
    putWrittenFilesInPlace();
    try {
        const Vireo::BinaryContent content = Vireo::BinaryContent::readAndRegister(toolPath());
        std::unique_ptr<PackageManagerCore> core(
            new PackageManagerCore(content.magicMarker(), content.performedOperations()));
        PackageManagerCorePrivate *engine = PackageManagerCorePrivate::get(core.get());
        // Replaces the marker read from the file with the caller's, so one written tool can be
        // opened in different modes. This comes before the configuration is read and before
        // addComponent() asks isUpdater().
        engine->magicMarker = marker;
        engine->readMaintenanceConfigFiles(target());
        // Makes the updater's package list use the record that belongs to this installation.
        engine->updaterApplication.packagesInfo()->setFileName(engine->componentsXmlPath());
        return core;
    } catch (const Vireo::Error &error) {
        qWarning().noquote() << error.message();
        return nullptr;
    }
}

Vireo::Component *MaintenanceFixture::addComponent(PackageManagerCore *core, const QString &name, bool installed,
                                                   Qt::CheckState state)
{
    auto *component = new Vireo::Component(core);
    component->setValue(QStringLiteral("Name"), name);
    component->setValue(QStringLiteral("Version"), QStringLiteral("1.0"));
    if (installed)
        component->setInstalled();
    component->setCheckState(state);
    // The mode decides which list the component joins, so the core must already carry its final
    // marker, as one from openTool() does.
    if (core->isUpdater())
        PackageManagerCorePrivate::get(core)->updaterComponents.append(component);
    else
        core->appendRootComponent(component);
    return component;
}

QStringList MaintenanceFixture::recordedOperations() const
{
    putWrittenFilesInPlace();
    QStringList names;
    try {
        // A failed read is logged below and leaves the list empty, the same result as a file
        // without operations.
        Vireo::BinaryContent content = Vireo::BinaryContent::readFromBinary(toolPath());
        content.registerPerformedOperations();
        const QList<WrenUpdater::UpdateOperation *> operations = content.performedOperations();
        // Argument 1 is the tag: a Journal operation with the arguments "/x/journal" and "a" is
        // listed as "a".
        for (WrenUpdater::UpdateOperation *operation : operations)
            names.append(operation->name() == QLatin1String("Journal") ? operation->arguments().value(1)
                                                                        : operation->name());
        // The operations are deleted here, after their names have been copied out.
        qDeleteAll(operations);
    } catch (const Vireo::Error &error) {
        qWarning().noquote() << error.message();
    }
    return names;
}

// Reads the record from disk through its own PackagesInfo, so the result does not depend on an
// open core.
QStringList MaintenanceFixture::installedPackages() const
{
    WrenUpdater::PackagesInfo record;
    record.setFileName(target() + QLatin1String("/components.xml"));
    QStringList names;
    const QVector<WrenUpdater::PackageInfo> packages = record.packageInfos();
    for (const WrenUpdater::PackageInfo &package : packages)
        names.append(package.name);
    return names;
}
