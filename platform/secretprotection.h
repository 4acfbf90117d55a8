#ifndef VIREO_SECRETPROTECTION_H
#define VIREO_SECRETPROTECTION_H

#include <QByteArray>
#include <QString>

namespace Platform {

// Protects secrets that are stored on disk (repository and proxy passwords) with
// AES-256-GCM under the user's key (SecretKeyFile). A protected value is text that
// starts with a fixed prefix, so values stored in the clear by earlier versions are
// still told apart and read as they are.
class SecretProtection
{
public:
    // The protected form of the secret; empty stays empty. On failure the result is
    // empty and errorString says why: a secret is never stored in the clear.
    static QByteArray protect(const QByteArray &secret, QString *errorString = nullptr);

    // The secret back. A value without the prefix is returned unchanged; a protected
    // value that does not decrypt (another user's, a lost key, tampered bytes) gives an
    // empty result, ok false and a warning in the log.
    static QByteArray unprotect(const QByteArray &stored, bool *ok = nullptr);

    static bool isProtected(const QByteArray &stored);

    static QByteArray prefix();
};

} // namespace Platform

#endif // VIREO_SECRETPROTECTION_H
