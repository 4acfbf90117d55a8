#include "extractarchiveoperation.h"

#include "extractarchiveoperation_p.h"
#include "fileutils.h"
#include "packagemanagercore.h"

#include <QDebug>
#include <QDir>
#include <QEventLoop>
#include <QFile>
#include <QFileInfo>
#include <QMutexLocker>
#include <QThreadPool>

namespace Vireo {

namespace {

const QString FilesKey = QStringLiteral("files");

const int StatusFailure = 1;
const int StatusCanceled = 3;

// A link counts even when its target is gone.
bool existsOrIsLink(const QString &path)
{
    const QFileInfo info(path);
    return info.exists() || info.isSymLink();
}

} // namespace

ExtractArchiveOperation::ExtractArchiveOperation()
{
    setName(QStringLiteral("Extract"));
}

ExtractArchiveOperation::~ExtractArchiveOperation() = default;

void ExtractArchiveOperation::backup()
{
}

bool ExtractArchiveOperation::performOperation()
{
    const QStringList args = arguments();
    if (args.count() != 2) {
        setInvalidArgumentsError(tr("exactly 2"));
        return false;
    }
    const QString archivePath = args.at(0);
    const QString targetDirectory = args.at(1);

    Receiver receiver;
    Callback callback;
    // Emitted on the extracting thread, as the engine expects of operations.
    connect(&callback, &Callback::currentFileChanged, this, &ExtractArchiveOperation::outputTextChanged,
        Qt::DirectConnection);
    connect(&callback, &Callback::progressChanged, this, &ExtractArchiveOperation::progressChanged,
        Qt::DirectConnection);
    // A run that fails or is canceled stops the extraction at its next progress report.
    if (PackageManagerCore *core = value(QStringLiteral("installer")).value<PackageManagerCore *>())
        connect(core, &PackageManagerCore::statusChanged, &callback, &Callback::statusChanged);

    auto *runnable = new Runnable(archivePath, targetDirectory, &callback);
    connect(runnable, &Runnable::finished, &receiver, &Receiver::runnableFinished, Qt::QueuedConnection);
    QEventLoop loop;
    connect(&receiver, &Receiver::finished, &loop, &QEventLoop::quit);

    bool success = false;
    QString errorText;
    if (QThreadPool::globalInstance()->tryStart(runnable)) {
        loop.exec();
        success = receiver.success;
        errorText = receiver.errorString;
    } else {
        // Every pool thread is busy (perhaps with this very step): run here.
        runnable->disconnect(&receiver);
        runnable->run();
        success = runnable->succeeded();
        errorText = runnable->errorString();
        delete runnable;
    }

    // Recorded here, before returning, so that no path is missing from
    // "files" when the engine saves or undoes the operation.
    QStringList files = value(FilesKey).toStringList();
    const QStringList reported = callback.reportedFiles();
    for (const QString &path : reported)
        files.prepend(path);

    const QList<Callback::Backup> backups = callback.backupFiles();
    if (success) {
        for (const Callback::Backup &backup : backups)
            deleteFileNowOrLater(backup.second);
    } else {
        // The extraction did not finish: give the user's files back.
        for (auto it = backups.crbegin(); it != backups.crend(); ++it) {
            if (restoreBackup(*it))
                files.removeAll(QDir::toNativeSeparators(it->first));
        }
    }
    // Empty by now, unless a backup could not be given back: then it stays.
    const QStringList backupFolders = callback.backupFolders();
    for (const QString &folder : backupFolders)
        QDir().rmdir(folder);
    setValue(FilesKey, files);

    if (!success) {
        setError(UserDefinedError, errorText);
        return false;
    }
    return true;
}

bool ExtractArchiveOperation::restoreBackup(const QPair<QString, QString> &backup)
{
    if (existsOrIsLink(backup.first) && !QFile::remove(backup.first)) {
        qWarning().noquote() << QStringLiteral("Could not restore %1 from %2: the new file cannot be removed.")
                                    .arg(backup.first, backup.second);
        return false;
    }
    QFile file(backup.second);
    if (!file.rename(backup.first)) {
        qWarning().noquote() << QStringLiteral("Could not restore %1 from %2: %3")
                                    .arg(backup.first, backup.second, file.errorString());
        return false;
    }
    return true;
}

bool ExtractArchiveOperation::undoOperation()
{
    WorkerThread thread(this, value(FilesKey).toStringList());
    connect(&thread, &WorkerThread::currentFileChanged, this, &ExtractArchiveOperation::outputTextChanged,
        Qt::DirectConnection);
    connect(&thread, &WorkerThread::progressChanged, this, &ExtractArchiveOperation::progressChanged,
        Qt::DirectConnection);
    QEventLoop loop;
    connect(&thread, &QThread::finished, &loop, &QEventLoop::quit, Qt::QueuedConnection);
    thread.start(QThread::InheritPriority);
    loop.exec();
    thread.wait();
    return true;
}

bool ExtractArchiveOperation::testOperation()
{
    return true;
}

Operation *ExtractArchiveOperation::clone() const
{
    return new ExtractArchiveOperation;
}

void ExtractArchiveOperation::fileFinished(const QString &path)
{
    QStringList files = value(FilesKey).toStringList();
    files.prepend(path);
    setValue(FilesKey, files);
    emit outputTextChanged(path);
}

// -- Callback

QList<ExtractArchiveOperation::Callback::Backup> ExtractArchiveOperation::Callback::backupFiles() const
{
    QMutexLocker locker(&m_mutex);
    return m_backupFiles;
}

QStringList ExtractArchiveOperation::Callback::reportedFiles() const
{
    QMutexLocker locker(&m_mutex);
    return m_reportedFiles;
}

void ExtractArchiveOperation::Callback::statusChanged(int status)
{
    if (status == StatusFailure)
        m_state.storeRelease(Lib7z::ResultFail);
    else if (status == StatusCanceled)
        m_state.storeRelease(Lib7z::ResultAbort);
}

bool ExtractArchiveOperation::Callback::prepareForFile(const QString &path)
{
    // A folder in the way is not put aside (it would be deleted with the
    // backups): the extraction then fails and the folder stays.
    const QFileInfo info(path);
    const QString folder = info.path();
    if (isInBackupFolder(folder)) {
        qCritical("Refusing to extract %s into a folder that holds backups", qPrintable(path));
        return false;
    }
    if (!m_createBackups || !existsOrIsLink(path) || (info.isDir() && !info.isSymLink()))
        return true;

    const QString backupFolder = backupFolderFor(folder);
    if (backupFolder.isEmpty()) {
        qCritical("Could not create a folder for backups in %s", qPrintable(folder));
        return false;
    }
    const QString backup = backupFolder + QLatin1Char('/') + QString::number(++m_backupCount);
    QFile file(path);
    if (!file.rename(backup)) {
        qCritical("Could not rename %s to %s: %s", qPrintable(path), qPrintable(backup),
            qPrintable(file.errorString()));
        return false;
    }
    QMutexLocker locker(&m_mutex);
    m_backupFiles.append(qMakePair(path, backup));
    return true;
}

QStringList ExtractArchiveOperation::Callback::backupFolders() const
{
    QMutexLocker locker(&m_mutex);
    return m_backupFolders.values();
}

// Backups live in a folder of their own, made for this extraction beside
// the files they keep (so a rename does not cross file systems), where no
// archive item may land.
QString ExtractArchiveOperation::Callback::backupFolderFor(const QString &folder)
{
    QMutexLocker locker(&m_mutex);
    const QString known = m_backupFolders.value(folder);
    if (!known.isEmpty())
        return known;
    for (int attempt = 0; attempt < 16; ++attempt) {
        const QString name = folder + QLatin1String("/.tmpUpdate-") + Vireo::randomNameCharacters(8);
        if (QDir().mkdir(name)) {
            m_backupFolders.insert(folder, name);
            m_backupFolderSet.insert(name);
            return name;
        }
        if (!existsOrIsLink(name))
            break;
    }
    return QString();
}

bool ExtractArchiveOperation::Callback::isInBackupFolder(QString folder) const
{
    QMutexLocker locker(&m_mutex);
    if (m_backupFolderSet.isEmpty())
        return false;
    while (!folder.isEmpty()) {
        if (m_backupFolderSet.contains(folder))
            return true;
        const int slash = folder.lastIndexOf(QLatin1Char('/'));
        if (slash <= 0)
            break;
        folder.truncate(slash);
    }
    return false;
}

void ExtractArchiveOperation::Callback::setCurrentFile(const QString &path)
{
    const QString nativePath = QDir::toNativeSeparators(path);
    {
        QMutexLocker locker(&m_mutex);
        m_reportedFiles.append(nativePath);
    }
    emit currentFileChanged(nativePath);
}

qint32 ExtractArchiveOperation::Callback::setCompleted(quint64 completed, quint64 total)
{
    emit progressChanged(double(completed) / double(total));
    return m_state.loadAcquire();
}

// -- Runnable

ExtractArchiveOperation::Runnable::Runnable(const QString &archivePath, const QString &targetDirectory,
    Callback *callback)
    : m_archivePath(archivePath)
    , m_targetDirectory(targetDirectory)
    , m_callback(callback)
{
}

void ExtractArchiveOperation::Runnable::run()
{
    QFile archive(m_archivePath);
    if (!archive.open(QIODevice::ReadOnly)) {
        finish(false, ExtractArchiveOperation::tr("Could not open %1 for reading: %2.")
            .arg(m_archivePath, archive.errorString()));
        return;
    }
    bool success = false;
    QString errorText;
    try {
        Lib7z::extractArchive(&archive, m_targetDirectory, m_callback);
        success = true;
    } catch (const Lib7z::SevenZipException &e) {
        errorText = ExtractArchiveOperation::tr("Error while extracting '%1': %2").arg(m_archivePath, e.message());
    } catch (...) {
        errorText = ExtractArchiveOperation::tr("Unknown exception caught while extracting %1.").arg(m_archivePath);
    }
    // Closed before the result is told: a caller may open the archive again
    // at once.
    archive.close();
    finish(success, errorText);
}

void ExtractArchiveOperation::Runnable::finish(bool success, const QString &errorString)
{
    m_success = success;
    m_errorString = errorString;
    emit finished(success, errorString);
}

// -- Receiver

void ExtractArchiveOperation::Receiver::runnableFinished(bool ok, const QString &message)
{
    success = ok;
    errorString = message;
    emit finished();
}

// -- WorkerThread

WorkerThread::WorkerThread(ExtractArchiveOperation *operation, const QStringList &files)
    : m_files(files)
    , m_operation(operation)
{
}

void WorkerThread::run()
{
    const double count = m_files.count();
    int handled = 0;
    for (const QString &path : qAsConst(m_files)) {
        ++handled;
        emit currentFileChanged(path);
        emit progressChanged(handled / count);

        const QFileInfo info(path);
        if (info.isFile() || info.isSymLink()) {
            m_operation->deleteFileNowOrLater(info.absoluteFilePath());
        } else if (info.isDir()) {
            removeSystemGeneratedFiles(path);
            QDir().rmdir(path); // only when empty: other files stay
        }
    }
}

} // namespace Vireo
