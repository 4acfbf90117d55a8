#ifndef VIREO_PROTOCOL_H
#define VIREO_PROTOCOL_H

#include <QByteArray>
#include <QDataStream>
#include <QString>
#include <QStringList>
#include <QVariant>
#include <QVector>

QT_BEGIN_NAMESPACE
class QIODevice;
QT_END_NAMESPACE

namespace Vireo {

// The wire format between the unelevated process and the elevated server, shared by both sides.
//
// Every value is written in Qt's data-stream format version 8, big-endian (prepareStream). A request is the
// command name as a QString followed by its arguments; a reply is a qint32 byte count N followed by N bytes of
// results. "shutdown" and an empty command name get no reply. "QFSFileEngine::write" carries its payload raw
// after its qint64 length; the replies of "QFSFileEngine::read" and "QFSFileEngine::readLine" carry the bytes
// raw after the qint64 count, inside the block.
//
// Before anything else the connection is authorised by the handshake of handshake.h; the server serves no
// command before it succeeded.
namespace Protocol {

constexpr int StreamVersion = QDataStream::Qt_4_2; // version 8

// Sizes a peer may ask for. Readers refuse larger values as corrupt data, so neither side allocates what a
// peer announces before the bytes have arrived.
constexpr qint64 MaxStringBytes = 16 * 1024 * 1024;
constexpr qint64 MaxByteArrayBytes = 16 * 1024 * 1024;
constexpr quint32 MaxListElements = 1024 * 1024;
// The most a request (without the raw write payload) or a reply block may hold.
constexpr qint64 MaxMessageBytes = 64 * 1024 * 1024;
// "QFSFileEngine::read" and "QFSFileEngine::readLine" return at most this many bytes per request.
constexpr qint64 MaxReadLength = 16 * 1024 * 1024;
// A reply of "QProcess::readAll" and its channel variants holds at most this many bytes; a reply of exactly
// this size means that more may wait, which the client fetches with further requests.
constexpr qint64 MaxProcessReadBytes = 8 * 1024 * 1024;
// The client sends the data of "QProcess::write" in requests of at most this many bytes.
constexpr qint64 MaxProcessWriteBytes = 8 * 1024 * 1024;

// Connection commands.
constexpr char Authorize[] = "authorize";
constexpr char Shutdown[] = "shutdown";

// Settings family.
constexpr char CreateQSettings[] = "createQSettings";
constexpr char DestroyQSettings[] = "destroyQSettings";
constexpr char SettingsAllKeys[] = "QSettings::allKeys";
constexpr char SettingsBeginGroup[] = "QSettings::beginGroup";
constexpr char SettingsBeginReadArray[] = "QSettings::beginReadArray";
constexpr char SettingsBeginWriteArray[] = "QSettings::beginWriteArray";
constexpr char SettingsChildGroups[] = "QSettings::childGroups";
constexpr char SettingsChildKeys[] = "QSettings::childKeys";
constexpr char SettingsClear[] = "QSettings::clear";
constexpr char SettingsContains[] = "QSettings::contains";
constexpr char SettingsEndArray[] = "QSettings::endArray";
constexpr char SettingsEndGroup[] = "QSettings::endGroup";
constexpr char SettingsFallbacksEnabled[] = "QSettings::fallbacksEnabled";
constexpr char SettingsFileName[] = "QSettings::fileName";
constexpr char SettingsGroup[] = "QSettings::group";
constexpr char SettingsIsWritable[] = "QSettings::isWritable";
constexpr char SettingsRemove[] = "QSettings::remove";
constexpr char SettingsSetArrayIndex[] = "QSettings::setArrayIndex";
constexpr char SettingsSetFallbacksEnabled[] = "QSettings::setFallbacksEnabled";
constexpr char SettingsSetValue[] = "QSettings::setValue";
constexpr char SettingsStatus[] = "QSettings::status";
constexpr char SettingsSync[] = "QSettings::sync";
constexpr char SettingsValue[] = "QSettings::value";

// Process family.
constexpr char CreateQProcess[] = "createQProcess";
constexpr char DestroyQProcess[] = "destroyQProcess";
constexpr char GetQProcessSignals[] = "getQProcessSignals";
constexpr char ProcessCloseWriteChannel[] = "QProcess::closeWriteChannel";
constexpr char ProcessErrorString[] = "QProcess::errorString";
constexpr char ProcessExitCode[] = "QProcess::exitCode";
constexpr char ProcessExitStatus[] = "QProcess::exitStatus";
constexpr char ProcessKill[] = "QProcess::kill";
constexpr char ProcessReadAll[] = "QProcess::readAll";
constexpr char ProcessReadAllStandardError[] = "QProcess::readAllStandardError";
constexpr char ProcessReadAllStandardOutput[] = "QProcess::readAllStandardOutput";
constexpr char ProcessReadChannel[] = "QProcess::readChannel";
constexpr char ProcessSetEnvironment[] = "QProcess::setEnvironment";
constexpr char ProcessSetNativeArguments[] = "QProcess::setNativeArguments";
constexpr char ProcessSetProcessChannelMode[] = "QProcess::setProcessChannelMode";
constexpr char ProcessSetReadChannel[] = "QProcess::setReadChannel";
constexpr char ProcessSetWorkingDirectory[] = "QProcess::setWorkingDirectory";
constexpr char ProcessStart[] = "QProcess::start";
constexpr char ProcessStartDetached[] = "QProcess::startDetached";
constexpr char ProcessState[] = "QProcess::state";
constexpr char ProcessTerminate[] = "QProcess::terminate";
constexpr char ProcessWaitForFinished[] = "QProcess::waitForFinished";
constexpr char ProcessWaitForStarted[] = "QProcess::waitForStarted";
constexpr char ProcessWorkingDirectory[] = "QProcess::workingDirectory";
constexpr char ProcessWrite[] = "QProcess::write";

// File-engine family.
constexpr char EngineAtEnd[] = "QFSFileEngine::atEnd";
constexpr char EngineCaseSensitive[] = "QFSFileEngine::caseSensitive";
constexpr char EngineClose[] = "QFSFileEngine::close";
constexpr char EngineCopy[] = "QFSFileEngine::copy";
constexpr char EngineEntryList[] = "QFSFileEngine::entryList";
constexpr char EngineError[] = "QFSFileEngine::error";
constexpr char EngineErrorString[] = "QFSFileEngine::errorString";
constexpr char EngineFileFlags[] = "QFSFileEngine::fileFlags";
constexpr char EngineFileName[] = "QFSFileEngine::fileName";
constexpr char EngineFlush[] = "QFSFileEngine::flush";
constexpr char EngineHandle[] = "QFSFileEngine::handle";
constexpr char EngineIsRelativePath[] = "QFSFileEngine::isRelativePath";
constexpr char EngineIsSequential[] = "QFSFileEngine::isSequential";
constexpr char EngineLink[] = "QFSFileEngine::link";
constexpr char EngineMkdir[] = "QFSFileEngine::mkdir";
constexpr char EngineOpen[] = "QFSFileEngine::open";
constexpr char EngineOwner[] = "QFSFileEngine::owner";
constexpr char EngineOwnerId[] = "QFSFileEngine::ownerId";
constexpr char EnginePos[] = "QFSFileEngine::pos";
constexpr char EngineRead[] = "QFSFileEngine::read";
constexpr char EngineReadLine[] = "QFSFileEngine::readLine";
constexpr char EngineRemove[] = "QFSFileEngine::remove";
constexpr char EngineRename[] = "QFSFileEngine::rename";
constexpr char EngineRmdir[] = "QFSFileEngine::rmdir";
constexpr char EngineSeek[] = "QFSFileEngine::seek";
constexpr char EngineSetFileName[] = "QFSFileEngine::setFileName";
constexpr char EngineSetPermissions[] = "QFSFileEngine::setPermissions";
constexpr char EngineSetSize[] = "QFSFileEngine::setSize";
constexpr char EngineSize[] = "QFSFileEngine::size";
constexpr char EngineSupportsExtension[] = "QFSFileEngine::supportsExtension";
constexpr char EngineWrite[] = "QFSFileEngine::write";
// What Qt 5's engine has beyond the table above: QSaveFile's final sync, a
// rename that replaces an existing target, and setting a file time (msecs since
// the epoch in UTC, then the time kind), and reading one (the time kind; the
// results are whether the time is known, then msecs since the epoch).
constexpr char EngineSyncToDisk[] = "QFSFileEngine::syncToDisk";
constexpr char EngineRenameOverwrite[] = "QFSFileEngine::renameOverwrite";
constexpr char EngineSetFileTime[] = "QFSFileEngine::setFileTime";
constexpr char EngineFileTime[] = "QFSFileEngine::fileTime";
// Path calls beyond Qt's engine, each on the absolute path it names (not on
// the connection's engine): a symbolic link made with its link text as raw
// bytes, answered by whether it was made and the system's reason; and the
// times of a path itself, links not followed (access seconds and
// nanoseconds, then modification seconds and nanoseconds), answered by
// whether they were set.
constexpr char EngineCreateSymbolicLink[] = "QFSFileEngine::createSymbolicLink";
constexpr char EngineSetPathTimes[] = "QFSFileEngine::setPathTimes";
// Calls below a folder (an absolute root) on paths relative to it that the
// server resolves without following any link, so that a folder swapped for
// a link meanwhile fails the call instead of leading elsewhere. Each is
// answered by its result (see below) and the system's errno.
// Open: root, path, mode; the connection's engine gets a new file, made
// exclusively and open for writing, and is then written and closed as after
// "QFSFileEngine::open"; the result is whether it was made.
constexpr char EngineOpenBeneath[] = "QFSFileEngine::openBeneath";
// A hard link: root, the existing path, the new path; whether it was made.
constexpr char EngineHardLinkBeneath[] = "QFSFileEngine::hardLinkBeneath";
// Other path calls: root, the call's name, its path, a second path or link
// text as raw bytes, a mode, and access and modification seconds and
// nanoseconds. "makeFolder", "rename" (path to second), "makeLink" (second
// is the text), "removeFile", "setTimes", "setMode" answer 1 or 0; "kind"
// answers the kind of item at path (see Platform::ConfinedFolder::Kind).
constexpr char EnginePathBeneath[] = "QFSFileEngine::pathBeneath";
// The exclusive lock of the file the connection's engine holds open, taken
// without waiting: only a regular file with one name that its path, no
// link, still names. Answered by the outcome (see Platform::LockOutcome: 0 taken, 1 held
// by another, 2 failed) and the system's errno; ESTALE when the path no
// longer names the file (the lock is dropped again), ELOOP for a link,
// EINVAL for another kind of file, EBADF when the connection's engine holds
// no open file.
constexpr char EngineLockOpenFile[] = "QFSFileEngine::lockOpenFile";

// The types that travel on the wire.
enum class ValueType { Int32, Int64, Bool, String, ByteArray, StringList, Variant };

// Sets the version and the byte order of the protocol on a stream.
void prepareStream(QDataStream &stream);

// The argument types of a command in the order they are sent; null for a name that is no command.
// The raw payload of "QFSFileEngine::write" is not part of its arguments.
const QVector<ValueType> *argumentTypes(const QString &command);

// Readers for values sent by a peer. Each refuses a count above the limits above by setting the stream's
// status to ReadCorruptData, and reads only as many bytes as have arrived (a short read sets ReadPastEnd).
// A variant is read only for the types a registry value can take: invalid, bool, the integer types,
// double, string, string list and byte array; any other type is corrupt data.
QString readString(QDataStream &stream);
QByteArray readByteArray(QDataStream &stream);
QStringList readStringList(QDataStream &stream);
QVariant readVariant(QDataStream &stream);
// Whether readVariant takes a variant of this type.
bool carriesVariantType(int type);
QVariantList readVariantList(QDataStream &stream);
QVariant readValue(QDataStream &stream, ValueType type);

// A request as the server reads it: the command name and its arguments, each in its own QVariant (qint32 as
// int, qint64 as qlonglong, the rest as their own type; a variant argument is the variant itself).
struct Request
{
    QString command;
    QVariantList arguments;
};

enum class ReadResult { Complete, Incomplete, Corrupt };

// Reads one request. Incomplete means more bytes must arrive (the caller rolls its transaction back and waits);
// a name that is no command comes back as Complete with no arguments.
ReadResult readRequest(QDataStream &stream, Request *request);

// Writes a reply: the block's length as qint32, then the block.
void writeReply(QIODevice *device, const QByteArray &block);

// Reads one reply block, waiting at most timeoutMs for its bytes. False when the connection ends, the time
// runs out or the announced length is negative or above MaxMessageBytes.
bool readReply(QIODevice *device, QByteArray *block, int timeoutMs);

// Waits until the device has at least count bytes buffered, at most timeoutMs in all.
bool waitForBytes(QIODevice *device, qint64 count, int timeoutMs);

} // namespace Protocol
} // namespace Vireo

#endif // VIREO_PROTOCOL_H
