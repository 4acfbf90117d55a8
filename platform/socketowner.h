#ifndef VIREO_SOCKETOWNER_H
#define VIREO_SOCKETOWNER_H

#include <QByteArray>

namespace Platform {

// Which user holds the far end of a TCP connection made on this machine over
// the loopback interface. TCP sockets carry no peer credentials, but the
// kernel's socket tables (/proc/net/tcp and tcp6) list every local socket with
// its owner: the peer's socket is the one whose own port is the connection's
// peer port and whose remote port is ours.
namespace SocketOwner {

// False when no such socket is listed (the peer is gone, or not on this machine).
bool loopbackPeerUserId(quint16 localPort, quint16 peerPort, uint *userId);

// Reads one socket table in the kernel's text form; exposed for tests.
bool findInTable(const QByteArray &table, quint16 localPort, quint16 peerPort, uint *userId);

} // namespace SocketOwner
} // namespace Platform

#endif // VIREO_SOCKETOWNER_H
