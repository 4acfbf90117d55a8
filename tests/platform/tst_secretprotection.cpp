/*
 * Checks that secrets are stored encrypted under a key file in the user's configuration folder,
 * and that an unusable key or damaged value gives an empty result. Qt Test runs init() and
 * cleanup() around each test function and each data row, so a row starts without a key file; the
 * first protect() of a non-empty secret makes one. Several tests then alter the key file, its
 * folder or the stored value and look at the result, the error text, the ok flag or the file
 * modes. XDG_CONFIG_HOME, which is process-wide, steers the code under test to the temporary
 * folder.
 */
#include "secretkeyfile.h"
#include "secretprotection.h"

#include <QtConcurrent>
#include <QtTest>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

// Points the user's configuration folder at a fresh temporary folder for each test,
// so no test sees the developer's key or another test's.
class tst_SecretProtection : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void roundTrip_data();
    void roundTrip();
    void keyFileIsPrivate();
    void emptySecretNeedsNoKey();
    void plainValuesPassThrough_data();
    void plainValuesPassThrough();
    void undecryptableReadsEmpty_data();
    void undecryptableReadsEmpty();
    void foreignKeyFileIsRefused();
    void keyFileOpenToOthersIsTightened();
    void pipeInPlaceOfKeyDoesNotHang();
    void unwritableFolderProtectsNothing();

private:
    static mode_t modeOf(const QString &path);
    void useConfigFolder(const QString &folder);

    QScopedPointer<QTemporaryDir> m_config;
    QByteArray m_previousConfigHome;
};

// Keeps the nine permission bits and drops the file type, so a regular file's 0100600 gives 0600.
// A failed stat gives 0, which matches none of the modes expected here, so a missing file fails
// the comparison.
mode_t tst_SecretProtection::modeOf(const QString &path)
{
    struct stat info;
    if (::stat(QFile::encodeName(path).constData(), &info) != 0)
        return 0;
    return info.st_mode & 0777;
}

void tst_SecretProtection::useConfigFolder(const QString &folder)
{
    qputenv("XDG_CONFIG_HOME", QFile::encodeName(folder));
}

void tst_SecretProtection::init()
{
    // Saved before useConfigFolder() overwrites it, since cleanup() puts this value back.
    m_previousConfigHome = qgetenv("XDG_CONFIG_HOME");
    m_config.reset(new QTemporaryDir);
    QVERIFY(m_config->isValid());
    useConfigFolder(m_config->path());
}

void tst_SecretProtection::cleanup()
{
    qputenv("XDG_CONFIG_HOME", m_previousConfigHome);
    // Deleting the QTemporaryDir removes the folder with the key made in it.
    m_config.reset();
}

void tst_SecretProtection::roundTrip_data()
{
    QTest::addColumn<QByteArray>("secret");
    QTest::newRow("ascii") << QByteArray("s3cr3t");
    QTest::newRow("utf-8") << QStringLiteral("p\u00e4ss\u4e2d").toUtf8();
    // The explicit length is needed: without it the array would end at the leading zero byte and
    // the row would test an empty secret.
    QTest::newRow("binary") << QByteArray("\0\x01\xff\n", 4);
    // A secret may itself begin with the prefix; it must still be encrypted and come back with
    // that prefix intact.
    QTest::newRow("looks protected") << Platform::SecretProtection::prefix() + "abc";
    QTest::newRow("long") << QByteArray(4096, 'x');
}

void tst_SecretProtection::roundTrip()
{
    QFETCH(QByteArray, secret);
    QString error;
    const QByteArray stored = Platform::SecretProtection::protect(secret, &error);
    QVERIFY2(!stored.isEmpty(), qPrintable(error));
    QVERIFY(Platform::SecretProtection::isProtected(stored));
    // The "looks protected" row is left out because its secret shares the prefix with every stored
    // value, so a match would not show a leak.
    if (!secret.startsWith(Platform::SecretProtection::prefix()))
        QVERIFY(!stored.contains(secret));

    // A fresh nonce each time: equal secrets do not give equal stored values.
    QVERIFY(Platform::SecretProtection::protect(secret) != stored);

    // Starts as the opposite of the expected value, so the check below passes only if unprotect()
    // sets it.
    bool ok = false;
    QCOMPARE(Platform::SecretProtection::unprotect(stored, &ok), secret);
    QVERIFY(ok);
}

void tst_SecretProtection::keyFileIsPrivate()
{
    QVERIFY(!Platform::SecretProtection::protect("secret").isEmpty());
    const QString keyPath = m_config->path() + QLatin1String("/orlo/secret.key");
    QCOMPARE(Platform::SecretKeyFile::defaultPath(), keyPath);
    QCOMPARE(QFileInfo(keyPath).size(), qint64(Platform::SecretKeyFile::KeySize));
    QCOMPARE(modeOf(keyPath), mode_t(0600));
    QCOMPARE(modeOf(m_config->path() + QLatin1String("/orlo")), mode_t(0700));
    // The list must hold the key alone, so a visible helper file left behind by the key's creation
    // fails here.
    QCOMPARE(QDir(m_config->path() + QLatin1String("/orlo")).entryList(QDir::Files), QStringList{"secret.key"});

    // The key is made once and then kept.
    Platform::SecretKeyFile first;
    // Two separate objects each read the file, with a protect() in between, so equal keys show
    // that the later call reused the stored key.
    QVERIFY(first.load());
    QVERIFY(!Platform::SecretProtection::protect("another").isEmpty());
    Platform::SecretKeyFile second;
    QVERIFY(second.load());
    QCOMPARE(second.key(), first.key());
}

void tst_SecretProtection::emptySecretNeedsNoKey()
{
    QCOMPARE(Platform::SecretProtection::protect(QByteArray()), QByteArray());
    // An empty secret is stored as an empty value, and asking for that must not create a key as a
    // side effect.
    QVERIFY(!QFileInfo::exists(Platform::SecretKeyFile::defaultPath()));
}

void tst_SecretProtection::plainValuesPassThrough_data()
{
    QTest::addColumn<QByteArray>("stored");
    QTest::newRow("empty") << QByteArray();
    QTest::newRow("plain password") << QByteArray("hunter2");
    // The prefix counts only at the very start; anywhere else it is part of a plain value.
    QTest::newRow("prefix not at start") << QByteArray("x") + Platform::SecretProtection::prefix();
}

// Values without the prefix come back unchanged and count as a success, with ok set to true. The
// last check shows that reading them creates no key file.
void tst_SecretProtection::plainValuesPassThrough()
{
    QFETCH(QByteArray, stored);
    bool ok = false;
    QCOMPARE(Platform::SecretProtection::unprotect(stored, &ok), stored);
    QVERIFY(ok);
    QVERIFY(!QFileInfo::exists(Platform::SecretKeyFile::defaultPath()));
}

void tst_SecretProtection::undecryptableReadsEmpty_data()
{
    QTest::addColumn<QString>("damage");
    QTest::newRow("key file removed") << "remove key";
    QTest::newRow("other user's key") << "other key";
    QTest::newRow("flipped byte") << "flip";
    QTest::newRow("truncated") << "truncate";
}

// Protects a secret, spoils either the key or the stored value, and expects unprotect() to return
// nothing, clear ok and warn. The warning must be announced before the call, and Qt Test fails the
// row if it does not arrive.
void tst_SecretProtection::undecryptableReadsEmpty()
{
    QFETCH(QString, damage);
    QByteArray stored = Platform::SecretProtection::protect("secret");
    QVERIFY(!stored.isEmpty());

    if (damage == QLatin1String("remove key")) {
        QVERIFY(QFile::remove(Platform::SecretKeyFile::defaultPath()));
    } else if (damage == QLatin1String("other key")) {
        // This case makes its checks inside the block because the second folder is deleted when
        // otherUser goes out of scope; after that the key would be missing rather than different.
        QTemporaryDir otherUser;
        useConfigFolder(otherUser.path());
        QVERIFY(!Platform::SecretProtection::protect("theirs").isEmpty());
        bool ok = true;
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression("^Could not decrypt a protected value"));
        QCOMPARE(Platform::SecretProtection::unprotect(stored, &ok), QByteArray());
        QVERIFY(!ok);
        return;
    } else {
        // The damage is done to the decoded bytes and the result encoded again, so the value stays
        // valid Base64 with its prefix and only the decryption can reject it. For 40 sealed bytes,
        // "flip" changes the lowest bit of byte 20 and "truncate" leaves 39.
        QByteArray sealed = QByteArray::fromBase64(stored.mid(Platform::SecretProtection::prefix().size()));
        if (damage == QLatin1String("flip"))
            sealed[sealed.size() / 2] = char(sealed.at(sealed.size() / 2) ^ 0x01);
        else
            sealed.chop(1);
        stored = Platform::SecretProtection::prefix() + sealed.toBase64();
    }

    bool ok = true;
    QTest::ignoreMessage(QtWarningMsg, QRegularExpression("^Could not decrypt a protected value"));
    QCOMPARE(Platform::SecretProtection::unprotect(stored, &ok), QByteArray());
    QVERIFY(!ok);
}

void tst_SecretProtection::foreignKeyFileIsRefused()
{
    // A key of the wrong size (or a link planted in its place) is not used, and not replaced either.
    const QString keyPath = Platform::SecretKeyFile::defaultPath();
    // No protect() has run yet, so the key's folder has to be made by hand.
    QVERIFY(QDir().mkpath(QFileInfo(keyPath).absolutePath()));
    QFile file(keyPath);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write("short");
    file.close();

    QString error;
    QCOMPARE(Platform::SecretProtection::protect("secret", &error), QByteArray());
    QVERIFY(error.contains(keyPath));

    QVERIFY(QFile::remove(keyPath));
    const QString target = m_config->path() + QLatin1String("/elsewhere");
    // The link points at a file that does not exist. Following it while creating a key would make
    // that file, which the last check rules out.
    QVERIFY(QFile::link(target, keyPath));
    QCOMPARE(Platform::SecretProtection::protect("secret"), QByteArray());
    QVERIFY(!QFileInfo::exists(target));
}

void tst_SecretProtection::keyFileOpenToOthersIsTightened()
{
    const QByteArray stored = Platform::SecretProtection::protect("secret");
    const QString keyPath = Platform::SecretKeyFile::defaultPath();
    QVERIFY(::chmod(QFile::encodeName(keyPath).constData(), 0644) == 0);
    QTest::ignoreMessage(QtWarningMsg, QRegularExpression("was open to other users"));
    // Reading does not fail on the loose mode 0644: the key is still used, a warning is given and
    // the mode goes back to 0600.
    QCOMPARE(Platform::SecretProtection::unprotect(stored), QByteArray("secret"));
    QCOMPARE(modeOf(keyPath), mode_t(0600));
}

// A named pipe at the key's place would block the open until someone writes
// to it: the key file must be refused instead of hanging the program.
void tst_SecretProtection::pipeInPlaceOfKeyDoesNotHang()
{
    const QString keyPath = Platform::SecretKeyFile::defaultPath();
    QVERIFY(QDir().mkpath(QFileInfo(keyPath).absolutePath()));
    const QByteArray nativePath = QFile::encodeName(keyPath);
    QVERIFY(::mkfifo(nativePath.constData(), 0600) == 0);

    // Runs in another thread, so that a blocked open stops that thread and not the test, which
    // polls every 10 ms for up to 5 seconds.
    QFuture<QByteArray> protecting = QtConcurrent::run([] { return Platform::SecretProtection::protect("secret"); });
    QDeadlineTimer deadline(5000);
    while (!protecting.isFinished() && !deadline.hasExpired())
        QThread::msleep(10);
    // Recorded before the pipe is opened for writing below, so a call that ends only through that
    // help still counts as hanging.
    const bool finished = protecting.isFinished();
    if (!finished) {
        // Let the blocked open go on, so that the test can end.
        const int writer = ::open(nativePath.constData(), O_WRONLY | O_NONBLOCK);
        protecting.waitForFinished();
        if (writer >= 0)
            ::close(writer);
    }
    // Checked only after the wait, because a failing QVERIFY returns at once and would leave the
    // worker thread running.
    QVERIFY(finished);
    QCOMPARE(protecting.result(), QByteArray());
}

void tst_SecretProtection::unwritableFolderProtectsNothing()
{
    // Permission bits do not stop root, so the 0500 folder below would still accept a key.
    if (::geteuid() == 0)
        QSKIP("root writes into read-only folders");
    QVERIFY(::chmod(QFile::encodeName(m_config->path()).constData(), 0500) == 0);
    QString error;
    QCOMPARE(Platform::SecretProtection::protect("secret", &error), QByteArray());
    QVERIFY(!error.isEmpty());
    ::chmod(QFile::encodeName(m_config->path()).constData(), 0700);
}

QTEST_GUILESS_MAIN(tst_SecretProtection)
#include "tst_secretprotection.moc"
