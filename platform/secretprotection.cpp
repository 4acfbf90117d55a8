/*
 * Turns a secret into prefixed Base64 text and back. protect() gets the key from a SecretKeyFile,
 * making one if needed, and encrypt() seals the secret as nonce, cipher text and tag in one array.
 * unprotect() passes text without the prefix through, and otherwise strips the prefix, decodes the
 * rest and has decrypt() split it by the same fixed sizes. Both directions must agree on the
 * sizes, the order and the prefix, or stored values no longer open.
 */
#include "secretprotection.h"

#include "secretkeyfile.h"

#include <QDebug>

#include <openssl/evp.h>
#include <openssl/rand.h>

#include <memory>

namespace Platform {

namespace {

// The sealed size is the secret's plus 28: 5 bytes become 12 + 5 + 16 = 33, which is 44 characters
// of Base64 after the 17 of the prefix.
constexpr int NonceSize = 12;
constexpr int TagSize = 16;

using CipherContext = std::unique_ptr<EVP_CIPHER_CTX, decltype(&EVP_CIPHER_CTX_free)>;

const unsigned char *bytes(const QByteArray &data)
{
    return reinterpret_cast<const unsigned char *>(data.constData());
}

unsigned char *bytes(QByteArray &data)
{
    return reinterpret_cast<unsigned char *>(data.data());
}

// The prefix is bound to the cipher text as additional data, so a blob moved
// under another format version does not decrypt.
bool encrypt(const QByteArray &key, const QByteArray &plain, QByteArray *sealed)
{
    // Drawn anew for each value, as GCM must not see a nonce twice under one key; equal secrets
    // therefore give different texts.
    QByteArray nonce(NonceSize, Qt::Uninitialized);
    if (RAND_bytes(bytes(nonce), NonceSize) != 1)
        return false;

    CipherContext context(EVP_CIPHER_CTX_new(), EVP_CIPHER_CTX_free);
    const QByteArray additional = SecretProtection::prefix();
    QByteArray cipher(plain.size() + TagSize, Qt::Uninitialized);
    int length = 0;
    int finalLength = 0;
    // The order matters: the cipher is chosen first, then the nonce length, and only then key and
    // nonce are given. The additional data goes in with a null output, before the text. GCM adds
    // no padding, so the cipher text is as long as the plain one and the tag follows right after
    // it.
    if (!context
        || EVP_EncryptInit_ex(context.get(), EVP_aes_256_gcm(), nullptr, nullptr, nullptr) != 1
        || EVP_CIPHER_CTX_ctrl(context.get(), EVP_CTRL_GCM_SET_IVLEN, NonceSize, nullptr) != 1
        || EVP_EncryptInit_ex(context.get(), nullptr, nullptr, bytes(key), bytes(nonce)) != 1
        || EVP_EncryptUpdate(context.get(), nullptr, &length, bytes(additional), additional.size()) != 1
        || EVP_EncryptUpdate(context.get(), bytes(cipher), &length, bytes(plain), plain.size()) != 1
        || EVP_EncryptFinal_ex(context.get(), bytes(cipher) + length, &finalLength) != 1
        || EVP_CIPHER_CTX_ctrl(context.get(), EVP_CTRL_GCM_GET_TAG, TagSize, bytes(cipher) + plain.size()) != 1) {
        return false;
    }
    *sealed = nonce + cipher;
    return true;
}

bool decrypt(const QByteArray &key, const QByteArray &sealed, QByteArray *plain)
{
    // Ensures that nonce and tag do not overlap and that the middle part has no negative length.
    if (sealed.size() < NonceSize + TagSize)
        return false;
    const QByteArray nonce = sealed.left(NonceSize);
    const QByteArray cipher = sealed.mid(NonceSize, sealed.size() - NonceSize - TagSize);
    QByteArray tag = sealed.right(TagSize);

    CipherContext context(EVP_CIPHER_CTX_new(), EVP_CIPHER_CTX_free);
    const QByteArray additional = SecretProtection::prefix();
    QByteArray result(cipher.size(), Qt::Uninitialized);
    int length = 0;
    int finalLength = 0;
    // The final call compares the tag, which must be set before it; with a wrong key or changed
    // bytes it fails.
    if (!context
        || EVP_DecryptInit_ex(context.get(), EVP_aes_256_gcm(), nullptr, nullptr, nullptr) != 1
        || EVP_CIPHER_CTX_ctrl(context.get(), EVP_CTRL_GCM_SET_IVLEN, NonceSize, nullptr) != 1
        || EVP_DecryptInit_ex(context.get(), nullptr, nullptr, bytes(key), bytes(nonce)) != 1
        || EVP_DecryptUpdate(context.get(), nullptr, &length, bytes(additional), additional.size()) != 1
        || EVP_DecryptUpdate(context.get(), bytes(result), &length, bytes(cipher), cipher.size()) != 1
        || EVP_CIPHER_CTX_ctrl(context.get(), EVP_CTRL_GCM_SET_TAG, TagSize, bytes(tag)) != 1
        || EVP_DecryptFinal_ex(context.get(), bytes(result) + length, &finalLength) != 1) {
        // The bytes in result are unverified at this point, so they are not handed to the caller.
        return false;
    }
    *plain = result;
    return true;
}

} // namespace

QByteArray SecretProtection::prefix()
{
    // Part of the stored format: after a change, older values would no longer be recognized, and
    // unprotect() would return their text as if it were the secret.
    return QByteArrayLiteral("orlo-protected:1:");
}

bool SecretProtection::isProtected(const QByteArray &stored)
{
    return stored.startsWith(prefix());
}

QByteArray SecretProtection::protect(const QByteArray &secret, QString *errorString)
{
    // An empty result also means failure; only errorString tells the two apart, and it is left
    // untouched here.
    if (secret.isEmpty())
        return QByteArray();

    SecretKeyFile keyFile;
    if (!keyFile.loadOrCreate()) {
        if (errorString)
            *errorString = keyFile.errorString();
        return QByteArray();
    }
    QByteArray sealed;
    if (!encrypt(keyFile.key(), secret, &sealed)) {
        if (errorString)
            *errorString = QStringLiteral("Could not encrypt the value.");
        return QByteArray();
    }
    return prefix() + sealed.toBase64();
}

QByteArray SecretProtection::unprotect(const QByteArray &stored, bool *ok)
{
    if (ok)
        *ok = true;
    if (!isProtected(stored))
        return stored;

    SecretKeyFile keyFile;
    QByteArray plain;
    // load(), not loadOrCreate(): a key made now could not open a value sealed earlier.
    const bool loaded = keyFile.load();
    if (!loaded || !decrypt(keyFile.key(), QByteArray::fromBase64(stored.mid(prefix().size())), &plain)) {
        qWarning().noquote() << "Could not decrypt a protected value, it reads as empty:"
                             << (loaded ? QStringLiteral("the key does not match.") : keyFile.errorString());
        if (ok)
            *ok = false;
        return QByteArray();
    }
    return plain;
}

} // namespace Platform
