/*
 * Checks UpdateSourcesInfo, which keeps a list of update sources sorted by priority and stores it
 * in an XML file. Adding a source changes only memory and sets the modified flag. While that flag
 * is set, refresh(), a change of file name or the destructor writes the list out. Several tests
 * therefore keep the object in an inner block and look at the file after the block has ended.
 * init() gives each test and data row an empty folder, and source() builds the entries they add.
 */
#include "filesizelimit.h"
#include "testfilecontent.h"
#include "updatesourcesinfo.h"

#include <QtTest>

using TestSupport::fileContent;
using WrenUpdater::UpdateSourceInfo;
using WrenUpdater::UpdateSourcesInfo;

namespace {

// Title and URL follow from the name, so two calls with the same name and description differ in
// priority at most. equalSourceIsIgnored() relies on this.
UpdateSourceInfo source(const QString &name, int priority, const QString &description = QString())
{
    UpdateSourceInfo info;
    info.name = name;
    info.title = name.toUpper();
    info.description = description;
    info.url = QUrl(QStringLiteral("http://example.org/%1").arg(name));
    info.priority = priority;
    return info;
}

// Returns the names in list order, which lets a test compare the whole sorting at once.
QStringList names(const UpdateSourcesInfo &info)
{
    QStringList result;
    for (int i = 0; i < info.updateSourceInfoCount(); ++i)
        result << info.updateSourceInfo(i).name;
    return result;
}

} // namespace

class tst_UpdateSourcesInfo : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void notReadYet();
    void readErrors_data();
    void readErrors();
    void readSources();
    void sortedByPriority();
    void equalSourceIsIgnored();
    void writeFormat();
    void descriptionsReadBack_data();
    void descriptionsReadBack();
    void clearedModifiedFlagKeepsSourcesOutOfTheFile();
    void failedSaveKeepsOldFileAndChanges();
    void fileNameChangeWritesIntoTheNewFile();

private:
    QScopedPointer<QTemporaryDir> m_dir;
    // Valid only after init(), which creates the folder.
    QString path(const QString &name) const { return m_dir->filePath(name); }
};

void tst_UpdateSourcesInfo::init()
{
    // QSignalSpy can record a signal's argument only if its type is known to the meta-object
    // system; sortedByPriority() reads the source back out of the spy.
    qRegisterMetaType<UpdateSourceInfo>();
    m_dir.reset(new QTemporaryDir);
    QVERIFY(m_dir->isValid());
}

void tst_UpdateSourcesInfo::notReadYet()
{
    UpdateSourcesInfo info;
    QCOMPARE(info.error(), 1);
    QVERIFY(!info.isValid());
    // Asking for an index the list does not have yields a default source with priority -1 and no
    // name.
    QCOMPARE(info.updateSourceInfo(0).priority, -1);
    QVERIFY(info.updateSourceInfo(0).name.isEmpty());
}

void tst_UpdateSourcesInfo::readErrors_data()
{
    QTest::addColumn<QByteArray>("content"); // "<dir>" makes a folder, "<none>" no file
    QTest::addColumn<int>("error");
    QTest::addColumn<QString>("text");

    // A file that does not exist yet is the normal start of a new list, so error stays 0. An
    // existing path that cannot be opened, like the folder in the next row, is an error.
    QTest::newRow("missing is no error") << QByteArray("<none>") << 0 << QString();
    QTest::newRow("cannot open") << QByteArray("<dir>") << 2 << "Could not read \"%1\"";
    // The content is 16 characters long, so column 17 is the position just after its end.
    QTest::newRow("not well-formed") << QByteArray("<UpdateSources><") << 3
                                     << "XML Parse error in %1 at 1, 17: unexpected end of file";
    // Only the case of one letter differs from the right root, so tag names are compared
    // case-sensitively.
    QTest::newRow("wrong root") << QByteArray("<Updatesources/>") << 4
        << "%1 contains invalid content: Root element Updatesources unexpected, should be \"UpdateSources\"";
    QTest::newRow("valid") << QByteArray("<UpdateSources/>") << 0 << QString();
}

void tst_UpdateSourcesInfo::readErrors()
{
    QFETCH(QByteArray, content);
    QFETCH(int, error);
    QFETCH(QString, text);

    const QString fileName = path(QStringLiteral("UpdateSources.xml"));
    if (content == "<dir>")
        QVERIFY(QDir().mkpath(fileName));
    else if (content != "<none>")
        QVERIFY(TestSupport::writeFileContent(fileName, content));

    UpdateSourcesInfo info;
    QSignalSpy reset(&info, &UpdateSourcesInfo::reset);
    info.setFileName(fileName);
    QCOMPARE(info.error(), error);
    QCOMPARE(info.isValid(), error == 0);
    // arg() is called only for texts with a placeholder, as it prints a warning when there is
    // none. Rows without an error expect an empty text.
    QCOMPARE(info.errorString(), text.contains(QLatin1String("%1")) ? text.arg(fileName) : text);
    QCOMPARE(info.updateSourceInfoCount(), 0);
    // The signal comes exactly once per read, whether the read succeeds or fails.
    QCOMPARE(reset.count(), 1);
}

void tst_UpdateSourcesInfo::readSources()
{
    const QString fileName = path(QStringLiteral("UpdateSources.xml"));
    // Of the four children two become sources. The empty UpdateSource is dropped and the element
    // with another tag is ignored, while the last entry is kept although it has nothing but a URL.
    QVERIFY(TestSupport::writeFileContent(fileName,
        "<UpdateSources>\n"
        "  <UpdateSource><Name>one</Name><Title>One</Title><Description>first</Description>"
        "<Url>http://example.org/one</Url><Priority>7</Priority></UpdateSource>\n"
        "  <UpdateSource/>\n"
        "  <Other><Name>not a source</Name></Other>\n"
        "  <UpdateSource><Url>file:///srv/repo</Url></UpdateSource>\n"
        "</UpdateSources>\n"));

    UpdateSourcesInfo info;
    QSignalSpy added(&info, &UpdateSourcesInfo::updateSourceInfoAdded);
    info.setFileName(fileName);
    QCOMPARE(info.error(), 0);
    QCOMPARE(info.updateSourceInfoCount(), 2);
    const UpdateSourceInfo one = info.updateSourceInfo(0);
    QCOMPARE(one.name, QStringLiteral("one"));
    QCOMPARE(one.title, QStringLiteral("One"));
    QCOMPARE(one.description, QStringLiteral("first"));
    QCOMPARE(one.url, QUrl(QStringLiteral("http://example.org/one")));
    // The file says 7, but a priority in the file is not taken over; sources read from it have -1.
    QCOMPARE(one.priority, -1);
    QCOMPARE(info.updateSourceInfo(1).url, QUrl(QStringLiteral("file:///srv/repo")));
    // Reading announces no single sources and does not count as a change. If it set the flag,
    // merely opening a list would lead to a write later.
    QCOMPARE(added.count(), 0);
    QVERIFY(!info.isModified());
}

void tst_UpdateSourcesInfo::sortedByPriority()
{
    UpdateSourcesInfo info;
    QSignalSpy added(&info, &UpdateSourcesInfo::updateSourceInfoAdded);
    info.addUpdateSourceInfo(source(QStringLiteral("a"), 0));
    info.addUpdateSourceInfo(source(QStringLiteral("b"), 1));
    info.addUpdateSourceInfo(source(QStringLiteral("c"), 0));
    // Equal priorities keep the order in which they were added.
    QCOMPARE(names(info), (QStringList{ "b", "a", "c" }));
    QCOMPARE(added.count(), 3);
    // The spy keeps the order of the calls, so b is second here although it stands first in the
    // list.
    QCOMPARE(added.at(1).at(0).value<UpdateSourceInfo>().name, QStringLiteral("b"));
    QVERIFY(info.isModified());
}

void tst_UpdateSourcesInfo::equalSourceIsIgnored()
{
    UpdateSourcesInfo info;
    info.addUpdateSourceInfo(source(QStringLiteral("a"), 0));
    // Clears the flag set by the first source, so that the check below shows whether the ignored
    // one sets it again.
    info.setModified(false);
    QSignalSpy added(&info, &UpdateSourcesInfo::updateSourceInfoAdded);
    // The priority is not part of the comparison: this source equals the first despite 5 against
    // 0. It is dropped, and the existing entry keeps its 0 instead of moving up.
    info.addUpdateSourceInfo(source(QStringLiteral("a"), 5));
    QCOMPARE(info.updateSourceInfoCount(), 1);
    QCOMPARE(info.updateSourceInfo(0).priority, 0);
    QCOMPARE(added.count(), 0);
    QVERIFY(!info.isModified());

    // A different title alone makes it another source, even with the same name and URL.
    UpdateSourceInfo otherTitle = source(QStringLiteral("a"), 0);
    otherTitle.title = QStringLiteral("Another");
    info.addUpdateSourceInfo(otherTitle);
    QCOMPARE(info.updateSourceInfoCount(), 2);
}

void tst_UpdateSourcesInfo::writeFormat()
{
    const QString fileName = path(QStringLiteral("UpdateSources.xml"));
    {
        UpdateSourcesInfo info;
        info.setFileName(fileName);
        info.addUpdateSourceInfo(source(QStringLiteral("a"), 0, QStringLiteral("<b>bold</b>")));
        info.addUpdateSourceInfo(source(QStringLiteral("b"), 1, QStringLiteral("text <i>x</i> & more")));
    }
    // Pins the exact text. The source with the higher priority comes first, but no priority is
    // written. A description that starts with markup goes into a CDATA section; one with markup
    // further on is escaped, where "<" and "&" are replaced and ">" stays.
    QCOMPARE(QString::fromUtf8(fileContent(fileName)), QStringLiteral(
        "<UpdateSources>\n"
        "  <UpdateSource>\n"
        "    <Name>b</Name>\n"
        "    <Title>B</Title>\n"
        "    <Description>text &lt;i>x&lt;/i> &amp; more</Description>\n"
        "    <Url>http://example.org/b</Url>\n"
        "  </UpdateSource>\n"
        "  <UpdateSource>\n"
        "    <Name>a</Name>\n"
        "    <Title>A</Title>\n"
        "    <Description><![CDATA[<b>bold</b>]]></Description>\n"
        "    <Url>http://example.org/a</Url>\n"
        "  </UpdateSource>\n"
        "</UpdateSources>\n"));
}

void tst_UpdateSourcesInfo::descriptionsReadBack_data()
{
    QTest::addColumn<QString>("description");
    QTest::newRow("markup at the start") << "<p>Tools</p>";
    QTest::newRow("markup inside") << "Tools <b>and</b> more";
    // A CDATA section ends at the first "]]>", so this text cannot go into a single section
    // unchanged. The next row has that sequence twice, to catch a writer that handles only the
    // first one.
    QTest::newRow("section end inside markup") << "<p>a]]>b</p>";
    QTest::newRow("two section ends") << "<]]>]]>";
    QTest::newRow("entities") << "a & b < c";
    QTest::newRow("beyond ASCII") << "<i>\u00e9\u4e2d</i>";
    QTest::newRow("empty") << "";
}

void tst_UpdateSourcesInfo::descriptionsReadBack()
{
    QFETCH(QString, description);
    const QString fileName = path(QStringLiteral("UpdateSources.xml"));
    {
        UpdateSourcesInfo info;
        info.setFileName(fileName);
        info.addUpdateSourceInfo(source(QStringLiteral("a"), 0, description));
    }
    // The first object is gone by now and has written the file, so this one gets the description
    // from disk alone.
    UpdateSourcesInfo info;
    info.setFileName(fileName);
    QCOMPARE(info.error(), 0);
    QCOMPARE(info.updateSourceInfoCount(), 1);
    QCOMPARE(info.updateSourceInfo(0).description, description);
    QCOMPARE(info.updateSourceInfo(0), source(QStringLiteral("a"), -1, description));
}

// Clearing the flag after adding a source keeps that source in memory only, for sources that come
// from elsewhere and should not be stored.
void tst_UpdateSourcesInfo::clearedModifiedFlagKeepsSourcesOutOfTheFile()
{
    const QString fileName = path(QStringLiteral("UpdateSources.xml"));
    {
        UpdateSourcesInfo info;
        info.setFileName(fileName);
        info.addUpdateSourceInfo(source(QStringLiteral("resource"), 0));
        info.setModified(false);
        // With the flag cleared nothing is written. The list is read again from a file that does
        // not exist, so the source disappears.
        info.refresh();
        QCOMPARE(info.updateSourceInfoCount(), 0);
        info.addUpdateSourceInfo(source(QStringLiteral("repository"), 1));
        // Without this the destructor would write "repository" into the file.
        info.setModified(false);
    }
    QVERIFY(!QFile::exists(fileName));
}

void tst_UpdateSourcesInfo::failedSaveKeepsOldFileAndChanges()
{
    const QString fileName = path(QStringLiteral("UpdateSources.xml"));
    UpdateSourcesInfo info;
    info.setFileName(fileName);
    info.addUpdateSourceInfo(source(QStringLiteral("a"), 0));
    info.refresh();
    const QByteArray old = fileContent(fileName);
    QVERIFY(!old.isEmpty());

    // Twenty more sources need far more room than the 16 extra bytes allowed below, so the save is
    // bound to fail partway.
    for (int i = 0; i < 20; ++i)
        info.addUpdateSourceInfo(source(QStringLiteral("source%1").arg(i), 1));
    {
        const FileSizeLimit limit(old.size() + 16);
        // Has to come before refresh(). The test also fails if the announced warning does not
        // appear.
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression(QStringLiteral("^Could not save changes to ")));
        info.refresh();
    }
    QCOMPARE(info.error(), 5);
    QVERIFY2(info.errorString().startsWith(QStringLiteral("Could not save changes to \"%1\": ").arg(fileName)),
             qPrintable(info.errorString()));
    QVERIFY(!info.isValid());
    QCOMPARE(fileContent(fileName), old);
    // The first source and the twenty new ones are still in memory. Reading the old file again
    // after the failed save would have lost all but one.
    QCOMPARE(info.updateSourceInfoCount(), 21);
    // The folder must not list a second file next to the old one after the failed attempt.
    QCOMPARE(QDir(m_dir->path()).entryList(QDir::Files), QStringList{ "UpdateSources.xml" });

    // The limit ended with the block, so the same call now succeeds, clears the error and resets
    // the flag without the sources being added again.
    info.refresh();
    QCOMPARE(info.error(), 0);
    QVERIFY(info.errorString().isEmpty());
    QCOMPARE(info.updateSourceInfoCount(), 21);
    QVERIFY(!info.isModified());
}

void tst_UpdateSourcesInfo::fileNameChangeWritesIntoTheNewFile()
{
    const QString first = path(QStringLiteral("first.xml"));
    const QString second = path(QStringLiteral("second.xml"));
    UpdateSourcesInfo info;
    info.setFileName(first);
    info.addUpdateSourceInfo(source(QStringLiteral("a"), 0));
    // The unsaved source goes into the file with the new name. The old name never gets a file,
    // because nothing was saved while it was set.
    info.setFileName(second);
    QVERIFY(!QFile::exists(first));
    QCOMPARE(info.updateSourceInfoCount(), 1);
    QCOMPARE(info.updateSourceInfo(0).name, QStringLiteral("a"));
    QVERIFY(fileContent(second).contains("<Name>a</Name>"));
}

QTEST_GUILESS_MAIN(tst_UpdateSourcesInfo)
#include "tst_updatesourcesinfo.moc"
