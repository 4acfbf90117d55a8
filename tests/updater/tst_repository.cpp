#include "repository.h"
#include "secretprotection.h"

#include <QtTest>

using Vireo::Repository;

class tst_Repository : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void constructors();
    void equalityCoversEveryField_data();
    void equalityCoversEveryField();
    void setsKeepRepositoriesThatShareAnUrl();
    void displayName_data();
    void displayName();
    void fromUserInput_data();
    void fromUserInput();
    void fromUserInputTakesRelativeLocalPaths();
    void metaTypeNames();
    void streamRoundTrip_data();
    void streamRoundTrip();
    void streamedPasswordIsProtected();
    void legacyPlainPasswordIsRead();
    void protectedPasswordNeedsItsKeyFile();
    void truncatedStreamLeavesRepository();
    void listSurvivesTheMaintenanceIni();

private:
    static Repository sample();
    static QByteArray streamed(const Repository &repository);
    static Repository readBack(const QByteArray &data);

    QScopedPointer<QTemporaryDir> m_config;
    QByteArray m_previousConfigHome;
};

Repository tst_Repository::sample()
{
    Repository repository(QUrl(QStringLiteral("https://example.com/repo")), true);
    repository.setEnabled(false);
    repository.setUsername(QStringLiteral("j\u00fcrgen"));
    repository.setPassword(QStringLiteral("p\u00e4ss word"));
    repository.setDisplayName(QStringLiteral("Stra\u00dfe \u4e2d"));
    return repository;
}

QByteArray tst_Repository::streamed(const Repository &repository)
{
    QByteArray data;
    QDataStream out(&data, QIODevice::WriteOnly);
    out << repository;
    return data;
}

Repository tst_Repository::readBack(const QByteArray &data)
{
    QDataStream in(data);
    Repository repository;
    in >> repository;
    return repository;
}

void tst_Repository::init()
{
    m_previousConfigHome = qgetenv("XDG_CONFIG_HOME");
    m_config.reset(new QTemporaryDir);
    QVERIFY(m_config->isValid());
    qputenv("XDG_CONFIG_HOME", QFile::encodeName(m_config->path()));
}

void tst_Repository::cleanup()
{
    qputenv("XDG_CONFIG_HOME", m_previousConfigHome);
    m_config.reset();
}

void tst_Repository::constructors()
{
    const Repository empty;
    QVERIFY(!empty.isValid());
    QVERIFY(!empty.isEnabled());
    QVERIFY(!empty.isDefault());
    QVERIFY(empty.displayName().isEmpty());
    QVERIFY(empty.username().isEmpty() && empty.password().isEmpty());

    const Repository made(QUrl(QStringLiteral("http://example.com")), true);
    QVERIFY(made.isValid());
    QVERIFY(made.isEnabled());
    QVERIFY(made.isDefault());
    QVERIFY(made.username().isEmpty() && made.password().isEmpty());

    Repository copy = sample();
    QCOMPARE(copy, sample());
    copy = made;
    QCOMPARE(copy, made);
}

void tst_Repository::equalityCoversEveryField_data()
{
    QTest::addColumn<Repository>("other");
    Repository repository = sample();
    repository.setUrl(QUrl(QStringLiteral("https://example.com/other")));
    QTest::newRow("url") << repository;
    repository = Repository(sample().url(), false);
    repository.setEnabled(false);
    repository.setUsername(sample().username());
    repository.setPassword(sample().password());
    repository.setDisplayName(sample().displayName());
    QTest::newRow("isDefault") << repository;
    repository = sample();
    repository.setEnabled(true);
    QTest::newRow("enabled") << repository;
    repository = sample();
    repository.setUsername(QStringLiteral("jurgen"));
    QTest::newRow("username") << repository;
    repository = sample();
    repository.setPassword(QStringLiteral("P\u00e4ss word"));
    QTest::newRow("password") << repository;
    repository = sample();
    repository.setDisplayName(QString());
    QTest::newRow("display name") << repository;
}

void tst_Repository::equalityCoversEveryField()
{
    QFETCH(Repository, other);
    QVERIFY(other != sample());
    QVERIFY(!(other == sample()));
}

void tst_Repository::setsKeepRepositoriesThatShareAnUrl()
{
    Repository withOtherPassword = sample();
    withOtherPassword.setPassword(QStringLiteral("other"));
    QCOMPARE(qHash(withOtherPassword, 7), qHash(sample(), 7));
    QCOMPARE(qHash(sample(), 7), qHash(sample().url(), 7));

    const QSet<Repository> set = {sample(), sample(), withOtherPassword};
    QCOMPARE(set.size(), 2);
    QVERIFY(set.contains(withOtherPassword));
}

void tst_Repository::displayName_data()
{
    QTest::addColumn<QUrl>("url");
    QTest::addColumn<QString>("displayName");
    QTest::addColumn<QString>("expected");
    QTest::newRow("set") << QUrl("http://example.com/repo") << "Main" << "Main";
    QTest::newRow("from url") << QUrl("http://example.com/repo") << "" << "http://example.com/repo";
    QTest::newRow("credentials never shown") << QUrl("http://user:secret@example.com/repo") << ""
                                             << "http://example.com/repo";
}

void tst_Repository::displayName()
{
    QFETCH(QUrl, url);
    QFETCH(QString, displayName);
    QFETCH(QString, expected);
    Repository repository(url, false);
    repository.setDisplayName(displayName);
    QCOMPARE(repository.displayName(), expected);
}

void tst_Repository::fromUserInput_data()
{
    QTest::addColumn<QString>("input");
    QTest::addColumn<QUrl>("url");
    QTest::addColumn<QString>("username");
    QTest::addColumn<QString>("password");

    QTest::newRow("http") << "http://example.com/repo" << QUrl("http://example.com/repo") << "" << "";
    QTest::newRow("credentials move out") << "https://jo:s%40cret@example.com/repo"
                                          << QUrl("https://example.com/repo") << "jo" << "s@cret";
    QTest::newRow("ftp with user only") << "ftp://jo@example.com/repo" << QUrl("ftp://example.com/repo") << "jo"
                                        << "";
    QTest::newRow("host without scheme") << "example.com/repo" << QUrl("http://example.com/repo") << "" << "";
    QTest::newRow("blanks trimmed") << "  http://example.com/repo \n" << QUrl("http://example.com/repo") << ""
                                    << "";
    const QString folder = QDir(QDir::tempPath()).canonicalPath();
    QTest::newRow("absolute directory") << folder << QUrl::fromLocalFile(folder) << "" << "";
    QTest::newRow("file url") << "file:///srv/repo" << QUrl("file:///srv/repo") << "" << "";
}

void tst_Repository::fromUserInput()
{
    QFETCH(QString, input);
    QFETCH(QUrl, url);
    QFETCH(QString, username);
    QFETCH(QString, password);

    const Repository repository = Repository::fromUserInput(input);
    QCOMPARE(repository.url(), url);
    QCOMPARE(repository.username(), username);
    QCOMPARE(repository.password(), password);
    QVERIFY(repository.isEnabled());
    QVERIFY(!repository.isDefault());
    QVERIFY(repository.displayName() == url.toString());
}

void tst_Repository::fromUserInputTakesRelativeLocalPaths()
{
    QVERIFY(QDir(m_config->path()).mkpath(QStringLiteral("repos/local")));
    const QString previous = QDir::currentPath();
    QVERIFY(QDir::setCurrent(m_config->path()));
    const Repository local = Repository::fromUserInput(QStringLiteral("repos/local"));
    const Repository missing = Repository::fromUserInput(QStringLiteral("repos/missing"));
    QDir::setCurrent(previous);

    QCOMPARE(local.url(), QUrl::fromLocalFile(QDir(m_config->path()).canonicalPath() + QLatin1String("/repos/local")));
    QCOMPARE(missing.url(), QUrl(QStringLiteral("http://repos/missing")));
}

void tst_Repository::metaTypeNames()
{
    const Repository repository;
    const int id = qMetaTypeId<Repository>();
    QCOMPARE(QMetaType::type("Vireo::Repository"), id);
    QCOMPARE(QMetaType::type("Repository"), id);
    QCOMPARE(QVariant::fromValue(sample()).value<Repository>(), sample());
}

void tst_Repository::streamRoundTrip_data()
{
    QTest::addColumn<Repository>("repository");
    QTest::newRow("default constructed") << Repository();
    QTest::newRow("every field, non-ASCII") << sample();
    Repository local(QUrl::fromLocalFile(QStringLiteral("/srv/r\u00e9po space")), false);
    QTest::newRow("local path, no password") << local;
    local.setUrl(QUrl(QStringLiteral("http://example.com/a?b=c%20d#e")));
    QTest::newRow("query and fragment") << local;
}

void tst_Repository::streamRoundTrip()
{
    QFETCH(Repository, repository);
    QCOMPARE(readBack(streamed(repository)), repository);
}

void tst_Repository::streamedPasswordIsProtected()
{
    QDataStream in(streamed(sample()));
    QByteArray url, username, password, displayName;
    bool isDefault = false;
    bool enabled = true;
    in >> url >> isDefault >> enabled >> username >> password >> displayName;
    QCOMPARE(in.status(), QDataStream::Ok);
    QVERIFY(in.atEnd());

    QCOMPARE(QByteArray::fromBase64(url), QByteArray("https://example.com/repo"));
    QVERIFY(isDefault);
    QVERIFY(!enabled);
    QCOMPARE(QString::fromUtf8(QByteArray::fromBase64(username)), sample().username());
    QCOMPARE(QString::fromUtf8(QByteArray::fromBase64(displayName)), QStringLiteral("Stra\u00dfe \u4e2d"));
    const QByteArray storedPassword = QByteArray::fromBase64(password);
    QVERIFY(Platform::SecretProtection::isProtected(storedPassword));
    QVERIFY(!storedPassword.contains(sample().password().toUtf8()));
}

void tst_Repository::legacyPlainPasswordIsRead()
{
    // The form earlier versions wrote: every field, the password too, as base64 of its UTF-8.
    QByteArray data;
    QDataStream out(&data, QIODevice::WriteOnly);
    out << QByteArray("ftp://example.com/repo").toBase64() << false << true << QByteArray("jo").toBase64()
        << QStringLiteral("g\u00e9heim").toUtf8().toBase64() << QByteArray().toBase64();

    const Repository repository = readBack(data);
    QCOMPARE(repository.url(), QUrl("ftp://example.com/repo"));
    QVERIFY(!repository.isDefault());
    QVERIFY(repository.isEnabled());
    QCOMPARE(repository.username(), QStringLiteral("jo"));
    QCOMPARE(repository.password(), QStringLiteral("g\u00e9heim"));
    QVERIFY(!QFileInfo::exists(m_config->path() + QLatin1String("/orlo/secret.key")));

    // Written again, the password is protected.
    QVERIFY(!streamed(repository).contains(QStringLiteral("g\u00e9heim").toUtf8().toBase64()));
}

void tst_Repository::protectedPasswordNeedsItsKeyFile()
{
    const QByteArray data = streamed(sample());
    QVERIFY(QFile::remove(m_config->path() + QLatin1String("/orlo/secret.key")));

    QTest::ignoreMessage(QtWarningMsg, QRegularExpression("^Could not decrypt a protected value"));
    const Repository repository = readBack(data);
    QVERIFY(repository.password().isEmpty());
    QCOMPARE(repository.username(), sample().username());
    QCOMPARE(repository.url(), sample().url());
}

void tst_Repository::truncatedStreamLeavesRepository()
{
    const QByteArray data = streamed(sample());
    Repository repository(QUrl(QStringLiteral("http://kept.example.com")), false);
    const Repository before = repository;
    QDataStream in(data.left(data.size() - 3));
    in >> repository;
    QCOMPARE(in.status(), QDataStream::ReadPastEnd);
    QCOMPARE(repository, before);
}

void tst_Repository::listSurvivesTheMaintenanceIni()
{
    Repository plain(QUrl(QStringLiteral("http://example.com/plain")), true);
    const QVariantList written = {QVariant::fromValue(sample()), QVariant::fromValue(plain)};
    const QString iniPath = m_config->path() + QLatin1String("/maintenance.ini");
    {
        QSettings ini(iniPath, QSettings::IniFormat);
        ini.setValue(QStringLiteral("DefaultRepositories"), written);
        ini.sync();
        QCOMPARE(ini.status(), QSettings::NoError);
    }

    QFile file(iniPath);
    QVERIFY(file.open(QIODevice::ReadOnly));
    const QByteArray text = file.readAll();
    QVERIFY(text.contains("Vireo::Repository"));
    QVERIFY(!text.contains(sample().password().toUtf8()));
    QVERIFY(!text.contains(sample().password().toUtf8().toBase64()));

    QSettings ini(iniPath, QSettings::IniFormat);
    const QVariantList read = ini.value(QStringLiteral("DefaultRepositories")).toList();
    QCOMPARE(read.size(), 2);
    QCOMPARE(read.at(0).value<Repository>(), sample());
    QCOMPARE(read.at(1).value<Repository>(), plain);
}

QTEST_GUILESS_MAIN(tst_Repository)
#include "tst_repository.moc"
