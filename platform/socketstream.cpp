/*
 * Moves bytes over a socket until all are through, the connection fails or a wait runs out.
 * sendAll() and receiveExactly() try the system call first and only when it would block let
 * waitFor() poll for room or data. After a failure part of the data may already have been moved,
 * so the stream cannot simply be resumed.
 */
#include "socketstream.h"

#include <QVarLengthArray>

#include <cerrno>
#include <poll.h>
#include <sys/socket.h>
#include <sys/uio.h>

namespace Platform {
namespace SocketStream {

namespace {

bool waitFor(int fd, short events, int timeoutMs)
{
    pollfd entry { fd, events, 0 };
    for (;;) {
        const int ready = ::poll(&entry, 1, timeoutMs);
        if (ready < 0 && errno == EINTR)
            continue;
        // A lone POLLHUP still counts as ready: bytes sent before the hang-up can be read, and the
        // next call reports the end itself.
        return ready > 0 && !(entry.revents & (POLLERR | POLLNVAL));
    }
}

} // namespace

bool sendAll(int fd, std::initializer_list<Piece> pieces, int timeoutMs)
{
    QVarLengthArray<iovec, 4> vectors;
    for (const Piece &piece : pieces) {
        // With nothing but empty pieces the loop below does not run, and the result is true
        // without a system call.
        if (piece.size > 0)
            vectors.append({ const_cast<char *>(piece.data), size_t(piece.size) });
    }
    int first = 0;
    while (first < vectors.size()) {
        msghdr message {};
        message.msg_iov = vectors.data() + first;
        message.msg_iovlen = size_t(vectors.size() - first);
        // MSG_NOSIGNAL turns a closed peer into an EPIPE error instead of a SIGPIPE, which would
        // end the process by default.
        const ssize_t sent = ::sendmsg(fd, &message, MSG_NOSIGNAL);
        if (sent < 0) {
            if (errno == EINTR)
                continue;
            if ((errno == EAGAIN || errno == EWOULDBLOCK) && waitFor(fd, POLLOUT, timeoutMs))
                continue;
            return false;
        }
        // Past what went out: whole pieces, then part of the next.
        size_t left = size_t(sent);
        // With pieces of 10 and 20 bytes and 15 sent, the first is skipped and the second goes on
        // at offset 5 with 15 left.
        while (first < vectors.size() && left >= vectors[first].iov_len) {
            left -= vectors[first].iov_len;
            ++first;
        }
        if (left > 0) {
            vectors[first].iov_base = static_cast<char *>(vectors[first].iov_base) + left;
            vectors[first].iov_len -= left;
        }
    }
    return true;
}

bool peerHasClosed(int fd)
{
    pollfd entry { fd, POLLRDHUP, 0 };
    while (::poll(&entry, 1, 0) < 0) {
        if (errno != EINTR)
            return true;
    }
    // A zero timeout only looks: with nothing to report revents stays 0, and the answer is false.
    return entry.revents & (POLLRDHUP | POLLHUP | POLLERR | POLLNVAL);
}

bool receiveExactly(int fd, char *data, qint64 size, int timeoutMs)
{
    qint64 done = 0;
    while (done < size) {
        const ssize_t received = ::recv(fd, data + done, size_t(size - done), 0);
        if (received > 0) {
            done += received;
            continue;
        }
        // Zero is the orderly end of the stream, here before size bytes came.
        if (received == 0)
            return false;
        if (errno == EINTR)
            continue;
        if ((errno == EAGAIN || errno == EWOULDBLOCK) && waitFor(fd, POLLIN, timeoutMs))
            continue;
        return false;
    }
    return true;
}

} // namespace SocketStream
} // namespace Platform
