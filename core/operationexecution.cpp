/*
 * Runs single operations, in the calling thread or in a worker, and does the work around them:
 * logging, progress and cancel connections, ownership, stopping processes and recording paths for
 * the uninstallation. Operations need not be QObjects, so their signals and slots are looked up by
 * name at run time. A new operation belongs to ownedOperations until takeOwnedOperation hands it
 * to another list. An operation that wants a method run outside its worker emits
 * requestBlockingExecution, which the event loop in performOperationThreaded lets through.
 */
#include "packagemanagercore_p.h"

#include "mkdiroperation.h"

#include "component.h"
#include "error.h"
#include "messageboxhandler.h"
#include "processinfo.h"
#include "progresscoordinator.h"
#include "retryprompt.h"
#include "updateoperation.h"
#include "updateoperationfactory.h"

#include <QDebug>
#include <QDir>
#include <QDirIterator>
#include <QEventLoop>
#include <QFutureWatcher>
#include <QMetaMethod>
#include <QtConcurrent>

#include <algorithm>

namespace Vireo {

namespace {

QObject *asObject(WrenUpdater::UpdateOperation *operation)
{
    // Null for an operation that is not a QObject as well; the callers treat that as having no
    // signals or slots.
    return dynamic_cast<QObject *>(operation);
}

bool hasMethod(const QObject *object, const char *normalizedSignature)
{
    // The lookup compares text, so the signature must be in normalized form, without spaces or
    // parameter names. A null object has no methods.
    return object && object->metaObject()->indexOfMethod(normalizedSignature) >= 0;
}

// Writes what one step of one operation does to the debug log.
class OperationStepTrace
{
public:
    // A null operation and MinimumProgress are both kept as null, which silences trace() and the
    // destructor alike.
    explicit OperationStepTrace(WrenUpdater::UpdateOperation *operation)
        : m_operation(operation && operation->name() != QLatin1String("MinimumProgress") ? operation : nullptr)
    {
    }
    ~OperationStepTrace()
    {
        // Runs when the step's scope is left, so the line appears after a failed step or an
        // exception too; it does not mean success.
        if (m_operation)
            qDebug() << "Done";
    }
    void trace(const char *step) const
    {
        if (!m_operation)
            return;
        qDebug() << QStringLiteral("%1 %2 operation: %3")
                        .arg(QLatin1String(step), m_operation->value(QStringLiteral("component")).toString(),
                             m_operation->name());
        qDebug() << QStringLiteral("\t- arguments: %1").arg(m_operation->arguments().join(QLatin1String(", ")));
    }

private:
    Q_DISABLE_COPY(OperationStepTrace)
    WrenUpdater::UpdateOperation *const m_operation;
};

} // namespace

// Needs no instance, as performOperationThreaded passes it to QtConcurrent::run without one.
// Backup reports true whenever it returns; only Perform and Undo pass on a result of the
// operation.
bool PackageManagerCorePrivate::runOperation(WrenUpdater::UpdateOperation *operation, OperationType type)
{
    OperationStepTrace trace(operation);
    switch (type) {
    case Backup:
        trace.trace("backup");
        operation->backup();
        return true;
    case Perform:
        trace.trace("perform");
        return operation->performOperation();
    case Undo:
        trace.trace("undo");
        return operation->undoOperation();
    }
    return false;
}

bool PackageManagerCorePrivate::performOperationThreaded(WrenUpdater::UpdateOperation *operation, OperationType type)
{
    // Runs the step in a worker while a local event loop keeps this thread handling events.
    // Connecting before setFuture makes sure that the finished signal is not missed, and the
    // queued quit cannot arrive before the loop runs. If the step is already done, the loop is
    // skipped.
    QFutureWatcher<bool> watcher;
    const QFuture<bool> future = QtConcurrent::run(&PackageManagerCorePrivate::runOperation, operation, type);
    QEventLoop loop;
    connect(&watcher, &QFutureWatcher<bool>::finished, &loop, &QEventLoop::quit, Qt::QueuedConnection);
    watcher.setFuture(future);
    if (!future.isFinished())
        loop.exec();
    return future.result();
}

void PackageManagerCorePrivate::connectOperationToInstaller(WrenUpdater::UpdateOperation *operation,
                                                            double progressShare)
{
    // Each connection is made only if the operation has the matching member, since a string-based
    // connect to a missing one fails with a runtime warning.
    QObject *object = asObject(operation);
    if (!object)
        return;
    ProgressCoordinator *progress = ProgressCoordinator::instance();
    if (hasMethod(object, "outputTextChanged(QString)"))
        connect(object, SIGNAL(outputTextChanged(QString)), progress, SLOT(emitDetailTextChanged(QString)));
    if (hasMethod(object, "cancelOperation()"))
        connect(core, SIGNAL(installationInterrupted()), object, SLOT(cancelOperation()));
    if (hasMethod(object, "progressChanged(double)"))
        progress->registerPartProgress(object, SIGNAL(progressChanged(double)), progressShare);
}

void PackageManagerCorePrivate::connectOperationCallMethodRequest(WrenUpdater::UpdateOperation *operation)
{
    QObject *object = asObject(operation);
    // The blocking connection holds the worker until the slot has run in this object's thread.
    // Emitted from that same thread it would deadlock, so such an operation has to run through
    // performOperationThreaded.
    if (!hasMethod(object, "requestBlockingExecution(QString)"))
        return;
    connect(object, SIGNAL(requestBlockingExecution(QString)), this,
            SLOT(handleMethodInvocationRequest(QString)), Qt::BlockingQueuedConnection);
}

void PackageManagerCorePrivate::handleMethodInvocationRequest(const QString &invokableMethodName)
{
    // sender() is only set while a signal is being delivered; called directly, this does nothing.
    // The name is given without parentheses, and the method is called without arguments.
    QObject *object = sender();
    if (object)
        QMetaObject::invokeMethod(object, invokableMethodName.toLocal8Bit().constData());
}

int PackageManagerCorePrivate::countProgressOperations(const QList<WrenUpdater::UpdateOperation *> &operations)
{
    // The same test decides in connectOperationToInstaller whether progress is registered, so this
    // counts the operations that will report it.
    return int(std::count_if(operations.cbegin(), operations.cend(), [](WrenUpdater::UpdateOperation *operation) {
        return hasMethod(asObject(operation), "progressChanged(double)");
    }));
}

int PackageManagerCorePrivate::countProgressOperations(const QList<Component *> &components)
{
    int count = 0;
    for (Component *component : components)
        count += countProgressOperations(component->operations());
    return count;
}

void PackageManagerCorePrivate::callBeginInstallation(const QList<Component *> &components)
{
    for (Component *component : components)
        component->beginInstallation();
}

WrenUpdater::UpdateOperation *PackageManagerCorePrivate::createOwnedOperation(const QString &name)
{
    // A name the factory does not know gives null, which is returned but not put into the list.
    WrenUpdater::UpdateOperation *operation = WrenUpdater::UpdateOperationFactory::instance().create(name);
    if (operation)
        ownedOperations.append(operation);
    return operation;
}

WrenUpdater::UpdateOperation *PackageManagerCorePrivate::takeOwnedOperation(WrenUpdater::UpdateOperation *operation)
{
    // Gives the operation up once: a second call for the same pointer finds it gone from the list
    // and returns null, so two lists cannot both take it from here.
    if (!operation || !ownedOperations.removeOne(operation))
        return nullptr;
    return operation;
}

void PackageManagerCorePrivate::stopProcessesForUpdates(const QList<Component *> &components)
{
    QStringList names;
    for (Component *component : components)
        names += core->replaceVariables(component->stopProcessForUpdateRequests());
    // std::unique drops only neighbouring duplicates, hence the sort: b, a, b becomes a, b, b and
    // then a, b.
    std::sort(names.begin(), names.end());
    names.erase(std::unique(names.begin(), names.end()), names.end());
    if (names.isEmpty())
        return;

    const QString identifier = QStringLiteral("stopProcessesForUpdates");
    const QMessageBox::StandardButtons buttons = QMessageBox::Retry | QMessageBox::Ignore | QMessageBox::Cancel;
    AutomaticRetryCount retries(identifier);
    // The processes are listed anew in each round, so a retry sees those stopped meanwhile. The
    // loop ends when none is left, on Ignore, or with an Error on Cancel or when the retries are
    // used up.
    forever {
        const QStringList running = filterRunningProcesses(names);
        if (running.isEmpty())
            return;
        const QString list = QDir::toNativeSeparators(running.join(QLatin1Char('\n')));
        if (!retries.mayAskAgain())
            throw Error(PackageManagerCore::tr("These processes are still running:\n\n%1").arg(list));
        const QMessageBox::StandardButton answer = retries.take(
            MessageBoxHandler::warning(MessageBoxHandler::bestParentWidget(), identifier,
                PackageManagerCore::tr("Stop Processes"),
                PackageManagerCore::tr("These processes should be stopped to continue:\n\n%1").arg(list), buttons,
                QMessageBox::Retry),
            buttons, QMessageBox::Retry);
        if (answer == QMessageBox::Ignore)
            return;
        if (answer == QMessageBox::Cancel) {
            // Set before the throw, so whoever catches the Error can tell a cancel from a failure.
            core->setCanceled();
            throw Error(PackageManagerCore::tr("Installation canceled by user"));
        }
    }
}

QStringList PackageManagerCorePrivate::filterRunningProcesses(const QStringList &names)
{
    // One list of processes serves all names, so they are compared with the same moment.
    const QList<WrenUpdater::ProcessInfo> processes = WrenUpdater::runningProcesses();
    QStringList running;
    for (const QString &name : names) {
        if (!name.isEmpty() && isProcessRunning(name, processes))
            running.append(name);
    }
    return running;
}

bool PackageManagerCorePrivate::isProcessRunning(const QString &name,
                                                 const QList<WrenUpdater::ProcessInfo> &processes)
{
    const QString wanted = name.toLower();
    const QString wantedNative = QDir::toNativeSeparators(name).toLower();
    for (const WrenUpdater::ProcessInfo &process : processes) {
        if (process.name.isEmpty())
            continue;
        const QString path = process.name.toLower();
        const QString fileName = QFileInfo(process.name).fileName().toLower();
        // For a process at C:/Tools/Editor.exe the full path, editor.exe and editor all match, in
        // any case. The last test takes the text before the first dot, so editor.bin.exe is also
        // found as editor.
        if (path == wanted || path == wantedNative || fileName == wanted
            || fileName.section(QLatin1Char('.'), 0, 0) == wanted) {
            return true;
        }
    }
    return false;
}

void PackageManagerCorePrivate::registerPathsForUninstallation(const QList<QPair<QString, bool>> &paths,
                                                               const QString &componentName)
{
    // Moves the operation into currentRunOperations and still returns the pointer, so that the
    // caller can set further values on it. Null means that none was created.
    const auto record = [this, &componentName](const QFileInfo &info) {
        WrenUpdater::UpdateOperation *operation = createPathOperation(info, componentName);
        if (operation)
            currentRunOperations.append(takeOwnedOperation(operation));
        return operation;
    };
    for (const QPair<QString, bool> &path : paths) {
        const QFileInfo info(replaceVariables(path.first));
        WrenUpdater::UpdateOperation *operation = record(info);
        if (!info.isDir())
            continue;
        const bool wipe = path.second;
        if (operation)
            operation->setValue(QStringLiteral("forceremoval"), wipe ? QStringLiteral("true") : QStringLiteral("false"));
        // A folder to be wiped is covered by its own operation with forceremoval. Otherwise each
        // entry below it gets an operation of its own, hidden and system files included, after the
        // one for the folder.
        if (wipe)
            continue;
        QDirIterator entries(info.absoluteFilePath(), QDir::AllEntries | QDir::Hidden | QDir::System
                                 | QDir::NoDotAndDotDot, QDirIterator::Subdirectories);
        while (entries.hasNext()) {
            entries.next();
            record(entries.fileInfo());
        }
    }
}

// Describes a path that already exists as if an operation had created it; nothing is performed
// here. A path that is not a folder, or does not exist, is recorded as a Copy.
WrenUpdater::UpdateOperation *PackageManagerCorePrivate::createPathOperation(const QFileInfo &fileInfo,
                                                                             const QString &componentName)
{
    const bool isDir = fileInfo.isDir();
    WrenUpdater::UpdateOperation *operation = createOwnedOperation(isDir ? QStringLiteral("Mkdir")
                                                                         : QStringLiteral("Copy"));
    if (!operation)
        return nullptr;
    if (isDir) {
        operation->setValue(QStringLiteral("createddir"), fileInfo.absoluteFilePath());
        operation->setArguments(QStringList(fileInfo.absoluteFilePath()));
        // The folder as it is now is the one the uninstallation may remove.
        WrenUpdater::MkdirOperation::recordFolderIdentity(operation, fileInfo.absoluteFilePath());
    } else {
        // The empty text stands for the source, so that the path is the second argument, the
        // destination of the copy.
        operation->setArguments(QStringList() << QString() << fileInfo.absoluteFilePath());
    }
    // OperationStepTrace prints this value as the owner of the operation.
    operation->setValue(QStringLiteral("component"), componentName);
    return operation;
}

} // namespace Vireo
