/*
 * Loads the key from its file into memory, making the file first when asked to. Both public loads
 * go through readKeyFile(), whose three results keep a missing file apart from an unusable one:
 * only a missing one leads loadOrCreate() to createKeyFile(). A new key is not kept from memory
 * but read back from the file. Failures with a text go through setError(), which also drops the
 * key held.
 */
#include "secretkeyfile.h"

#include "posixio.h"

#include <QFile>
#include <QStandardPaths>

#include <openssl/crypto.h>
#include <openssl/rand.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace Platform {

SecretKeyFile::SecretKeyFile(const QString &path)
    : m_path(path)
{
}

SecretKeyFile::~SecretKeyFile()
{
    clearKey();
}

QString SecretKeyFile::defaultPath()
{
    // GenericConfigLocation follows XDG_CONFIG_HOME, which is how tests move it.
    const QString folder = QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation);
    if (folder.isEmpty())
        return QString();
    return folder + QLatin1String("/orlo/secret.key");
}

bool SecretKeyFile::load()
{
    switch (readKeyFile()) {
    case LoadResult::Loaded:
        return true;
    case LoadResult::Missing:
        setError(QStringLiteral("The key file %1 does not exist.").arg(m_path));
        return false;
    case LoadResult::Failed:
        break;
    }
    return false;
}

bool SecretKeyFile::loadOrCreate()
{
    switch (readKeyFile()) {
    case LoadResult::Loaded:
        return true;
    case LoadResult::Failed:
        return false;
    case LoadResult::Missing:
        break;
    }
    if (!createKeyFile())
        return false;
    // Read back rather than kept: if another process placed its key first, that one is in the file
    // and must be used here too.
    return readKeyFile() == LoadResult::Loaded;
}

SecretKeyFile::LoadResult SecretKeyFile::readKeyFile()
{
    // Dropped before the first check, so a failed reload does not leave the previous key in use.
    clearKey();
    if (m_path.isEmpty()) {
        setError(QStringLiteral("There is no configuration folder for the key file."));
        return LoadResult::Failed;
    }
    const QByteArray nativePath = QFile::encodeName(m_path);
    // Non-blocking, so that a pipe planted in its place is refused below instead
    // of blocking the open; reading a regular file is not affected.
    const int fd = ::open(nativePath.constData(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0) {
        // Also the result when a parent folder is missing; createKeyFile() makes the folders. A
        // symbolic link fails with ELOOP instead, because of O_NOFOLLOW, and so is never taken for
        // a missing key.
        if (errno == ENOENT)
            return LoadResult::Missing;
        setError(QStringLiteral("Could not open the key file %1: %2").arg(m_path, PosixIo::errorText()));
        return LoadResult::Failed;
    }

    struct stat info;
    // Asks about the open descriptor, not the path, so the checks hold for the very file that is
    // read, even if the name is replaced meanwhile.
    if (::fstat(fd, &info) != 0) {
        setError(QStringLiteral("Could not inspect the key file %1: %2").arg(m_path, PosixIo::errorText()));
        ::close(fd);
        return LoadResult::Failed;
    }
    // A key that someone else planted or can change is no key of this user's.
    if (!S_ISREG(info.st_mode) || info.st_uid != ::geteuid() || info.st_size != KeySize) {
        // A file of any size but 32 bytes ends here too. It counts as Failed, not Missing, so
        // loadOrCreate() leaves it in place instead of making another key.
        setError(QStringLiteral("The key file %1 is not a key of the current user.").arg(m_path));
        ::close(fd);
        return LoadResult::Failed;
    }
    // Any right for group or others counts: 0644 & 077 is 044, while 0600 & 077 is 0.
    if ((info.st_mode & 077) != 0) {
        qWarning("The key file %s was open to other users; it is made private again.", qPrintable(m_path));
        ::fchmod(fd, S_IRUSR | S_IWUSR);
    }

    QByteArray key;
    const bool read = PosixIo::readAll(fd, KeySize, &key);
    ::close(fd);
    if (!read || key.size() != KeySize) {
        // OPENSSL_cleanse is not optimized away, as a plain memset before the release could be.
        OPENSSL_cleanse(key.data(), size_t(key.size()));
        setError(QStringLiteral("Could not read the key file %1.").arg(m_path));
        return LoadResult::Failed;
    }
    m_key = key;
    m_errorString.clear();
    return LoadResult::Loaded;
}

bool SecretKeyFile::createKeyFile()
{
    if (!makePrivateFolder(PosixIo::parentFolder(m_path)))
        return false;

    unsigned char key[KeySize];
    if (RAND_bytes(key, KeySize) != 1) {
        setError(QStringLiteral("Could not draw a random key."));
        return false;
    }

    // Written under a private temporary name, then linked into place: a key that
    // another process made meanwhile wins, and no reader ever sees half a key.
    QByteArray temporaryName = QFile::encodeName(m_path) + ".XXXXXX";
    // The temporary file lies in the key's own folder because a hard link cannot cross file
    // systems.
    const int fd = ::mkostemp(temporaryName.data(), O_CLOEXEC);
    if (fd < 0) {
        OPENSSL_cleanse(key, KeySize);
        setError(QStringLiteral("Could not create the key file %1: %2").arg(m_path, PosixIo::errorText()));
        return false;
    }
    // fromRawData copies nothing, so the array may be wiped only after the write. The fsync comes
    // before the link, so the final name is not given to data still unwritten.
    const bool written = ::fchmod(fd, S_IRUSR | S_IWUSR) == 0
        && PosixIo::writeAll(fd, QByteArray::fromRawData(reinterpret_cast<const char *>(key), KeySize)) && ::fsync(fd) == 0;
    OPENSSL_cleanse(key, KeySize);
    // Taken now, since close and unlink may change errno; used only when the write failed.
    const QString writeError = PosixIo::errorText();
    ::close(fd);

    bool placed = false;
    QString linkError;
    if (written) {
        // Unlike rename, link does not replace an existing name; EEXIST means another key is there
        // already, which is as good.
        placed = ::link(temporaryName.constData(), QFile::encodeName(m_path).constData()) == 0 || errno == EEXIST;
        linkError = PosixIo::errorText();
    }
    ::unlink(temporaryName.constData());
    if (!written || !placed) {
        setError(QStringLiteral("Could not write the key file %1: %2").arg(m_path, written ? linkError : writeError));
        return false;
    }
    return true;
}

// Creates the folder and any missing parents as 0700, as configuration folders are made.
bool SecretKeyFile::makePrivateFolder(const QString &folder)
{
    if (!folder.startsWith(QLatin1Char('/'))) {
        setError(QStringLiteral("The folder %1 of the key file is no absolute path.").arg(folder));
        return false;
    }
    int next = 0;
    // Each round makes one level more: for "/home/u/.config/orlo" next is 5, 7, 15, then -1, which
    // stands for the whole path and ends the loop.
    while (next >= 0) {
        next = folder.indexOf(QLatin1Char('/'), next + 1);
        const QString part = next < 0 ? folder : folder.left(next);
        if (::mkdir(QFile::encodeName(part).constData(), S_IRWXU) != 0 && errno != EEXIST) {
            setError(QStringLiteral("Could not create the folder %1: %2").arg(part, PosixIo::errorText()));
            return false;
        }
    }
    return true;
}

void SecretKeyFile::setError(const QString &text)
{
    clearKey();
    m_errorString = text;
}

void SecretKeyFile::clearKey()
{
    // Wiped first, since clear() only lets go of the memory and leaves its bytes as they were.
    if (!m_key.isEmpty())
        OPENSSL_cleanse(m_key.data(), size_t(m_key.size()));
    m_key.clear();
}

} // namespace Platform
