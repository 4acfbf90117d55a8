#include "binarycontent.h"
#include "binarycontentbuilder.h"
#include "error.h"
#include "extractarchiveoperation.h"
#include "init.h"
#include "fileutils.h"
#include "fixturetools.h"
#include "isolatedhome.h"

#include <QFile>
#include <QTemporaryDir>
#include <QtTest>

using Vireo::ExtractArchiveOperation;

// A real installer as users get it: keelson with appended resource bundles
// compiled by rcc, a component index and archives made by 7zz.
class tst_InstallerFixture : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void readsInstallerBackWhole();
    void keelsonPrintsComponentSummary_data();
    void keelsonPrintsComponentSummary();
    void keelsonReportsBrokenContent();

private:
    QByteArray runKeelson(const QString &program, const QStringList &arguments, int *exitCode);

    QTemporaryDir m_dir;
    QString m_installer;
    QString m_keelson; // a private copy: the run-once check waits for other runs of one path
    QString m_home;
    QByteArray m_coreArchive;
    QByteArray m_docArchive;
    QByteArray m_extraArchive;
};

void tst_InstallerFixture::initTestCase()
{
    QVERIFY(m_dir.isValid());
    // The operations are known by name as in keelson; QtTest keeps its own log.
    const QtMessageHandler testHandler = qInstallMessageHandler(nullptr);
    Vireo::init();
    qInstallMessageHandler(testHandler);

    m_coreArchive = FixtureTools::make7zArchive(m_dir.path(), { { "bin/app", "#!/bin/sh\necho app\n" } });
    m_docArchive = FixtureTools::make7zArchive(m_dir.path(), { { "doc/manual.txt", QByteArray(3000, 'm') } });
    m_extraArchive = FixtureTools::make7zArchive(m_dir.path(), { { "extra/data.bin", QByteArray(100, 'x') } });
    QVERIFY(!m_coreArchive.isEmpty() && !m_docArchive.isEmpty() && !m_extraArchive.isEmpty());

    BinaryContentBuilder builder;
    builder.addResource(FixtureTools::compileResourceBundle(m_dir.path(),
        { { "config/config.xml", "<Installer><Name>Fixture</Name></Installer>" } }));
    builder.addResource(FixtureTools::compileResourceBundle(m_dir.path(),
        { { "org.fixture.core/package.xml", "<Package><Name>org.fixture.core</Name></Package>" } }));
    builder.addComponent("org.fixture.core", { { "core.7z", m_coreArchive } });
    ExtractArchiveOperation extract;
    extract.setArguments({ QStringLiteral("installer://org.fixture.core/core.7z"), QStringLiteral("/opt/Fixture") });
    extract.setValue(QStringLiteral("files"), QStringList{ QStringLiteral("/opt/Fixture/bin/app") });
    builder.addOperation(extract.name(), extract.toXmlText());
    builder.addComponent("org.fixture.doc", { { "doc.7z", m_docArchive }, { "extra.7z", m_extraArchive } });
    m_keelson = IsolatedHome::privateCopy(QStringLiteral(KEELSON_PATH), m_dir.path());
    QVERIFY(!m_keelson.isEmpty());
    m_home = m_dir.path() + QStringLiteral("/home");
    QVERIFY(IsolatedHome::create(m_home));
    m_installer = m_dir.path() + QStringLiteral("/FixtureInstaller");
    QVERIFY(builder.writeExecutable(QStringLiteral(KEELSON_PATH), m_installer));
}

void tst_InstallerFixture::readsInstallerBackWhole()
{
    const Vireo::BinaryContent content = Vireo::BinaryContent::readAndRegister(m_installer);
    QCOMPARE(content.magicMarker(), Vireo::MagicInstallerMarker);
    const QList<WrenUpdater::UpdateOperation *> operations = content.performedOperations();
    QCOMPARE(operations.size(), 1);
    QScopedPointer<WrenUpdater::UpdateOperation> extract(operations.first());
    QVERIFY(dynamic_cast<ExtractArchiveOperation *>(extract.data()));
    QCOMPARE(extract->arguments(),
        QStringList({ "installer://org.fixture.core/core.7z", "/opt/Fixture" }));
    QCOMPARE(extract->value(QStringLiteral("files")).toStringList(), QStringList{ "/opt/Fixture/bin/app" });

    QFile config(QStringLiteral(":/metadata/config/config.xml"));
    QVERIFY(config.open(QIODevice::ReadOnly));
    QCOMPARE(config.readAll(), QByteArray("<Installer><Name>Fixture</Name></Installer>"));
    QVERIFY(QFile::exists(QStringLiteral(":/metadata/org.fixture.core/package.xml")));

    const VireoCreator::ComponentIndex index = content.componentIndex();
    QCOMPARE(index.componentCount(), 2);
    const struct { const char *component; const char *archive; QByteArray bytes; } expected[] = {
        { "org.fixture.core", "core.7z", m_coreArchive },
        { "org.fixture.doc", "doc.7z", m_docArchive },
        { "org.fixture.doc", "extra.7z", m_extraArchive },
    };
    for (const auto &entry : expected) {
        QFile archive(QStringLiteral("installer://%1/%2").arg(entry.component, entry.archive));
        QVERIFY2(archive.open(QIODevice::ReadOnly), entry.archive);
        QCOMPARE(archive.readAll(), entry.bytes);
    }
}

QByteArray tst_InstallerFixture::runKeelson(const QString &program, const QStringList &arguments, int *exitCode)
{
    // The wizard opens after the content is read; a control script closes it.
    const QString script = m_home + QStringLiteral("/close.qs");
    QFile file(script);
    if (!file.exists() && file.open(QIODevice::WriteOnly)) {
        file.write("function Controller() {}\n"
                   "Controller.prototype.IntroductionPageCallback = function() { gui.rejectWithoutPrompt(); }\n");
        file.close();
    }
    const IsolatedHome::Result result =
        IsolatedHome::run(program, arguments + QStringList{ QStringLiteral("--script"), script }, m_home);
    *exitCode = result.exitCode;
    return result.standardOutput + result.standardError;
}

void tst_InstallerFixture::keelsonPrintsComponentSummary_data()
{
    QTest::addColumn<bool>("ownContent");
    QTest::newRow("its own content") << true;
    QTest::newRow("--binarydatafile") << false;
}

void tst_InstallerFixture::keelsonPrintsComponentSummary()
{
    QFETCH(bool, ownContent);
    int exitCode = 0;
    const QByteArray output = ownContent
        ? runKeelson(m_installer, { QStringLiteral("-v") }, &exitCode)
        : runKeelson(m_keelson, { QStringLiteral("--binarydatafile"), m_installer,
                                                     QStringLiteral("-v") }, &exitCode);
    QVERIFY2(output.contains("Number of components loaded: 2"), output.constData());
    QVERIFY2(output.contains("org.fixture.core loaded..."), output.constData());
    QVERIFY2(output.contains(" - 2 archives: "), output.constData());
    QVERIFY2(output.contains(QStringLiteral("doc.7z - %1").arg(Vireo::humanReadableSize(m_docArchive.size()))
        .toUtf8()), output.constData());
    // The wizard opened on that content and the script closed it: canceled.
    QCOMPARE(exitCode, 3);
}

void tst_InstallerFixture::keelsonReportsBrokenContent()
{
    const QString broken = m_dir.path() + QStringLiteral("/broken");
    QFile::copy(QStringLiteral(KEELSON_PATH), broken);
    int exitCode = 0;
    const QByteArray output = runKeelson(m_keelson, { QStringLiteral("--binarydatafile"), broken }, &exitCode);
    QCOMPARE(exitCode, 1);
    QVERIFY2(output.contains("No marker found"), output.constData());
}

QTEST_GUILESS_MAIN(tst_InstallerFixture)

#include "tst_installerfixture.moc"
