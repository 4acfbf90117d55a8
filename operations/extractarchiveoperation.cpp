#include "extractarchiveoperation.h"

#include "extractarchiveoperation_p.h"
#include "fileutils.h"
#include "packagemanagercore.h"
#include "processhandle.h"

#include <QCoreApplication>
#include <QDebug>
#include <QDirIterator>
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

// Replaced files are kept in a folder of this name at the top of the target
// until the step ends, followed by the owner's process id and random letters.
const QString BackupFolderPrefix = QStringLiteral(".tmpUpdate-");

// How often, at most, the file and progress are told while extracting (ms).
const int TellingInterval = 50;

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
    removeLeftoverBackupFolders(targetDirectory);

    Receiver receiver;
    // Named so that a later run finds it should this one be killed: the
    // process id tells whether its owner still runs.
    Callback callback(BackupFolderPrefix + QString::number(QCoreApplication::applicationPid())
        + QLatin1Char('-') + Vireo::randomNameCharacters(8));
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
    // "files" when the engine saves or undoes the operation. Newest first.
    QStringList files = callback.reportedFiles();
    files += value(FilesKey).toStringList();

    const QList<Callback::Backup> backups = callback.backupFiles();
    bool backupsKept = false;
    if (success) {
        for (const Callback::Backup &backup : backups)
            deleteFileNowOrLater(backup.second);
    } else {
        // The extraction did not finish: give the user's files back.
        for (auto it = backups.crbegin(); it != backups.crend(); ++it) {
            if (restoreBackup(*it))
                files.removeAll(QDir::toNativeSeparators(it->first));
            else
                backupsKept = true;
        }
    }
    // Empty by now, unless a backup could not be given back: then it stays.
    removeBackupFolder(QDir(targetDirectory).absoluteFilePath(callback.backupFolderName()), backupsKept);
    setValue(FilesKey, files);

    if (!success) {
        setError(UserDefinedError, errorText);
        return false;
    }
    return true;
}

bool ExtractArchiveOperation::restoreBackup(const QPair<QString, QString> &backup)
{
    // In one step: the name holds the new file or the old one, never none.
    if (renameOverwriting(backup.second, backup.first))
        return true;
    qWarning().noquote() << QStringLiteral("Could not restore %1 from %2.").arg(backup.first, backup.second);
    return false;
}

void ExtractArchiveOperation::removeLeftoverBackupFolders(const QString &targetDirectory)
{
    const QDir target(targetDirectory);
    const QStringList names = target.entryList({ BackupFolderPrefix + QLatin1Char('*') },
        QDir::Dirs | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
    for (const QString &name : names) {
        const QStringList parts = name.mid(BackupFolderPrefix.size()).split(QLatin1Char('-'));
        bool isNumber = false;
        const quint32 owner = parts.value(0).toUInt(&isNumber);
        if (parts.size() != 2 || !isNumber || owner == 0)
            continue; // not ours
        Platform::ProcessHandle process(owner);
        if (process.isOpen() && !process.waitForEnd(0))
            continue; // its run goes on
        qDebug().noquote() << QStringLiteral("Removing backups a killed extraction left: %1")
                                  .arg(QDir::toNativeSeparators(target.filePath(name)));
        removeBackupFolder(target.filePath(name), false);
    }
}

void ExtractArchiveOperation::removeBackupFolder(const QString &folder, bool keepFiles)
{
    const QFileInfo info(folder);
    if (info.isSymLink()) {
        QFile::remove(folder); // not ours: never what it points to
        return;
    }
    if (!info.isDir())
        return;
    if (!keepFiles) {
        removeDirectory(folder, true);
        return;
    }
    QStringList folders;
    QDirIterator it(folder, QDir::Dirs | QDir::NoDotAndDotDot | QDir::Hidden | QDir::NoSymLinks,
        QDirIterator::Subdirectories);
    while (it.hasNext())
        folders.prepend(it.next());
    folders.append(folder);
    for (const QString &path : qAsConst(folders))
        QDir().rmdir(path); // only when empty
}

bool ExtractArchiveOperation::undoOperation()
{
    // An uninstall also takes what a killed run of this step left.
    if (arguments().count() == 2)
        removeLeftoverBackupFolders(arguments().at(1));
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

ExtractArchiveOperation::Callback::Callback(const QString &backupFolderName)
    : m_backupFolderName(backupFolderName)
{
}

QList<ExtractArchiveOperation::Callback::Backup> ExtractArchiveOperation::Callback::backupFiles() const
{
    QMutexLocker locker(&m_mutex);
    return m_backupFiles;
}

QStringList ExtractArchiveOperation::Callback::reportedFiles()
{
    if (m_reportedCount == 0)
        return m_reportedFiles;
    m_reportedFiles.reserve(m_reportedCount);
    // Each path ends with a null byte; the newest is the last.
    const char *data = m_reported.constData();
    int stop = m_reported.size() - 1;
    while (stop > 0) {
        int start = stop;
        while (start > 0 && data[start - 1] != '\0')
            --start;
        m_reportedFiles.append(QString::fromUtf8(data + start, stop - start));
        stop = start - 1;
    }
    m_reported = QByteArray();
    m_reportedCount = 0;
    return m_reportedFiles;
}

void ExtractArchiveOperation::Callback::statusChanged(int status)
{
    if (status == StatusFailure)
        m_state.storeRelease(Lib7z::ResultFail);
    else if (status == StatusCanceled)
        m_state.storeRelease(Lib7z::ResultAbort);
}

QString ExtractArchiveOperation::Callback::backupFolderName()
{
    return m_backupFolderName;
}

void ExtractArchiveOperation::Callback::fileReplaced(const QString &path, const QString &backup)
{
    QMutexLocker locker(&m_mutex);
    m_backupFiles.append(qMakePair(path, backup));
}

// What crosses to the waiting thread goes at once the first time, then at
// most every so often: per item it would cost more than the item itself.
bool ExtractArchiveOperation::Callback::isTimeToTell(QElapsedTimer *sinceTold)
{
    if (sinceTold->isValid() && sinceTold->elapsed() < TellingInterval)
        return false;
    sinceTold->start();
    return true;
}

void ExtractArchiveOperation::Callback::setCurrentFile(const QString &path)
{
    const QString nativePath = QDir::toNativeSeparators(path);
    m_reported += nativePath.toUtf8();
    m_reported += '\0';
    ++m_reportedCount;
    m_untoldPath = nativePath;
    if (isTimeToTell(&m_pathTold)) {
        emit currentFileChanged(m_untoldPath);
        m_untoldPath.clear();
    }
}

qint32 ExtractArchiveOperation::Callback::setCompleted(quint64 completed, quint64 total)
{
    m_untoldProgress = double(completed) / double(total);
    if (isTimeToTell(&m_progressTold)) {
        emit progressChanged(m_untoldProgress);
        m_untoldProgress = -1;
    }
    return m_state.loadAcquire();
}

void ExtractArchiveOperation::Callback::flush()
{
    if (!m_untoldPath.isEmpty())
        emit currentFileChanged(m_untoldPath);
    if (m_untoldProgress >= 0)
        emit progressChanged(m_untoldProgress);
    m_untoldPath.clear();
    m_untoldProgress = -1;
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
    m_callback->flush();
    m_callback->reportedFiles();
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
