/*
 * Lets a caller write through the usual QIODevice calls while the data lands in a temporary file
 * in the target's folder. open() creates that file, the read, write and position calls are passed
 * on to it, and commit() flushes it, backs up the old target where asked and renames it into
 * place. Closing or destroying the device throws uncommitted data away, so commit() must come
 * before close(). The guarded temporaryFile pointer is the state they share: when it is null,
 * calls fall back to QIODevice or fail.
 */
#include "wrensavefile.h"

#include "error.h"
#include "fileutils.h"

#include <QDebug>
#include <QDir>
#include <QFileInfo>
#include <QPointer>
#include <QScopedPointer>

#include <private/qabstractfileengine_p.h>

#include <cerrno>
#include <memory>

#include <unistd.h>

namespace {

bool nameIsTaken(const QString &name)
{
    // exists() follows links and is false for a link whose target is gone, so isSymLink() is asked
    // too: such a name is still taken.
    const QFileInfo info(name);
    return info.exists() || info.isSymLink();
}

// With base "tool.bak" and tool.bak1 present, a start at 1 gives tool.bak2. The name is free only
// at the moment of the check, so the caller must be ready to lose it.
QString firstFreeName(const QString &base, int first)
{
    for (int number = first;; ++number) {
        const QString candidate = base + QString::number(number);
        if (!nameIsTaken(candidate))
            return candidate;
    }
}

// Earlier backups are kept: "tool" gives tool.bak first, then tool.bak1, tool.bak2 and so on.
QString backupName(const QString &target)
{
    const QString plain = target + QLatin1String(".bak");
    return nameIsTaken(plain) ? firstFreeName(plain, 1) : plain;
}

// A failure is only logged, because commit() has already set the error that matters to the caller.
void removeTemporary(const QString &name)
{
    QFile temporary(name);
    if (temporary.exists() && !temporary.remove())
        qWarning().noquote() << "Could not remove temp file" << QLatin1Char('"') + name + QLatin1Char('"')
                             << temporary.errorString();
}

// Execute bits alone do not count: ExeOwner | ExeUser gives false, while a single read or write
// bit is enough.
bool hasReadOrWriteBit(QFile::Permissions permissions)
{
    return permissions
        & (QFile::ReadOwner | QFile::ReadUser | QFile::ReadGroup | QFile::ReadOther | QFile::WriteOwner
           | QFile::WriteUser | QFile::WriteGroup | QFile::WriteOther);
}

} // namespace

class WrenSaveFile::Private
{
public:
    explicit Private(WrenSaveFile *device) : q(device) {}

    bool createTemporaryFile(QIODevice::OpenMode mode);
    bool makeBackup();
    bool replaceTarget(const QString &temporaryName);

    // Reads and writes go to the temporary file and take over its error text.
    template <typename Call>
    qint64 forward(Call call)
    {
        if (!temporaryFile) {
            q->setErrorString(WrenSaveFile::tr("TODO"));
            return -1;
        }
        const qint64 result = call(temporaryFile.data());
        q->setErrorString(temporaryFile->errorString());
        return result;
    }
    void discardTemporaryFile();

    WrenSaveFile *const q;
    QString backupExtension = QStringLiteral(".bak");
    // Applied when a temporary file is created: the user alone may read and write unless
    // setPermissions() says otherwise.
    QFile::Permissions permissions = QFile::ReadUser | QFile::WriteUser;
    QString fileName;
    // A child of q. The guard turns null when the file object is deleted, which is how the methods
    // know that nothing is left to write to or commit.
    QPointer<QFile> temporaryFile;
    // A short or failed write must not be committed as if the file were whole.
    bool writeFailed = false;
};

bool WrenSaveFile::Private::createTemporaryFile(QIODevice::OpenMode mode)
{
    // A failed write from an earlier open() must not block the commit of the new file.
    writeFailed = false;
    if (!hasReadOrWriteBit(permissions))
        return false;

    // A fresh name that no other writer can share, made through the file
    // engines so that it also works through the elevated server.
    const QFileInfo target(fileName);
    std::unique_ptr<QFile> file;
    try {
        // Placed in the target's own folder, so that the final rename does not have to cross file
        // systems.
        file = Vireo::createExclusiveFile(target.absolutePath(), target.fileName() + QLatin1String("tmp.dsfdf."),
                                          mode, permissions);
    } catch (const Vireo::Error &error) {
        q->setErrorString(error.message());
        return false;
    }
    // The device takes ownership here, and release() ends that of the unique_ptr; without it the
    // file would be deleted at the end of this function.
    file->setParent(q);
    temporaryFile = file.release();
    // Callers know only the device, so the signals of the inner file are passed on under its name.
    QObject::connect(temporaryFile, &QIODevice::aboutToClose, q, &QIODevice::aboutToClose);
    QObject::connect(temporaryFile, &QIODevice::bytesWritten, q, &QIODevice::bytesWritten);
    QObject::connect(temporaryFile, &QIODevice::readChannelFinished, q, &QIODevice::readChannelFinished);
    QObject::connect(temporaryFile, &QIODevice::readyRead, q, &QIODevice::readyRead);
    return true;
}

bool WrenSaveFile::Private::makeBackup()
{
    // The target stays where it is: a copy under a name of its own holds the
    // old content, so that no moment passes without a complete target. Copied
    // here, not by QFile::copy, whose temporary file would bypass the file
    // engines and with them the elevated server.
    const QFileInfo target(fileName);
    QFile source(fileName);
    // Opening a FIFO for reading would wait for a writer forever.
    if (!target.isFile()) {
        q->setErrorString(WrenSaveFile::tr("Could not backup existing file %1: %2")
                              .arg(fileName, WrenSaveFile::tr("It is not a regular file.")));
        return false;
    }
    if (!source.open(QIODevice::ReadOnly)) {
        q->setErrorString(WrenSaveFile::tr("Could not backup existing file %1: %2").arg(fileName, source.errorString()));
        return false;
    }
    std::unique_ptr<QFile> copy;
    try {
        // The copy gets the permissions of the old file.
        copy = Vireo::createExclusiveFile(target.absolutePath(), target.fileName() + QLatin1String(".bak.tmp."),
                                          QIODevice::WriteOnly, source.permissions());
    } catch (const Vireo::Error &error) {
        q->setErrorString(WrenSaveFile::tr("Could not backup existing file %1: %2").arg(fileName, error.message()));
        return false;
    }
    QString error;
    char buffer[64 * 1024];
    for (;;) {
        // Moves up to 64 KiB a round. A negative count is a read error, 0 is the end, and a short
        // write counts as a failure, because a backup without its tail is no backup.
        const qint64 read = source.read(buffer, sizeof(buffer));
        if (read < 0) {
            error = source.errorString();
            break;
        }
        if (read == 0)
            break;
        if (copy->write(buffer, read) != read) {
            error = copy->errorString();
            break;
        }
    }
    // Flushed separately because close() returns nothing, and an error in the last buffered bytes
    // would go unnoticed.
    if (error.isEmpty() && !copy->flush())
        error = copy->errorString();
    copy->close();
    // A name another writer takes at the same moment is not overwritten: the
    // next number is tried.
    for (int attempt = 0; error.isEmpty() && attempt < 100; ++attempt) {
        const QString backup = backupName(fileName);
        // QFile::rename() refuses a name that exists. If the name is taken after a failure,
        // another writer was faster and the loop goes on; if it is still free, the cause is a
        // different one and trying again would not help.
        if (QFile::rename(copy->fileName(), backup))
            return true;
        if (!nameIsTaken(backup))
            error = WrenSaveFile::tr("Could not rename %1 to %2.").arg(copy->fileName(), backup);
    }
    if (error.isEmpty())
        error = WrenSaveFile::tr("No free backup name.");
    copy->remove();
    q->setErrorString(WrenSaveFile::tr("Could not backup existing file %1: %2").arg(fileName, error));
    return false;
}

bool WrenSaveFile::Private::replaceTarget(const QString &temporaryName)
{
    // One rename of the complete file over the target, never a copy into it:
    // readers see the old file or the new one, and nothing in between.
    QScopedPointer<QAbstractFileEngine> engine(QAbstractFileEngine::create(temporaryName));
    // QFile::rename() would refuse the existing target, hence the call on the file engine.
    if (engine->renameOverwrite(fileName))
        return true;
    const QString reason = engine->errorString();
    q->setErrorString(reason.isEmpty() ? WrenSaveFile::tr("Could not rename %1 to %2.").arg(temporaryName, fileName)
                                       : reason);
    return false;
}

void WrenSaveFile::Private::discardTemporaryFile()
{
    if (!temporaryFile)
        return;
    temporaryFile->close();
    temporaryFile->remove();
    // Sets the guarded pointer to null, so a second call returns at once.
    delete temporaryFile.data();
}

WrenSaveFile::WrenSaveFile(const QString &fileName, QObject *parent)
    : QIODevice(parent)
    , d(new Private(this))
{
    // Made absolute once, so that a later change of the current folder does not move the target.
    d->fileName = QFileInfo(fileName).isRelative() ? QDir::currentPath() + QLatin1Char('/') + fileName : fileName;
}

WrenSaveFile::~WrenSaveFile()
{
    // The base class would delete the child file object but leave its file on disk.
    d->discardTemporaryFile();
}

QString WrenSaveFile::fileName() const
{
    return d->fileName;
}

bool WrenSaveFile::isSequential() const
{
    return d->temporaryFile ? d->temporaryFile->isSequential() : QIODevice::isSequential();
}

bool WrenSaveFile::open(OpenMode mode)
{
    // Any refusal below then leaves the device closed, even if it was open before.
    setOpenMode(NotOpen);
    if (mode & Append) {
        setErrorString(tr("Append mode not supported."));
        return false;
    }
    if (!(mode & WriteOnly)) {
        setErrorString(tr("Read-only access not supported."));
        return false;
    }
    // Opening again starts over: uncommitted data of the earlier open() is dropped.
    d->discardTemporaryFile();
    if (!d->createTemporaryFile(mode))
        return false;
    return QIODevice::open(mode);
}

void WrenSaveFile::close()
{
    d->discardTemporaryFile();
    QIODevice::close();
}

qint64 WrenSaveFile::pos() const
{
    return d->temporaryFile ? d->temporaryFile->pos() : QIODevice::pos();
}

qint64 WrenSaveFile::size() const
{
    return d->temporaryFile ? d->temporaryFile->size() : QIODevice::size();
}

bool WrenSaveFile::seek(qint64 pos)
{
    if (!d->temporaryFile)
        return QIODevice::seek(pos);
    // The file moves first, so a position it refuses leaves the device's own position as it was.
    if (!d->temporaryFile->seek(pos)) {
        setErrorString(d->temporaryFile->errorString());
        return false;
    }
    return QIODevice::seek(pos);
}

bool WrenSaveFile::atEnd() const
{
    return d->temporaryFile ? d->temporaryFile->atEnd() : QIODevice::atEnd();
}

bool WrenSaveFile::reset()
{
    // Goes through seek() so that the file and the device both return to 0.
    return d->temporaryFile ? seek(0) : QIODevice::reset();
}

qint64 WrenSaveFile::bytesAvailable() const
{
    return d->temporaryFile ? d->temporaryFile->bytesAvailable() : QIODevice::bytesAvailable();
}

qint64 WrenSaveFile::bytesToWrite() const
{
    return d->temporaryFile ? d->temporaryFile->bytesToWrite() : QIODevice::bytesToWrite();
}

bool WrenSaveFile::canReadLine() const
{
    return d->temporaryFile ? d->temporaryFile->canReadLine() : QIODevice::canReadLine();
}

bool WrenSaveFile::waitForReadyRead(int msecs)
{
    return d->temporaryFile ? d->temporaryFile->waitForReadyRead(msecs) : false;
}

bool WrenSaveFile::waitForBytesWritten(int msecs)
{
    return d->temporaryFile ? d->temporaryFile->waitForBytesWritten(msecs) : false;
}

qint64 WrenSaveFile::readData(char *data, qint64 maxSize)
{
    return d->forward([=](QFile *file) { return file->read(data, maxSize); });
}

qint64 WrenSaveFile::readLineData(char *data, qint64 maxSize)
{
    return d->forward([=](QFile *file) { return file->readLine(data, maxSize); });
}

qint64 WrenSaveFile::writeData(const char *data, qint64 maxSize)
{
    const qint64 written = d->forward([=](QFile *file) { return file->write(data, maxSize); });
    // Catches short writes as well as -1. The flag stays set until the next open(), so later
    // writes that succeed cannot hide a gap in the data.
    if (written != maxSize)
        d->writeFailed = true;
    return written;
}

bool WrenSaveFile::commit(CommitPolicy policy)
{
    if (!d->temporaryFile)
        return false;

    // Name and error text are taken while the file object exists; it is deleted before the rename.
    const QString temporaryName = d->temporaryFile->fileName();
    bool written = !d->writeFailed && d->temporaryFile->flush();
    QString writeError = d->temporaryFile->errorString();
    // On disk before it replaces the target, so that a crash of the machine
    // cannot leave an empty file under the target's name.
    const int handle = d->temporaryFile->handle();
    // flush() only hands the data to the system, fsync() waits for the disk. A file engine without
    // a descriptor gives -1 and skips this step.
    if (written && handle >= 0 && ::fsync(handle) != 0) {
        written = false;
        writeError = Vireo::errnoToQString(errno);
    }
    // Closes the file before it is renamed. The pointer is null from here on, so a second commit()
    // without a new open() returns false.
    delete d->temporaryFile.data();

    if (!written)
        setErrorString(tr("Could not write %1: %2").arg(d->fileName, writeError));
    // Stops at the first step that fails. ReplaceTarget or a missing target needs no backup, and a
    // failed backup leaves the target untouched.
    const bool committed = written && (policy == ReplaceTarget || !nameIsTaken(d->fileName) || d->makeBackup())
        && d->replaceTarget(temporaryName);
    if (!committed)
        removeTemporary(temporaryName);
    return committed;
}

QFile::Permissions WrenSaveFile::permissions() const
{
    return d->temporaryFile ? d->temporaryFile->permissions() : d->permissions;
}

bool WrenSaveFile::setPermissions(QFile::Permissions permissions)
{
    // Stored in either case: a call before open() returns false but still decides the permissions
    // of the next temporary file.
    d->permissions = permissions;
    return d->temporaryFile ? d->temporaryFile->setPermissions(permissions) : false;
}
