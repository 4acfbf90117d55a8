#include "binarycontent.h"
#include "binarycontentbuilder.h"
#include "binaryformatenginehandler.h"
#include "filesizelimit.h"

#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QtConcurrent>
#include <QtTest>

using VireoCreator::BinaryFormatEngineHandler;

namespace {

using ArchiveList = QList<BinaryContentBuilder::ArchiveData>;

// An unreadable name gives an empty array, the same as an empty file, so a caller that must tell
// the two apart needs a second check.
QByteArray readWhole(const QString &name)
{
    QFile file(name);
    if (!file.open(QIODevice::ReadOnly))
        return QByteArray();
    return file.readAll();
}

// Collects full paths, not bare names, and sorts them because QDirIterator promises no order.
// Callers can then compare by position.
QStringList iterate(const QString &path, QDir::Filters filters)
{
    QStringList found;
    QDirIterator it(path, filters);
    while (it.hasNext())
        found.append(it.next());
    found.sort();
    return found;
}

} // namespace

// Qt Test runs the private slots in the order of declaration, with initTestCase first and
// cleanupTestCase last. A slot ending in _data fills the table for the slot of the same name,
// which then runs once per row.
class tst_BinaryFormatEngine : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();

    void readsArchive_data();
    void readsArchive();
    void fileInfo_data();
    void fileInfo();
    void listsComponentsAndArchives();
    void iteratesDirectories();
    void secondOpenOfSameArchiveFails();
    void seeksInsideArchive();
    void copiesArchive();
    void copyOntoFullDiskFails();
    void registersDownloadedArchives();
    void clearRemovesEverything();
    void otherNamesAreNotServed();
    void twoThreads();

private:
    QTemporaryDir m_dir;
    // Kept for the whole run, because the tests that alter the handler's index restore it from
    // here.
    Vireo::BinaryContent m_content;
    // Expected bytes of comp/data.7z: 14 bytes of text and 20000 of filler, 20014 in all. The
    // different text and filler of m_second make a mix-up of the two archives visible.
    QByteArray m_first;
    QByteArray m_second;
};

void tst_BinaryFormatEngine::initTestCase()
{
    QVERIFY(m_dir.isValid());
    m_first = QByteArray("first archive ") + QByteArray(20000, 'f');
    m_second = QByteArray("second archive ") + QByteArray(30000, 's');
    BinaryContentBuilder builder;
    builder.addComponent("comp", ArchiveList() << BinaryContentBuilder::ArchiveData{ "data.7z", m_first }
                                               << BinaryContentBuilder::ArchiveData{ "extra.7z", m_second });
    builder.addComponent("other", ArchiveList() << BinaryContentBuilder::ArchiveData{ "other.7z", "o" });
    const QString path = m_dir.path() + QStringLiteral("/installer");
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly));
    // With 100 bytes in front, the content does not begin at offset 0, so positions taken from the
    // start of the file would miss the archives.
    file.write(QByteArray(100, 'p'));
    builder.writeTo(&file);
    // Closing writes out the buffered bytes, which must be on disk before the file is read again
    // by its path.
    file.close();
    m_content = Vireo::BinaryContent::readFromBinary(path);
    QVERIFY(BinaryFormatEngineHandler::instance());
}

// Replacing the content with a default one drops this object's hold on it before the temporary
// folder is removed.
void tst_BinaryFormatEngine::cleanupTestCase()
{
    m_content = Vireo::BinaryContent();
}

// Four spellings of one name that must all lead to the same archive. The last has a single slash,
// as is left when Qt cleans a path and merges repeated slashes.
void tst_BinaryFormatEngine::readsArchive_data()
{
    QTest::addColumn<QString>("name");
    QTest::newRow("scheme") << "installer://comp/data.7z";
    QTest::newRow("capital scheme") << "INSTALLER://comp/data.7z";
    QTest::newRow("extra slashes") << "installer:///comp/data.7z";
    QTest::newRow("cleaned by Qt") << "installer:/comp/data.7z";
}

void tst_BinaryFormatEngine::readsArchive()
{
    QFETCH(QString, name);
    QCOMPARE(readWhole(name), m_first);
    QCOMPARE(QFileInfo(name).size(), qint64(m_first.size()));
}

void tst_BinaryFormatEngine::fileInfo_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<bool>("exists");
    QTest::addColumn<bool>("isFile");
    QTest::addColumn<bool>("isDir");
    QTest::addColumn<QString>("fileName");
    QTest::addColumn<QString>("path");

    QTest::newRow("archive") << "installer://comp/data.7z" << true << true << false << "data.7z"
                             << "installer://comp";
    QTest::newRow("component") << "installer://comp" << true << false << true << "comp" << "installer://";
    QTest::newRow("unknown component") << "installer://nobody" << false << false << true << "nobody"
                                       << "installer://";
    QTest::newRow("archive of unknown component")
        << "installer://nobody/data.7z" << false << false << false << "data.7z" << "installer://nobody";
    QTest::newRow("unknown archive") << "installer://comp/none.7z" << false << false << false << "none.7z"
                                     << "installer://comp";
}

void tst_BinaryFormatEngine::fileInfo()
{
    QFETCH(QString, name);
    QFETCH(bool, exists);
    QFETCH(bool, isFile);
    QFETCH(bool, isDir);
    QFETCH(QString, fileName);
    QFETCH(QString, path);

    const QFileInfo info(name);
    QCOMPARE(info.exists(), exists);
    QCOMPARE(info.isFile(), isFile);
    QCOMPARE(info.isDir(), isDir);
    QCOMPARE(info.fileName(), fileName);
    QCOMPARE(info.absolutePath(), path);
    // Only the archive row has isFile set, so the base name can be fixed to "data". The other
    // rows, an existing component among them, must refuse to open.
    if (isFile) {
        QCOMPARE(info.suffix(), QStringLiteral("7z"));
        QCOMPARE(info.completeBaseName(), QStringLiteral("data"));
    } else {
        QFile file(name);
        QVERIFY(!file.open(QIODevice::ReadOnly));
    }
}

// Components appear only as directories and archives only as files, so each level is also asked
// for the kind it must not contain.
void tst_BinaryFormatEngine::listsComponentsAndArchives()
{
    QDir component(QStringLiteral("installer://comp"));
    QCOMPARE(component.entryList(QDir::Files), QStringList({ "data.7z", "extra.7z" }));
    QCOMPARE(component.entryList(QDir::Dirs), QStringList());
    // QDir matches name filters without regard to case unless QDir::CaseSensitive is given, so
    // *.7Z has to find the lower-case names.
    QCOMPARE(component.entryList(QStringList{ "*.7Z" }, QDir::Files), QStringList({ "data.7z", "extra.7z" }));
    QCOMPARE(component.entryList(QStringList{ "ext*" }, QDir::Files), QStringList({ "extra.7z" }));

    QDir root(QStringLiteral("installer://"));
    QStringList components = root.entryList(QDir::Dirs);
    components.sort();
    QCOMPARE(components, QStringList({ "comp", "other" }));
    QCOMPARE(root.entryList(QDir::Files), QStringList());
    // An archive has nothing beneath it, so listing it as if it were a directory gives an empty
    // list.
    QCOMPARE(QDir(QStringLiteral("installer://comp/data.7z")).entryList(), QStringList());
}

// The paths the iterator returns must be usable as names again, which is why they are passed back
// to QFileInfo and readWhole.
void tst_BinaryFormatEngine::iteratesDirectories()
{
    const QStringList archives = iterate(QStringLiteral("installer://comp"), QDir::Files);
    QCOMPARE(archives.size(), 2);
    QVERIFY(archives.at(0).endsWith(QLatin1String("/comp/data.7z")));
    QVERIFY(archives.at(1).endsWith(QLatin1String("/comp/extra.7z")));
    for (const QString &archive : archives)
        QVERIFY(QFileInfo(archive).isFile());
    QCOMPARE(readWhole(archives.at(1)), m_second);

    const QStringList components = iterate(QStringLiteral("installer://"), QDir::Dirs | QDir::NoDotAndDotDot);
    QCOMPARE(components.size(), 2);
    QVERIFY(components.at(0).endsWith(QLatin1String("comp")));
}

// Two QFile objects on one name reach the same archive, which has one read position. The second
// open therefore has to wait until the first is closed.
void tst_BinaryFormatEngine::secondOpenOfSameArchiveFails()
{
    QFile first(QStringLiteral("installer://comp/data.7z"));
    QFile second(QStringLiteral("installer://comp/data.7z"));
    QVERIFY(first.open(QIODevice::ReadOnly));
    QVERIFY(!second.open(QIODevice::ReadOnly));
    first.close();
    QVERIFY(second.open(QIODevice::ReadOnly));
    QVERIFY(!first.open(QIODevice::WriteOnly));
}

void tst_BinaryFormatEngine::seeksInsideArchive()
{
    QFile file(QStringLiteral("installer://comp/extra.7z"));
    QVERIFY(file.open(QIODevice::ReadOnly));
    QCOMPARE(file.size(), qint64(m_second.size()));
    // In "second archive " the word "archive" begins at offset 7, after six letters and a space.
    QVERIFY(file.seek(7));
    QCOMPARE(file.read(7), QByteArray("archive"));
    QVERIFY(file.seek(m_second.size() - 3));
    QCOMPARE(file.readAll(), m_second.right(3));
}

void tst_BinaryFormatEngine::copiesArchive()
{
    const QString target = m_dir.path() + QStringLiteral("/copied.7z");
    QVERIFY(QFile::copy(QStringLiteral("installer://comp/data.7z"), target));
    QCOMPARE(readWhole(target), m_first);

    // QFile::copy does not overwrite, so an existing target makes it return false although the
    // source is readable.
    QVERIFY(!QFile::copy(QStringLiteral("installer://comp/extra.7z"), target));
    QCOMPARE(readWhole(target), m_first); // the existing file stays untouched
    QVERIFY(!QFile::copy(QStringLiteral("installer://comp/none.7z"), m_dir.path() + QStringLiteral("/none.7z")));
}

void tst_BinaryFormatEngine::copyOntoFullDiskFails()
{
    // The bytes wait in the file's buffer: only writing them out shows that
    // the disk is full, and that must fail the copy.
    const QString target = m_dir.path() + QStringLiteral("/full.7z");
    bool copied = true;
    {
        // The limit lives only inside this block, so it has ended before the checks below and
        // cannot disturb them or later tests.
        const FileSizeLimit fullDisk(0);
        copied = QFile::copy(QStringLiteral("installer://other/other.7z"), target);
    }
    QVERIFY(!copied);
    // Holds both when no target was left behind and when an empty one was, since readWhole gives
    // an empty array for either.
    QVERIFY(readWhole(target).isEmpty());
}

void tst_BinaryFormatEngine::registersDownloadedArchives()
{
    const QString downloaded = m_dir.path() + QStringLiteral("/download.7z");
    QFile file(downloaded);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write("downloaded bytes");
    file.close();

    BinaryFormatEngineHandler *handler = BinaryFormatEngineHandler::instance();
    // Registering under an unknown component creates it, and a second archive joins the first. For
    // the existing comp the new archive is added beside those of the content.
    handler->registerArchive(QStringLiteral("installer://fresh/one.7z"), downloaded);
    handler->registerArchive(QStringLiteral("installer://fresh/two.7z"), downloaded);
    handler->registerArchive(QStringLiteral("installer://comp/late.7z"), downloaded);

    QCOMPARE(QDir(QStringLiteral("installer://fresh")).entryList(QDir::Files), QStringList({ "one.7z", "two.7z" }));
    QCOMPARE(readWhole(QStringLiteral("installer://fresh/two.7z")), QByteArray("downloaded bytes"));
    QCOMPARE(QDir(QStringLiteral("installer://comp")).entryList(QDir::Files),
        QStringList({ "data.7z", "extra.7z", "late.7z" }));
    QCOMPARE(readWhole(QStringLiteral("installer://comp/data.7z")), m_first);

    // Leave the index as the content made it for the other tests.
    handler->setComponentIndex(m_content.componentIndex());
}

// After clearing, both the archives and the component directories are gone. Setting the content's
// index again is enough to bring them back, without reading the file anew.
void tst_BinaryFormatEngine::clearRemovesEverything()
{
    BinaryFormatEngineHandler *handler = BinaryFormatEngineHandler::instance();
    handler->clearRegisteredArchives();
    QVERIFY(!QFileInfo::exists(QStringLiteral("installer://comp/data.7z")));
    QCOMPARE(QDir(QStringLiteral("installer://")).entryList(QDir::Dirs), QStringList());
    handler->setComponentIndex(m_content.componentIndex());
    QVERIFY(QFileInfo::exists(QStringLiteral("installer://comp/data.7z")));
}

// The scheme counts only at the start of a name and only as a whole: a local path that contains
// installer:/ further in, or a longer scheme such as installers, must not reach the archives.
void tst_BinaryFormatEngine::otherNamesAreNotServed()
{
    const QString local = m_dir.path() + QStringLiteral("/installer:/comp/data.7z");
    QVERIFY(!QFileInfo::exists(local));
    QVERIFY(!QFileInfo::exists(QStringLiteral("installers://comp/data.7z")));
}

// Each thread keeps to its own archive, because one archive cannot be open twice at once. What
// they share is the handler, its index and the installer file.
void tst_BinaryFormatEngine::twoThreads()
{
    // Returns false instead of using QVERIFY, whose plain return does not fit a lambda with a bool
    // result. The main thread checks the outcome.
    auto work = [](const QString &component, const QString &archive, const QByteArray &expected) {
        for (int round = 0; round < 50; ++round) {
            const QString name = QStringLiteral("installer://%1/%2").arg(component, archive);
            if (!QFileInfo(name).isFile() || QFileInfo(name).size() != expected.size())
                return false;
            if (iterate(QStringLiteral("installer://") + component, QDir::Files).size() < 1)
                return false;
            if (readWhole(name) != expected)
                return false;
        }
        return true;
    };
    QFuture<bool> one = QtConcurrent::run(work, QStringLiteral("comp"), QStringLiteral("data.7z"), m_first);
    QFuture<bool> two = QtConcurrent::run(work, QStringLiteral("comp"), QStringLiteral("extra.7z"), m_second);
    // result() blocks until the worker is done, so both lookups are finished before the test ends.
    QVERIFY(one.result());
    QVERIFY(two.result());
}

// Starts the tests with a QCoreApplication, so no display is needed. The moc file is included
// below because the Q_OBJECT class is defined in this source file.
QTEST_GUILESS_MAIN(tst_BinaryFormatEngine)

#include "tst_binaryformatengine.moc"
