/*
 * Implements the core object that the wizard, the command line starts and scripts talk to. State
 * lives in the engine object d, apart from a few process-wide statics; many methods forward to d,
 * while running programs, version matching, path search, disk space sums and ending processes are
 * worked out here. The constructor creates and initializes d, reset() initializes it again for a
 * new wizard run, and the destructor settles the log before deleting it. Text from scripts has its
 * variables replaced before it is stored, run or passed to an operation. Wizard changes leave as
 * signals, and a cancel reaches a waiting execute() through signals too.
 */
#include "packagemanagercore.h"

#include "adminauthorization.h"
#include "compareversion.h"
#include "component.h"
#include "componentlookup.h"
#include "componentmodel.h"
#include "error.h"
#include "fsengineclienthandler.h"
#include "getrepositoriesmetainfojob.h"
#include "messageboxhandler.h"
#include "packageinfo.h"
#include "packagemanagercore_p.h"
#include "packagemanagerproxyfactory.h"
#include "processinfo.h"
#include "processtable.h"
#include "qprocesswrapper.h"
#include "qsettingswrapper.h"
#include "registrysettings.h"
#include "repository.h"
#include "scriptengine.h"
#include "settings.h"
#include "updateoperation.h"
#include "updateoperationfactory.h"
#include "verbose.h"
#include "verbosewriter.h"
#include "volumeinfo.h"
#include "wrenjob.h"

#include <QDebug>
#include <QDir>
#include <QEventLoop>
#include <QFileInfo>
#include <QFutureWatcher>
#include <QMessageBox>
#include <QMutex>
#include <QMutexLocker>
#include <QRegularExpression>
#include <QScriptContext>
#include <QSet>
#include <QtConcurrent>

#include <memory>

namespace Vireo {

namespace {

// These switches belong to the process, not to one core, so reset() leaves them as they are.
bool s_noForceInstallation = false;
bool s_virtualComponentsVisible = false;
bool s_createLocalRepositoryFromBinary = false;

// Function statics: made once, by whichever thread comes first, and destroyed
// at exit.
QMutex &fontMutex()
{
    static QMutex mutex;
    return mutex;
}

// Null until a font is set or first asked for, and touched only under fontMutex(). A QFont needs a
// running QGuiApplication, which a static font object built before main() would not have.
QFont *s_virtualComponentsFont = nullptr;

// The result is a set: inputs that yield equal repositories count once, and the order of the list
// is lost.
QSet<Repository> repositoriesFromUserInput(const QStringList &repositories)
{
    QSet<Repository> result;
    for (const QString &repository : repositories)
        result.insert(Repository::fromUserInput(repository));
    return result;
}

// Backslashes become slashes, "." and ".." parts and doubled separators go.
QString normalizedExecutablePath(const QString &path)
{
    // Works on a copy, since replace() changes the string in place. "C:\Tools\.\bin\..\app.exe"
    // first gets slashes and then becomes "C:/Tools/app.exe". Upper and lower case stay as they
    // are.
    return QDir::cleanPath(QString(path).replace(QLatin1Char('\\'), QLatin1Char('/')));
}

// The form the component loaded under that name; none without a component.
QWidget *componentForm(const Component *component, const QString &name)
{
    return component ? component->userInterface(name) : nullptr;
}

// Remembers the names that operationExists() has found. Misses are not stored, so an operation
// registered with the factory later is still found.
QSet<QString> &knownOperationNames()
{
    static QSet<QString> names;
    return names;
}

} // namespace

PackageManagerCore::PackageManagerCore(qint64 magicMarker,
                                       const QList<WrenUpdater::UpdateOperation *> &performedOperations)
    : d(new PackageManagerCorePrivate(this, magicMarker, performedOperations))
{
    // Registered under their full names, so that queued connections can carry these enums as
    // signal arguments.
    qRegisterMetaType<Status>("Vireo::PackageManagerCore::Status");
    qRegisterMetaType<WizardPage>("Vireo::PackageManagerCore::WizardPage");
    // Called from the body and not from the engine's constructor: d is already set here, so the
    // engine can call back into this core while it initializes.
    d->initialize(QHash<QString, QString>());
}

PackageManagerCore::~PackageManagerCore()
{
    // An uninstaller leaves nothing behind, and a canceled installation has no
    // target to write into.
    if (!isUninstaller() && !(isInstaller() && status() == Canceled)) {
        const QString logFileName = value(QStringLiteral("LogFileName"), QStringLiteral("InstallationLog.txt"));
        const QDir target(value(QStringLiteral("TargetDir")));
        // The log name is taken relative to the target folder.
        const QFileInfo log(target, logFileName);
        VerboseWriter *writer = VerboseWriter::instance();
        writer->setOutputStream(log.absoluteFilePath());
        // At process exit the server that wrote into a folder only raised
        // rights can write to is gone: write the log now, through it.
        const bool writable = log.exists() ? log.isWritable() : QFileInfo(target.absolutePath()).isWritable();
        // Only a server that is already running is used, so closing the program does not start one
        // just for the log.
        if (!writable && target.exists() && d->fileEngineClient && d->fileEngineClient->isServerStarted()) {
            bool written = false;
            // A destructor is noexcept by default, so an Error leaving it would end the process at
            // once. The failure shows up as the warning below instead.
            try {
                if (gainAdminRights()) {
                    written = writer->appendToLogFileNow();
                    dropAdminRights();
                }
            } catch (const Error &) {
            }
            if (!written)
                qWarning().noquote() << "Could not write the installation log" << log.absoluteFilePath();
        }
    }
    // Must come after the log is dealt with: value(), status() and gainAdminRights() all read d.
    delete d;

    // The font is shared by the process, so the pointer is set back to null; a later
    // virtualComponentsFont() then makes a new font instead of reading a deleted one.
    QMutexLocker locker(&fontMutex());
    delete s_virtualComponentsFont;
    s_virtualComponentsFont = nullptr;
}

// Not recursive: code that holds this mutex must not call defaultComponentModel() or
// updaterComponentModel(), which lock it themselves and would wait forever.
QMutex &PackageManagerCore::componentModelMutex()
{
    static QMutex mutex;
    return mutex;
}

void PackageManagerCore::reset(const QHash<QString, QString> &params)
{
    d->completeUninstall = false;
    d->toolRestartRequired = false;
    // Directly, without a signal: the wizard starts over, nothing has happened.
    d->status = Unfinished;
    // Forgets the path that setKeelsonBinary() stored for the former run.
    d->replacementBaseBinary = QString();
    d->initialize(params);
}

int PackageManagerCore::status() const
{
    return d->status;
}

QString PackageManagerCore::error() const
{
    return d->errorText;
}

// A pending maintenance tool counts as success whatever the status says: with that flag set, even
// Failure gives true here.
bool PackageManagerCore::endedSuccessfully() const
{
    return status() == Success || d->maintenanceToolPending;
}

// Stops a metadata fetch, if there is one, before the status changes. An execute() that is waiting
// for its program reacts to the status signal and gives up.
void PackageManagerCore::setCanceled()
{
    if (d->repositoriesJob)
        d->repositoriesJob->cancel();
    d->setStatus(Canceled);
}

// The status is set first, so slots on installationInterrupted() already read Canceled from
// status().
void PackageManagerCore::interrupt()
{
    setCanceled();
    emit installationInterrupted();
}

Settings &PackageManagerCore::settings() const
{
    // A reference into the engine's data, not a copy: changes made through it take effect for the
    // whole run, even though the method is const.
    return d->coreData.settings();
}

PackageManagerProxyFactory *PackageManagerCore::proxyFactory() const
{
    return new PackageManagerProxyFactory(this);
}

bool PackageManagerCore::requiresToolRestart() const
{
    return d->toolRestartRequired;
}

void PackageManagerCore::setRequiresToolRestart(bool required)
{
    d->toolRestartRequired = required;
}

bool PackageManagerCore::testChecksum() const
{
    return d->checksumTestEnabled;
}

void PackageManagerCore::setTestChecksum(bool test)
{
    d->checksumTestEnabled = test;
}

void PackageManagerCore::setCompleteUninstallation(bool complete)
{
    d->completeUninstall = complete;
}

QObject *PackageManagerCore::guiObject() const
{
    return d->guiObject;
}

void PackageManagerCore::setGuiObject(QObject *gui)
{
    // Setting the same object again stays silent, so listeners hear of real changes only. Null is
    // accepted and announced like any other change.
    if (gui == d->guiObject)
        return;
    d->guiObject = gui;
    emit guiObjectChanged(gui);
}

ScriptEngine *PackageManagerCore::componentScriptEngine() const
{
    return d->componentScriptEngine();
}

ScriptEngine *PackageManagerCore::controlScriptEngine() const
{
    return d->controlScriptEngine();
}

void PackageManagerCore::setVerbose(bool verbose)
{
    // The namespace has to be spelled out; without it the method would call itself without end.
    Vireo::setVerbose(verbose);
}

void PackageManagerCore::writeMaintenanceConfigFiles()
{
    d->writeMaintenanceConfigFiles();
}

bool PackageManagerCore::noForceInstallation()
{
    return s_noForceInstallation;
}

void PackageManagerCore::setNoForceInstallation(bool value)
{
    s_noForceInstallation = value;
}

bool PackageManagerCore::virtualComponentsVisible()
{
    return s_virtualComponentsVisible;
}

void PackageManagerCore::setVirtualComponentsVisible(bool visible)
{
    s_virtualComponentsVisible = visible;
}

bool PackageManagerCore::createLocalRepositoryFromBinary()
{
    return s_createLocalRepositoryFromBinary;
}

void PackageManagerCore::setCreateLocalRepositoryFromBinary(bool create)
{
    s_createLocalRepositoryFromBinary = create;
}

QFont PackageManagerCore::virtualComponentsFont()
{
    QMutexLocker locker(&fontMutex());
    if (!s_virtualComponentsFont)
        s_virtualComponentsFont = new QFont;
    // Copied while the lock is still held, because setVirtualComponentsFont() deletes the shared
    // object and a reference to it could dangle.
    return *s_virtualComponentsFont;
}

void PackageManagerCore::setVirtualComponentsFont(const QFont &font)
{
    QMutexLocker locker(&fontMutex());
    delete s_virtualComponentsFont;
    s_virtualComponentsFont = new QFont(font);
}

void PackageManagerCore::setDependsOnLocalInstallerBinary()
{
    d->usesLocalInstallerBinary = true;
}

bool PackageManagerCore::localInstallerBinaryUsed()
{
    // Looks at the drive the running executable lies on, not at the flag that
    // setDependsOnLocalInstallerBinary() sets.
    return WrenUpdater::isOnLocalDrive(PackageManagerCorePrivate::runningExecutablePath());
}

void PackageManagerCore::setKeelsonBinary(const QString &path)
{
    d->replacementBaseBinary = path;
}

bool PackageManagerCore::containsValue(const QString &key) const
{
    return d->coreData.contains(key);
}

void PackageManagerCore::setValue(const QString &key, const QString &value)
{
    // Variables are resolved when the value is stored, not when it is read: a later change to a
    // value named in the text does not alter this one. Listeners get the resolved text too.
    const QString replaced = replaceVariables(value);
    if (d->coreData.setValue(key, replaced))
        emit valueChanged(key, replaced);
}

QString PackageManagerCore::value(const QString &key, const QString &defaultValue) const
{
    return d->coreData.value(key, defaultValue).toString();
}

QString PackageManagerCore::replaceVariables(const QString &text) const
{
    return d->replaceVariables(text);
}

QStringList PackageManagerCore::replaceVariables(const QStringList &texts) const
{
    QStringList result;
    result.reserve(texts.size());
    for (const QString &text : texts)
        result.append(d->replaceVariables(text));
    return result;
}

// A flag that was never set reads as false, so callers cannot tell it from one set to false.
bool PackageManagerCore::sharedFlag(const QString &key) const
{
    return d->sharedFlags.value(key, false);
}

void PackageManagerCore::setSharedFlag(const QString &key, bool value)
{
    d->sharedFlags.insert(key, value);
}

void PackageManagerCore::addUserRepositories(const QStringList &repositories)
{
    settings().addUserRepositories(repositoriesFromUserInput(repositories));
}

void PackageManagerCore::setTemporaryRepositories(const QStringList &repositories, bool replace)
{
    settings().setTemporaryRepositories(repositoriesFromUserInput(repositories), replace);
}

bool PackageManagerCore::isInstaller() const
{
    return d->isInstaller();
}

bool PackageManagerCore::isOfflineOnly() const
{
    return d->isOfflineOnly();
}

void PackageManagerCore::setUninstaller()
{
    // The mode is this one marker, so setUninstaller(), setUpdater() and setPackageManager() each
    // replace what the others set. No component list is rebuilt here.
    d->magicMarker = MagicUninstallerMarker;
}

bool PackageManagerCore::isUninstaller() const
{
    return d->isUninstaller();
}

void PackageManagerCore::setUpdater()
{
    d->magicMarker = MagicUpdaterMarker;
}

bool PackageManagerCore::isUpdater() const
{
    return d->isUpdater();
}

void PackageManagerCore::setPackageManager()
{
    d->magicMarker = MagicPackageManagerMarker;
}

bool PackageManagerCore::isPackageManager() const
{
    return d->isPackageManager();
}

bool PackageManagerCore::gainAdminRights()
{
    try {
        // With rights of its own the process needs no server, and the client is left untouched.
        if (AdminAuthorization::hasAdminRights())
            return true;
        d->fileEngineClient->setActive(true);
        // The outcome of setActive() is read back here, so a server that did not start becomes an
        // Error.
        if (!d->fileEngineClient->isActive())
            throw Error(tr("Error while elevating access rights."));
        return true;
    } catch (const Error &error) {
        // engine() is set only while a script is calling. Then the error goes to that script and
        // false is returned; for a C++ caller the Error is thrown on, and the return below is not
        // reached.
        ScriptEngine::raiseError(this, error, engine());
        return false;
    }
}

void PackageManagerCore::dropAdminRights()
{
    d->fileEngineClient->setActive(false);
}

bool PackageManagerCore::runInstaller()
{
    return d->runInstaller();
}

bool PackageManagerCore::runUninstaller()
{
    return d->runUninstaller();
}

bool PackageManagerCore::runPackageUpdater()
{
    return d->runPackageUpdater();
}

void PackageManagerCore::languageChanged()
{
    const QList<Component *> components = availableComponents();
    for (Component *component : components)
        component->retranslateScript();
}

// Stops the fetch alone. Unlike setCanceled(), it leaves the status to others.
void PackageManagerCore::cancelMetaInfoJob()
{
    if (d->repositoriesJob)
        d->repositoriesJob->cancel();
}

// Only marks the install list as out of date; nothing is calculated here.
void PackageManagerCore::componentsToInstallNeedsRecalculation()
{
    d->installListCalculated = false;
}

// Runs a program and waits for it in a local event loop, so the window keeps handling events and
// the user can still cancel. Slots may therefore run, and state may change, before this returns.
QList<QVariant> PackageManagerCore::execute(const QString &program, const QStringList &arguments,
                                            const QString &stdIn)
{
    const QString command = replaceVariables(program);
    const QStringList commandArguments = replaceVariables(arguments);
    // Null means no input at all, while an empty string is input of length zero. Asked of the
    // original argument, since the replaced text need not stay null.
    const bool writesInput = !stdIn.isNull();
    const QString input = replaceVariables(stdIn);

    QProcessWrapper process;
    QEventLoop loop;
    // Connected before the start, so that even a program that ends at once has its end noticed.
    connect(&process, qOverload<int, QProcess::ExitStatus>(&QProcessWrapper::finished), &loop, &QEventLoop::quit);
    // A canceled run must not wait for a program that never ends.
    bool canceled = false;
    const auto cancel = [&] {
        canceled = true;
        loop.quit();
    };
    // The loop is the context object of both connections: they go away with it on return.
    // Otherwise a later signal would call lambdas whose captured locals no longer exist.
    connect(this, &PackageManagerCore::installationInterrupted, &loop, cancel);
    connect(this, &PackageManagerCore::statusChanged, &loop, [&](Status status) {
        if (status == Canceled)
            cancel();
    });

    process.start(command, commandArguments, writesInput ? QIODevice::ReadWrite : QIODevice::ReadOnly);
    if (!process.waitForStarted())
        return QList<QVariant>();
    if (writesInput)
        process.write(input.toLocal8Bit());
    // Without input the program reads end-of-file instead of waiting forever.
    process.closeWriteChannel();
    // A program that has already ended sent finished() before the loop ran, and quitting a loop
    // that is not running does nothing. Without this test exec() would wait for a signal that has
    // passed.
    if (process.state() != QProcess::NotRunning)
        loop.exec();
    // The loop ends in the same way for a finished and a canceled program; this flag tells them
    // apart, and a canceled program is stopped before its wrapper is destroyed.
    if (canceled) {
        process.cancel();
        return QList<QVariant>();
    }
    // The whole output: Qt 5's QByteArray overload would stop at a zero byte.
    const QByteArray output = process.readAllStandardOutput();
    // An exit code other than zero is not an error here: a program that prints nothing and ends
    // with 3 gives an empty string and 3.
    return { QString::fromLocal8Bit(output.constData(), output.size()), process.exitCode() };
}

bool PackageManagerCore::executeDetached(const QString &program, const QStringList &arguments,
                                         const QString &workingDirectory) const
{
    const QString command = replaceVariables(program);
    const QStringList commandArguments = replaceVariables(arguments);
    // When this is empty, the program starts in the current folder of this process.
    const QString directory = replaceVariables(workingDirectory);
    qDebug() << "run application as detached process:" << command << commandArguments << directory;
    // Always local: a detached program must not run with the server's rights.
    if (directory.isEmpty())
        return QProcess::startDetached(command, commandArguments);
    return QProcess::startDetached(command, commandArguments, directory);
}

QString PackageManagerCore::environmentVariable(const QString &name) const
{
    if (name.isEmpty())
        return QString();
    // The process environment is a copy taken at its start. The registry, asked next, also knows
    // variables that were stored since then, first those of the user, then those of the machine.
    QString value = qEnvironmentVariable(name.toLocal8Bit().constData());
    // A variable that is set but empty is treated like a missing one, and the search goes on.
    if (value.isEmpty())
        value = Platform::RegistrySettings(QStringLiteral("HKEY_CURRENT_USER\\Environment")).value(name).toString();
    if (value.isEmpty()) {
        value = Platform::RegistrySettings(QStringLiteral("HKEY_LOCAL_MACHINE\\SYSTEM\\CurrentControlSet\\Control\\"
                                                "Session Manager\\Environment")).value(name).toString();
    }
    return value;
}

bool PackageManagerCore::operationExists(const QString &name) const
{
    if (knownOperationNames().contains(name))
        return true;
    // The factory is asked by making an operation, which is thrown away unused; the name is then
    // remembered to spare this next time.
    const std::unique_ptr<WrenUpdater::UpdateOperation> operation(
        WrenUpdater::UpdateOperationFactory::instance().create(name));
    if (!operation)
        return false;
    knownOperationNames().insert(name);
    return true;
}

// Runs one operation at once, outside the install list. Nothing here records it for a later undo:
// the object is gone on return.
bool PackageManagerCore::performOperation(const QString &name, const QStringList &arguments)
{
    const std::unique_ptr<WrenUpdater::UpdateOperation> operation(
        WrenUpdater::UpdateOperationFactory::instance().create(name));
    if (!operation)
        return false;
    operation->setArguments(replaceVariables(arguments));
    // Must come before the operation runs, so that the undo below has the former state to go back
    // to.
    operation->backup();
    if (PackageManagerCorePrivate::performOperationThreaded(operation.get(), Perform))
        return true;
    // A failed operation may have done part of its work. The result of the undo is not looked at:
    // the answer is false either way.
    PackageManagerCorePrivate::performOperationThreaded(operation.get(), Undo);
    return false;
}

bool PackageManagerCore::versionMatches(const QString &version, const QString &requirement)
{
    // Splits leading operator characters from the rest: ">=2.0" gives ">=" and "2.0". A plain
    // "2.0" does not match and is taken as "=2.0" below. The dot option lets the version part hold
    // line breaks.
    static const QRegularExpression operatorAndVersion(QStringLiteral("\\A(?:([<=>]+)(.*))\\z"),
                                                       QRegularExpression::DotMatchesEverythingOption);
    const QRegularExpressionMatch match = operatorAndVersion.match(requirement);
    const QString operators = match.hasMatch() ? match.captured(1) : QStringLiteral("=");
    const QString wanted = match.hasMatch() ? match.captured(2) : requirement;
    // An operator without a version is no requirement that a version meets.
    if (wanted.isEmpty())
        return false;

    // Equality compares the text, not the version value: "2.0" does not meet "=2".
    if (operators.contains(QLatin1Char('=')) && version == wanted)
        return true;
    // The wanted version comes first, so a result above zero means it is the higher one. For
    // version "1.5" and "<2.0", "2.0" is compared with "1.5" and the requirement is met.
    if (operators.contains(QLatin1Char('<')) && WrenUpdater::compareVersion(wanted, version) > 0)
        return true;
    // Each operator character is tested by itself and one hit is enough, so "<>2.0" accepts lower
    // and higher versions alike.
    if (operators.contains(QLatin1Char('>')) && WrenUpdater::compareVersion(wanted, version) < 0)
        return true;
    return false;
}

QString PackageManagerCore::findLibrary(const QString &name, const QStringList &paths)
{
    // The name comes without its extension: "foo" looks for "foo.lib".
    return findPath(QStringLiteral("%1.lib").arg(name), paths);
}

// The order of the paths decides: the first folder with a match wins. Subfolders are not searched,
// and the result is a null string when nothing matches.
QString PackageManagerCore::findPath(const QString &name, const QStringList &paths)
{
    for (const QString &path : paths) {
        // The name serves as a name filter, so wildcards work. Entries are unsorted, so with
        // several matches in one folder it is not defined which one comes first.
        const QFileInfoList entries = QDir(path).entryInfoList(QStringList(name), QDir::Files | QDir::Hidden,
                                                               QDir::Unsorted);
        if (!entries.isEmpty())
            return entries.first().absoluteFilePath();
    }
    return QString();
}

void PackageManagerCore::autoAcceptMessageBoxes()
{
    MessageBoxHandler::instance()->setDefaultAction(MessageBoxHandler::Accept);
}

void PackageManagerCore::autoRejectMessageBoxes()
{
    MessageBoxHandler::instance()->setDefaultAction(MessageBoxHandler::Reject);
}

void PackageManagerCore::setMessageBoxAutomaticAnswer(const QString &identifier, int button)
{
    MessageBoxHandler::instance()->setAutomaticAnswer(identifier, static_cast<QMessageBox::StandardButton>(button));
}

bool PackageManagerCore::isFileExtensionRegistered(const QString &extension) const
{
    QSettingsWrapper classes(QStringLiteral("HKEY_CLASSES_ROOT"), QSettings::NativeFormat);
    // "Default" stands for the unnamed value of a registry key in QSettings. The extension is
    // given without its dot, and a key that has no default value counts as not registered.
    return classes.value(QStringLiteral(".%1/Default").arg(extension)).isValid();
}

bool PackageManagerCore::fileExists(const QString &filePath) const
{
    return QFileInfo::exists(filePath);
}

int PackageManagerCore::updaterComponentCount() const
{
    return d->updaterComponents.size();
}

// Only what this run will install needs room: an installed component counts
// again only when its update is requested.
quint64 PackageManagerCore::requiredDiskSpace() const
{
    quint64 size = 0;
    for (Component *root : qAsConst(d->rootComponents)) {
        // Refreshes the sizes before they are read in the loop below.
        root->updateUncompressedSize();
        QList<Component *> tree = root->childComponents(Component::AllDescendants);
        // The descendants do not include the root itself, which may have a size of its own.
        tree.prepend(root);
        for (const Component *component : qAsConst(tree)) {
            // With one component of 300 bytes to install and an installed one of 200 without an
            // update, the sum is 300.
            if (component->installationRequested() || component->updateRequested())
                size += component->value(QStringLiteral("UncompressedSize")).toULongLong();
        }
    }
    // The run ends by writing the maintenance tool and its data file.
    return size + d->maintenanceToolSize();
}

quint64 PackageManagerCore::requiredTemporaryDiskSpace() const
{
    if (isOfflineOnly())
        return 0;
    quint64 size = 0;
    // Reads the list of the last calculation, so that has to be done first; an empty list gives 0.
    for (const Component *component : qAsConst(d->orderedComponentsToInstall)) {
        if (component->isSelected() && !component->isInstalled())
            size += component->value(QStringLiteral("CompressedSize")).toULongLong();
    }
    return size;
}

QList<Component *> PackageManagerCore::rootComponents() const
{
    return d->rootComponents;
}

QList<Component *> PackageManagerCore::updaterComponents() const
{
    return d->updaterComponents;
}

QList<Component *> PackageManagerCore::orderedComponentsToInstall() const
{
    return d->orderedComponentsToInstall;
}

QList<Component *> PackageManagerCore::componentsToUninstall() const
{
    // Comes from a hash set, so the order is arbitrary and may differ from run to run.
    return QList<Component *>(d->componentsToUninstallSet.cbegin(), d->componentsToUninstallSet.cend());
}

QList<Component *> PackageManagerCore::availableComponents() const
{
    if (isUpdater())
        return d->updaterComponents + d->updaterExtraComponents + d->replacedUpdaterComponents;
    QList<Component *> result = d->rootComponents;
    // All roots come first, then the descendants of each root. The loop walks the engine's list,
    // not the result that grows meanwhile.
    for (const Component *root : qAsConst(d->rootComponents))
        result.append(root->childComponents(Component::AllDescendants));
    return result + d->replacedComponents;
}

void PackageManagerCore::appendRootComponent(Component *component)
{
    d->rootComponents.append(component);
    // Runs before the signal, so slots on componentAdded() find the engine already aware of the
    // new component.
    d->componentTreeChanged();
    emit componentAdded(component);
}

Component *PackageManagerCore::componentByName(const QString &name) const
{
    return d->componentByName(name);
}

QList<Component *> PackageManagerCore::dependees(const Component *component) const
{
    if (!component)
        return QList<Component *>();
    // The lookup is built anew for each call and so reflects the present components.
    return ComponentLookup(*d).dependees(component);
}

QHash<QString, WrenUpdater::PackageInfo> PackageManagerCore::localInstalledPackages()
{
    return d->localInstalledPackages();
}

ComponentModel *PackageManagerCore::defaultComponentModel() const
{
    QMutexLocker locker(&componentModelMutex());
    if (!d->defaultModel) {
        d->defaultModel = d->newComponentModel(QStringLiteral("AllComponentsModel"));
        // Connected only when the model is made, still under the lock: each finished reset then
        // hands it the new roots exactly once.
        connect(this, &PackageManagerCore::finishAllComponentsReset, d->defaultModel,
                &ComponentModel::setRootComponents);
    }
    return d->defaultModel;
}

ComponentModel *PackageManagerCore::updaterComponentModel() const
{
    QMutexLocker locker(&componentModelMutex());
    if (!d->updaterModel) {
        d->updaterModel = d->newComponentModel(QStringLiteral("UpdaterComponentsModel"));
        // Same pattern as the default model, but fed by the updater's reset signal, which carries
        // the components with updates.
        connect(this, &PackageManagerCore::finishUpdaterComponentsReset, d->updaterModel,
                &ComponentModel::setRootComponents);
    }
    return d->updaterModel;
}

bool PackageManagerCore::isProcessRunning(const QString &name) const
{
    // Judged by a process list taken at this moment; the answer can be out of date soon after.
    return PackageManagerCorePrivate::isProcessRunning(name, WrenUpdater::runningProcesses());
}

bool PackageManagerCore::killProcess(const QString &absoluteFilePath) const
{
    // Both sides of the comparison get the same form, so a path written with backslashes still
    // matches one with slashes.
    const QString wanted = normalizedExecutablePath(replaceVariables(absoluteFilePath));
    const QList<WrenUpdater::ProcessInfo> processes = WrenUpdater::runningProcesses();
    for (const WrenUpdater::ProcessInfo &process : processes) {
        if (normalizedExecutablePath(process.name) != wanted)
            continue;
        qDebug().noquote() << QStringLiteral("try to kill process: %1(%2)").arg(process.name).arg(process.id);

        // The kill runs on a pool thread while the local loop keeps handling events, so the window
        // does not freeze. The caller still waits for the end.
        QFutureWatcher<bool> watcher;
        QEventLoop loop;
        // Connected before setFuture(), so a kill that ends quickly is not missed. Being queued,
        // the quit arrives only once the loop handles events.
        connect(&watcher, &QFutureWatcher<bool>::finished, &loop, &QEventLoop::quit, Qt::QueuedConnection);
        watcher.setFuture(QtConcurrent::run(&WrenUpdater::killProcess, process, 30000));
        if (!watcher.isFinished())
            loop.exec();
        qDebug().noquote() << QStringLiteral("\"%1\" killed!").arg(process.name);
        // Whether it quit by itself or had to be ended: what counts is that it is gone.
        return Platform::executableOfProcess(process.id) != process.name;
    }
    // No process matched, so there is nothing to end, and that counts as success.
    return true;
}

bool PackageManagerCore::addWizardPage(Component *component, const QString &name, int page)
{
    // Null without a component or without a form of that name; then false is returned and no
    // signal is sent.
    QWidget *widget = componentForm(component, name);
    if (!widget)
        return false;
    // True only says that the request was sent: what the wizard does with it is not reported back.
    emit wizardPageInsertionRequested(widget, static_cast<WizardPage>(page));
    return true;
}

bool PackageManagerCore::removeWizardPage(Component *component, const QString &name)
{
    QWidget *widget = componentForm(component, name);
    if (!widget)
        return false;
    emit wizardPageRemovalRequested(widget);
    return true;
}

bool PackageManagerCore::addWizardPageItem(Component *component, const QString &name, int page)
{
    QWidget *widget = componentForm(component, name);
    if (!widget)
        return false;
    // Asks for the form to be placed as a widget on the given page, where addWizardPage() asks for
    // a page of its own.
    emit wizardWidgetInsertionRequested(widget, static_cast<WizardPage>(page));
    return true;
}

bool PackageManagerCore::removeWizardPageItem(Component *component, const QString &name)
{
    QWidget *widget = componentForm(component, name);
    if (!widget)
        return false;
    emit wizardWidgetRemovalRequested(widget);
    return true;
}

bool PackageManagerCore::setDefaultPageVisible(int page, bool visible)
{
    // The signal takes its arguments the other way round: visibility first, then the page.
    emit wizardPageVisibilityChangeRequested(visible, page);
    return true;
}

void PackageManagerCore::setValidatorForCustomPage(Component *component, const QString &name,
                                                   const QString &callbackName)
{
    // Component and names go out as given. No form is looked up here, so unlike the page calls
    // above this one reports nothing about a missing one.
    emit setValidatorForCustomPageRequested(component, name, callbackName);
}

} // namespace Vireo
