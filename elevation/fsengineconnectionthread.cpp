/*
 * Serves one client connection of the elevated server on its own thread: run() takes over the
 * socket descriptor, does the handshake with the key, then reads a request and answers it before
 * it reads the next. handleRequest() deals with shutdown and bulk data itself and offers the other
 * commands to the engine, settings and process handlers in turn, until one knows the command. The
 * file engine, the settings object and the process stay in members between requests, so a request
 * acts on what earlier ones set up. Waits for requests and processes go in short steps, so that a
 * stop request ends them.
 */
#include "fsengineconnectionthread.h"

#include "confinedfolder.h"
#include "detachedstart.h"
#include "filetimes.h"
#include "fsengineserver.h"
#include "groupedprocess.h"
#include "handshake.h"
#include "lockfileaccess.h"
#include "qprocesssignalreceiver.h"
#include "registrysettings.h"
#include "socketstream.h"
#include "symboliclink.h"

#include <QCoreApplication>
#include <QDebug>
#include <QDateTime>
#include <QDeadlineTimer>
#include <QFile>
#include <QTcpSocket>
#include <QtEndian>

#include <private/qfsfileengine_p.h>

#include <cerrno>
#include <sys/stat.h>
#include <unistd.h>

using namespace Vireo;
namespace P = Vireo::Protocol;

namespace {

// The longest single wait in the polling loops below, and so about how long a stop request can go
// unnoticed there.
constexpr int PollIntervalMs = 250;
// Once a request or a write payload has begun to arrive, its next bytes must come within this time.
constexpr int TransferTimeoutMs = 30000;
// During the handshake a peer gets no more buffer than its answer needs.
constexpr qint64 HandshakeReadBufferSize = 4096;
// A write payload goes to the file in pieces of at most this size.
constexpr qint64 PayloadPieceSize = 1024 * 1024;

// An empty path is not absolute, so a missing argument, which arrives as an empty string, is
// refused by the same test.
bool isAbsolute(const QString &path)
{
    return path.startsWith(QLatin1Char('/'));
}

// A program may be a bare name that the search path resolves, but no path relative to the server's folder.
bool isAcceptableProgram(const QString &program)
{
    // "ls" and "/bin/ls" pass; "bin/ls", "./ls" and an empty name do not.
    return !program.isEmpty() && (isAbsolute(program) || !program.contains(QLatin1Char('/')));
}

bool commandIs(const QString &command, const char *name)
{
    return command == QLatin1String(name);
}

} // namespace

// The descriptor is only stored here. The socket for it is made in run(), because a QTcpSocket has
// to be used in the thread it was created in, and this constructor still runs in the caller's
// thread.
FSEngineConnectionThread::FSEngineConnectionThread(const QByteArray &key, qintptr socketDescriptor,
    FSEngineServer *server)
    : QThread(server)
    , m_key(key)
    , m_socketDescriptor(socketDescriptor)
    , m_server(server)
{
}

FSEngineConnectionThread::~FSEngineConnectionThread() = default;

// handshakeEnded() is called once on every way through, whether the handshake succeeded, failed or
// never took place, and connectionEnded() follows it when the function returns.
void FSEngineConnectionThread::run()
{
    // Declared before the socket and therefore destroyed after it: by the time connectionEnded()
    // is called, on whichever return, the socket is gone.
    struct CountGuard
    {
        ~CountGuard() { FSEngineServer::connectionEnded(); }
    } countGuard;

    QTcpSocket socket;
    if (!socket.setSocketDescriptor(m_socketDescriptor) || socket.state() != QAbstractSocket::ConnectedState) {
        FSEngineServer::handshakeEnded();
        return;
    }

    // Replies go out at once instead of waiting for the peer's acknowledgement.
    socket.setSocketOption(QAbstractSocket::LowDelayOption, 1);
    socket.setReadBufferSize(HandshakeReadBufferSize);
    const bool authorized = Handshake::authorizeClient(&socket, m_key);
    FSEngineServer::handshakeEnded();
    if (!authorized) {
        socket.abort();
        return;
    }
    // From here on a request has to fit into this buffer as a whole, because readRequest() decodes
    // it from buffered bytes and gives up when this many have arrived without completing one.
    socket.setReadBufferSize(P::MaxMessageBytes);
    // Queued with the server as context object, so the call runs in the server's thread and not in
    // this one.
    QMetaObject::invokeMethod(m_server, [server = m_server] { server->connectionAuthorized(); }, Qt::QueuedConnection);

    // There must be an engine before the first request, since handleEngineCommand() uses it
    // without a check. It has no file until a later command names one.
    m_engine.reset(new QFSFileEngine);
    QDataStream stream(&socket);
    P::prepareStream(stream);

    while (!m_stopRequested) {
        // Buffered bytes are tested first because waitForReadyRead() waits for new ones: a request
        // that arrived together with the one before it would otherwise lie there until the client
        // sent more.
        if (socket.bytesAvailable() == 0 && !socket.waitForReadyRead(PollIntervalMs)) {
            // A failed wait is either a mere timeout or a lost connection, and only the socket's
            // state tells them apart. An idle client may stay connected without limit.
            if (socket.state() != QAbstractSocket::ConnectedState)
                break;
            continue;
        }
        P::Request request;
        if (!readRequest(&socket, stream, &request))
            break;
        QByteArray block;
        const Outcome outcome = handleRequest(&socket, request, &block);
        if (outcome == Outcome::Close)
            break;
        // Sent and NoReply go on to the next request: for Sent the answer has left inside
        // handleRequest(), for NoReply there is none.
        if (outcome == Outcome::Reply && !writeReply(&socket, block))
            break;
        if (outcome == Outcome::Failed)
            break;
    }
    // Everything is torn down here, in the thread that made it, and not left to the destructor,
    // which may run in another thread. releaseProcess() can move a running process into
    // m_releasedProcesses, so that list is cleared after it.
    socket.abort();
    releaseProcess();
    m_releasedProcesses.clear();
    m_settings.reset();
    m_engine.reset();
}

// Decodes one request as a transaction on the socket's buffer: an incomplete one is put back and
// decoded again from its first byte when more has arrived. False means that the connection has to
// be closed.
bool FSEngineConnectionThread::readRequest(QTcpSocket *socket, QDataStream &stream, P::Request *request)
{
    QDeadlineTimer deadline(TransferTimeoutMs);
    for (;;) {
        stream.resetStatus();
        stream.startTransaction();
        const P::ReadResult result = P::readRequest(stream, request);
        // Only the commit takes the bytes off the buffer, and just those of this request. The
        // payload behind a write request stays there for receiveWritePayload().
        if (result == P::ReadResult::Complete)
            return stream.commitTransaction();
        if (result == P::ReadResult::Corrupt) {
            stream.abortTransaction();
            qWarning() << "Closing a connection after a malformed request.";
            return false;
        }
        // Puts back what was read, so that the next attempt starts at the first byte and
        // bytesAvailable() below counts the whole partial request.
        stream.rollbackTransaction();
        // A request larger than the read buffer can never complete.
        if (socket->bytesAvailable() >= P::MaxMessageBytes)
            return false;
        while (!socket->waitForReadyRead(PollIntervalMs)) {
            if (m_stopRequested || deadline.hasExpired() || socket->state() != QAbstractSocket::ConnectedState)
                return false;
        }
        // The limit is on silence, not on the whole request: new bytes start it again. A large
        // request that arrives with pauses of 20 seconds goes through, one pause of more than 30
        // seconds ends the connection.
        deadline.setRemainingTime(TransferTimeoutMs);
    }
}

bool FSEngineConnectionThread::writeReply(QTcpSocket *socket, const QByteArray &block)
{
    return sendReply(socket, block.constData(), block.size());
}

// The reply goes from here to the kernel in one call, without a copy into
// the socket's buffer: bulk data is most of what a connection carries.
bool FSEngineConnectionThread::sendReply(QTcpSocket *socket, const char *block, qint64 size, const char *raw,
    qint64 rawSize)
{
    // Writing past the socket straight to its descriptor keeps the order only while the socket
    // holds no unsent bytes; otherwise this reply would overtake them.
    if (socket->bytesToWrite() == 0) {
        uchar length[4];
        // The length covers both parts but not itself: a block of 8 bytes with 100 raw bytes is
        // announced as 108, in four big-endian bytes.
        qToBigEndian<qint32>(qint32(size + rawSize), length);
        return Platform::SocketStream::sendAll(int(socket->socketDescriptor()),
            { { reinterpret_cast<const char *>(length), 4 }, { block, size }, { raw, rawSize } }, TransferTimeoutMs);
    }
    // With bytes still waiting, the reply queues up behind them in the socket's buffer. This
    // thread runs no event loop that would send it, so the loop below drives it out step by step.
    P::writeReply(socket, QByteArray(block, int(size)) + QByteArray(raw, int(rawSize)));
    while (socket->bytesToWrite() > 0) {
        if (m_stopRequested || socket->state() != QAbstractSocket::ConnectedState)
            return false;
        socket->waitForBytesWritten(PollIntervalMs);
    }
    return true;
}

// The order of the tests matters: shutdown and a second handshake end the connection first, then
// come the commands that need the socket for bulk data, and last those whose whole answer fits
// into the block.
FSEngineConnectionThread::Outcome FSEngineConnectionThread::handleRequest(QTcpSocket *socket,
    const P::Request &request, QByteArray *block)
{
    const QString &command = request.command;
    if (commandIs(command, P::Shutdown)) {
        // The shutdown itself is left to the server's thread; this connection just ends, without a
        // reply.
        QMetaObject::invokeMethod(m_server, [server = m_server] { server->shutdownRequested(); }, Qt::QueuedConnection);
        return Outcome::Close;
    }
    // The handshake happens once, before anything else.
    if (commandIs(command, P::Authorize))
        return Outcome::Close;
    // An empty command is skipped without an answer, unlike an unknown one, which gets an empty
    // reply at the end of this function.
    if (command.isEmpty())
        return Outcome::NoReply;

    QDataStream out(block, QIODevice::WriteOnly);
    P::prepareStream(out);

    if (commandIs(command, P::EngineWrite)) {
        qint64 written = 0;
        // A payload that did not arrive whole leaves no way to tell where the next request starts,
        // so the connection closes. If just the engine failed to write, the connection goes on and
        // the count tells how far it got.
        if (!receiveWritePayload(socket, request.arguments.value(0).toLongLong(), &written))
            return Outcome::Close;
        out << qint64(written);
        return Outcome::Reply;
    }
    // The bytes read go out from the read buffer itself.
    if (commandIs(command, P::EngineRead) || commandIs(command, P::EngineReadLine)) {
        const qint64 maxlen = request.arguments.value(0).toLongLong();
        // The answer is a count of 8 bytes followed by that many raw bytes. A negative length
        // never reaches the engine and is answered with -1 and no bytes, the same as a failed
        // read.
        qint64 stored = -1;
        if (maxlen >= 0) {
            // A larger request gets a short read, which every reader of a file engine handles.
            m_transferBuffer.resize(int(qMin(maxlen, P::MaxReadLength)));
            const qint64 n = commandIs(command, P::EngineRead)
                ? m_engine->read(m_transferBuffer.data(), m_transferBuffer.size())
                : m_engine->readLine(m_transferBuffer.data(), m_transferBuffer.size());
            // The count is also the number of bytes sent from the buffer, so it must not exceed
            // the buffer's size.
            stored = qMin<qint64>(n, m_transferBuffer.size());
        }
        out << qint64(stored);
        // After a failed send part of the reply may already be out, so it cannot be tried again:
        // Failed makes run() close the connection.
        return sendReply(socket, block->constData(), block->size(), m_transferBuffer.constData(), qMax<qint64>(stored, 0))
            ? Outcome::Sent : Outcome::Failed;
    }
    // The handlers are asked in turn and the first that knows the command ends the search. A
    // command that puts nothing into the block is still answered, with an empty reply, so the
    // client can count on one.
    if (handleEngineCommand(request, out) || handleSettingsCommand(request, out) || handleProcessCommand(request, out))
        return Outcome::Reply;

    qDebug() << "unknown command:" << command;
    return Outcome::Reply;
}

namespace {

// A path below a root: relative, with no part that leads up or is empty.
bool isBeneath(const QString &path)
{
    if (path.isEmpty() || path.startsWith(QLatin1Char('/')))
        return false;
    // The split turns a doubled or trailing slash into an empty part: "a/b" passes, while "a//b",
    // "a/", "a/../b" and "./a" do not.
    const QStringList parts = path.split(QLatin1Char('/'));
    for (const QString &part : parts) {
        if (part.isEmpty() || part == QLatin1String(".") || part == QLatin1String(".."))
            return false;
    }
    return true;
}

// The path calls of "QFSFileEngine::pathBeneath"; the result and errno.
QPair<qint32, qint32> pathBeneath(Platform::ConfinedFolder &folder, const QVariantList &args)
{
    // Argument 0 is the root, which the caller has already opened as the folder. Arguments the
    // client left out read as empty or 0.
    const QString call = args.value(1).toString();
    const QString path = args.value(2).toString();
    // Bytes and not a string: "rename" decodes them into the new path, "makeLink" passes them on
    // just as they came.
    const QByteArray second = args.value(3).toByteArray();
    const int mode = args.value(4).toInt();
    if (!isBeneath(path))
        return { 0, EINVAL };
    // The folder's call is evaluated as the argument, so lastError() is read after it. The result
    // is 1 with errno 0, or 0 with the folder's error.
    auto answer = [&folder](bool done) { return QPair<qint32, qint32>(done ? 1 : 0, done ? 0 : folder.lastError()); };
    if (call == QLatin1String("makeFolder"))
        return answer(folder.makeFolder(path));
    if (call == QLatin1String("rename")) {
        const QString to = QFile::decodeName(second);
        return isBeneath(to) ? answer(folder.rename(path, to)) : QPair<qint32, qint32>(0, EINVAL);
    }
    if (call == QLatin1String("makeLink"))
        return answer(folder.makeLink(path, second));
    if (call == QLatin1String("removeFile"))
        return answer(folder.removeFile(path));
    if (call == QLatin1String("setTimes")) {
        const Platform::FileTime accessed { time_t(args.value(5).toLongLong()), long(args.value(6).toLongLong()) };
        const Platform::FileTime modified { time_t(args.value(7).toLongLong()), long(args.value(8).toLongLong()) };
        return answer(folder.setTimes(path, accessed, modified));
    }
    // Only the nine permission bits get through: 04755 becomes 0755.
    if (call == QLatin1String("setMode"))
        return answer(folder.setMode(path, mode & 0777));
    // Here the first number is the kind and not a success flag, and a missing path is reported as
    // ENOENT whatever lastError() holds.
    if (call == QLatin1String("kind")) {
        const Platform::ConfinedFolder::Kind kind = folder.kindOf(path);
        return { qint32(kind), kind == Platform::ConfinedFolder::Kind::Missing ? ENOENT : folder.lastError() };
    }
    return { 0, EINVAL };
}

} // namespace

// What the socket's buffer holds is taken first; the rest comes from the
// kernel straight into the piece, which then goes to the file in one write.
bool FSEngineConnectionThread::receiveWritePayload(QTcpSocket *socket, qint64 length, qint64 *written)
{
    *written = 0;
    // Without a positive length no payload follows the request, and the client is told that 0
    // bytes were written.
    if (length <= 0)
        return true;
    qint64 taken = 0;
    bool engineAccepts = true;
    while (taken < length) {
        if (m_stopRequested)
            return false;
        // The piece size bounds the memory used, whatever length the client announces: 2.5 MiB are
        // handled as 1 MiB, 1 MiB and 0.5 MiB.
        const qint64 piece = qMin(length - taken, PayloadPieceSize);
        m_transferBuffer.resize(int(piece));
        char *data = m_transferBuffer.data();
        // Buffered bytes are older than those still in the kernel and must come first. No more
        // than one piece is taken, since what lies behind the payload belongs to the next request.
        const qint64 buffered = socket->read(data, qMin(piece, socket->bytesAvailable()));
        if (buffered < 0)
            return false;
        // Fewer bytes than the piece means that the socket's buffer is now empty, so reading from
        // the descriptor cannot skip any. With 300 of 1000 bytes buffered, exactly the other 700
        // are received here.
        if (buffered < piece
            && !Platform::SocketStream::receiveExactly(int(socket->socketDescriptor()), data + buffered, piece - buffered,
                TransferTimeoutMs)) {
            return false;
        }
        taken += piece;
        // When the engine takes no more, the rest of the payload is still read and dropped, so that the next
        // request starts where the client expects it; the answer is the count that was written.
        qint64 done = 0;
        while (engineAccepts && done < piece) {
            // After a short write the loop goes on from where the engine stopped. A result of 0 or
            // less ends writing for the whole payload, because engineAccepts is kept across the
            // pieces.
            const qint64 n = m_engine->write(data + done, piece - done);
            if (n <= 0)
                engineAccepts = false;
            else
                done += n;
        }
        *written += done;
    }
    return true;
}

// False means only that the command is not one for the engine, so that the next handler is asked.
// An operation that fails is still a handled command, and its failure is part of the answer.
bool FSEngineConnectionThread::handleEngineCommand(const P::Request &request, QDataStream &out)
{
    const QString &command = request.command;
    const QVariantList &args = request.arguments;
    // Refers to the engine in place when the request came in. A branch that resets m_engine leaves
    // this reference dangling and has to go on with m_engine itself.
    QFSFileEngine &engine = *m_engine;

    if (commandIs(command, P::EngineSetFileName)) {
        // A relative name would be resolved against the server's own folder: the engine gets no name instead.
        const QString fileName = args.value(0).toString();
        // Qt's engine forgets an open descriptor on a new name instead of closing it, and keeps what it knew
        // of the old file: a new name gets a new engine, as a new local engine would be.
        if (engine.handle() != -1)
            engine.close();
        m_engine.reset(new QFSFileEngine(isAbsolute(fileName) ? fileName : QString()));
    } else if (commandIs(command, P::EngineAtEnd)) {
        out << engine.atEnd();
    } else if (commandIs(command, P::EngineCaseSensitive)) {
        out << engine.caseSensitive();
    } else if (commandIs(command, P::EngineClose)) {
        out << engine.close();
    } else if (commandIs(command, P::EngineCopy)) {
        // Qt's engine cannot copy on this platform; QFile copies by reading and writing.
        const QString newName = args.value(0).toString();
        const QString source = engine.fileName(QAbstractFileEngine::DefaultName);
        // QFile::copy() does not overwrite: when the new name already exists, the answer is false.
        out << (isAbsolute(newName) && isAbsolute(source) && QFile::copy(source, newName));
    } else if (commandIs(command, P::EngineEntryList)) {
        out << engine.entryList(QDir::Filters(args.value(0).toInt()), args.value(1).toStringList());
    } else if (commandIs(command, P::EngineError)) {
        out << qint32(engine.error());
    } else if (commandIs(command, P::EngineErrorString)) {
        out << engine.errorString();
    } else if (commandIs(command, P::EngineFileFlags)) {
        out << qint32(fileFlags(QAbstractFileEngine::FileFlags(args.value(0).toInt())));
    } else if (commandIs(command, P::EngineFileTime)) {
        // The number comes from the client and is checked against the enum's range before the
        // cast; an unknown kind is answered as an invalid time.
        const int kind = args.value(0).toInt();
        const bool known = kind >= QAbstractFileEngine::AccessTime && kind <= QAbstractFileEngine::ModificationTime;
        const QDateTime time = known ? engine.fileTime(QAbstractFileEngine::FileTime(kind)) : QDateTime();
        // Validity travels as a bool of its own, because 0 milliseconds is also a real time, the
        // start of 1970 in UTC.
        out << time.isValid() << qint64(time.isValid() ? time.toMSecsSinceEpoch() : 0);
    } else if (commandIs(command, P::EngineFileName)) {
        out << engine.fileName(QAbstractFileEngine::FileName(args.value(0).toInt()));
    } else if (commandIs(command, P::EngineFlush)) {
        out << engine.flush();
    } else if (commandIs(command, P::EngineHandle)) {
        // The server's own descriptors mean nothing to the client and are not handed out.
        out << qint32(-1);
    } else if (commandIs(command, P::EngineIsRelativePath)) {
        out << engine.isRelativePath();
    } else if (commandIs(command, P::EngineIsSequential)) {
        out << engine.isSequential();
    } else if (commandIs(command, P::EngineLink)) {
        const QString linkName = args.value(0).toString();
        out << (isAbsolute(linkName) && engine.link(linkName));
    } else if (commandIs(command, P::EngineCreateSymbolicLink)) {
        const QString linkName = args.value(0).toString();
        // Set in advance for the relative name, where the && below skips the call that could give
        // another reason.
        QString reason = QStringLiteral("The elevated server makes no link at a relative path.");
        const bool made = isAbsolute(linkName)
            && Platform::makeLocalSymbolicLink(linkName, args.value(1).toByteArray(), &reason);
        // The reason is sent only with a failure; on success an empty string takes its place, so
        // the answer has the same shape both ways.
        out << made << (made ? QString() : reason);
    } else if (commandIs(command, P::EngineSetPathTimes)) {
        const QString path = args.value(0).toString();
        const Platform::FileTime accessed { time_t(args.value(1).toLongLong()), long(args.value(2).toLongLong()) };
        const Platform::FileTime modified { time_t(args.value(3).toLongLong()), long(args.value(4).toLongLong()) };
        out << (isAbsolute(path) && Platform::setLocalPathTimes(path, accessed, modified));
    } else if (commandIs(command, P::EngineOpenBeneath) || commandIs(command, P::EngineHardLinkBeneath)
               || commandIs(command, P::EnginePathBeneath)) {
        // These three commands share the opening of the root folder, and their answers all begin
        // with a bool and an errno.
        const QString root = args.value(0).toString();
        // For EnginePathBeneath this argument is the name of a call and not a path; pathBeneath()
        // picks its own arguments out of the list.
        const QString path = args.value(1).toString();
        Platform::ConfinedFolder folder;
        if (!isAbsolute(root) || !folder.open(root)) {
            // EINVAL marks a request turned down for its form, before the file system was asked;
            // other numbers come from the folder.
            out << false << qint32(isAbsolute(root) ? folder.lastError() : EINVAL);
        } else if (commandIs(command, P::EngineOpenBeneath)) {
            const int fd = isBeneath(path) ? folder.createFile(path, args.value(2).toInt() & 0777) : -1;
            if (engine.handle() != -1)
                engine.close();
            // The old engine is replaced even when no file could be created, so that later writes
            // cannot end up in the file that was open before. The full name serves later queries,
            // while the opening goes by the descriptor.
            m_engine.reset(new QFSFileEngine(root + QLatin1Char('/') + path));
            const bool opened = fd >= 0
                && m_engine->open(QIODevice::WriteOnly | QIODevice::Unbuffered, fd, QFile::AutoCloseHandle);
            // An engine that opened the descriptor owns it and closes it, because of
            // AutoCloseHandle. If the opening failed, the descriptor still belongs to this
            // function.
            if (fd >= 0 && !opened)
                ::close(fd);
            out << opened << qint32(opened ? 0 : (isBeneath(path) ? folder.lastError() : EINVAL));
        } else if (commandIs(command, P::EngineHardLinkBeneath)) {
            const QString link = args.value(2).toString();
            const bool made = isBeneath(path) && isBeneath(link) && folder.hardLink(path, link);
            out << made << qint32(made ? 0 : (isBeneath(path) && isBeneath(link) ? folder.lastError() : EINVAL));
        } else {
            const QPair<qint32, qint32> result = pathBeneath(folder, args);
            // The last number tells more than the bool only for "kind"; for the other calls it is
            // the same 1 or 0.
            out << (result.first != 0) << result.second << result.first;
        }
    } else if (commandIs(command, P::EngineLockOpenFile)) {
        // Only the file this connection's engine opened for the peer: never a
        // descriptor of another connection or of the server itself.
        const int fd = engine.handle();
        // Remains the answer when no file is open, since lockOpenedFile() is not called then.
        int error = EBADF;
        const Platform::LockOutcome outcome = fd == -1 ? Platform::LockOutcome::Failed
            : Platform::lockOpenedFile(fd, engine.fileName(QAbstractFileEngine::DefaultName), &error);
        out << qint32(outcome) << qint32(error);
    } else if (commandIs(command, P::EngineMkdir)) {
        const QString dirName = args.value(0).toString();
        out << (isAbsolute(dirName) && engine.mkdir(dirName, args.value(1).toBool()));
    } else if (commandIs(command, P::EngineOpen)) {
        // Qt's engine forgets the descriptor of a file opened before instead of closing it.
        if (engine.handle() != -1)
            engine.close();
        // Qt's engine only works unbuffered (QFile buffers above it); the client's QFile does the buffering.
        out << engine.open(QIODevice::OpenMode(args.value(0).toInt()) | QIODevice::Unbuffered);
    } else if (commandIs(command, P::EngineOwner)) {
        out << engine.owner(QAbstractFileEngine::FileOwner(args.value(0).toInt()));
    } else if (commandIs(command, P::EngineOwnerId)) {
        out << qint32(engine.ownerId(QAbstractFileEngine::FileOwner(args.value(0).toInt())));
    } else if (commandIs(command, P::EnginePos)) {
        out << qint64(engine.pos());
    } else if (commandIs(command, P::EngineRemove)) {
        out << engine.remove();
    } else if (commandIs(command, P::EngineRename)) {
        const QString newName = args.value(0).toString();
        out << (isAbsolute(newName) && engine.rename(newName));
    } else if (commandIs(command, P::EngineRmdir)) {
        const QString dirName = args.value(0).toString();
        out << (isAbsolute(dirName) && engine.rmdir(dirName, args.value(1).toBool()));
    } else if (commandIs(command, P::EngineSeek)) {
        out << engine.seek(args.value(0).toLongLong());
    } else if (commandIs(command, P::EngineSetPermissions)) {
        out << engine.setPermissions(uint(args.value(0).toInt()));
    } else if (commandIs(command, P::EngineSetSize)) {
        out << engine.setSize(args.value(0).toLongLong());
    } else if (commandIs(command, P::EngineSize)) {
        out << qint64(engine.size());
    } else if (commandIs(command, P::EngineSupportsExtension)) {
        // No extension is offered, whichever one is asked for. Mapping a file, for example, would
        // give an address that means something only in the server's process.
        out << false;
    } else if (commandIs(command, P::EngineSyncToDisk)) {
        out << engine.syncToDisk();
    } else if (commandIs(command, P::EngineRenameOverwrite)) {
        const QString newName = args.value(0).toString();
        out << (isAbsolute(newName) && engine.renameOverwrite(newName));
    } else if (commandIs(command, P::EngineSetFileTime)) {
        const int kind = args.value(1).toInt();
        const bool known = kind >= QAbstractFileEngine::AccessTime && kind <= QAbstractFileEngine::ModificationTime;
        // The time is in milliseconds since 1970 in UTC, the same form in which EngineFileTime
        // answers.
        out << (known && engine.setFileTime(QDateTime::fromMSecsSinceEpoch(args.value(0).toLongLong(), Qt::UTC),
                    QAbstractFileEngine::FileTime(kind)));
    } else {
        // Nothing has been streamed on this path, so the next handler starts with an empty block.
        return false;
    }
    return true;
}

// What a local QFileInfo would say: Qt's engine counts a link whose target is
// missing as existing, where a local query follows the link.
QAbstractFileEngine::FileFlags FSEngineConnectionThread::fileFlags(QAbstractFileEngine::FileFlags mask)
{
    // The link and existence flags are asked for even if the client does not want them, as the
    // test below needs both; the mask at the end takes them out again.
    const QAbstractFileEngine::FileFlags wanted = mask | QAbstractFileEngine::LinkType | QAbstractFileEngine::ExistsFlag;
    QAbstractFileEngine::FileFlags flags = m_engine->fileFlags(wanted);
    if (flags.testFlag(QAbstractFileEngine::LinkType) && flags.testFlag(QAbstractFileEngine::ExistsFlag)) {
        struct stat target;
        // stat() follows links, so it fails when the target is missing, and then the existence
        // flag and the types go.
        if (::stat(QFile::encodeName(m_engine->fileName(QAbstractFileEngine::DefaultName)).constData(), &target) != 0)
            flags &= ~(QAbstractFileEngine::ExistsFlag | QAbstractFileEngine::TypesMask);
        // TypesMask contains LinkType, so the flag may just have been removed with the other
        // types. A link without a target, asked for its link type and existence, ends up with
        // LinkType alone.
        flags |= QAbstractFileEngine::LinkType;
    }
    return flags & mask;
}

// Works without a settings object too: commands with a result then answer with an empty, false or
// zero value, the others do nothing. Groups and arrays are opened and closed by separate requests,
// so their order is up to the client.
bool FSEngineConnectionThread::handleSettingsCommand(const P::Request &request, QDataStream &out)
{
    const QString &command = request.command;
    const QVariantList &args = request.arguments;
    // Null until CreateQSettings has been handled. It is taken before the branches run and must
    // not be used after one that resets m_settings.
    Platform::RegistrySettings *settings = m_settings.get();

    if (commandIs(command, P::CreateQSettings)) {
        // Creating again replaces the object of an earlier request, as a connection holds one at a
        // time.
        m_settings.reset(new Platform::RegistrySettings(args.value(0).toString()));
    } else if (commandIs(command, P::DestroyQSettings)) {
        m_settings.reset();
    } else if (commandIs(command, P::SettingsAllKeys)) {
        out << (settings ? settings->allKeys() : QStringList());
    } else if (commandIs(command, P::SettingsBeginGroup)) {
        if (settings)
            settings->beginGroup(args.value(0).toString());
    } else if (commandIs(command, P::SettingsBeginReadArray)) {
        out << qint32(settings ? settings->beginReadArray(args.value(0).toString()) : 0);
    } else if (commandIs(command, P::SettingsBeginWriteArray)) {
        if (settings)
            settings->beginWriteArray(args.value(0).toString(), args.value(1).toInt());
    } else if (commandIs(command, P::SettingsChildGroups)) {
        out << (settings ? settings->childGroups() : QStringList());
    } else if (commandIs(command, P::SettingsChildKeys)) {
        out << (settings ? settings->childKeys() : QStringList());
    } else if (commandIs(command, P::SettingsClear)) {
        if (settings)
            settings->clear();
    } else if (commandIs(command, P::SettingsContains)) {
        out << (settings && settings->contains(args.value(0).toString()));
    } else if (commandIs(command, P::SettingsEndArray)) {
        if (settings)
            settings->endArray();
    } else if (commandIs(command, P::SettingsEndGroup)) {
        if (settings)
            settings->endGroup();
    } else if (commandIs(command, P::SettingsFallbacksEnabled)) {
        out << (settings && settings->fallbacksEnabled());
    } else if (commandIs(command, P::SettingsFileName)) {
        out << (settings ? settings->fileName() : QString());
    } else if (commandIs(command, P::SettingsGroup)) {
        out << (settings ? settings->group() : QString());
    } else if (commandIs(command, P::SettingsIsWritable)) {
        out << (settings && settings->isWritable());
    } else if (commandIs(command, P::SettingsRemove)) {
        if (settings)
            settings->remove(args.value(0).toString());
    } else if (commandIs(command, P::SettingsSetArrayIndex)) {
        if (settings)
            settings->setArrayIndex(args.value(0).toInt());
    } else if (commandIs(command, P::SettingsSetFallbacksEnabled)) {
        if (settings)
            settings->setFallbacksEnabled(args.value(0).toBool());
    } else if (commandIs(command, P::SettingsSetValue)) {
        // Argument 1 is passed on as a QVariant and not converted, so the value keeps the type it
        // arrived with.
        if (settings)
            settings->setValue(args.value(0).toString(), args.value(1));
    } else if (commandIs(command, P::SettingsStatus)) {
        out << qint32(settings ? settings->status() : QSettings::NoError);
    } else if (commandIs(command, P::SettingsSync)) {
        if (settings)
            settings->sync();
    } else if (commandIs(command, P::SettingsValue)) {
        // Argument 1 goes on as the second argument of value(). Without a settings object it is
        // not used: the answer is then an invalid QVariant.
        out << (settings ? settings->value(args.value(0).toString(), args.value(1)) : QVariant());
    } else {
        return false;
    }
    return true;
}

// Needs m_process to be set, which the callers test first. True means that the process has started
// or finished as asked; a timeout, a stop request and a wait that cannot succeed all give false.
bool FSEngineConnectionThread::waitForProcess(bool untilFinished, int msecs)
{
    // The client may ask to wait without limit; the wait goes in steps so that shutdown still ends it.
    QDeadlineTimer deadline = msecs < 0 ? QDeadlineTimer(QDeadlineTimer::Forever) : QDeadlineTimer(msecs);
    for (;;) {
        // A wait of 600 ms goes in steps of 250, 250 and about 100 ms. The endless case is kept
        // apart because remainingTime() is then -1, which as the smaller number would turn the
        // step itself into an endless wait.
        const int step = int(qMin<qint64>(PollIntervalMs, deadline.isForever() ? PollIntervalMs : deadline.remainingTime()));
        const bool done = untilFinished ? m_process->waitForFinished(step) : m_process->waitForStarted(step);
        if (done)
            return true;
        // A process that is not running can no longer finish, and one that has left the starting
        // state can no longer become started. Without this test a wait without limit would never
        // return to the client.
        const bool hopeless = untilFinished ? m_process->state() == QProcess::NotRunning
                                            : m_process->state() != QProcess::Starting;
        if (hopeless || m_stopRequested || deadline.hasExpired())
            return false;
    }
}

// Makes room for a new process. One that still runs is not destroyed here but moved to
// m_releasedProcesses, where no command reaches it any more and where it stays until run() ends
// the connection.
void FSEngineConnectionThread::releaseProcess()
{
    // The receiver was made for the process and therefore goes before it.
    m_signalReceiver.reset();
    if (!m_process)
        return;
    if (m_process->state() == QProcess::NotRunning)
        m_process.reset();
    else
        m_releasedProcesses.push_back(std::move(m_process));
}

bool FSEngineConnectionThread::handleProcessCommand(const P::Request &request, QDataStream &out)
{
    const QString &command = request.command;
    const QVariantList &args = request.arguments;
    // Taken before the branches run: after releaseProcess() it no longer stands for the current
    // process. It is null until CreateQProcess has been handled.
    Platform::GroupedProcess *process = m_process.get();

    if (commandIs(command, P::CreateQProcess)) {
        // A client that creates a second process lets go of the first, so commands have one
        // process at most to act on.
        releaseProcess();
        m_process.reset(new Platform::GroupedProcess);
        m_signalReceiver.reset(new QProcessSignalReceiver(m_process.get()));
    } else if (commandIs(command, P::DestroyQProcess)) {
        releaseProcess();
    } else if (commandIs(command, P::GetQProcessSignals)) {
        // The signals are taken before the pending events are handled, so whatever those events
        // add is told with the next request. The thread has no event loop of its own that would
        // handle them in between.
        out << (m_signalReceiver ? m_signalReceiver->takeSignals() : QVariantList());
        QCoreApplication::processEvents();
    } else if (commandIs(command, P::ProcessStartDetached)) {
        const QString program = args.value(0).toString();
        const QString workingDirectory = args.value(2).toString();
        qint64 pid = 0;
        // Independent of the connection's process object. An empty working directory is accepted,
        // a relative one is not, as it would be resolved against the server's own folder.
        const bool started = isAcceptableProgram(program) && (workingDirectory.isEmpty() || isAbsolute(workingDirectory))
            && startDetachedHidden(program, args.value(1).toStringList(), workingDirectory, &pid);
        out << started << qint64(started ? pid : 0);
    } else if (commandIs(command, P::ProcessCloseWriteChannel)) {
        if (process)
            process->closeWriteChannel();
    } else if (commandIs(command, P::ProcessErrorString)) {
        // A refusal comes before the process's own text, because the process was never asked to
        // start and knows nothing of it. The next ProcessStart clears it.
        out << (!m_startRefusal.isEmpty() ? m_startRefusal : process ? process->errorString() : QString());
    } else if (commandIs(command, P::ProcessExitCode)) {
        out << qint32(process ? process->exitCode() : 0);
    } else if (commandIs(command, P::ProcessExitStatus)) {
        out << qint32(process ? process->exitStatus() : QProcess::NormalExit);
    } else if (commandIs(command, P::ProcessKill)) {
        if (process)
            process->kill();
    } else if (commandIs(command, P::ProcessReadAll)) {
        // A reply holds at most MaxProcessReadBytes; the client asks again for the rest.
        out << (process ? process->read(qMin(process->bytesAvailable(), P::MaxProcessReadBytes)) : QByteArray());
    } else if (commandIs(command, P::ProcessReadAllStandardError)
        || commandIs(command, P::ProcessReadAllStandardOutput)) {
        QByteArray data;
        if (process) {
            // The read channel is state that the client sets with ProcessSetReadChannel, so it is
            // put back after the read; otherwise a later ProcessReadAll would read from the wrong
            // channel.
            const QProcess::ProcessChannel previous = process->readChannel();
            process->setReadChannel(commandIs(command, P::ProcessReadAllStandardError) ? QProcess::StandardError
                                                                                      : QProcess::StandardOutput);
            data = process->read(qMin(process->bytesAvailable(), P::MaxProcessReadBytes));
            process->setReadChannel(previous);
        }
        out << data;
    } else if (commandIs(command, P::ProcessReadChannel)) {
        out << qint32(process ? process->readChannel() : QProcess::StandardOutput);
    } else if (commandIs(command, P::ProcessSetEnvironment)) {
        if (process)
            process->setEnvironment(args.value(0).toStringList());
    } else if (commandIs(command, P::ProcessSetNativeArguments)) {
        // Native argument strings are a Windows notion; programs start from their argument list here.
        if (!args.value(0).toString().isEmpty())
            qDebug() << "Ignoring native arguments: programs start from their argument list.";
    } else if (commandIs(command, P::ProcessSetProcessChannelMode)) {
        // Only the values from SeparateChannels (0) to ForwardedChannels (2) are taken over.
        // Others leave the mode as it was, and the client gets the same empty reply.
        const int mode = args.value(0).toInt();
        if (process && mode >= QProcess::SeparateChannels && mode <= QProcess::ForwardedChannels)
            process->setProcessChannelMode(QProcess::ProcessChannelMode(mode));
    } else if (commandIs(command, P::ProcessSetReadChannel)) {
        const int channel = args.value(0).toInt();
        if (process && (channel == QProcess::StandardOutput || channel == QProcess::StandardError))
            process->setReadChannel(QProcess::ProcessChannel(channel));
    } else if (commandIs(command, P::ProcessSetWorkingDirectory)) {
        const QString directory = args.value(0).toString();
        // A relative folder is ignored and the one set before stays in force.
        if (process && (directory.isEmpty() || isAbsolute(directory)))
            process->setWorkingDirectory(directory);
    } else if (commandIs(command, P::ProcessStart)) {
        const QString program = args.value(0).toString();
        m_startRefusal.clear();
        // The reply is empty whether the start is refused or not. A refusal reaches the client
        // through the error string and the signal receiver, which it asks for separately.
        if (process && process->state() == QProcess::NotRunning && isAcceptableProgram(program)) {
            process->start(program, args.value(1).toStringList(), QIODevice::OpenMode(args.value(2).toInt()));
        } else if (process) {
            // The state is tested first: while the process runs, the first text is given even if
            // the program's path would be refused as well.
            m_startRefusal = process->state() != QProcess::NotRunning
                ? QStringLiteral("The process is already running.")
                : QStringLiteral("The elevated server starts no program given by a relative path: %1").arg(program);
            // Used without a check because the receiver is created and released together with the
            // process.
            m_signalReceiver->recordFailedStart();
        }
    } else if (commandIs(command, P::ProcessState)) {
        out << qint32(process ? process->state() : QProcess::NotRunning);
    } else if (commandIs(command, P::ProcessTerminate)) {
        if (process)
            process->terminate();
    } else if (commandIs(command, P::ProcessWaitForFinished)) {
        // The test for the process has to come first, since waitForProcess() uses m_process
        // unchecked.
        out << (process && waitForProcess(true, args.value(0).toInt()));
    } else if (commandIs(command, P::ProcessWaitForStarted)) {
        out << (process && waitForProcess(false, args.value(0).toInt()));
    } else if (commandIs(command, P::ProcessWorkingDirectory)) {
        out << (process ? process->workingDirectory() : QString());
    } else if (commandIs(command, P::ProcessWrite)) {
        // A missing process answers 0 here and not the -1 of a failed write.
        out << qint64(process ? process->write(args.value(0).toByteArray()) : 0);
    } else {
        // This is the last handler to be asked, so false here makes handleRequest() log the
        // command as unknown.
        return false;
    }
    return true;
}
