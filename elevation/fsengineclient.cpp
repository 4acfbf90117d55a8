#include "fsengineclient.h"

#include "fsengineclientiterator.h"
#include "protocol.h"

#include <QDateTime>
#include <QDir>
#include <QtEndian>

#include <private/qfsfileengine_p.h>

#include <atomic>
#include <cstring>

using namespace Vireo;

// A connection for one operation of an engine: the open file's own, or one
// borrowed from the thread's pool and given back afterwards. The server-side
// engine of the connection is given the engine's name first when it bears
// another, in the same write as the operation.
class FSEngineClient::Lease
{
public:
    explicit Lease(const FSEngineClient *engine)
        : m_engine(engine)
    {
        if (engine->m_held) {
            m_connection = engine->m_held.get();
        } else {
            m_borrowed = ConnectionPool::take();
            m_connection = m_borrowed.get();
        }
        if (m_connection->engineUser() != engine->m_id) {
            m_connection->queue(ElevatedConnection::request(Protocol::EngineSetFileName, engine->m_fileName));
            m_connection->setEngineUser(engine->m_id);
        }
    }
    ~Lease()
    {
        if (m_borrowed)
            ConnectionPool::giveBack(std::move(m_borrowed));
    }
    Q_DISABLE_COPY(Lease)

    ElevatedConnection &connection() const { return *m_connection; }
    // The file is open now: the engine keeps this connection until it closes.
    void keep()
    {
        if (m_borrowed)
            m_engine->m_held = std::move(m_borrowed);
    }

private:
    const FSEngineClient *m_engine;
    ElevatedConnection *m_connection = nullptr;
    std::unique_ptr<ElevatedConnection> m_borrowed;
};

namespace {
std::atomic<quint64> lastEngineId { 0 };
}

FSEngineClient::FSEngineClient(const QString &absoluteFileName)
    : m_fileName(absoluteName(absoluteFileName))
    , m_id(++lastEngineId)
{
}

FSEngineClient::~FSEngineClient()
{
    if (!m_held)
        return;
    // The server-side engine still holds the file: a new name, which the next
    // user of the connection sends, closes it there.
    m_held->setEngineUser(0);
    ConnectionPool::giveBack(std::move(m_held));
}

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
    const Lease lease(this);
    const Result result = lease.connection().fetch(fallback, command, arguments...);
    if (lease.connection().isLost())
        reportLostConnection();
    return result;
}

template<typename... Args>
bool FSEngineClient::act(const char *command, const Args &...arguments)
{
    const Lease lease(this);
    ElevatedConnection &connection = lease.connection();
    const bool done = connection.fetch(false, command, arguments...);
    if (connection.isLost())
        reportLostConnection();
    else if (!done)
        takeServerError(connection);
    return done;
}

void FSEngineClient::takeServerError(ElevatedConnection &connection)
{
    const auto code = connection.fetch(qint32(QFileDevice::UnspecifiedError), Protocol::EngineError);
    const QString text = connection.fetch(QString(), Protocol::EngineErrorString);
    if (connection.isLost())
        reportLostConnection();
    else
        setError(QFileDevice::FileError(code), text);
}

void FSEngineClient::reportLostConnection() const
{
    const_cast<FSEngineClient *>(this)->setError(QFileDevice::UnspecifiedError, lostServerConnectionText());
}

bool FSEngineClient::open(QIODevice::OpenMode openMode)
{
    Lease lease(this);
    ElevatedConnection &connection = lease.connection();
    const bool opened = connection.fetch(false, Protocol::EngineOpen, qint32(openMode));
    if (connection.isLost()) {
        reportLostConnection();
        return false;
    }
    if (!opened) {
        takeServerError(connection);
        return false;
    }
    lease.keep();
    return true;
}

bool FSEngineClient::close()
{
    if (!m_held)
        return false;
    const bool closed = call<bool>(Protocol::EngineClose, false);
    ConnectionPool::giveBack(std::move(m_held));
    return closed;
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
    return true;
}

bool FSEngineClient::isRelativePath() const
{
    // Names are made absolute before they reach an engine.
    return !m_fileName.startsWith(QLatin1Char('/'));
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
    switch (file) {
    case DefaultName:
    case BaseName:
    case PathName:
    case AbsoluteName:
    case AbsolutePathName:
        // Text work on the name, the same as the server's engine does.
        return QFSFileEngine(m_fileName).fileName(file);
    default:
        break;
    }
    // Links are resolved where the rights are.
    return call<QString>(Protocol::EngineFileName, QString(), qint32(file));
}

uint FSEngineClient::ownerId(FileOwner owner) const
{
    return uint(call<qint32>(Protocol::EngineOwnerId, -2, qint32(owner)));
}

QString FSEngineClient::owner(FileOwner owner) const
{
    return call<QString>(Protocol::EngineOwner, QString(), qint32(owner));
}

QDateTime FSEngineClient::fileTime(FileTime time) const
{
    const Lease lease(this);
    QByteArray reply;
    bool valid = false;
    qint64 msecs = 0;
    if (!lease.connection().call(Protocol::EngineFileTime, &reply, qint32(time))
        || !ReplyReader(reply).read(&valid, &msecs) || !valid) {
        return QDateTime();
    }
    return QDateTime::fromMSecsSinceEpoch(msecs);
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
    m_id = ++lastEngineId;
}

int FSEngineClient::handle() const
{
    // The server never hands out its descriptors.
    return -1;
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
        const Lease lease(this);
        if (!lease.connection().call(command, &reply, wanted)) {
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
        const Lease lease(this);
        if (!lease.connection().callWithPayload(request, QByteArray::fromRawData(data + total, int(chunk)), &reply)) {
            reportLostConnection();
            return total > 0 ? total : -1;
        }
        qint64 written = -1;
        ReplyReader(reply).read(&written);
        if (written <= 0) {
            takeServerError(lease.connection());
            return total > 0 ? total : written;
        }
        total += written;
        if (written < chunk)
            break;
    }
    return total;
}

bool FSEngineClient::supportsExtension(Extension) const
{
    // The server's answer is always no.
    return false;
}
