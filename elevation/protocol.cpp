/*
 * Turns the bytes a peer sends into commands, values and replies, and frames the replies sent
 * back. readRequest reads a name, looks up its argument types in a fixed table and passes each
 * type to readValue, which picks the reader for it. Failure travels in the stream's status, not in
 * the return value, so callers check the status after each read. ReadPastEnd (wait for more) must
 * stay distinct from ReadCorruptData (give up), since readRequest builds its result on that
 * difference.
 */
#include "protocol.h"

#include <QDeadlineTimer>
#include <QHash>
#include <QIODevice>

namespace Vireo {
namespace Protocol {

namespace {

using Types = QVector<ValueType>;

// Request arguments carry no type tags, Variant apart, so a row here must match what the sender
// writes in number, order and width. With I64 in place of I32 for SettingsSetArrayIndex,
// readRequest would want 8 bytes where 4 were sent, and wait or eat into the next request.
QHash<QString, Types> buildCommandTable()
{
    const ValueType I32 = ValueType::Int32;
    const ValueType I64 = ValueType::Int64;
    const ValueType Bool = ValueType::Bool;
    const ValueType Str = ValueType::String;
    const ValueType Bytes = ValueType::ByteArray;
    const ValueType List = ValueType::StringList;
    const ValueType Var = ValueType::Variant;

    const std::initializer_list<std::pair<const char *, Types>> commands = {
        { Authorize, { Bytes, Bytes } },
        { Shutdown, {} },

        { CreateQSettings, { Str } },
        { DestroyQSettings, {} },
        { SettingsAllKeys, {} },
        { SettingsBeginGroup, { Str } },
        { SettingsBeginReadArray, { Str } },
        { SettingsBeginWriteArray, { Str, I32 } },
        { SettingsChildGroups, {} },
        { SettingsChildKeys, {} },
        { SettingsClear, {} },
        { SettingsContains, { Str } },
        { SettingsEndArray, {} },
        { SettingsEndGroup, {} },
        { SettingsFallbacksEnabled, {} },
        { SettingsFileName, {} },
        { SettingsGroup, {} },
        { SettingsIsWritable, {} },
        { SettingsRemove, { Str } },
        { SettingsSetArrayIndex, { I32 } },
        { SettingsSetFallbacksEnabled, { Bool } },
        { SettingsSetValue, { Str, Var } },
        { SettingsStatus, {} },
        { SettingsSync, {} },
        { SettingsValue, { Str, Var } },

        { CreateQProcess, {} },
        { DestroyQProcess, {} },
        { GetQProcessSignals, {} },
        { ProcessCloseWriteChannel, {} },
        { ProcessErrorString, {} },
        { ProcessExitCode, {} },
        { ProcessExitStatus, {} },
        { ProcessKill, {} },
        { ProcessReadAll, {} },
        { ProcessReadAllStandardError, {} },
        { ProcessReadAllStandardOutput, {} },
        { ProcessReadChannel, {} },
        { ProcessSetEnvironment, { List } },
        { ProcessSetNativeArguments, { Str } },
        { ProcessSetProcessChannelMode, { I32 } },
        { ProcessSetReadChannel, { I32 } },
        { ProcessSetWorkingDirectory, { Str } },
        { ProcessStart, { Str, List, I32 } },
        { ProcessStartDetached, { Str, List, Str } },
        { ProcessState, {} },
        { ProcessTerminate, {} },
        { ProcessWaitForFinished, { I32 } },
        { ProcessWaitForStarted, { I32 } },
        { ProcessWorkingDirectory, {} },
        { ProcessWrite, { Bytes } },

        { EngineAtEnd, {} },
        { EngineCaseSensitive, {} },
        { EngineClose, {} },
        { EngineCopy, { Str } },
        { EngineEntryList, { I32, List } },
        { EngineError, {} },
        { EngineErrorString, {} },
        { EngineFileFlags, { I32 } },
        { EngineFileName, { I32 } },
        { EngineFlush, {} },
        { EngineHandle, {} },
        { EngineIsRelativePath, {} },
        { EngineIsSequential, {} },
        { EngineLink, { Str } },
        { EngineMkdir, { Str, Bool } },
        { EngineOpen, { I32 } },
        { EngineOwner, { I32 } },
        { EngineOwnerId, { I32 } },
        { EnginePos, {} },
        { EngineRead, { I64 } },
        { EngineReadLine, { I64 } },
        { EngineRemove, {} },
        { EngineRename, { Str } },
        { EngineRmdir, { Str, Bool } },
        { EngineSeek, { I64 } },
        { EngineSetFileName, { Str } },
        { EngineSetPermissions, { I32 } },
        { EngineSetSize, { I64 } },
        { EngineSize, {} },
        { EngineSupportsExtension, { I32 } },
        { EngineWrite, { I64 } },
        { EngineSyncToDisk, {} },
        { EngineRenameOverwrite, { Str } },
        { EngineSetFileTime, { I64, I32 } },
        { EngineFileTime, { I32 } },
        { EngineCreateSymbolicLink, { Str, Bytes } },
        { EngineSetPathTimes, { Str, I64, I64, I64, I64 } },
        { EngineOpenBeneath, { Str, Str, I32 } },
        { EngineHardLinkBeneath, { Str, Str, Str } },
        { EnginePathBeneath, { Str, Str, Str, Bytes, I32, I64, I64, I64, I64 } },
        { EngineLockOpenFile, {} },
    };

    QHash<QString, Types> table;
    for (const auto &command : commands)
        table.insert(QString::fromLatin1(command.first), command.second);
    return table;
}

// Reads the quint32 count that precedes strings, arrays and lists. A count above the limit marks the stream
// corrupt; 0xFFFFFFFF (a null value) is passed through.
bool readCount(QDataStream &stream, quint32 *count, qint64 limit)
{
    stream >> *count;
    if (stream.status() != QDataStream::Ok)
        return false;
    // Compared as qint64 because the count is unsigned: cast to a 32-bit int, 0xFFFFFFFE would be
    // -2 and pass beneath the limit.
    if (*count != 0xFFFFFFFFu && qint64(*count) > limit) {
        stream.setStatus(QDataStream::ReadCorruptData);
        return false;
    }
    return true;
}

} // namespace

void prepareStream(QDataStream &stream)
{
    stream.setVersion(StreamVersion);
    // readString puts its UTF-16 units together by hand, high byte first, so a change of byte
    // order here has to be made there too.
    stream.setByteOrder(QDataStream::BigEndian);
}

const QVector<ValueType> *argumentTypes(const QString &command)
{
    // Built on the first call and not changed afterwards, so the pointer handed out stays valid
    // while the program runs and must not be deleted.
    static const QHash<QString, Types> table = buildCommandTable();
    const auto it = table.constFind(command);
    return it == table.constEnd() ? nullptr : &it.value();
}

// Reads the bytes of a counted value once they have all arrived, so that an announced size is never
// allocated ahead of its data.
static bool readCountedBytes(QDataStream &stream, quint32 count, QByteArray *bytes)
{
    QIODevice *device = stream.device();
    if (device && device->bytesAvailable() < qint64(count)) {
        stream.setStatus(QDataStream::ReadPastEnd);
        return false;
    }
    bytes->resize(int(count));
    if (count > 0 && stream.readRawData(bytes->data(), int(count)) != int(count)) {
        stream.setStatus(QDataStream::ReadPastEnd);
        return false;
    }
    return true;
}

// The count is in bytes, two for each UTF-16 unit: "ab" arrives as 4, then 00 61 00 62. The null
// marker and a failed read both give a null string; only the stream's status tells them apart.
QString readString(QDataStream &stream)
{
    quint32 count = 0;
    if (!readCount(stream, &count, MaxStringBytes) || count == 0xFFFFFFFFu)
        return QString();
    if (count % 2 != 0) {
        stream.setStatus(QDataStream::ReadCorruptData);
        return QString();
    }
    QByteArray bytes;
    if (!readCountedBytes(stream, count, &bytes))
        return QString();
    QString value(int(count / 2), Qt::Uninitialized);
    // Through uchar, since a signed char of 0x80 or more would be widened with its sign and spoil
    // the high byte. The bytes 20 AC give 0x2000 | 0xAC = 0x20AC, the euro sign.
    for (int i = 0; i < value.size(); ++i)
        value[i] = QChar(ushort((uchar(bytes.at(2 * i)) << 8) | uchar(bytes.at(2 * i + 1))));
    return value;
}

QByteArray readByteArray(QDataStream &stream)
{
    quint32 count = 0;
    if (!readCount(stream, &count, MaxByteArrayBytes) || count == 0xFFFFFFFFu)
        return QByteArray();
    // Starts as empty, not null, so that a count of 0 comes back as an empty array and stays
    // distinct from the null marker above.
    QByteArray value("");
    if (!readCountedBytes(stream, count, &value))
        return QByteArray();
    return value;
}

QStringList readStringList(QDataStream &stream)
{
    quint32 count = 0;
    if (!readCount(stream, &count, MaxListElements) || count == 0xFFFFFFFFu) {
        // A list has no null form. readCount lets 0xFFFFFFFF through with the status still Ok, so
        // it is marked corrupt here; its other failures have set a status already.
        if (stream.status() == QDataStream::Ok)
            stream.setStatus(QDataStream::ReadCorruptData);
        return QStringList();
    }
    QStringList list;
    for (quint32 i = 0; i < count; ++i) {
        const QString element = readString(stream);
        if (stream.status() != QDataStream::Ok)
            return QStringList();
        list.append(element);
    }
    return list;
}

// Keep this in step with the switch in readVariant: a type accepted here without a case there
// would give an invalid variant with status Ok and leave its payload in the stream, to be read as
// the next value.
bool carriesVariantType(int type)
{
    switch (type) {
    case QMetaType::UnknownType:
    case QMetaType::Bool:
    case QMetaType::Int:
    case QMetaType::UInt:
    case QMetaType::LongLong:
    case QMetaType::ULongLong:
    case QMetaType::Double:
    case QMetaType::QString:
    case QMetaType::QStringList:
    case QMetaType::QByteArray:
        return true;
    default:
        return false;
    }
}

// A variant is its type number, a null flag of one byte and the value: the int 5 is 00 00 00 02,
// 00, 00 00 00 05. The flag is read only to step past it.
QVariant readVariant(QDataStream &stream)
{
    quint32 type = 0;
    qint8 isNull = 0;
    stream >> type >> isNull;
    if (stream.status() != QDataStream::Ok)
        return QVariant();
    if (!carriesVariantType(int(type))) {
        stream.setStatus(QDataStream::ReadCorruptData);
        return QVariant();
    }

    QVariant value;
    switch (type) {
    case QMetaType::UnknownType:
        // Version 8 writes an invalid variant with an empty string after it.
        readString(stream);
        break;
    case QMetaType::Bool: {
        bool b = false;
        stream >> b;
        value = b;
        break;
    }
    case QMetaType::Int: {
        qint32 i = 0;
        stream >> i;
        value = int(i);
        break;
    }
    case QMetaType::UInt: {
        quint32 u = 0;
        stream >> u;
        value = uint(u);
        break;
    }
    case QMetaType::LongLong: {
        qint64 l = 0;
        stream >> l;
        value = qlonglong(l);
        break;
    }
    case QMetaType::ULongLong: {
        quint64 u = 0;
        stream >> u;
        value = qulonglong(u);
        break;
    }
    case QMetaType::Double: {
        double d = 0;
        stream >> d;
        value = d;
        break;
    }
    case QMetaType::QString:
        value = readString(stream);
        break;
    case QMetaType::QStringList:
        value = readStringList(stream);
        break;
    case QMetaType::QByteArray:
        value = readByteArray(stream);
        break;
    }
    return stream.status() == QDataStream::Ok ? value : QVariant();
}

QVariantList readVariantList(QDataStream &stream)
{
    quint32 count = 0;
    if (!readCount(stream, &count, MaxListElements) || count == 0xFFFFFFFFu) {
        if (stream.status() == QDataStream::Ok)
            stream.setStatus(QDataStream::ReadCorruptData);
        return QVariantList();
    }
    QVariantList list;
    for (quint32 i = 0; i < count; ++i) {
        const QVariant element = readVariant(stream);
        if (stream.status() != QDataStream::Ok)
            return QVariantList();
        list.append(element);
    }
    return list;
}

// A failed Int32, Int64 or Bool still comes back as a valid variant holding 0 or false, so
// isValid() is no test of success; look at the stream's status.
QVariant readValue(QDataStream &stream, ValueType type)
{
    switch (type) {
    case ValueType::Int32: {
        qint32 value = 0;
        stream >> value;
        return int(value);
    }
    case ValueType::Int64: {
        qint64 value = 0;
        stream >> value;
        return qlonglong(value);
    }
    case ValueType::Bool: {
        bool value = false;
        stream >> value;
        return value;
    }
    case ValueType::String:
        return readString(stream);
    case ValueType::ByteArray:
        return readByteArray(stream);
    case ValueType::StringList:
        return readStringList(stream);
    case ValueType::Variant:
        return readVariant(stream);
    }
    return QVariant();
}

// Bytes are consumed even when the outcome is Incomplete, so the next try has to start again at
// the name. "shutdown" is complete after 20 bytes: the 4-byte count, which is 16, and 8 units of 2
// bytes.
ReadResult readRequest(QDataStream &stream, Request *request)
{
    request->command = readString(stream);
    request->arguments.clear();
    if (stream.status() == QDataStream::Ok) {
        if (const QVector<ValueType> *types = argumentTypes(request->command)) {
            for (ValueType type : *types) {
                const QVariant value = readValue(stream, type);
                // Leaves the arguments read so far in the request, so they are fit for use only
                // after Complete.
                if (stream.status() != QDataStream::Ok)
                    break;
                request->arguments.append(value);
            }
        }
    }
    switch (stream.status()) {
    case QDataStream::Ok:
        return ReadResult::Complete;
    case QDataStream::ReadPastEnd:
        return ReadResult::Incomplete;
    default:
        return ReadResult::Corrupt;
    }
}

void writeReply(QIODevice *device, const QByteArray &block)
{
    QByteArray reply;
    reply.reserve(block.size() + 4);
    {
        // The stream ends with this scope, before reply is appended to directly. A block of 3
        // bytes goes out as 00 00 00 03 and the 3 bytes, 7 in one write.
        QDataStream stream(&reply, QIODevice::WriteOnly);
        prepareStream(stream);
        stream << qint32(block.size());
    }
    reply.append(block);
    device->write(reply);
}

bool waitForBytes(QIODevice *device, qint64 count, int timeoutMs)
{
    QDeadlineTimer deadline(timeoutMs);
    while (device->bytesAvailable() < count) {
        // At least 1 ms, as the time left may have sunk to 0 since hasExpired(). The bytes are
        // counted again on failure, because the last ones can arrive together with the end of the
        // connection.
        if (deadline.hasExpired() || !device->waitForReadyRead(int(qMax<qint64>(1, deadline.remainingTime()))))
            return device->bytesAvailable() >= count;
    }
    return true;
}

bool readReply(QIODevice *device, QByteArray *block, int timeoutMs)
{
    // Started before the wait for the length, so both phases share one limit: with 5000 ms and a
    // length that takes 3000, the block has 2000 left.
    QDeadlineTimer deadline(timeoutMs);
    if (!waitForBytes(device, 4, timeoutMs))
        return false;
    QDataStream stream(device);
    prepareStream(stream);
    qint32 length = 0;
    stream >> length;
    if (length < 0 || length > MaxMessageBytes)
        return false;
    block->clear();
    while (block->size() < length) {
        // Buffered bytes are taken even after the deadline; time counts only when there is nothing
        // to read. A false from here leaves the device in the middle of a reply, so a further
        // readReply would not start at a length.
        if (device->bytesAvailable() == 0
            && (deadline.hasExpired() || !device->waitForReadyRead(int(qMax<qint64>(1, deadline.remainingTime())))))
            return false;
        // Asks for no more than is missing, which leaves the bytes of a following reply in the
        // device.
        block->append(device->read(length - block->size()));
    }
    return true;
}

} // namespace Protocol
} // namespace Vireo
