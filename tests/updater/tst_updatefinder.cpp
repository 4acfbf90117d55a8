#include "application.h"
#include "configurationinterface.h"
#include "filedownloader.h"
#include "filedownloaderfactory.h"
#include "packagesinfo.h"
#include "testfilecontent.h"
#include "update.h"
#include "updatefinder.h"
#include "updatesourcesinfo.h"

#include <QtTest>

using WrenUpdater::Application;
using WrenUpdater::FileDownloader;
using WrenUpdater::Update;
using WrenUpdater::UpdateFinder;

namespace {

class MemoryConfiguration : public WrenUpdater::ConfigurationInterface
{
public:
    QVariant value(const QString &key) const override { return m_values.value(key); }
    void setValue(const QString &key, const QVariant &value) override { m_values.insert(key, value); }

private:
    QVariantHash m_values;
};

// A download that never ends by itself.
class EndlessDownloader : public FileDownloader
{
    Q_OBJECT

public:
    EndlessDownloader() : FileDownloader(QStringLiteral("endless")) {}
    bool canDownload() const override { return true; }
    bool isDownloaded() const override { return false; }
    QString downloadedFileName() const override { return QString(); }
    void setDownloadedFileName(const QString &) override {}
    FileDownloader *clone(QObject *parent) const override
    {
        auto *copy = new EndlessDownloader;
        copy->setParent(parent);
        return copy;
    }

public slots:
    void cancelDownload() override
    {
        if (m_running) {
            m_running = false;
            setDownloadCanceled();
        }
    }

protected:
    void onError() override {}
    void onSuccess() override {}
    void doDownload() override { m_running = true; }

private:
    bool m_running = false;
};

QByteArray updatesXml(const QString &applicationName, const QStringList &packages)
{
    QByteArray xml = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<Updates><ApplicationName>"
        + applicationName.toUtf8() + "</ApplicationName><ApplicationVersion>1</ApplicationVersion>";
    for (const QString &package : packages) {
        const QString name = package.section(QLatin1Char('='), 0, 0);
        const QString version = package.section(QLatin1Char('='), 1);
        xml += "<PackageUpdate><Name>" + name.toUtf8() + "</Name><Version>" + version.toUtf8()
            + "</Version><ReleaseDate>2026-01-01</ReleaseDate></PackageUpdate>";
    }
    return xml + "</Updates>\n";
}

struct Run
{
    QStringList errors;
    bool finished = false;
    bool stopped = false;
    QList<int> progress;
    QString lastProgressText;
};

} // namespace

class tst_UpdateFinder : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();

    void choosesByPriorityThenVersion_data();
    void choosesByPriorityThenVersion();
    void applicationNameFilter_data();
    void applicationNameFilter();
    void failingSourcesAreReportedAndSkipped();
    void compiledInSource();
    void noSources();
    void invalidPackagesInfo();
    void stopDuringTheWait();
    void hangingDownloadIsBounded();
    void cannotBePaused();

private:
    // "name=version" entries; returns the source's address.
    QUrl addSource(const QString &name, int priority, const QStringList &packages,
                   const QString &applicationName = QStringLiteral("app"))
    {
        const QString folder = m_dir->filePath(name);
        [&] {
            QVERIFY(QDir().mkpath(folder));
            QVERIFY(TestSupport::writeFileContent(folder + QStringLiteral("/Updates.xml"),
                                                  updatesXml(applicationName, packages)));
        }();
        const QUrl url = QUrl::fromLocalFile(folder);
        m_application->addUpdateSource(name, name, QString(), url, priority);
        return url;
    }

    Run runFinder(UpdateFinder *finder)
    {
        Run run;
        connect(finder, &UpdateFinder::error, this,
                [&run](int code, const QString &text) { run.errors << QStringLiteral("%1 %2").arg(code).arg(text); });
        connect(finder, &UpdateFinder::finished, this, [&run] { run.finished = true; });
        connect(finder, &UpdateFinder::stopped, this, [&run] { run.stopped = true; });
        connect(finder, &UpdateFinder::progressValue, this, [&run](int value) { run.progress << value; });
        connect(finder, &UpdateFinder::progressText, this,
                [&run](const QString &text) { run.lastProgressText = text; });
        finder->run();
        return run;
    }

    static QStringList describe(const QList<Update *> &updates)
    {
        QStringList result;
        for (const Update *update : updates) {
            result << QStringLiteral("%1=%2@%3:%4")
                          .arg(update->data(QStringLiteral("Name")).toString(),
                               update->data(QStringLiteral("Version")).toString(),
                               QFileInfo(update->sourceInfoUrl().toLocalFile()).fileName())
                          .arg(update->priority());
        }
        result.sort();
        return result;
    }

    QScopedPointer<QTemporaryDir> m_dir;
    QScopedPointer<Application> m_application;
};

void tst_UpdateFinder::initTestCase()
{
    WrenUpdater::FileDownloaderFactory::instance().registerFileDownloader<EndlessDownloader>(
        QStringLiteral("endless"));
}

void tst_UpdateFinder::init()
{
    m_dir.reset(new QTemporaryDir);
    QVERIFY(m_dir->isValid());
    QVERIFY(QDir().mkpath(m_dir->filePath(QStringLiteral("app"))));
    m_application.reset(new Application(new MemoryConfiguration));
    m_application->setApplicationDirectory(m_dir->filePath(QStringLiteral("app")));
    m_application->packagesInfo()->setApplicationName(QStringLiteral("app"));
}

void tst_UpdateFinder::cleanup()
{
    m_application.reset();
}

void tst_UpdateFinder::choosesByPriorityThenVersion_data()
{
    // Each source: "priority:name=version,name=version".
    QTest::addColumn<QStringList>("sources");
    QTest::addColumn<QStringList>("expected");

    QTest::newRow("higher priority wins over higher version")
        << QStringList{ "1:p=1.0", "0:p=2.0" } << QStringList{ "p=1.0@s0:1" };
    QTest::newRow("higher priority wins, listed last")
        << QStringList{ "0:p=2.0", "1:p=1.0" } << QStringList{ "p=1.0@s1:1" };
    QTest::newRow("equal priority: higher version")
        << QStringList{ "0:p=1.5", "0:p=1.10" } << QStringList{ "p=1.10@s1:0" };
    QTest::newRow("equal priority: higher version listed first")
        << QStringList{ "0:p=2.0", "0:p=1.10" } << QStringList{ "p=2.0@s0:0" };
    QTest::newRow("equal priority and version: the later source")
        << QStringList{ "3:p=1.0", "3:p=1.0" } << QStringList{ "p=1.0@s1:3" };
    QTest::newRow("beta releases in order")
        << QStringList{ "0:p=1.0-beta.3", "0:p=1.0-beta.2" } << QStringList{ "p=1.0-beta.3@s0:0" };
    QTest::newRow("within one source")
        << QStringList{ "0:p=1.0,p=1.2,p=1.1" } << QStringList{ "p=1.2@s0:0" };
    QTest::newRow("packages of both sources")
        << QStringList{ "2:a=1,shared=1", "1:b=1,shared=9" }
        << QStringList{ "a=1@s0:2", "b=1@s1:1", "shared=1@s0:2" };
}

void tst_UpdateFinder::choosesByPriorityThenVersion()
{
    QFETCH(QStringList, sources);
    QFETCH(QStringList, expected);

    for (int i = 0; i < sources.size(); ++i) {
        const int priority = sources.at(i).section(QLatin1Char(':'), 0, 0).toInt();
        const QStringList packages = sources.at(i).section(QLatin1Char(':'), 1).split(QLatin1Char(','));
        addSource(QStringLiteral("s%1").arg(i), priority, packages);
    }

    UpdateFinder *finder = new UpdateFinder(m_application.data());
    finder->setAutoDelete(false);
    const Run run = runFinder(finder);
    QCOMPARE(run.errors, QStringList());
    QVERIFY(run.finished);
    QCOMPARE(describe(finder->updates()), expected);
    QCOMPARE(run.progress.last(), 100);
    QCOMPARE(run.lastProgressText, QStringLiteral("%1 update(s) found.").arg(expected.size()));
    QCOMPARE(finder->parent(), m_application.data());
}

void tst_UpdateFinder::applicationNameFilter_data()
{
    QTest::addColumn<QString>("listApplication");
    QTest::addColumn<bool>("fits");

    QTest::newRow("exact") << "app" << true;
    QTest::newRow("any") << "{AnyApplication}" << true;
    QTest::newRow("in a comma list") << "other, app" << true;
    QTest::newRow("blank before the comma") << "other ,app" << true;
    QTest::newRow("tight comma list") << "app,other" << true;
    QTest::newRow("letter case") << "App" << false;
    QTest::newRow("prefix only") << "application" << false;
    QTest::newRow("another") << "other" << false;
}

void tst_UpdateFinder::applicationNameFilter()
{
    QFETCH(QString, listApplication);
    QFETCH(bool, fits);

    addSource(QStringLiteral("s0"), 0, { QStringLiteral("p=1") }, listApplication);
    UpdateFinder finder(m_application.data());
    finder.setAutoDelete(false);
    const Run run = runFinder(&finder);
    QVERIFY(run.finished);
    QCOMPARE(finder.updates().size(), fits ? 1 : 0);
}

void tst_UpdateFinder::failingSourcesAreReportedAndSkipped()
{
    addSource(QStringLiteral("good"), 0, { QStringLiteral("p=1") });
    const QString broken = m_dir->filePath(QStringLiteral("broken"));
    QVERIFY(QDir().mkpath(broken));
    QVERIFY(TestSupport::writeFileContent(broken + QStringLiteral("/Updates.xml"), "<Updates><unclosed>"));
    m_application->addUpdateSource(QStringLiteral("broken"), QString(), QString(), QUrl::fromLocalFile(broken), 1);
    m_application->addUpdateSource(QStringLiteral("missing"), QString(), QString(),
                                   QUrl::fromLocalFile(m_dir->filePath(QStringLiteral("missing"))), 2);
    // The credentials of an address never reach an error text.
    m_application->addUpdateSource(QStringLiteral("secret"), QString(), QString(),
                                   QUrl(QStringLiteral("resource://user:hunter2@nowhere/repo")), 3);
    m_application->addUpdateSource(QStringLiteral("unsupported"), QString(), QString(),
                                   QUrl(QStringLiteral("gopher://host/repo")), 4);

    UpdateFinder finder(m_application.data());
    finder.setAutoDelete(false);
    const Run run = runFinder(&finder);

    QCOMPARE(run.errors.size(), 3);
    QCOMPARE(run.errors.filter(QStringLiteral("hunter2")), QStringList());
    QVERIFY(run.errors.contains(
        QStringLiteral("5 Could not download updates from secret ('resource://nowhere/repo')")));
    QVERIFY(run.errors.contains(QStringLiteral("5 Could not download updates from missing ('%1')")
                                    .arg(QUrl::fromLocalFile(m_dir->filePath(QStringLiteral("missing"))).toString())));
    QCOMPARE(run.errors.filter(QStringLiteral("5 Parse error in ")).size(), 1);
    QVERIFY(run.finished);
    QCOMPARE(describe(finder.updates()), QStringList{ QStringLiteral("p=1@good:0") });
}

void tst_UpdateFinder::compiledInSource()
{
    m_application->addUpdateSource(QStringLiteral("own"), QString(), QString(),
                                   QUrl(QStringLiteral("resource://findersource/")), 0);
    UpdateFinder finder(m_application.data());
    finder.setAutoDelete(false);
    const Run run = runFinder(&finder);
    QCOMPARE(run.errors, QStringList());
    QVERIFY(run.finished);
    QCOMPARE(finder.updates().size(), 1);
    QCOMPARE(finder.updates().first()->data(QStringLiteral("Name")).toString(), QStringLiteral("compiled.in"));
}

void tst_UpdateFinder::noSources()
{
    UpdateFinder finder(m_application.data());
    finder.setAutoDelete(false);
    const Run run = runFinder(&finder);
    QVERIFY(!run.finished);
    QCOMPARE(run.errors, QStringList());
    QVERIFY(finder.updates().isEmpty());
}

void tst_UpdateFinder::invalidPackagesInfo()
{
    const QString appDir = m_dir->filePath(QStringLiteral("damaged"));
    QVERIFY(QDir().mkpath(appDir));
    QVERIFY(TestSupport::writeFileContent(appDir + QStringLiteral("/Packages.xml"), "<Packages><broken"));
    m_application->setApplicationDirectory(appDir);
    QVERIFY(!m_application->packagesInfo()->isValid());
    addSource(QStringLiteral("s0"), 0, { QStringLiteral("p=1") });

    UpdateFinder finder(m_application.data());
    finder.setAutoDelete(false);
    const Run run = runFinder(&finder);
    QCOMPARE(run.errors, QStringList{ QStringLiteral("5 ") + m_application->packagesInfo()->errorString() });
    QVERIFY(!run.finished);
    QVERIFY(finder.updates().isEmpty());
}

void tst_UpdateFinder::stopDuringTheWait()
{
    addSource(QStringLiteral("s0"), 0, { QStringLiteral("p=1") });
    m_application->addUpdateSource(QStringLiteral("endless"), QString(), QString(),
                                   QUrl(QStringLiteral("endless://host/repo")), 1);

    // With auto delete on: the finder goes only once its run has returned.
    QPointer<UpdateFinder> finder = new UpdateFinder(m_application.data());
    QTimer::singleShot(50, finder.data(), &UpdateFinder::stop);
    QElapsedTimer clock;
    clock.start();
    const Run run = runFinder(finder.data());
    QVERIFY(clock.elapsed() < 30000);
    QVERIFY(finder);
    QVERIFY(run.stopped);
    QVERIFY(!run.finished);
    QCOMPARE(run.errors, QStringList());
    QVERIFY(finder->updates().isEmpty());
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    QVERIFY(finder.isNull());
}

void tst_UpdateFinder::hangingDownloadIsBounded()
{
    addSource(QStringLiteral("s0"), 0, { QStringLiteral("p=1") });
    m_application->addUpdateSource(QStringLiteral("endless"), QString(), QString(),
                                   QUrl(QStringLiteral("endless://host/repo")), 1);

    UpdateFinder finder(m_application.data());
    finder.setAutoDelete(false);
    QCOMPARE(finder.downloadTimeout(), 120000);
    finder.setDownloadTimeout(200);
    QElapsedTimer clock;
    clock.start();
    const Run run = runFinder(&finder);
    QVERIFY(clock.elapsed() < 30000);
    QCOMPARE(run.errors,
             QStringList{ QStringLiteral("5 Could not download updates from endless ('endless://host/repo')") });
    QVERIFY(run.finished);
    QCOMPARE(describe(finder.updates()), QStringList{ QStringLiteral("p=1@s0:0") });
}

void tst_UpdateFinder::cannotBePaused()
{
    UpdateFinder finder(m_application.data());
    finder.setAutoDelete(false);
    QSignalSpy errors(&finder, &UpdateFinder::error);
    finder.pause();
    QCOMPARE(errors.size(), 1);
    QCOMPARE(errors.first().at(0).toInt(), 2);
    QCOMPARE(errors.first().at(1).toString(), QStringLiteral("UpdateFinder cannot be paused"));
}

QTEST_GUILESS_MAIN(tst_UpdateFinder)

#include "tst_updatefinder.moc"
