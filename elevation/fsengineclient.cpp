#include "fsengineclient.h"

#include "fileutils.h"
#include "fsengineclientiterator.h"
#include "protocol.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QtEndian>

#include <private/qfsfileengine_p.h>

#include <atomic>
#include <cerrno>
#include <cstring>

using namespace Vireo;

// A connection for one operation of an engine: the open file's own, or one
// borrowed from the thread's pool and given back afterwards. The server-side
// engine of the connection is given the engine's name first when it bears
// another, in the same write as the operation.
class FSEngineClient::Lease
{
public:
    enum class Step { Settle, AsIs };

    explicit Lease(const FSEngineClient *engine, Step step = Step::Settle)
        : m_engine(engine)
    {
        if (engine->m_held) {
            if (step == Step::Settle)
                engine->settle();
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

FSEngineClient::FSEngineClient(const QString &fileName)
    : m_fileName(absoluteName(fileName))
    , m_givenName(fileName)
    , m_givenRelative(!fileName.startsWith(QLatin1Char('/')))
    , m_id(++lastEngineId)
{
}

FSEngineClient::~FSEngineClient()
{
    if (!m_held)
        return;
    // The replies still on the way are read, so that the connection stays in step.
    settleWrites();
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

bool FSEngineClient::sendCollectedWrite() const
{
    if (m_collectedWrite.isEmpty() || !m_held)
        return !m_writeFailed;
    // Handed to the kernel whole before send returns: the buffer is used again.
    const qint64 size = m_collectedWrite.size();
    const bool sent = m_held->isAlive()
        && m_held->send(ElevatedConnection::request(Protocol::EngineWrite, size), m_collectedWrite);
    m_collectedWrite.resize(0);
    if (!sent) {
        m_writeFailed = true;
        reportLostConnection();
        return false;
    }
    m_writesInFlight.append(size);
    return true;
}

bool FSEngineClient::settleWrites() const
{
    sendCollectedWrite();
    if (m_writesInFlight.isEmpty() || !m_held)
        return !m_writeFailed;
    ElevatedConnection &connection = *m_held;
    bool failed = false;
    for (const qint64 expected : qAsConst(m_writesInFlight)) {
        QByteArray reply;
        qint64 written = -1;
        if (!connection.takeReply(&reply)) {
            m_writesInFlight.clear();
            m_writeFailed = true;
            reportLostConnection();
            return false;
        }
        ReplyReader(reply).read(&written);
        failed = failed || written != expected;
    }
    m_writesInFlight.clear();
    if (failed && !m_writeFailed) {
        m_writeFailed = true;
        const_cast<FSEngineClient *>(this)->takeServerError(connection);
        if (error() == QFileDevice::NoError || error() == QFileDevice::UnspecifiedError)
            const_cast<FSEngineClient *>(this)->setError(QFileDevice::WriteError, errorString());
    }
    return !m_writeFailed;
}

void FSEngineClient::dropReadAhead() const
{
    qint64 unread = m_readAhead.size() - m_readAheadUsed;
    m_readAhead.resize(0);
    m_readAheadUsed = 0;
    if (m_prefetched > 0 && m_held) {
        QByteArray prefetched(int(m_prefetched), Qt::Uninitialized);
        qint64 fetched = -1;
        if (m_held->takeRead(prefetched.data(), m_prefetched, &fetched) && fetched > 0)
            unread += fetched;
    }
    m_prefetched = 0;
    if (unread <= 0 || !m_held)
        return;
    // The server's engine has read further than the caller: it goes back.
    const qint64 serverPos = m_held->fetch(qint64(-1), Protocol::EnginePos);
    if (serverPos >= unread)
        m_held->fetch(false, Protocol::EngineSeek, serverPos - unread);
}

bool FSEngineClient::settle() const
{
    dropReadAhead();
    return settleWrites();
}

bool FSEngineClient::mayReadAhead()
{
    // A pipe or a device hands out what it reads once: nothing is fetched ahead there.
    if (m_sequential == Sequential::Unknown)
        m_sequential = call<bool>(Protocol::EngineIsSequential, true) ? Sequential::Yes : Sequential::No;
    return m_sequential == Sequential::No;
}

void FSEngineClient::resetOpenState(QIODevice::OpenMode openMode)
{
    m_writeFailed = false;
    m_writesInFlight.clear();
    m_readAhead.clear();
    m_readAheadUsed = 0;
    m_prefetched = 0;
    m_sequential = Sequential::Unknown;
    m_collectedWrite.clear();
    m_unbuffered = openMode.testFlag(QIODevice::Unbuffered);
}

bool FSEngineClient::open(QIODevice::OpenMode openMode)
{
    resetOpenState(openMode);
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

bool FSEngineClient::openBeneath(const QString &root, const QString &path, int mode, int *error)
{
    resetOpenState(QIODevice::WriteOnly | QIODevice::Unbuffered);
    m_sequential = Sequential::No;
    Lease lease(this);
    QByteArray reply;
    bool opened = false;
    qint32 code = EIO;
    if (!lease.connection().call(Protocol::EngineOpenBeneath, &reply, root, path, qint32(mode))
        || !ReplyReader(reply).read(&opened, &code)) {
        reportLostConnection();
        *error = EIO;
        return false;
    }
    *error = code;
    if (!opened) {
        setError(QFileDevice::OpenError, Vireo::errnoToQString(code));
        return false;
    }
    lease.keep();
    return true;
}

bool FSEngineClient::hardLinkBeneath(const QString &root, const QString &existing, const QString &link, int *error)
{
    const Lease lease(this);
    QByteArray reply;
    bool made = false;
    qint32 code = EIO;
    if (!lease.connection().call(Protocol::EngineHardLinkBeneath, &reply, root, existing, link)
        || !ReplyReader(reply).read(&made, &code)) {
        *error = EIO;
        return false;
    }
    *error = code;
    return made;
}

bool FSEngineClient::pathBeneath(const QString &root, const QString &call, const QString &path,
    const QByteArray &second, int mode, const Platform::FileTime &accessed, const Platform::FileTime &modified,
    qint32 *result, int *error)
{
    const Lease lease(this);
    QByteArray reply;
    bool done = false;
    qint32 code = EIO;
    *result = 0;
    if (!lease.connection().call(Protocol::EnginePathBeneath, &reply, root, call, path, second, qint32(mode),
            qint64(accessed.seconds), qint64(accessed.nanoseconds), qint64(modified.seconds),
            qint64(modified.nanoseconds))
        || !ReplyReader(reply).read(&done, &code, result)) {
        *error = EIO;
        return false;
    }
    *error = code;
    return done;
}

bool FSEngineClient::close()
{
    if (!m_held)
        return false;
    const bool written = settle();
    const bool closed = call<bool>(Protocol::EngineClose, false);
    ConnectionPool::giveBack(std::move(m_held));
    return closed && written;
}

bool FSEngineClient::flush()
{
    if (!settle())
        return false;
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
    // As Qt's own engine does: the link holds this file's name as it was
    // given, so that a relative name stays relative.
    QString reason;
    if (createSymbolicLink(absoluteName(newName), QFile::encodeName(m_givenName), &reason))
        return true;
    setError(QFileDevice::UnspecifiedError, reason);
    return false;
}

bool FSEngineClient::makeSymbolicLink(const QByteArray &text, QString *errorString)
{
    return createSymbolicLink(m_fileName, text, errorString);
}

bool FSEngineClient::createSymbolicLink(const QString &linkName, const QByteArray &text, QString *errorString)
{
    const Lease lease(this);
    QByteArray reply;
    bool made = false;
    QString reason;
    if (!lease.connection().call(Protocol::EngineCreateSymbolicLink, &reply, linkName, text)) {
        reason = lostServerConnectionText();
    } else if (!ReplyReader(reply).read(&made, &reason)) {
        made = false;
        reason = lostServerConnectionText();
    }
    if (!made && errorString)
        *errorString = reason;
    return made;
}

bool FSEngineClient::setPathTimes(const Platform::FileTime &accessed, const Platform::FileTime &modified)
{
    return call<bool>(Protocol::EngineSetPathTimes, false, m_fileName, qint64(accessed.seconds),
        qint64(accessed.nanoseconds), qint64(modified.seconds), qint64(modified.nanoseconds));
}

Platform::LockOutcome FSEngineClient::lockOpenFile(int *error)
{
    // The lock is the server-side engine's, which holds the file only while
    // this engine has it open on its own connection.
    *error = EBADF;
    if (!m_held)
        return Platform::LockOutcome::Failed;
    const Lease lease(this);
    QByteArray reply;
    qint32 outcome = qint32(Platform::LockOutcome::Failed);
    qint32 code = EIO;
    if (!lease.connection().call(Protocol::EngineLockOpenFile, &reply) || !ReplyReader(reply).read(&outcome, &code)) {
        reportLostConnection();
        *error = EIO;
        return Platform::LockOutcome::Failed;
    }
    *error = code;
    switch (Platform::LockOutcome(outcome)) {
    case Platform::LockOutcome::Taken:
    case Platform::LockOutcome::HeldElsewhere:
        return Platform::LockOutcome(outcome);
    case Platform::LockOutcome::Failed:
        break;
    }
    return Platform::LockOutcome::Failed;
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
    // The name is sent absolute, but Qt's callers (QDir::isRelativePath,
    // QTemporaryDir::filePath) ask about the name they gave.
    return m_givenRelative;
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
    m_givenName = file;
    m_givenRelative = !file.startsWith(QLatin1Char('/'));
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

// What the read-ahead holds goes to the caller first.
qint64 FSEngineClient::serveReadAhead(char *data, qint64 maxlen) const
{
    const qint64 served = qMin(m_readAhead.size() - m_readAheadUsed, maxlen);
    if (served <= 0)
        return 0;
    std::memcpy(data, m_readAhead.constData() + m_readAheadUsed, size_t(served));
    m_readAheadUsed += served;
    if (m_readAheadUsed == m_readAhead.size()) {
        m_readAhead.resize(0);
        m_readAheadUsed = 0;
    }
    return served;
}

// A whole read-ahead suggests that the file is read on: the next one is
// asked for at once, and the server reads and sends it while the caller is
// busy with this one.
void FSEngineClient::prefetchIfReadOn(qint64 fetched) const
{
    if (fetched == ReadAheadSize && m_held && m_held->requestRead(Protocol::EngineRead, ReadAheadSize))
        m_prefetched = ReadAheadSize;
}

// Takes the read asked for ahead into the read-ahead; -1 on an error.
qint64 FSEngineClient::takePrefetched() const
{
    const qint64 asked = m_prefetched;
    m_prefetched = 0;
    m_readAhead.reserve(int(ReadAheadSize));
    m_readAhead.resize(int(asked));
    m_readAheadUsed = 0;
    qint64 fetched = -1;
    if (!m_held || !m_held->takeRead(m_readAhead.data(), asked, &fetched)) {
        reportLostConnection();
        fetched = -1;
    }
    m_readAhead.resize(int(qMax<qint64>(fetched, 0)));
    prefetchIfReadOn(fetched);
    return fetched;
}

qint64 FSEngineClient::read(char *data, qint64 maxlen)
{
    if (!settleWrites())
        return -1;
    qint64 total = serveReadAhead(data, maxlen);
    // What was asked for ahead is what comes next in the file.
    while (total < maxlen && m_prefetched > 0) {
        const qint64 fetched = takePrefetched();
        if (fetched < 0)
            return total > 0 ? total : -1;
        if (fetched == 0)
            return total;
        total += serveReadAhead(data + total, maxlen - total);
    }
    if (total == maxlen)
        return total;
    const qint64 wanted = maxlen - total;
    if (wanted >= ReadAheadSize || !m_held || !mayReadAhead()) {
        const qint64 n = readData(Protocol::EngineRead, data + total, wanted);
        return n < 0 ? (total > 0 ? total : -1) : total + n;
    }
    // Kept allocated from one read-ahead to the next.
    m_readAhead.reserve(int(ReadAheadSize));
    m_readAhead.resize(int(ReadAheadSize));
    m_readAheadUsed = 0;
    const qint64 fetched = readData(Protocol::EngineRead, m_readAhead.data(), ReadAheadSize);
    if (fetched <= 0) {
        m_readAhead.resize(0);
        return total > 0 ? total : fetched;
    }
    m_readAhead.resize(int(fetched));
    prefetchIfReadOn(fetched);
    return total + serveReadAhead(data + total, wanted);
}

qint64 FSEngineClient::readLine(char *data, qint64 maxlen)
{
    if (!settle())
        return -1;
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
        const Lease lease(this, Lease::Step::AsIs);
        qint64 stored = -1;
        if (!lease.connection().readInto(command, wanted, data + total, &stored)) {
            reportLostConnection();
            return total > 0 ? total : -1;
        }
        if (stored <= 0)
            return total > 0 || stored == 0 ? total : -1;
        total += stored;
        if (stored < wanted || (line && data[total - 1] == '\n'))
            break;
    }
    return total;
}

qint64 FSEngineClient::write(const char *data, qint64 len)
{
    dropReadAhead();
    if (m_writeFailed)
        return -1;
    const Lease lease(this, Lease::Step::AsIs);
    ElevatedConnection &connection = lease.connection();
    qint64 total = 0;
    while (total < len) {
        const qint64 chunk = qMin(TransferChunk, len - total);
        const QByteArray request = ElevatedConnection::request(Protocol::EngineWrite, chunk);
        const QByteArray payload = QByteArray::fromRawData(data + total, int(chunk));
        if (!m_held) {
            // Not open here: the server answers at once (with a failure).
            QByteArray reply;
            qint64 written = -1;
            if (!connection.callWithPayload(request, payload, &reply)) {
                reportLostConnection();
                return total > 0 ? total : -1;
            }
            ReplyReader(reply).read(&written);
            if (written <= 0) {
                takeServerError(connection);
                return total > 0 ? total : written;
            }
            total += written;
            if (written < chunk)
                break;
            continue;
        }
        if (!m_unbuffered) {
            m_collectedWrite.reserve(int(TransferChunk));
            const qint64 piece = qMin(len - total, TransferChunk - m_collectedWrite.size());
            m_collectedWrite.append(data + total, int(piece));
            total += piece;
            if (m_collectedWrite.size() >= TransferChunk
                && (!sendCollectedWrite() || (m_writesInFlight.size() >= MaxWritesInFlight && !settleWrites()))) {
                return -1;
            }
            continue;
        }
        // An open file's writes go out without waiting for each result; a
        // server that ended is noticed before the write is taken.
        if (!connection.isAlive() || !connection.send(request, payload)) {
            reportLostConnection();
            m_writesInFlight.clear();
            m_writeFailed = true;
            return total > 0 ? total : -1;
        }
        m_writesInFlight.append(chunk);
        total += chunk;
        if (m_writesInFlight.size() >= MaxWritesInFlight && !settleWrites())
            return -1;
    }
    return total;
}

bool FSEngineClient::supportsExtension(Extension) const
{
    // The server's answer is always no.
    return false;
}
