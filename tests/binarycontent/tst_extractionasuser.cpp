// Extraction into a folder only root may write, by an unprivileged user through the elevated server: only
// where CI=true and the test runs as root (the set-up makes the user and a sudo rule for keelson).
#include "asuserfixture.h"
#include "fixturetools.h"
#include "lib7z_facade.h"
#include "sudoelevation.h"
#include "testfilecontent.h"
#include "toolprogram.h"

#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QtTest>

#include <cstdio>
#include <sys/stat.h>

namespace {

int clientFailure(int step, const QString &what)
{
    std::fprintf(stderr, "as-user extraction, step %d: %s\n", step, qPrintable(what));
    return step;
}

// Runs as the unprivileged user. Arguments: the payload archive, a hostile archive, the root-only target.
int runExtractionClient(const QStringList &arguments)
{
    const QString target = arguments.value(4);
    if (!activateElevationThroughSudo(QStringLiteral(KEELSON_PATH)))
        return clientFailure(1, QStringLiteral("elevation did not become active"));

    QFile payload(arguments.value(2));
    if (!payload.open(QIODevice::ReadOnly))
        return clientFailure(2, payload.errorString());
    try {
        Lib7z::extractArchive(&payload, target + QStringLiteral("/payload"));
    } catch (const Lib7z::SevenZipException &error) {
        return clientFailure(3, error.message());
    }
    QFile hostile(arguments.value(3));
    if (!hostile.open(QIODevice::ReadOnly))
        return clientFailure(4, hostile.errorString());
    try {
        Lib7z::extractArchive(&hostile, target + QStringLiteral("/hostile"));
        return clientFailure(5, QStringLiteral("a file through a link chain was written"));
    } catch (const Lib7z::SevenZipException &error) {
        if (!error.message().startsWith(QLatin1String("Refusing")))
            return clientFailure(6, error.message());
    }
    deactivateElevation();
    return 0;
}

} // namespace

class tst_ExtractionAsUser : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();
    void extractsIntoRootOnlyFolder();

private:
    AsUserFixture m_fixture;
};

void tst_ExtractionAsUser::initTestCase()
{
    m_fixture.setUp(QStringLiteral(KEELSON_PATH));
    if (!m_fixture.skipReason().isEmpty())
        QSKIP(qPrintable(m_fixture.skipReason()));
    QVERIFY2(m_fixture.errorString().isEmpty(), qPrintable(m_fixture.errorString()));
}

void tst_ExtractionAsUser::cleanupTestCase()
{
    m_fixture.tearDown();
}

void tst_ExtractionAsUser::extractsIntoRootOnlyFolder()
{
    // Files, folders, modes and times; links need a system call of their own,
    // which the server does not offer, so the payload has none.
    const QString source = m_fixture.filePath(QStringLiteral("source"));
    QVERIFY(FixtureTools::writeTree(source, { { "bin/tool", "#!/bin/sh\necho tool\n" },
        { "share/doc/readme.txt", QByteArray(20000, 'r') }, { "share/empty/", QByteArray() }, { "top.txt", "top" } }));
    QVERIFY(QFile::setPermissions(source + QStringLiteral("/bin/tool"), QFileDevice::Permissions(0x7755)));
    const QString payload = m_fixture.filePath(QStringLiteral("payload.7z"));
    QVERIFY(TestSupport::runTool(QStringLiteral("7zz"), { QStringLiteral("a"), QStringLiteral("-bd"), payload, QStringLiteral(".") }, source));
    const QString hostile = m_fixture.filePath(QStringLiteral("hostile.7z"));
    QVERIFY(TestSupport::writeFileContent(hostile, FixtureTools::makeRaw7zArchive({
        { QStringLiteral("b"), QByteArray(), QStringLiteral("a/..") }, { QStringLiteral("b/escaped.txt"), "evil", QString() } })));
    for (const QString &file : { payload, hostile })
        ::chmod(QFile::encodeName(file).constData(), 0644);

    const QString rootOnly = m_fixture.makeRootOnlyFolder(QStringLiteral("root-only"));
    QVERIFY(!rootOnly.isEmpty());
    // The hostile archive's first link, made in advance where the user can
    // make nothing: the chain must still be seen through it.
    QVERIFY(QDir().mkdir(rootOnly + QStringLiteral("/hostile")));
    QVERIFY(QFile::link(QStringLiteral("."), rootOnly + QStringLiteral("/hostile/a")));

    QString output;
    const bool passed = m_fixture.runThisProgram({ "--as-user-extraction", payload, hostile, rootOnly }, &output);
    QVERIFY2(passed, qPrintable(output));

    const QString bySevenZip = m_fixture.filePath(QStringLiteral("by7zz"));
    QVERIFY(FixtureTools::extractWith7zz(payload, bySevenZip));
    QDirIterator it(bySevenZip, QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot, QDirIterator::Subdirectories);
    int entries = 0;
    while (it.hasNext()) {
        const QString theirs = it.next();
        const QString ours = rootOnly + QStringLiteral("/payload") + theirs.mid(bySevenZip.size());
        const QFileInfo info(ours);
        QVERIFY2(info.exists(), qPrintable(ours));
        QCOMPARE(info.ownerId(), uint(0));
        QCOMPARE(info.permissions(), it.fileInfo().permissions());
        if (info.isFile()) {
            QCOMPARE(TestSupport::fileContent(ours), TestSupport::fileContent(theirs));
            // Through the server's engine a time keeps its milliseconds.
            QCOMPARE(info.lastModified().toMSecsSinceEpoch(), it.fileInfo().lastModified().toMSecsSinceEpoch());
        }
        ++entries;
    }
    QCOMPARE(entries, 7);
    QVERIFY(!QFileInfo::exists(rootOnly + QStringLiteral("/escaped.txt")));
    QVERIFY(!QFileInfo::exists(m_fixture.filePath(QStringLiteral("escaped.txt"))));
}

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    if (argc >= 2 && qstrcmp(argv[1], "--as-user-extraction") == 0)
        return runExtractionClient(app.arguments());
    tst_ExtractionAsUser test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_extractionasuser.moc"
