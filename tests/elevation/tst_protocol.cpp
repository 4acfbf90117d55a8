/*
 * Checks the wire format between client and server, and the handshake by which both prove that
 * they hold the same key. The tables spell out the bytes by hand, so a change on both the writing
 * and the reading side is still noticed. A request is a command name followed directly by its
 * arguments, without a total length, and the reader gets their types from the name; a reply is a
 * block behind a four-byte length. Streams go through prepareStream() before use, and the
 * handshake runs over a real local connection with the client in a second thread.
 */
#include "handshake.h"
#include "protocol.h"

#include <QBuffer>
#include <QHostAddress>
#include <QTcpServer>
#include <QTcpSocket>
#include <QtTest>

#include <thread>

using namespace Vireo;

Q_DECLARE_METATYPE(Protocol::ValueType)

namespace {

// Spaces only group the digits for the eye: "00 61" and "0061" give the same two bytes.
QByteArray hex(const char *text)
{
    return QByteArray::fromHex(QByteArray(text).replace(' ', ""));
}

// Runs the callback on a stream set up by prepareStream() and returns what it wrote, so tests can
// build requests without repeating the setup.
QByteArray encode(const std::function<void(QDataStream &)> &write)
{
    QByteArray bytes;
    QDataStream stream(&bytes, QIODevice::WriteOnly);
    Protocol::prepareStream(stream);
    write(stream);
    return bytes;
}

} // namespace

class tst_Protocol : public QObject
{
    Q_OBJECT

private slots:
    void valueEncoding_data();
    void valueEncoding();
    void requestsOfEachFamily_data();
    void requestsOfEachFamily();
    void replyFraming();
    void oversizedCountsAreCorrupt_data();
    void oversizedCountsAreCorrupt();
    void partialRequestIsIncomplete();
    void unknownCommandHasNoArguments();
    void handshake_data();
    void handshake();
    void proofsDependOnRoleAndNonces();
};

void tst_Protocol::valueEncoding_data()
{
    QTest::addColumn<QVariant>("value");
    QTest::addColumn<int>("type");
    QTest::addColumn<QByteArray>("bytes");

    // The column holds a plain int, so the enum values are converted here and turned back in
    // valueEncoding().
    const int I32 = int(Protocol::ValueType::Int32);
    const int I64 = int(Protocol::ValueType::Int64);
    const int Bool = int(Protocol::ValueType::Bool);
    const int Str = int(Protocol::ValueType::String);
    const int Bytes = int(Protocol::ValueType::ByteArray);
    const int List = int(Protocol::ValueType::StringList);
    const int Var = int(Protocol::ValueType::Variant);

    // Numbers go out with the highest byte first, negative ones in two's complement.
    QTest::newRow("qint32") << QVariant(-2) << I32 << hex("ff ff ff fe");
    QTest::newRow("qint64") << QVariant(qlonglong(0x0102030405060708)) << I64 << hex("01 02 03 04 05 06 07 08");
    QTest::newRow("bool true") << QVariant(true) << Bool << hex("01");
    QTest::newRow("bool false") << QVariant(false) << Bool << hex("00");
    // The length counts bytes, not characters: two UTF-16 units make 4.
    QTest::newRow("string") << QVariant(QStringLiteral("a\u00e9")) << Str << hex("00 00 00 04 00 61 00 e9");
    // A length of ff ff ff ff marks null, while an empty string has length 0.
    QTest::newRow("null string") << QVariant(QString()) << Str << hex("ff ff ff ff");
    QTest::newRow("empty string") << QVariant(QString("")) << Str << hex("00 00 00 00");
    QTest::newRow("byte array") << QVariant(QByteArray("xy")) << Bytes << hex("00 00 00 02 78 79");
    QTest::newRow("null byte array") << QVariant(QByteArray()) << Bytes << hex("ff ff ff ff");
    // The count of strings comes first, here 2; then each string has its own length, 2 bytes for
    // "a" and 0 for the empty one.
    QTest::newRow("string list") << QVariant(QStringList { "a", "" }) << List
                                 << hex("00 00 00 02 00 00 00 02 00 61 00 00 00 00");
    // A variant starts with its type in four bytes and a null flag in one. Here that is type 10
    // and flag 0, followed by the string as it would be written alone.
    QTest::newRow("string variant") << QVariant(QStringLiteral("a")) << Var << hex("00 00 00 0a 00 00 00 00 02 00 61");
    QTest::newRow("int variant") << QVariant(5) << Var << hex("00 00 00 02 00 00 00 00 05");
    QTest::newRow("qlonglong variant") << QVariant(qlonglong(-1)) << Var << hex("00 00 00 04 00 ff ff ff ff ff ff ff ff");
    // Type 0 with the null flag set is still followed by four bytes, the same as for a null
    // string. A reader that stopped after the flag would take them for the next value.
    QTest::newRow("invalid variant") << QVariant() << Var << hex("00 00 00 00 01 ff ff ff ff");
    QTest::newRow("string list variant") << QVariant(QStringList { "b" }) << Var
                                         << hex("00 00 00 0b 00 00 00 00 01 00 00 00 02 00 62");
    QTest::newRow("byte array variant") << QVariant(QByteArray("z")) << Var << hex("00 00 00 0c 00 00 00 00 01 7a");
}

void tst_Protocol::valueEncoding()
{
    QFETCH(QVariant, value);
    QFETCH(int, type);
    QFETCH(QByteArray, bytes);

    const auto valueType = Protocol::ValueType(type);
    // The conversions fix the C++ type and with it the width on the wire: -2 takes four bytes as
    // qint32 but would take eight as qint64. Only the Variant case writes the type along.
    const QByteArray written = encode([&](QDataStream &stream) {
        switch (valueType) {
        case Protocol::ValueType::Int32: stream << qint32(value.toInt()); break;
        case Protocol::ValueType::Int64: stream << qint64(value.toLongLong()); break;
        case Protocol::ValueType::Bool: stream << value.toBool(); break;
        case Protocol::ValueType::String: stream << value.toString(); break;
        case Protocol::ValueType::ByteArray: stream << value.toByteArray(); break;
        case Protocol::ValueType::StringList: stream << value.toStringList(); break;
        case Protocol::ValueType::Variant: stream << value; break;
        }
    });
    // Compared as hex text so that a failure shows readable bytes.
    QCOMPARE(written.toHex(' '), bytes.toHex(' '));

    // Reads the bytes from the table, not those just written, so a mistake shared by writer and
    // reader cannot cancel out.
    QDataStream reader(bytes);
    Protocol::prepareStream(reader);
    const QVariant read = Protocol::readValue(reader, valueType);
    QCOMPARE(reader.status(), QDataStream::Ok);
    // Bytes left over would be read as the start of the next value.
    QVERIFY(reader.atEnd());
    // Null and empty strings compare equal in Qt, and so do byte arrays, so this check alone would
    // not see them mixed up.
    QCOMPARE(read, value);
    // A null and an empty value are told apart on the wire.
    if (valueType == Protocol::ValueType::String)
        QCOMPARE(read.toString().isNull(), value.toString().isNull());
    if (valueType == Protocol::ValueType::ByteArray)
        QCOMPARE(read.toByteArray().isNull(), value.toByteArray().isNull());
}

void tst_Protocol::requestsOfEachFamily_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<QString>("command");
    QTest::addColumn<QVariantList>("arguments");

    // "QSettings::value", key "k", default value the int 7.
    QTest::newRow("settings") << hex("00 00 00 20 0051 0053 0065 0074 0074 0069 006e 0067 0073 003a 003a 0076 0061 006c 0075 0065"
                                     " 00 00 00 02 00 6b"
                                     " 00 00 00 02 00 00 00 00 07")
                              << QStringLiteral("QSettings::value") << QVariantList { QStringLiteral("k"), 7 };
    // "QProcess::waitForStarted", 100 ms.
    QTest::newRow("process") << hex("00 00 00 30 0051 0050 0072 006f 0063 0065 0073 0073 003a 003a 0077 0061 0069 0074 0046 006f"
                                    " 0072 0053 0074 0061 0072 0074 0065 0064"
                                    " 00 00 00 64")
                             << QStringLiteral("QProcess::waitForStarted") << QVariantList { 100 };
    // "QFSFileEngine::mkdir", "/a", true.
    QTest::newRow("file engine") << hex("00 00 00 28 0051 0046 0053 0046 0069 006c 0065 0045 006e 0067 0069 006e 0065 003a 003a"
                                        " 006d 006b 0064 0069 0072"
                                        " 00 00 00 04 00 2f 00 61 01")
                                 << QStringLiteral("QFSFileEngine::mkdir") << QVariantList { QStringLiteral("/a"), true };
}

void tst_Protocol::requestsOfEachFamily()
{
    QFETCH(QByteArray, bytes);
    QFETCH(QString, command);
    QFETCH(QVariantList, arguments);

    QDataStream stream(bytes);
    Protocol::prepareStream(stream);
    Protocol::Request request;
    QCOMPARE(Protocol::readRequest(stream, &request), Protocol::ReadResult::Complete);
    // With no total length to go by, reading exactly the declared arguments is what keeps the
    // stream in step for the next request.
    QVERIFY(stream.atEnd());
    QCOMPARE(request.command, command);
    QCOMPARE(request.arguments, arguments);
}

void tst_Protocol::replyFraming()
{
    QBuffer empty;
    empty.open(QIODevice::WriteOnly);
    // An empty answer still sends its length, so the other side can tell it from no answer yet.
    Protocol::writeReply(&empty, QByteArray());
    QCOMPARE(empty.data(), hex("00 00 00 00"));

    // "QSettings::contains" answering true, and "QFSFileEngine::read" answering two raw bytes.
    QBuffer buffer;
    buffer.open(QIODevice::ReadWrite);
    Protocol::writeReply(&buffer, hex("01"));
    // Two lengths are nested here: the outer 0a counts the whole block of 10 bytes, the inner
    // eight-byte number the 2 bytes of data.
    Protocol::writeReply(&buffer, hex("00 00 00 00 00 00 00 02 41 42"));
    QCOMPARE(buffer.data(), hex("00 00 00 01 01 00 00 00 0a 00 00 00 00 00 00 00 02 41 42"));

    buffer.seek(0);
    QByteArray block;
    // The reply is already in the buffer, so a timeout of 0 is enough.
    QVERIFY(Protocol::readReply(&buffer, &block, 0));
    QCOMPARE(block, hex("01"));
    QVERIFY(Protocol::readReply(&buffer, &block, 0));
    QCOMPARE(block, hex("00 00 00 00 00 00 00 02 41 42"));
    // Both replies are used up, so the missing length must give false.
    QVERIFY(!Protocol::readReply(&buffer, &block, 0));

    QBuffer negative;
    // QBuffer takes new data only while it is closed. As a signed number these bytes are -1, which
    // must be refused before it serves as a size.
    negative.setData(hex("ff ff ff ff"));
    negative.open(QIODevice::ReadOnly);
    QVERIFY(!Protocol::readReply(&negative, &block, 0));
}

void tst_Protocol::oversizedCountsAreCorrupt_data()
{
    QTest::addColumn<QByteArray>("bytes");

    // The row ends right after the length, so the length alone has to condemn it. The answer
    // Incomplete would leave the reader collecting up to 2 GiB.
    QTest::newRow("string of 2 GiB") << hex("00 00 00 20 0051 0053 0065 0074 0074 0069 006e 0067 0073 003a 003a 0076 0061 006c 0075 0065"
                                            " 7f ff ff fe");
    // The three announced bytes are all there, but UTF-16 text needs an even number.
    QTest::newRow("odd string length") << hex("00 00 00 03 00 61 00");
    QTest::newRow("huge string list") << hex("00 00 00 30 0051 0050 0072 006f 0063 0065 0073 0073 003a 003a 0073 0065 0074 0045 006e"
                                             " 0076 0069 0072 006f 006e 006d 0065 006e 0074"
                                             " 7f ff ff ff");
    // The largest length below ff ff ff ff, which means null and is valid.
    QTest::newRow("byte array of 4 GiB") << hex("00 00 00 1e 0051 0050 0072 006f 0063 0065 0073 0073 003a 003a 0077 0072 0069 0074 0065"
                                                " ff ff ff fe");
    // "QSettings::setValue", "k", a variant of type QRect.
    QTest::newRow("variant of another type") << hex("00 00 00 26 0051 0053 0065 0074 0074 0069 006e 0067 0073 003a 003a 0073 0065 0074"
                                                    " 0056 0061 006c 0075 0065 00 00 00 02 00 6b 00 00 00 13 00"
                                                    " 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00");
}

void tst_Protocol::oversizedCountsAreCorrupt()
{
    QFETCH(QByteArray, bytes);
    QDataStream stream(bytes);
    Protocol::prepareStream(stream);
    Protocol::Request request;
    // In the QRect row the value follows in full, so it is the type that must be refused and not a
    // lack of data.
    QCOMPARE(Protocol::readRequest(stream, &request), Protocol::ReadResult::Corrupt);
}

void tst_Protocol::partialRequestIsIncomplete()
{
    const QByteArray whole = encode([](QDataStream &stream) {
        stream << QString::fromLatin1(Protocol::SettingsSetValue) << QStringLiteral("key") << QVariant(QStringLiteral("value"));
    });
    // Cuts the request at each possible place, from no byte at all to one short of the end, so
    // also inside a length and between two arguments. Corrupt would be wrong for each of them, as
    // the rest may still arrive.
    for (int length = 0; length < whole.size(); ++length) {
        // A new stream for each cut, because a QDataStream keeps its first error status.
        QDataStream stream(whole.left(length));
        Protocol::prepareStream(stream);
        Protocol::Request request;
        QCOMPARE(Protocol::readRequest(stream, &request), Protocol::ReadResult::Incomplete);
    }
}

void tst_Protocol::unknownCommandHasNoArguments()
{
    const QByteArray bytes = encode([](QDataStream &stream) { stream << QStringLiteral("QFile::nothing") << qint32(1); });
    QDataStream stream(bytes);
    Protocol::prepareStream(stream);
    Protocol::Request request;
    // The name could be read in full, so the result is Complete. Without known types the number
    // after it cannot be interpreted, and it is up to the caller to notice the unknown command.
    QCOMPARE(Protocol::readRequest(stream, &request), Protocol::ReadResult::Complete);
    QCOMPARE(request.command, QStringLiteral("QFile::nothing"));
    QVERIFY(request.arguments.isEmpty());
    QVERIFY(!Protocol::argumentTypes(request.command));
}

void tst_Protocol::handshake_data()
{
    QTest::addColumn<QByteArray>("serverKey");
    QTest::addColumn<QByteArray>("clientKey");
    QTest::addColumn<bool>("accepted");

    const QByteArray key = Handshake::randomBytes(Handshake::KeySize);
    QTest::newRow("same key") << key << key << true;
    QTest::newRow("other key") << key << Handshake::randomBytes(Handshake::KeySize) << false;
    // Both sides agree in this row and the next, yet must be refused: equal keys do not count if
    // they are empty or one byte below the minimum.
    QTest::newRow("empty server key") << QByteArray() << QByteArray() << false;
    QTest::newRow("short server key") << key.left(Handshake::MinimumKeySize - 1) << key.left(Handshake::MinimumKeySize - 1)
                                      << false;
}

void tst_Protocol::handshake()
{
    QFETCH(QByteArray, serverKey);
    QFETCH(QByteArray, clientKey);
    QFETCH(bool, accepted);

    QTcpServer server;
    QVERIFY(server.listen(QHostAddress::LocalHost));
    const quint16 port = server.serverPort();
    bool clientAccepted = true;
    // Each side blocks while it waits for the other, so they need a thread each. The client's
    // socket is created inside its thread because a QTcpSocket has to be used in the thread it
    // belongs to.
    std::thread client([&] {
        QTcpSocket socket;
        socket.connectToHost(QHostAddress::LocalHost, port);
        clientAccepted = socket.waitForConnected(5000) && Handshake::authorizeWithServer(&socket, clientKey, 2000);
    });
    QVERIFY(server.waitForNewConnection(5000));
    QTcpSocket *socket = server.nextPendingConnection();
    const bool serverAccepted = Handshake::authorizeClient(socket, serverKey, 2000);
    // Cuts the connection at once, so that a client still waiting for an answer need not sit out
    // its timeout.
    if (!serverAccepted)
        socket->abort();
    // clientAccepted is written by the other thread and may be read only after the join.
    client.join();
    QCOMPARE(serverAccepted, accepted);
    QCOMPARE(clientAccepted, accepted);
}

void tst_Protocol::proofsDependOnRoleAndNonces()
{
    const QByteArray key = Handshake::randomBytes(Handshake::KeySize);
    const QByteArray a = Handshake::randomBytes(Handshake::NonceSize);
    const QByteArray b = Handshake::randomBytes(Handshake::NonceSize);
    const QByteArray proof = Handshake::clientProof(key, a, b);
    QCOMPARE(proof.size(), Handshake::ProofSize);
    QVERIFY(Handshake::proofsEqual(proof, Handshake::clientProof(key, a, b)));
    // The role is part of the proof, so a side cannot just send back the proof it has received.
    QVERIFY(!Handshake::proofsEqual(proof, Handshake::serverProof(key, a, b)));
    // The nonces are not interchangeable: the server's comes first for both roles.
    QVERIFY(!Handshake::proofsEqual(proof, Handshake::clientProof(key, b, a)));
    // A matching beginning is not enough; the lengths must agree too.
    QVERIFY(!Handshake::proofsEqual(proof, proof.left(16)));
    // Two empty proofs are identical bytes but count as unequal, so a proof that was never made
    // cannot pass.
    QVERIFY(!Handshake::proofsEqual(QByteArray(), QByteArray()));
    // HMAC-SHA256 over the role, then the server's nonce, then the client's (values from openssl dgst -hmac).
    QCOMPARE(Handshake::clientProof("Jefe", "ab", "cd").toHex(),
        QByteArray("d91d1179ff17a251d6aeba85ee072bdca879624526ce5fa2a93877dd3d602e01"));
    // Same key and nonces as above, so only the role accounts for the different value.
    QCOMPARE(Handshake::serverProof("Jefe", "ab", "cd").toHex(),
        QByteArray("a4880176af564eed8b3e0af8394f1a73b7b713c06bf6f7624e270fcd11b74515"));
}

QTEST_GUILESS_MAIN(tst_Protocol)
#include "tst_protocol.moc"
