/*
 * Tests making, reading and removing folder links on the real file system. Before each test init()
 * builds a new temporary tree with data/inner/file.txt in it, and the tests link to parts of that
 * tree through Link::create(). They check the outcome both through Link and through Qt's own file
 * classes. The file inside the target shows whether removing a link has left the target alone.
 */
#include "link.h"

#include <QtTest>

class tst_Link : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void createsReadsAndRemovesWithTargetIntact();
    void relativeTargetMeansFromCurrentFolder();
    // Qt Test calls the _data slot first, then runs the slot of the same name once per row, with
    // init() before each row.
    void refusesTargetThatIsNoFolder_data();
    void refusesTargetThatIsNoFolder();
    void removeOfMissingLinkIsQuietFalse();
    void removeNeverDeletesARealFolder();
    void danglingLinkStillExists();

private:
    std::unique_ptr<QTemporaryDir> m_folder;
    QString path(const QString &name) const { return m_folder->filePath(name); }
};

void tst_Link::init()
{
    // Replacing the pointer destroys the previous QTemporaryDir, which deletes its tree from disk.
    m_folder.reset(new QTemporaryDir);
    QVERIFY(m_folder->isValid());
    QVERIFY(QDir().mkpath(path(QStringLiteral("data/inner"))));
    QFile file(path(QStringLiteral("data/inner/file.txt")));
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write("kept");
}

void tst_Link::createsReadsAndRemovesWithTargetIntact()
{
    const QString target = path(QStringLiteral("data"));
    const QString linkPath = path(QStringLiteral("a/b/link"));

    Link link = Link::create(linkPath, target);
    QCOMPARE(link.path(), linkPath);
    QVERIFY(QFileInfo(path(QStringLiteral("a/b"))).isDir());
    QVERIFY(QFileInfo(linkPath).isSymLink());
    QVERIFY(link.exists());
    QCOMPARE(link.target(), target);
    // A Link built from the path alone must find the target on disk, not in what create()
    // remembered.
    QCOMPARE(Link(linkPath).target(), target);
    QVERIFY(QFile::exists(linkPath + QStringLiteral("/inner/file.txt")));

    QVERIFY(link.remove());
    QVERIFY(!link.exists());
    QVERIFY(!QFileInfo(linkPath).isSymLink());
    QFile file(path(QStringLiteral("data/inner/file.txt")));
    QVERIFY(file.open(QIODevice::ReadOnly));
    QCOMPARE(file.readAll(), QByteArray("kept"));
}

void tst_Link::relativeTargetMeansFromCurrentFolder()
{
    const QString previous = QDir::currentPath();
    QVERIFY(QDir::setCurrent(m_folder->path()));
    const Link link = Link::create(path(QStringLiteral("deep/down/link")), QStringLiteral("data"));
    // The current folder belongs to the whole process, so it is restored before the checks, which
    // leave the function on failure.
    QDir::setCurrent(previous);
    QCOMPARE(link.target(), QDir(m_folder->path()).absoluteFilePath(QStringLiteral("data")));
    QVERIFY(QFile::exists(link.path() + QStringLiteral("/inner/file.txt")));
}

void tst_Link::refusesTargetThatIsNoFolder_data()
{
    QTest::addColumn<QString>("target");
    QTest::newRow("file") << QStringLiteral("data/inner/file.txt");
    QTest::newRow("missing") << QStringLiteral("nothing/here");
}

void tst_Link::refusesTargetThatIsNoFolder()
{
    QFETCH(QString, target);
    // An expected message that never arrives fails the test, so the warning is required, not just
    // tolerated.
    QTest::ignoreMessage(QtWarningMsg, QRegularExpression(QStringLiteral("can not create anything else as junctions")));
    const Link link = Link::create(path(QStringLiteral("link")), path(target));
    QVERIFY(!link.exists());
    QVERIFY(link.target().isEmpty());
}

void tst_Link::removeOfMissingLinkIsQuietFalse()
{
    // Static, because a lambda can only become a plain function pointer if it captures nothing.
    static QStringList warnings;
    warnings.clear();
    const QtMessageHandler previous = qInstallMessageHandler(
        [](QtMsgType type, const QMessageLogContext &, const QString &text) {
            if (type == QtWarningMsg)
                warnings << text;
        });
    Link link(path(QStringLiteral("never/made")));
    const bool existed = link.exists();
    const bool removed = link.remove();
    qInstallMessageHandler(previous);
    QVERIFY(!existed);
    QVERIFY(!removed);
    QCOMPARE(warnings, QStringList());
}

void tst_Link::removeNeverDeletesARealFolder()
{
    QTest::ignoreMessage(QtWarningMsg, QRegularExpression(QStringLiteral("^Could not remove the reparse point")));
    Link notALink(path(QStringLiteral("data")));
    QVERIFY(notALink.target().isEmpty());
    QVERIFY(!notALink.remove());
    QVERIFY(QFile::exists(path(QStringLiteral("data/inner/file.txt"))));
}

void tst_Link::danglingLinkStillExists()
{
    Link link = Link::create(path(QStringLiteral("link")), path(QStringLiteral("data/inner")));
    // With the target gone, an existence check that follows the link would answer false, and the
    // link could no longer be cleaned up.
    QVERIFY(QDir(path(QStringLiteral("data/inner"))).removeRecursively());
    QVERIFY(link.exists());
    QVERIFY(link.remove());
    QVERIFY(!link.exists());
}

QTEST_GUILESS_MAIN(tst_Link)
#include "tst_link.moc"
