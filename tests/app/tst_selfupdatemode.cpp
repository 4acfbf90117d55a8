#include "binaryformat.h"
#include "fixturetools.h"
#include "isolatedhome.h"
#include "testfilecontent.h"

#include <QDirIterator>
#include <QTemporaryDir>
#include <QUrl>
#include <QtEndian>
#include <QtTest>

using TestSupport::fileContent;
using TestSupport::writeFileContent;

namespace {

QByteArray int64Bytes(qint64 value)
{
    QByteArray bytes(8, '\0');
    qToLittleEndian(value, bytes.data());
    return bytes;
}

// What a maintenance tool without content ends with.
QByteArray toolTrailer()
{
    return int64Bytes(0) + int64Bytes(0) + int64Bytes(0) + int64Bytes(32) + int64Bytes(Vireo::MagicUninstallerMarker)
        + int64Bytes(Vireo::MagicCookie);
}

// Everything below a folder, for leftovers.
QStringList entriesBelow(const QString &folder)
{
    QStringList entries;
    QDirIterator it(folder, QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
        QDirIterator::Subdirectories);
    while (it.hasNext())
        entries << QDir(folder).relativeFilePath(it.next());
    entries.sort();
    return entries;
}

// A shared library of this machine's kind: one this test has loaded.
QString loadedLibrary(const QByteArray &name)
{
    const QList<QByteArray> lines = fileContent(QStringLiteral("/proc/self/maps")).split('\n');
    for (const QByteArray &line : lines) {
        const int path = line.indexOf('/');
        if (path >= 0 && line.contains(name))
            return QString::fromLocal8Bit(line.mid(path));
    }
    return QString();
}

} // namespace

// A fixture maintenance tool (a private copy of keelson) replaces its base by
// a new one, as "--update-keelson" does for users.
class tst_SelfUpdateMode : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();

    void replacesTheBase_data();
    void replacesTheBase();
    void refusesWhatItCannotTrust_data();
    void refusesWhatItCannotTrust();

private:
    QByteArray m_base;
    QScopedPointer<QTemporaryDir> m_home;
    QString m_tool;
    QString m_sources;
};

void tst_SelfUpdateMode::initTestCase()
{
    // Any complete program for this machine that carries keelson's banner
    // serves as the new base.
    m_base = fileContent(QStringLiteral("/bin/true"))
        + "Orlo Version: \"%1\", Keelson SHA1: \"%2\", Build date: \"%3\".";
    QVERIFY(m_base.startsWith("\x7f" "ELF"));
}

void tst_SelfUpdateMode::init()
{
    m_home.reset(new QTemporaryDir);
    QVERIFY(m_home->isValid());
    QVERIFY(IsolatedHome::create(m_home->path()));
    m_tool = IsolatedHome::privateCopy(QStringLiteral(KEELSON_PATH), m_home->filePath(QStringLiteral("Tool")));
    QVERIFY(!m_tool.isEmpty());
    // The sources lie outside the temporary folder the run uses.
    m_sources = m_home->filePath(QStringLiteral("sources"));
    QVERIFY(QDir().mkpath(m_sources));
}

void tst_SelfUpdateMode::replacesTheBase_data()
{
    QTest::addColumn<QString>("form");
    QTest::newRow("file URL") << "url";
    QTest::newRow("plain path") << "path";
    QTest::newRow("7z archive with temp/KitwardenBase") << "archive";
    QTest::newRow("a stale .new is replaced whole") << "stale";
}

void tst_SelfUpdateMode::replacesTheBase()
{
    QFETCH(QString, form);
    QString source = m_sources + QLatin1String("/newbase");
    if (form == QLatin1String("archive")) {
        source = m_sources + QLatin1String("/base.7z");
        QVERIFY(writeFileContent(source, FixtureTools::make7zArchive(m_home->filePath(QStringLiteral("pack")),
            { { QStringLiteral("temp/KitwardenBase"), m_base } })));
    } else {
        QVERIFY(writeFileContent(source, m_base));
    }
    if (form == QLatin1String("stale"))
        QVERIFY(writeFileContent(m_tool + QLatin1String(".new"), QByteArray(100000, 'x')));
    const QString argument = form == QLatin1String("path") ? source : QUrl::fromLocalFile(source).toString();

    const IsolatedHome::Result result = IsolatedHome::run(m_tool, { QStringLiteral("--update-keelson"), argument,
        QStringLiteral("-v") }, m_home->path());
    QVERIFY2(result.exitCode == 0, result.standardError.constData());

    // The script takes over once the tool has ended.
    const QByteArray expected = m_base + toolTrailer();
    QTRY_VERIFY_WITH_TIMEOUT(!QFileInfo::exists(m_tool + QLatin1String(".new")), 10000);
    QCOMPARE(fileContent(m_tool), expected);
    QVERIFY(QFileInfo(m_tool).isExecutable());
    QCOMPARE(entriesBelow(m_home->filePath(QStringLiteral("Tool"))), QStringList(QStringLiteral("keelson")));
    // Nothing downloaded, unpacked or scripted is left in the temporary folder.
    QTRY_COMPARE_WITH_TIMEOUT(entriesBelow(m_home->path()).filter(QStringLiteral("keelson-")), QStringList(), 5000);
    QVERIFY(QFileInfo::exists(source));
}

void tst_SelfUpdateMode::refusesWhatItCannotTrust_data()
{
    QTest::addColumn<QString>("kind");
    QTest::addColumn<QByteArray>("message");

    QTest::newRow("no source") << "none" << QByteArray("Scheme not supported:  ()");
    QTest::newRow("missing file") << "missing" << QByteArray("Could not download file");
    QTest::newRow("cut-off program") << "truncated" << QByteArray("is refused: ");
    QTest::newRow("no program") << "text" << QByteArray("is refused: it is no ELF program.");
    QTest::newRow("a shared library") << "library" << QByteArray("is refused: it is a shared library, no program.");
    QTest::newRow("a program that is no keelson") << "other-program"
                                                  << QByteArray("is refused: it carries no keelson version banner.");
    QTest::newRow("a base with binary content") << "content" << QByteArray("is refused: it carries binary content.");
    QTest::newRow("archive without the base") << "archive-empty" << QByteArray("Cannot open file");
    QTest::newRow("archive reaching out of its folder") << "archive-escape" << QByteArray("Error while extracting");
}

void tst_SelfUpdateMode::refusesWhatItCannotTrust()
{
    QFETCH(QString, kind);
    QFETCH(QByteArray, message);

    QString source = m_sources + QLatin1String("/newbase");
    if (kind == QLatin1String("truncated"))
        QVERIFY(writeFileContent(source, m_base.left(m_base.size() / 2)));
    else if (kind == QLatin1String("text"))
        QVERIFY(writeFileContent(source, "#!/bin/sh\necho not a program\n"));
    else if (kind == QLatin1String("library"))
        QVERIFY(writeFileContent(source, fileContent(loadedLibrary("libz.so"))));
    else if (kind == QLatin1String("other-program"))
        QVERIFY(writeFileContent(source, fileContent(QStringLiteral("/bin/true"))));
    else if (kind == QLatin1String("content"))
        QVERIFY(writeFileContent(source, m_base + toolTrailer()));
    else if (kind == QLatin1String("archive-empty"))
        QVERIFY(writeFileContent(source, FixtureTools::make7zArchive(m_home->filePath(QStringLiteral("pack")),
            { { QStringLiteral("other/file"), m_base } })));
    else if (kind == QLatin1String("archive-escape"))
        QVERIFY(writeFileContent(source, FixtureTools::makeRaw7zArchive(
            { { QStringLiteral("../../escaped"), "x", QString() }, { QStringLiteral("temp/KitwardenBase"), m_base, QString() } })));

    const QByteArray toolBefore = fileContent(m_tool);
    QStringList arguments = { QStringLiteral("--update-keelson") };
    if (kind != QLatin1String("none"))
        arguments << QUrl::fromLocalFile(source).toString();
    const IsolatedHome::Result result = IsolatedHome::run(m_tool, arguments, m_home->path());
    QCOMPARE(result.exitCode, 1);
    QVERIFY2(result.standardError.contains(message), result.standardError.constData());

    QCOMPARE(fileContent(m_tool), toolBefore);
    QVERIFY(!QFileInfo::exists(m_tool + QLatin1String(".new")));
    QVERIFY(!QFileInfo::exists(m_home->filePath(QStringLiteral("escaped"))));
    QCOMPARE(entriesBelow(m_home->path()).filter(QStringLiteral("keelson-")), QStringList());
}

QTEST_GUILESS_MAIN(tst_SelfUpdateMode)
#include "tst_selfupdatemode.moc"
