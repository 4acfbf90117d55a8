#include "fsengineclient.h"

#include "fsengineclientiterator.h"
#include "protocol.h"

#include <QDateTime>
#include <QDir>
#include <QtEndian>

#include <cstring>

using namespace Vireo;

FSEngineClient::FSEngineClient(const QString &absoluteFileName)
{
    if (!m_connection.open())
        reportLostConnection();
    setFileName(absoluteFileName);
}

FSEngineClient::~FSEngineClient() = default;

QString FSEngineClient::absoluteName(const QString &name)
{
    // The server works in a directory of its own: names are resolved here.
    // Plain text work only: asking Qt (QDir::isRelativePath) would make a file
    // engine for the name, and so come back here.
    if (name.isEmpty() || name.startsWith(QLatin1Char('/')))
        return name;
    return QDir::currentPath() + QLatin1Char('/') + name;
}

template<typename Result, typename... Args>
Result FSEngineClient::call(const char *command, Result fallback, const Args &...arguments) const
{
    const Result result = m_connection.fetch(fallback, command, arguments...);
    if (m_connection.isLost())
        reportLostConnection();
    return result;
}

template<typename... Args>
bool FSEngineClient::act(const char *command, const Args &...arguments)
{
    const bool done = call<bool>(command, false, arguments...);
    if (!done && !m_connection.isLost())
        takeServerError();
    return done;
}

void FSEngineClient::takeServerError()
{
    const auto code = call<qint32>(Protocol::EngineError, qint32(QFileDevice::UnspecifiedError));
    setError(QFileDevice::FileError(code), call<QString>(Protocol::EngineErrorString, QString()));
}

void FSEngineClient::reportLostConnection() const
{
    const_cast<FSEngineClient *>(this)->setError(QFileDevice::UnspecifiedError, lostServerConnectionText());
}

bool FSEngineClient::open(QIODevice::OpenMode openMode)
{
    return act(Protocol::EngineOpen, qint32(openMode));
}

bool FSEngineClient::close()
{
    return call<bool>(Protocol::EngineClose, false);
}

bool FSEngineClient::flush()
{
    return act(Protocol::EngineFlush);
}

bool FSEngineClient::syncToDisk()
{
    return act(Protocol::EngineSyncToDisk);
}

qint64 FSEngineClient::size() const
{
    return call<qint64>(Protocol::EngineSize, 0);
}

qint64 FSEngineClient::pos() const
{
    return call<qint64>(Protocol::EnginePos, 0);
}

bool FSEngineClient::seek(qint64 pos)
{
    return act(Protocol::EngineSeek, pos);
}

bool FSEngineClient::isSequential() const
{
    return call<bool>(Protocol::EngineIsSequential, false);
}

bool FSEngineClient::remove()
{
    return act(Protocol::EngineRemove);
}

bool FSEngineClient::copy(const QString &newName)
{
    return act(Protocol::EngineCopy, absoluteName(newName));
}

bool FSEngineClient::rename(const QString &newName)
{
    return act(Protocol::EngineRename, absoluteName(newName));
}

bool FSEngineClient::renameOverwrite(const QString &newName)
{
    return act(Protocol::EngineRenameOverwrite, absoluteName(newName));
}

bool FSEngineClient::link(const QString &newName)
{
    return act(Protocol::EngineLink, absoluteName(newName));
}

bool FSEngineClient::mkdir(const QString &dirName, bool createParentDirectories) const
{
    return call<bool>(Protocol::EngineMkdir, false, absoluteName(dirName), createParentDirectories);
}

bool FSEngineClient::rmdir(const QString &dirName, bool recurseParentDirectories) const
{
    return call<bool>(Protocol::EngineRmdir, false, absoluteName(dirName), recurseParentDirectories);
}

bool FSEngineClient::setSize(qint64 size)
{
    return act(Protocol::EngineSetSize, size);
}

bool FSEngineClient::caseSensitive() const
{
    return call<bool>(Protocol::EngineCaseSensitive, true);
}

bool FSEngineClient::isRelativePath() const
{
    return call<bool>(Protocol::EngineIsRelativePath, false);
}

QStringList FSEngineClient::entryList(QDir::Filters filters, const QStringList &filterNames) const
{
    return call<QStringList>(Protocol::EngineEntryList, QStringList(), qint32(filters), filterNames);
}

QAbstractFileEngine::FileFlags FSEngineClient::fileFlags(FileFlags type) const
{
    return FileFlags(call<qint32>(Protocol::EngineFileFlags, 0, qint32(type)));
}

bool FSEngineClient::setPermissions(uint perms)
{
    return act(Protocol::EngineSetPermissions, qint32(perms));
}

QString FSEngineClient::fileName(FileName file) const
{
    const QString name = call<QString>(Protocol::EngineFileName, QString(), qint32(file));
    if (!m_connection.isLost())
        return name;
    // Without a server the name still reads right in error messages.
    const int slash = m_fileName.lastIndexOf(QLatin1Char('/'));
    switch (file) {
    case BaseName:
        return m_fileName.mid(slash + 1);
    case PathName:
    case AbsolutePathName:
        return slash > 0 ? m_fileName.left(slash) : QStringLiteral("/");
    default:
        return m_fileName;
    }
}

uint FSEngineClient::ownerId(FileOwner owner) const
{
    return uint(call<qint32>(Protocol::EngineOwnerId, -2, qint32(owner)));
}

QString FSEngineClient::owner(FileOwner owner) const
{
    return call<QString>(Protocol::EngineOwner, QString(), qint32(owner));
}

bool FSEngineClient::setFileTime(const QDateTime &newDate, FileTime time)
{
    if (!newDate.isValid())
        return false;
    return act(Protocol::EngineSetFileTime, qint64(newDate.toMSecsSinceEpoch()), qint32(time));
}

void FSEngineClient::setFileName(const QString &file)
{
    m_fileName = absoluteName(file);
    QByteArray reply;
    if (!m_connection.call(Protocol::EngineSetFileName, &reply, m_fileName))
        reportLostConnection();
}

int FSEngineClient::handle() const
{
    return call<qint32>(Protocol::EngineHandle, -1);
}

QAbstractFileEngine::Iterator *FSEngineClient::beginEntryList(QDir::Filters filters,
    const QStringList &filterNames)
{
    // Qt's directory iterator filters the entries itself, as it does for its
    // own engine; filtered here, a listing of files only would never show the
    // subdirectories that a recursive walk needs.
    QStringList entries = entryList(QDir::AllEntries | QDir::Hidden | QDir::System, QStringList());
    entries.removeAll(QString());
    return new FSEngineClientIterator(filters, filterNames, entries);
}

qint64 FSEngineClient::read(char *data, qint64 maxlen)
{
    return readData(Protocol::EngineRead, data, maxlen);
}

qint64 FSEngineClient::readLine(char *data, qint64 maxlen)
{
    return readData(Protocol::EngineReadLine, data, maxlen);
}

// Fills the buffer in requests of TransferChunk bytes until maxlen bytes, the
// end of the file or (for readLine) the end of the line: a short read tells
// QIODevice that nothing more is there. Stores at most maxlen bytes, whatever
// count the server claims, and returns the count stored.
qint64 FSEngineClient::readData(const char *command, char *data, qint64 maxlen)
{
    const bool line = qstrcmp(command, Protocol::EngineReadLine) == 0;
    qint64 total = 0;
    while (total < maxlen) {
        const qint64 wanted = qMin(maxlen - total, TransferChunk);
        QByteArray reply;
        if (!m_connection.call(command, &reply, wanted)) {
            reportLostConnection();
            return total > 0 ? total : -1;
        }
        if (reply.size() < qint64(sizeof(qint64)))
            return total > 0 ? total : -1;
        const qint64 count = qFromBigEndian<qint64>(reply.constData());
        if (count <= 0)
            return total > 0 || count == 0 ? total : -1;
        const qint64 stored = qMin(count, qMin(wanted, qint64(reply.size()) - qint64(sizeof(qint64))));
        std::memcpy(data + total, reply.constData() + sizeof(qint64), size_t(stored));
        total += stored;
        if (stored < wanted || (line && data[total - 1] == '\n'))
            break;
    }
    return total;
}

qint64 FSEngineClient::write(const char *data, qint64 len)
{
    qint64 total = 0;
    while (total < len) {
        const qint64 chunk = qMin(TransferChunk, len - total);
        const QByteArray request = ElevatedConnection::request(Protocol::EngineWrite, chunk);
        QByteArray reply;
        if (!m_connection.callWithPayload(request, QByteArray::fromRawData(data + total, int(chunk)), &reply)) {
            reportLostConnection();
            return total > 0 ? total : -1;
        }
        qint64 written = -1;
        ReplyReader(reply).read(&written);
        if (written <= 0) {
            takeServerError();
            return total > 0 ? total : written;
        }
        total += written;
        if (written < chunk)
            break;
    }
    return total;
}

bool FSEngineClient::supportsExtension(Extension extension) const
{
    return call<bool>(Protocol::EngineSupportsExtension, false, qint32(extension));
}
