#ifndef VIREO_SECRETKEYFILE_H
#define VIREO_SECRETKEYFILE_H

#include <QByteArray>
#include <QString>

namespace Platform {

// The random per-user key under which stored passwords are protected. It is kept
// in a 0600 file in the user's configuration folder and made on first use; only
// its owner may use it, so another user's copy of a protected value stays closed.
class SecretKeyFile
{
public:
    static constexpr int KeySize = 32;

    explicit SecretKeyFile(const QString &path = defaultPath());
    ~SecretKeyFile();

    SecretKeyFile(const SecretKeyFile &) = delete;
    SecretKeyFile &operator=(const SecretKeyFile &) = delete;

    // "$XDG_CONFIG_HOME/orlo/secret.key" ("~/.config" without XDG_CONFIG_HOME); empty
    // when the user has no configuration folder at all.
    static QString defaultPath();

    QString path() const { return m_path; }

    // Reads an existing key; false with an error text when there is none or it is unusable.
    bool load();
    // As load(), but makes a new key first when the file does not exist yet.
    bool loadOrCreate();

    QByteArray key() const { return m_key; }
    QString errorString() const { return m_errorString; }

private:
    enum class LoadResult { Loaded, Missing, Failed };
    LoadResult readKeyFile();
    bool createKeyFile();
    bool makePrivateFolder(const QString &folder);
    void setError(const QString &text);
    void clearKey();

    QString m_path;
    QByteArray m_key;
    QString m_errorString;
};

} // namespace Platform

#endif // VIREO_SECRETKEYFILE_H
