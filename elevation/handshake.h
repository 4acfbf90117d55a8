#ifndef VIREO_HANDSHAKE_H
#define VIREO_HANDSHAKE_H

#include <QByteArray>

QT_BEGIN_NAMESPACE
class QTcpSocket;
QT_END_NAMESPACE

namespace Vireo {

// The authorisation of one connection to the elevated server, run once before anything else. Both sides
// prove that they know the key without sending it:
//   server -> client  QByteArray serverNonce (32 random bytes)
//   client -> server  QString "authorize", QByteArray clientNonce (32 random bytes),
//                     QByteArray HMAC-SHA256(key, "client" + serverNonce + clientNonce)
//   server -> client  a reply (qint32 length 36) holding QByteArray HMAC-SHA256(key, "server" + serverNonce
//                     + clientNonce)
// Values are in the protocol's encoding (protocol.h). The server closes a connection whose answer is wrong or
// does not arrive within TimeoutMs; a second "authorize" on the same connection also closes it. The key is
// KeySize random bytes; it reaches the server through a key file (keyfile.h), never through a command line.
namespace Handshake {

constexpr int NonceSize = 32;
constexpr int ProofSize = 32;
constexpr int KeySize = 32;
constexpr int MinimumKeySize = 16;
constexpr int TimeoutMs = 5000;

// Bytes from OpenSSL's cryptographic generator; throws Vireo::Error when it fails.
QByteArray randomBytes(int count);

QByteArray clientProof(const QByteArray &key, const QByteArray &serverNonce, const QByteArray &clientNonce);
QByteArray serverProof(const QByteArray &key, const QByteArray &serverNonce, const QByteArray &clientNonce);

// Compares in time independent of where the two differ.
bool proofsEqual(const QByteArray &expected, const QByteArray &actual);

// Client side on a connected socket: reads the server's nonce, sends the answer and checks the server's
// proof. False when any step fails or takes longer than timeoutMs; the socket is then unusable.
bool authorizeWithServer(QTcpSocket *socket, const QByteArray &key, int timeoutMs = TimeoutMs);

// Server side on a new connection: sends a fresh nonce, checks the client's answer and sends the server's
// proof. False on a wrong, malformed or late answer, or when the key is shorter than MinimumKeySize.
bool authorizeClient(QTcpSocket *socket, const QByteArray &key, int timeoutMs = TimeoutMs);

} // namespace Handshake
} // namespace Vireo

#endif // VIREO_HANDSHAKE_H
