#include "wrensavefile.h"

#include <QDebug>
#include <QDir>
#include <QFileInfo>
#include <QPointer>

namespace {

bool nameIsTaken(const QString &name)
{
    const QFileInfo info(name);
    return info.exists() || info.isSymLink();
}

QString firstFreeName(const QString &base, int first)
{
    for (int number = first;; ++number) {
        const QString candidate = base + QString::number(number);
        if (!nameIsTaken(candidate))
            return candidate;
    }
}

QString backupName(const QString &target)
{
    const QString plain = target + QLatin1String(".bak");
    return nameIsTaken(plain) ? firstFreeName(plain, 1) : plain;
}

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
    QFile::Permissions permissions = QFile::ReadUser | QFile::WriteUser;
    QString fileName;
    QPointer<QFile> temporaryFile;
    // A short or failed write must not be committed as if the file were whole.
    bool writeFailed = false;
};

bool WrenSaveFile::Private::createTemporaryFile(QIODevice::OpenMode mode)
{
    writeFailed = false;
    if (!hasReadOrWriteBit(permissions))
        return false;

    // NewOnly refuses an existing file and a link, also one planted between
    // choosing the name and opening it: then the next number is tried.
    const QString base = fileName + QLatin1String("tmp.dsfdf.");
    for (int attempt = 0; attempt < 100; ++attempt) {
        const QString name = firstFreeName(base, 1);
        auto *file = new QFile(name, q);
        if (!file->open(mode | QIODevice::NewOnly | QIODevice::Append)) {
            const bool raced = nameIsTaken(name);
            delete file;
            if (raced)
                continue;
            return false;
        }
        if (!file->setPermissions(permissions)) {
            file->close();
            file->remove();
            delete file;
            return false;
        }
        temporaryFile = file;
        QObject::connect(file, &QIODevice::aboutToClose, q, &QIODevice::aboutToClose);
        QObject::connect(file, &QIODevice::bytesWritten, q, &QIODevice::bytesWritten);
        QObject::connect(file, &QIODevice::readChannelFinished, q, &QIODevice::readChannelFinished);
        QObject::connect(file, &QIODevice::readyRead, q, &QIODevice::readyRead);
        return true;
    }
    return false;
}

void WrenSaveFile::Private::discardTemporaryFile()
{
    if (!temporaryFile)
        return;
    temporaryFile->close();
    temporaryFile->remove();
    delete temporaryFile.data();
}

WrenSaveFile::WrenSaveFile(const QString &fileName, QObject *parent)
    : QIODevice(parent)
    , d(new Private(this))
{
    d->fileName = QFileInfo(fileName).isRelative() ? QDir::currentPath() + QLatin1Char('/') + fileName : fileName;
}

WrenSaveFile::~WrenSaveFile()
{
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
    setOpenMode(NotOpen);
    if (mode & Append) {
        setErrorString(tr("Append mode not supported."));
        return false;
    }
    if (!(mode & WriteOnly)) {
        setErrorString(tr("Read-only access not supported."));
        return false;
    }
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
    if (written != maxSize)
        d->writeFailed = true;
    return written;
}

bool WrenSaveFile::commit(CommitPolicy policy)
{
    if (!d->temporaryFile)
        return false;

    const QString temporaryName = d->temporaryFile->fileName();
    const bool flushed = d->temporaryFile->flush();
    const QString writeError = d->temporaryFile->errorString();
    delete d->temporaryFile.data();

    if (d->writeFailed || !flushed) {
        setErrorString(tr("Could not write %1: %2").arg(d->fileName, writeError));
        QFile temporary(temporaryName);
        if (!temporary.remove())
            qWarning().noquote() << "Could not remove temp file" << QLatin1Char('"') + temporaryName + QLatin1Char('"')
                                 << temporary.errorString();
        return false;
    }

    // Only a backup this commit made may be removed again.
    QString backup;
    if (nameIsTaken(d->fileName)) {
        const QString candidate = backupName(d->fileName);
        QFile target(d->fileName);
        if (target.rename(candidate)) {
            backup = candidate;
        } else {
            setErrorString(tr("Could not backup existing file %1: %2").arg(d->fileName, target.errorString()));
            if (policy != ReplaceTarget) {
                QFile temporary(temporaryName);
                if (!temporary.remove())
                    qWarning().noquote() << "Could not remove temp file" << QLatin1Char('"') + temporaryName + QLatin1Char('"')
                                         << temporary.errorString();
                return false;
            }
        }
    }

    QFile temporary(temporaryName);
    if (!temporary.rename(d->fileName)) {
        setErrorString(temporary.errorString());
        // Never leave the target missing: the old content goes back.
        if (!backup.isEmpty())
            QFile::rename(backup, d->fileName);
        return false;
    }

    if (policy == ReplaceTarget && !backup.isEmpty()) {
        QFile backupFile(backup);
        if (!backupFile.remove())
            qWarning().noquote() << "Could not remove the backup: " << backupFile.errorString();
    }
    return true;
}

QFile::Permissions WrenSaveFile::permissions() const
{
    return d->temporaryFile ? d->temporaryFile->permissions() : d->permissions;
}

bool WrenSaveFile::setPermissions(QFile::Permissions permissions)
{
    d->permissions = permissions;
    return d->temporaryFile ? d->temporaryFile->setPermissions(permissions) : false;
}
