// The 7z writer names every item below a folder by its place in that
// folder, however the folder's path was given.
#include "archivewriter.h"
#include "lib7z_facade.h"

#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QtTest>

class tst_ArchiveWriter : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void namesFollowTheFolder_data();
    void namesFollowTheFolder();

private:
    QTemporaryDir m_dir;
};

void tst_ArchiveWriter::initTestCase()
{
    QVERIFY(m_dir.isValid());
    QVERIFY(QDir().mkpath(m_dir.filePath(QStringLiteral("product/data/bin"))));
    QFile file(m_dir.filePath(QStringLiteral("product/data/bin/demo.bin")));
    QVERIFY(file.open(QIODevice::WriteOnly));
    QCOMPARE(file.write("demo"), qint64(4));
}

void tst_ArchiveWriter::namesFollowTheFolder_data()
{
    QTest::addColumn<QString>("workingFolder");
    QTest::addColumn<QString>("path");

    QTest::newRow("absolute") << QString() << "@dir@/product/data";
    QTest::newRow("relative") << "@dir@" << "product/data";
    QTest::newRow("relative with dots") << "@dir@/product" << "./../product/data/";
}

void tst_ArchiveWriter::namesFollowTheFolder()
{
    QFETCH(QString, workingFolder);
    QFETCH(QString, path);
    workingFolder.replace(QLatin1String("@dir@"), m_dir.path());
    path.replace(QLatin1String("@dir@"), m_dir.path());

    const QString previous = QDir::currentPath();
    if (!workingFolder.isEmpty())
        QVERIFY(QDir::setCurrent(workingFolder));
    QByteArray archive;
    QBuffer buffer(&archive);
    QVERIFY(buffer.open(QIODevice::WriteOnly));
    try {
        Lib7z::ArchiveWriter writer(&buffer);
        writer.open();
        writer.addPath(path, QStringLiteral("data"));
        writer.close();
    } catch (...) {
        QDir::setCurrent(previous);
        QFAIL("the archive was not written");
    }
    QVERIFY(QDir::setCurrent(previous));

    buffer.close();
    QVERIFY(buffer.open(QIODevice::ReadOnly));
    QStringList names;
    for (const Lib7z::ArchiveItem &item : Lib7z::listArchive(&buffer))
        names << item.path;
    names.sort();
    QCOMPARE(names, (QStringList{ "data", "data/bin", "data/bin/demo.bin" }));
}

QTEST_GUILESS_MAIN(tst_ArchiveWriter)

#include "tst_archivewriter.moc"
