#include "socketowner.h"

#include "posixio.h"

#include <QList>

namespace Platform {
namespace SocketOwner {

namespace {

// The tables grow with every socket of the machine; more than this is not read.
constexpr qint64 MaxTableBytes = 64 * 1024 * 1024;

// "0100007F:88AB" or the IPv6 form: the address in hex, a colon, the port in hex.
bool splitEndpoint(const QByteArray &endpoint, QByteArray *address, quint16 *port)
{
    const int colon = endpoint.lastIndexOf(':');
    if (colon <= 0)
        return false;
    bool ok = false;
    const uint value = endpoint.mid(colon + 1).toUInt(&ok, 16);
    if (!ok || value > 0xffff)
        return false;
    *address = endpoint.left(colon).toUpper();
    *port = quint16(value);
    return true;
}

// 127.0.0.0/8 as the IPv4 table writes it (in the host's byte order, here
// little-endian: the first octet last), ::1, or an IPv4 loopback mapped into IPv6.
bool isLoopback(const QByteArray &address)
{
    if (address.size() == 8)
        return address.endsWith("7F");
    if (address.size() == 32) {
        return address == "00000000000000000000000001000000"
            || (address.startsWith("0000000000000000FFFF0000") && address.endsWith("7F"));
    }
    return false;
}

} // namespace

bool findInTable(const QByteArray &table, quint16 localPort, quint16 peerPort, uint *userId)
{
    const QList<QByteArray> lines = table.split('\n');
    for (int i = 1; i < lines.size(); ++i) {
        const QList<QByteArray> fields = lines.at(i).simplified().split(' ');
        // sl, local address, remote address, state, queues, timer, retransmits, uid, ...
        if (fields.size() < 8)
            continue;
        QByteArray ownAddress;
        QByteArray remoteAddress;
        quint16 ownPort = 0;
        quint16 remotePort = 0;
        if (!splitEndpoint(fields.at(1), &ownAddress, &ownPort) || !splitEndpoint(fields.at(2), &remoteAddress, &remotePort))
            continue;
        if (ownPort != peerPort || remotePort != localPort || !isLoopback(ownAddress) || !isLoopback(remoteAddress))
            continue;
        bool ok = false;
        const uint uid = fields.at(7).toUInt(&ok);
        if (!ok)
            continue;
        *userId = uid;
        return true;
    }
    return false;
}

bool loopbackPeerUserId(quint16 localPort, quint16 peerPort, uint *userId)
{
    return findInTable(PosixIo::readToEnd("/proc/net/tcp", MaxTableBytes), localPort, peerPort, userId)
        || findInTable(PosixIo::readToEnd("/proc/net/tcp6", MaxTableBytes), localPort, peerPort, userId);
}

} // namespace SocketOwner
} // namespace Platform
