/*
 * Tests the updater's Application object: the list of files to delete at the next start, the
 * current instance, the application directory and name, the update sources and the records written
 * at destruction. Most tests give it a MemoryConfiguration on a local hash, so that a second
 * Application on the same hash plays the next start of the program. Two tests use the real user
 * settings instead, which initTestCase() has moved to a temporary folder. Inner blocks matter
 * throughout: the end of a block destroys the application or settings object before the results
 * are looked at.
 */
#include "application.h"
#include "configurationinterface.h"
#include "filesizelimit.h"
#include "packagesinfo.h"
#include "testfilecontent.h"
#include "updatesourcesinfo.h"

#include <QtTest>

using WrenUpdater::Application;
using WrenUpdater::ConfigurationInterface;

namespace {

// A store that outlives the applications made on it, as the user's settings do.
class MemoryConfiguration : public ConfigurationInterface
{
public:
    // The hash is not owned. It must be declared before the application that uses it, so that it
    // is still there when that application is destroyed.
    explicit MemoryConfiguration(QVariantHash *values) : m_values(values) {}
    QVariant value(const QString &key) const override { return m_values->value(key); }
    void setValue(const QString &key, const QVariant &value) override { m_values->insert(key, value); }

private:
    QVariantHash *m_values;
};

} // namespace

class tst_Application : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void delayedDeletionsDoneAtTheNextStart();
    void delayedDeletionsKeptInTheUserSettings();
    void nothingPendingWritesNothing();
    void damagedStoreDoesNotCrash();
    void currentApplication();
    void relativeApplicationDirectory();
    void applicationName();
    void addUpdateSource();
    void destructorWritesBothRecords();

private:
    // m_settingsDir serves the whole run, while m_dir is replaced before each test function.
    QTemporaryDir m_settingsDir;
    QScopedPointer<QTemporaryDir> m_dir;
    QString path(const QString &name) const { return m_dir->filePath(name); }
};

void tst_Application::initTestCase()
{
    QVERIFY(m_settingsDir.isValid());
    // Must come before the first QSettings object is made; otherwise the tests would read and
    // write the settings of the person running them.
    QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, m_settingsDir.path());
    QCoreApplication::setOrganizationName(QStringLiteral("OrloTests"));
    // The names make up the path of the settings file, and applicationName() expects this one as
    // its fallback.
    QCoreApplication::setApplicationName(QStringLiteral("tst_application"));
}

// Replacing the pointer deletes the former folder, so no test finds files of the one before. When
// init() fails, Qt Test skips the test function.
void tst_Application::init()
{
    m_dir.reset(new QTemporaryDir);
    QVERIFY(m_dir->isValid());
}

// Three kinds of path go through the list: a file that can be deleted, one that never existed and
// a folder that resists. Only the last may still be pending after the second application has
// started.
void tst_Application::delayedDeletionsDoneAtTheNextStart()
{
    QVariantHash store;
    const QString leftover = path(QStringLiteral("leftover.tmp"));
    const QString resisting = path(QStringLiteral("busy"));
    QVERIFY(TestSupport::writeFileContent(leftover, "x"));
    QVERIFY(QDir().mkpath(resisting + QStringLiteral("/inside"))); // a folder cannot be removed as a file

    {
        Application application(new MemoryConfiguration(&store));
        application.addFilesForDelayedDeletion(QStringList{ leftover });
        // An empty list in between must neither clear nor extend what is recorded.
        application.addFilesForDelayedDeletion(QStringList());
        application.addFilesForDelayedDeletion(QStringList{ path(QStringLiteral("gone")), resisting });
        QCOMPARE(store.value(QStringLiteral("FilesForDelayedDeletion")).toStringList(),
                 (QStringList{ leftover, path(QStringLiteral("gone")), resisting }));
    }
    // Neither adding a file nor destroying the application deletes it; that is left to the next
    // constructor.
    QVERIFY(QFile::exists(leftover));

    // Must be announced before the constructor that deletes the files. The test also fails if the
    // warning does not come.
    QTest::ignoreMessage(QtWarningMsg,
        QRegularExpression(QStringLiteral("^Could not delete file %1: ").arg(QRegularExpression::escape(resisting))));
    Application next(new MemoryConfiguration(&store));
    QVERIFY(!QFile::exists(leftover));
    // The path that never existed counts as done and leaves the list; the folder stays, in memory
    // and in the store, for another try.
    QCOMPARE(next.filesForDelayedDeletion(), QStringList{ resisting });
    QCOMPARE(store.value(QStringLiteral("FilesForDelayedDeletion")).toStringList(), QStringList{ resisting });
}

void tst_Application::nothingPendingWritesNothing()
{
    // Every run makes an application: the user's settings must not be
    // written for an empty list.
    QVariantHash store;
    {
        Application application(new MemoryConfiguration(&store));
        application.addFilesForDelayedDeletion(QStringList());
    }
    QVERIFY(store.isEmpty());

    // Once all is deleted, the list is emptied in the store.
    const QString leftover = path(QStringLiteral("leftover.tmp"));
    QVERIFY(TestSupport::writeFileContent(leftover, "x"));
    // Put into the store directly, as if an earlier run had left it.
    store.insert(QStringLiteral("FilesForDelayedDeletion"), QStringList{ leftover });
    Application next(new MemoryConfiguration(&store));
    QVERIFY(!QFile::exists(leftover));
    QVERIFY(store.value(QStringLiteral("FilesForDelayedDeletion")).toStringList().isEmpty());
}

// The same round trip as with the hash, but through the default constructor, which keeps the list
// in QSettings under the group WrenUpdater.
void tst_Application::delayedDeletionsKeptInTheUserSettings()
{
    const QString leftover = path(QStringLiteral("leftover.tmp"));
    QVERIFY(TestSupport::writeFileContent(leftover, "x"));
    {
        Application application;
        application.addFilesForDelayedDeletion(QStringList{ leftover });
    }
    QSettings settings;
    QCOMPARE(settings.value(QStringLiteral("WrenUpdater/FilesForDelayedDeletion")).toStringList(),
             QStringList{ leftover });
    // Shows that the redirection of initTestCase() works and that the user's own settings file was
    // not the one used.
    QVERIFY(settings.fileName().startsWith(m_settingsDir.path()));

    Application next;
    QVERIFY(!QFile::exists(leftover));
    QVERIFY(next.filesForDelayedDeletion().isEmpty());
    settings.sync();
    QVERIFY(settings.value(QStringLiteral("WrenUpdater/FilesForDelayedDeletion")).toStringList().isEmpty());
}

// Writes a good settings file, damages one value in its text and starts an application on it. The
// damaged file stays in the settings folder afterwards; the tests declared after this one all run
// on a MemoryConfiguration.
void tst_Application::damagedStoreDoesNotCrash()
{
    // A list whose stored length is impossible made Qt ask for more memory
    // than there is, at every start.
    QString storePath;
    {
        QSettings settings;
        storePath = settings.fileName();
        settings.beginGroup(QStringLiteral("WrenUpdater"));
        // A list of one entry is written like a plain string, so the line in the file is just the
        // key, an equals sign and the path, which replace() can find below. The end of the block
        // writes the file.
        settings.setValue(QStringLiteral("FilesForDelayedDeletion"), QStringList{ path(QStringLiteral("a")) });
    }
    QFile store(storePath);
    QVERIFY(store.open(QIODevice::ReadOnly));
    QByteArray content = store.readAll();
    store.close();
    // A string list is stored in clear; as a variant list with the length
    // damaged it is what a broken file holds.
    content.replace(QFile::encodeName(path(QStringLiteral("a"))).prepend("FilesForDelayedDeletion="),
                    "FilesForDelayedDeletion=@Variant(\\0\\0\\0\\t\\x7f\\xff\\xff\\xff)");
    // Truncate drops the old text, which may be longer than the new one.
    QVERIFY(store.open(QIODevice::WriteOnly | QIODevice::Truncate));
    store.write(content);
    store.close();

    // 8 << 30 is 8589934592 bytes, or 8 GiB. The shift is done in rlim_t because the result does
    // not fit an int. The limit is declared before the application and so outlasts it.
    const AddressSpaceLimit limit(rlim_t(8) << 30);
    // Both warnings are required, one about reading and one about writing. If the replacement
    // above had found nothing to replace, they would not come and the test would fail.
    QTest::ignoreMessage(QtWarningMsg, QRegularExpression(QStringLiteral("Could not read .* damaged")));
    QTest::ignoreMessage(QtWarningMsg, QRegularExpression(QStringLiteral("Could not write .* damaged")));
    Application application;
    QVERIFY(application.packagesInfo());
    // Adding to a list that could not be read must not crash either.
    application.addFilesForDelayedDeletion(QStringList{ path(QStringLiteral("b")) });
}

// The newest application is the current one. Deleting an older one does not change that, and
// deleting the current one leaves none.
void tst_Application::currentApplication()
{
    QVariantHash store;
    // Holds only if every earlier test has destroyed its applications.
    QCOMPARE(Application::instance(), nullptr);
    auto *first = new Application(new MemoryConfiguration(&store));
    QCOMPARE(Application::instance(), first);
    auto *second = new Application(new MemoryConfiguration(&store));
    QCOMPARE(Application::instance(), second);
    delete first;
    QCOMPARE(Application::instance(), second);
    delete second;
    QCOMPARE(Application::instance(), nullptr);
}

// A relative directory is resolved against the folder that is current when it is set, while the
// two record files keep the relative name they were given.
void tst_Application::relativeApplicationDirectory()
{
    QVariantHash store;
    Application application(new MemoryConfiguration(&store));
    QCOMPARE(application.applicationDirectory(), QCoreApplication::applicationDirPath());
    QCOMPARE(application.packagesInfo()->fileName(), QCoreApplication::applicationDirPath() + "/Packages.xml");

    const QString current = QDir::currentPath();
    QVERIFY(QDir::setCurrent(m_dir->path()));
    application.setApplicationDirectory(QStringLiteral("app"));
    // Changed back before the comparisons, because a failing QCOMPARE leaves the function at once
    // and later tests would run in the wrong folder. It also shows that the absolute path does not
    // depend on the folder current when it is read.
    QDir::setCurrent(current);
    QCOMPARE(application.applicationDirectory(), QDir(m_dir->path()).absoluteFilePath(QStringLiteral("app")));
    QCOMPARE(application.packagesInfo()->fileName(), QStringLiteral("app/Packages.xml"));
    QCOMPARE(application.updateSourcesInfo()->fileName(), QStringLiteral("app/UpdateSources.xml"));
}

// The name comes from Packages.xml when that can be read, else from QCoreApplication.
void tst_Application::applicationName()
{
    QVariantHash store;
    QVERIFY(TestSupport::writeFileContent(path(QStringLiteral("Packages.xml")),
        "<Packages><ApplicationName>Recorded</ApplicationName></Packages>"));
    Application application(new MemoryConfiguration(&store));
    application.setApplicationDirectory(m_dir->path());
    QCOMPARE(application.applicationName(), QStringLiteral("Recorded"));

    const QString broken = path(QStringLiteral("broken"));
    // A folder in the place of the file makes opening it fail even for root, which missing read
    // permission would not.
    QVERIFY(QDir().mkpath(broken + QStringLiteral("/Packages.xml"))); // cannot be read
    application.setApplicationDirectory(broken);
    QCOMPARE(application.packagesInfo()->error(), 2);
    QCOMPARE(application.applicationName(), QStringLiteral("tst_application"));
}

// The first two calls differ only in priority, 0 and 3. The source is kept once with its first
// priority, so the third one, with priority 1, stands in front of it.
void tst_Application::addUpdateSource()
{
    QVariantHash store;
    Application application(new MemoryConfiguration(&store));
    application.setApplicationDirectory(m_dir->path());
    application.addUpdateSource(QStringLiteral("n"), QStringLiteral("t"), QStringLiteral("d"),
                                QUrl(QStringLiteral("resource://metadata/")), 0);
    application.addUpdateSource(QStringLiteral("n"), QStringLiteral("t"), QStringLiteral("d"),
                                QUrl(QStringLiteral("resource://metadata/")), 3);
    application.addUpdateSource(QStringLiteral("r"), QString(), QString(),
                                QUrl::fromLocalFile(QStringLiteral("/tmp/remoterepo-1")), 1);
    WrenUpdater::UpdateSourcesInfo *sources = application.updateSourcesInfo();
    QCOMPARE(sources->updateSourceInfoCount(), 2);
    QCOMPARE(sources->updateSourceInfo(0).name, QStringLiteral("r"));
    QCOMPARE(sources->updateSourceInfo(1).url, QUrl(QStringLiteral("resource://metadata/")));
    QCOMPARE(sources->updateSourceInfo(1).priority, 0);
    sources->setModified(false);
}

// Nothing here asks for saving: the end of the block must write both files into the application
// directory.
void tst_Application::destructorWritesBothRecords()
{
    QVariantHash store;
    {
        Application application(new MemoryConfiguration(&store));
        application.setApplicationDirectory(m_dir->path());
        application.packagesInfo()->installPackage(QStringLiteral("a"), QStringLiteral("1.0"));
        application.addUpdateSource(QStringLiteral("n"), QString(), QString(), QUrl(QStringLiteral("http://h/")), 0);
    }
    QVERIFY(TestSupport::fileContent(path(QStringLiteral("Packages.xml"))).contains("<Name>a</Name>"));
    QVERIFY(TestSupport::fileContent(path(QStringLiteral("UpdateSources.xml"))).contains("<Url>http://h/</Url>"));
}

QTEST_GUILESS_MAIN(tst_Application)
#include "tst_application.moc"
