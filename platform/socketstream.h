#ifndef PLATFORM_SOCKETSTREAM_H
#define PLATFORM_SOCKETSTREAM_H

#include <QtGlobal>

#include <initializer_list>

namespace Platform {

// Bulk transfers on a connected, non-blocking stream socket with plain system
// calls: the bytes go between the caller's memory and the kernel once, with no
// buffer of Qt's in between. Every wait is bounded. For sockets whose Qt
// object holds no buffered bytes in the direction used and runs no event loop
// meanwhile (the elevated server's connections).
namespace SocketStream {

struct Piece
{
    const char *data;
    qint64 size;
};

// Sends all pieces, in order; waits at most timeoutMs for room each time the
// socket is full. False when the connection fails or a wait runs out.
bool sendAll(int fd, std::initializer_list<Piece> pieces, int timeoutMs);

// Whether the peer has closed its side: a send would still be taken by the
// kernel, but nobody reads it.
bool peerHasClosed(int fd);

// Receives exactly size bytes; waits at most timeoutMs for each arrival.
// False when the connection ends or fails first, or a wait runs out.
bool receiveExactly(int fd, char *data, qint64 size, int timeoutMs);

} // namespace SocketStream
} // namespace Platform

#endif // PLATFORM_SOCKETSTREAM_H
