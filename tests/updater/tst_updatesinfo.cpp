/*
 * Checks how UpdatesInfo turns an update list on disk into packages, each a hash of keys and
 * values, and which error it reports when it can't. Most content is put together by updates() and
 * package(), written into a temporary folder that init() creates anew before each test and data
 * row, and read by setFileName(). Tests that need just the result go through parse(); those about
 * errors, file names or special files call setFileName() themselves. The default locale is shared
 * by the whole process, so cleanup() puts it back after each test.
 */
#include "testfilecontent.h"
#include "updatesinfo.h"

#include <QtTest>

#include <sys/stat.h>

using WrenUpdater::UpdateInfo;
using WrenUpdater::UpdatesInfo;

namespace {

// The default head holds the two application elements a valid list needs. A caller that passes its
// own head replaces both, which is how the tests leave one out, empty it or repeat it.
QByteArray updates(const QByteArray &body, const QByteArray &head = "<ApplicationName>app</ApplicationName>"
                                                                   "<ApplicationVersion>1.0</ApplicationVersion>")
{
    return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<Updates>" + head + body + "</Updates>\n";
}

// Writes the three children without which a package is refused: Name, Version and ReleaseDate.
// Whatever is in extra follows them as raw XML, so a test can add optional elements to a package
// that is valid already.
QByteArray package(const QByteArray &name, const QByteArray &extra = QByteArray())
{
    return "<PackageUpdate><Name>" + name + "</Name><Version>1.0</Version><ReleaseDate>2026-01-02</ReleaseDate>"
        + extra + "</PackageUpdate>";
}

} // namespace

class tst_UpdatesInfo : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void notReadYet();
    void invalidFiles_data();
    void invalidFiles();
    void everyField();
    void acceptedVariants_data();
    void acceptedVariants();
    void localisedDescription_data();
    void localisedDescription();
    void fifoIsRefusedWithoutBlocking();
    void sameFileNameIsNotReadAgain();
    void copiesShareUntilOneChanges();

private:
    // Writes the content as Updates.xml, replacing what an earlier call in the same test wrote,
    // and returns the object after reading. A parse error does not fail the test here; callers
    // check isValid() or error() themselves.
    UpdatesInfo parse(const QByteArray &content)
    {
        const QString path = m_dir->filePath(QStringLiteral("Updates.xml"));
        // QVERIFY contains a plain return, which does not compile in a function that returns a
        // value, hence the lambda. A failed write is recorded as a test failure but leaves only
        // the lambda, so the code below still runs.
        [&] { QVERIFY(TestSupport::writeFileContent(path, content)); }();
        UpdatesInfo info;
        info.setFileName(path);
        return info;
    }

    // Owns the folder for the current test. Replacing it in init() deletes the previous folder
    // with its files.
    QScopedPointer<QTemporaryDir> m_dir;
};

void tst_UpdatesInfo::init()
{
    // Tests depend on an empty folder: the "missing file" row must not find the Updates.xml of
    // another row, and mkfifo() fails when the path already exists.
    m_dir.reset(new QTemporaryDir);
    QVERIFY(m_dir->isValid());
}

// localisedDescription() changes the default locale, which would otherwise influence the choice of
// description in tests that run later.
void tst_UpdatesInfo::cleanup()
{
    QLocale::setDefault(QLocale::c());
}

// Before the first setFileName() the object is in an error state of its own: it is not valid, yet
// it has no error text, unlike after a failed read.
void tst_UpdatesInfo::notReadYet()
{
    const UpdatesInfo info;
    QCOMPARE(info.error(), int(UpdatesInfo::NotReadError));
    QVERIFY(!info.isValid());
    QVERIFY(info.errorString().isEmpty());
    QCOMPARE(info.updateInfoCount(), 0);
}

// Besides the error, each row tells how many packages remain in the object. An error does not
// always empty the list: packages read before the fault was found can still be there.
void tst_UpdatesInfo::invalidFiles_data()
{
    QTest::addColumn<QByteArray>("content"); // null: no file at all
    QTest::addColumn<int>("error");
    QTest::addColumn<QString>("text"); // %1 stands for the file's path
    QTest::addColumn<int>("packagesKept");

    const QString invalid = QStringLiteral("Updates.xml contains invalid content: ");
    QTest::newRow("missing file") << QByteArray() << int(UpdatesInfo::FileUnreadableError)
                                  << QStringLiteral("Could not read \"%1\"") << 0;
    // QByteArray("") is empty but not null, so this row does create a file. It ends in a parse
    // error, whereas a missing file counts as unreadable.
    QTest::newRow("empty file") << QByteArray("") << int(UpdatesInfo::XmlParseError)
                                << QStringLiteral("Parse error in %1 at ") << 0;
    // The expected text stops after the line number, so the column and the parser's own wording
    // are left open.
    QTest::newRow("malformed") << QByteArray("<Updates><ApplicationName>a</Updates>")
                               << int(UpdatesInfo::XmlParseError) << QStringLiteral("Parse error in %1 at 1, ") << 0;
    QTest::newRow("wrong root") << QByteArray("<Packages><ApplicationName>a</ApplicationName></Packages>")
                                << int(UpdatesInfo::InvalidContentError)
                                << invalid + QStringLiteral("Root element Packages unexpected, should be \"Updates\".")
                                << 0;
    // The package is complete and stays in the list, although the file as a whole is invalid
    // without an application name.
    QTest::newRow("no application name")
        << updates(package("a"), "<ApplicationVersion>1</ApplicationVersion>") << int(UpdatesInfo::InvalidContentError)
        << invalid + QStringLiteral("ApplicationName element is missing.") << 1;
    // An element that is there but empty gives the same message as one that is missing.
    QTest::newRow("empty application name")
        << updates(QByteArray(), "<ApplicationName/><ApplicationVersion>1</ApplicationVersion>")
        << int(UpdatesInfo::InvalidContentError) << invalid + QStringLiteral("ApplicationName element is missing.")
        << 0;
    QTest::newRow("no application version")
        << updates(QByteArray(), "<ApplicationName>app</ApplicationName>") << int(UpdatesInfo::InvalidContentError)
        << invalid + QStringLiteral("ApplicationVersion element is missing.") << 0;
    // Reading stops at the faulty package. "first" is already stored and remains, while the valid
    // package after the fault is not added, so the count is 1 and not 2.
    QTest::newRow("package without name")
        << updates(package("first") + "<PackageUpdate><Version>1</Version><ReleaseDate/></PackageUpdate>"
                   + package("never read"))
        << int(UpdatesInfo::InvalidContentError) << invalid + QStringLiteral("PackageUpdate element without Name")
        << 1;
    QTest::newRow("package without version")
        << updates("<PackageUpdate><Name>a</Name><ReleaseDate/></PackageUpdate>")
        << int(UpdatesInfo::InvalidContentError) << invalid + QStringLiteral("PackageUpdate element without Version")
        << 0;
    // The element itself is required, but its text is not: an empty ReleaseDate is accepted in
    // everyField() and acceptedVariants().
    QTest::newRow("package without release date")
        << updates("<PackageUpdate><Name>a</Name><Version>1</Version></PackageUpdate>")
        << int(UpdatesInfo::InvalidContentError)
        << invalid + QStringLiteral("PackageUpdate element without ReleaseDate") << 0;
}

void tst_UpdatesInfo::invalidFiles()
{
    QFETCH(QByteArray, content);
    QFETCH(int, error);
    QFETCH(QString, text);
    QFETCH(int, packagesKept);

    const QString path = m_dir->filePath(QStringLiteral("Updates.xml"));
    // Only a null content skips the write; the empty content of the "empty file" row must still
    // reach the disk.
    if (!content.isNull())
        QVERIFY(TestSupport::writeFileContent(path, content));
    UpdatesInfo info;
    info.setFileName(path);

    QCOMPARE(info.error(), error);
    QVERIFY(!info.isValid());
    // Texts with %1 get the path filled in; the others come through arg() unchanged. Comparing
    // just the start leaves out positions and parser messages that the rows do not fix.
    QVERIFY2(info.errorString().startsWith(text.arg(path)), qPrintable(info.errorString()));
    QCOMPARE(info.updateInfoCount(), packagesKept);
    // The name is kept after a failure too, so a caller can still tell which file was meant.
    QCOMPARE(info.fileName(), path);
}

// Reads one package with a wide range of elements and one with the bare minimum. Together they
// show which XML attributes become keys of their own, which value types are stored, what happens
// to repeated elements, and which keys are absent when their element is.
void tst_UpdatesInfo::everyField()
{
    // The escaped bytes in DisplayName are the UTF-8 form of two characters beyond ASCII. The head
    // also carries Checksum and RepositoryUpdate, which must not make the list invalid.
    const UpdatesInfo info = parse(updates(
        "<PackageUpdate>\n"
        "  <!-- a comment and blanks between elements -->\n"
        "  <Name>org.example.tool</Name>\n"
        "  <DisplayName>Tool \xc3\x9c\xe2\x82\xac</DisplayName>\n"
        "  <Version inheritVersionFrom=\"base\">2.0</Version>\n"
        "  <ReleaseDate>2026-01-02</ReleaseDate>\n"
        "  <Description>Plain</Description>\n"
        "  <ReleaseNotes>http://example.org/notes.html</ReleaseNotes>\n"
        "  <Licenses><License name=\"GPL\" file=\"gpl.txt\"/><License name=\"Own\" file=\"a.txt\"/>"
        "<License name=\"Own\" file=\"b.txt\"/></Licenses>\n"
        "  <UpdateFile CompressedSize=\"123\" UncompressedSize=\"456\"/>\n"
        "  <SHA1>da39a3ee5e6b4b0d3255bfef95601890afd80709</SHA1>\n"
        "  <Dependencies>a, b</Dependencies>\n"
        "  <Default>false</Default>\n"
        "  <Default>true</Default>\n"
        "</PackageUpdate>\n"
        "<PackageUpdate><Name>second</Name><Version>1</Version><ReleaseDate/><UpdateFile/></PackageUpdate>\n",
        "<ApplicationName>{AnyApplication}</ApplicationName><ApplicationVersion>3.1</ApplicationVersion>"
        "<Checksum>true</Checksum>"
        "<RepositoryUpdate><Repository action=\"add\" url=\"http://x/\"/></RepositoryUpdate>"));

    QVERIFY2(info.isValid(), qPrintable(info.errorString()));
    QCOMPARE(info.error(), int(UpdatesInfo::NoError));
    QVERIFY(info.errorString().isEmpty());
    QCOMPARE(info.applicationName(), QStringLiteral("{AnyApplication}"));
    QCOMPARE(info.applicationVersion(), QStringLiteral("3.1"));
    QCOMPARE(info.updateInfoCount(), 2);

    const QList<UpdateInfo> packages = info.updatesInfo();
    const QHash<QString, QVariant> first = packages.at(0).data;
    QCOMPARE(first.value(QStringLiteral("Name")).toString(), QStringLiteral("org.example.tool"));
    QCOMPARE(first.value(QStringLiteral("DisplayName")).toString(), QString::fromUtf8("Tool \xc3\x9c\xe2\x82\xac"));
    QCOMPARE(first.value(QStringLiteral("Version")).toString(), QStringLiteral("2.0"));
    // The attribute of Version is stored next to the version under its own name, not as part of
    // the Version value.
    QCOMPARE(first.value(QStringLiteral("inheritVersionFrom")).toString(), QStringLiteral("base"));
    QCOMPARE(first.value(QStringLiteral("ReleaseDate")).toString(), QStringLiteral("2026-01-02"));
    QCOMPARE(first.value(QStringLiteral("Description")).toString(), QStringLiteral("Plain"));
    // The type is checked first because toUrl() would also convert a plain string, so the
    // comparison after it could not tell a stored QUrl from text.
    QCOMPARE(first.value(QStringLiteral("ReleaseNotes")).userType(), int(QMetaType::QUrl));
    QCOMPARE(first.value(QStringLiteral("ReleaseNotes")).toUrl(), QUrl(QStringLiteral("http://example.org/notes.html")));
    // Licences are keyed by name. The list has two called "Own", with a.txt and then b.txt; the
    // later one replaces the earlier, which leaves two entries out of three.
    const QVariantHash licenses{ { QStringLiteral("GPL"), QStringLiteral("gpl.txt") },
                                 { QStringLiteral("Own"), QStringLiteral("b.txt") } };
    QCOMPARE(first.value(QStringLiteral("Licenses")).toHash(), licenses);
    QCOMPARE(first.value(QStringLiteral("CompressedSize")).toString(), QStringLiteral("123"));
    QCOMPARE(first.value(QStringLiteral("UncompressedSize")).toString(), QStringLiteral("456"));
    // UpdateFile adds its two size attributes to the hash, but no key for the element itself.
    QVERIFY(!first.contains(QStringLiteral("UpdateFile")));
    QCOMPARE(first.value(QStringLiteral("SHA1")).toString(), QStringLiteral("da39a3ee5e6b4b0d3255bfef95601890afd80709"));
    QCOMPARE(first.value(QStringLiteral("Dependencies")).toString(), QStringLiteral("a, b"));
    // The package has two Default elements, false and then true, and the last one counts.
    // Description follows the opposite rule, as localisedDescription() shows.
    QCOMPARE(first.value(QStringLiteral("Default")).toString(), QStringLiteral("true"));

    // This package has no inheritVersionFrom, an empty ReleaseDate and an UpdateFile without
    // attributes. Those values are expected to equal an empty string, while Licenses and
    // Description, whose elements are absent, must leave no key at all.
    const QHash<QString, QVariant> second = packages.at(1).data;
    QCOMPARE(second.value(QStringLiteral("inheritVersionFrom")), QVariant(QString()));
    QCOMPARE(second.value(QStringLiteral("ReleaseDate")), QVariant(QString()));
    QCOMPARE(second.value(QStringLiteral("CompressedSize")), QVariant(QString()));
    QCOMPARE(second.value(QStringLiteral("UncompressedSize")), QVariant(QString()));
    QVERIFY(!second.contains(QStringLiteral("Licenses")));
    QVERIFY(!second.contains(QStringLiteral("Description")));
}

// Lists that deviate from the usual form but must still be valid, each with exactly one package.
// Rows that expect "Name" only show that this package was read; the others look at the key the
// deviation affects.
void tst_UpdatesInfo::acceptedVariants_data()
{
    QTest::addColumn<QByteArray>("content");
    QTest::addColumn<QString>("key");
    QTest::addColumn<QVariant>("value"); // invalid: the key is absent

    QTest::newRow("empty release date") << updates(package("a").replace("2026-01-02", "")) << "ReleaseDate"
                                        << QVariant(QString());
    // With no License child to store, the key is left out instead of holding an empty hash. The
    // next row shows the same for a child with another tag, even though it has name and file
    // attributes.
    QTest::newRow("empty licenses") << updates(package("a", "<Licenses/>")) << "Licenses" << QVariant();
    QTest::newRow("licenses without licence children")
        << updates(package("a", "<Licenses><Other name=\"x\" file=\"y\"/></Licenses>")) << "Licenses" << QVariant();
    QTest::newRow("later application version wins")
        << updates(package("a"), "<ApplicationName>n</ApplicationName><ApplicationVersion>1</ApplicationVersion>"
                                 "<ApplicationVersion>2</ApplicationVersion>")
        << "Name" << QVariant(QStringLiteral("a"));
    // The PackageUpdate inside Anything has no Name and would make the list invalid if it were
    // read. The row passes only if packages are taken from direct children of the root.
    QTest::newRow("unknown root children ignored")
        << updates("<Checksum>TRUE</Checksum><Anything><PackageUpdate/></Anything>" + package("a"))
        << "Name" << QVariant(QStringLiteral("a"));
    // Put together by hand because updates() writes an encoding declaration every time. XML
    // without one is UTF-8, so the accented letters have to survive.
    QTest::newRow("no encoding declaration, UTF-8 text")
        << QByteArray("<Updates><ApplicationName>n</ApplicationName><ApplicationVersion>1</ApplicationVersion>"
                      + package("\xc3\xa9t\xc3\xa9") + "</Updates>")
        << "Name" << QVariant(QString::fromUtf8("\xc3\xa9t\xc3\xa9"));
}

void tst_UpdatesInfo::acceptedVariants()
{
    QFETCH(QByteArray, content);
    QFETCH(QString, key);
    QFETCH(QVariant, value);

    const UpdatesInfo info = parse(content);
    QVERIFY2(info.isValid(), qPrintable(info.errorString()));
    QCOMPARE(info.updateInfoCount(), 1);
    const QHash<QString, QVariant> data = info.updatesInfo().first().data;
    // Presence is compared before the value, since value() also returns an invalid variant for a
    // key that isn't there.
    QCOMPARE(data.contains(key), value.isValid());
    if (value.isValid())
        QCOMPARE(data.value(key), value);
}

// An exact language and country match wins, wherever it stands and whatever its case; otherwise
// the first description without a language is taken. The first three rows put the same elements in
// different orders for de_DE and get "B" each time.
void tst_UpdatesInfo::localisedDescription_data()
{
    QTest::addColumn<QString>("locale");
    QTest::addColumn<QByteArray>("descriptions");
    QTest::addColumn<QString>("expected");

    const QByteArray a = "<Description>A</Description>";
    const QByteArray b = "<Description xml:lang=\"de_DE\">B</Description>";
    const QByteArray c = "<Description xml:lang=\"fr_fr\">C</Description>";
    const QByteArray d = "<Description xml:lang=\"de\">D</Description>";
    const QByteArray e = "<Description xml:lang=\"\">E</Description>";
    QTest::newRow("de: ABC") << "de_DE" << a + b + c << "B";
    QTest::newRow("de: CBA") << "de_DE" << c + b + a << "B";
    QTest::newRow("de: BAC") << "de_DE" << b + a + c << "B";
    QTest::newRow("en: ABC") << "en_US" << a + b + c << "A";
    QTest::newRow("en: CBA") << "en_US" << c + b + a << "A";
    QTest::newRow("fr: any case") << "fr_FR" << a + b + c << "C";
    // "de" stands first but does not match "de_DE", so the untranslated "A" is used.
    QTest::newRow("de: language only does not match") << "de_DE" << d + a << "A";
    // Two untranslated descriptions compete here, one without the attribute and one with an empty
    // xml:lang. Both count alike, so the order decides: "A" in this row, "E" in the next.
    QTest::newRow("first untranslated") << "en_US" << a + e << "A";
    QTest::newRow("empty language is untranslated") << "en_US" << e + a << "E";
}

void tst_UpdatesInfo::localisedDescription()
{
    QFETCH(QString, locale);
    QFETCH(QByteArray, descriptions);
    QFETCH(QString, expected);

    // Has to come before parse(), so that this locale is in force while the file is read.
    QLocale::setDefault(QLocale(locale));
    const UpdatesInfo info = parse(updates(package("a", descriptions)));
    QVERIFY2(info.isValid(), qPrintable(info.errorString()));
    QCOMPARE(info.updatesInfo().first().data.value(QStringLiteral("Description")).toString(), expected);
}

void tst_UpdatesInfo::fifoIsRefusedWithoutBlocking()
{
    const QString path = m_dir->filePath(QStringLiteral("Updates.xml"));
    // Mode 0600 lets the owner read the FIFO, so a refusal does not stem from missing permissions.
    QCOMPARE(::mkfifo(QFile::encodeName(path).constData(), 0600), 0);
    UpdatesInfo info;
    info.setFileName(path); // opening a FIFO without a writer would wait for ever
    QCOMPARE(info.error(), int(UpdatesInfo::FileUnreadableError));

    // The same object is used again; a different name is enough to start another read, and a
    // folder gives the same error as the FIFO.
    info.setFileName(m_dir->path()); // a folder
    QCOMPARE(info.error(), int(UpdatesInfo::FileUnreadableError));
}

// setFileName() compares names, not contents. A changed file goes unnoticed until another name has
// been set in between.
void tst_UpdatesInfo::sameFileNameIsNotReadAgain()
{
    const QString first = m_dir->filePath(QStringLiteral("first.xml"));
    const QString second = m_dir->filePath(QStringLiteral("second.xml"));
    QVERIFY(TestSupport::writeFileContent(first, updates(package("one"))));
    QVERIFY(TestSupport::writeFileContent(second, updates(package("two") + package("three"))));

    UpdatesInfo info;
    info.setFileName(first);
    QCOMPARE(info.updateInfoCount(), 1);

    // From here on the file on disk no longer matches what the object holds. Setting the same name
    // again must keep the one package read before.
    QVERIFY(TestSupport::writeFileContent(first, "not xml"));
    info.setFileName(first);
    QVERIFY(info.isValid());
    QCOMPARE(info.updateInfoCount(), 1);

    info.setFileName(second);
    QCOMPARE(info.updateInfoCount(), 2);
    // Coming back from second.xml counts as a new name, so first.xml is read again and the broken
    // content is found. The failed read also has to clear the two packages and the application
    // name of second.xml, or old data would pass for current.
    info.setFileName(first);
    QCOMPARE(info.error(), int(UpdatesInfo::XmlParseError));
    QCOMPARE(info.updateInfoCount(), 0);
    QVERIFY(info.applicationName().isEmpty());
}

// Reading another file through a copy must not reach the object it was copied from. The copy fails
// on a missing file, while the original keeps its package, its application name and its valid
// state.
void tst_UpdatesInfo::copiesShareUntilOneChanges()
{
    const UpdatesInfo original = parse(updates(package("one")));
    UpdatesInfo copy = original;
    QCOMPARE(copy.updateInfoCount(), 1);

    copy.setFileName(m_dir->filePath(QStringLiteral("missing.xml")));
    QCOMPARE(copy.error(), int(UpdatesInfo::FileUnreadableError));
    QVERIFY(original.isValid());
    QCOMPARE(original.updateInfoCount(), 1);
    QCOMPARE(original.applicationName(), QStringLiteral("app"));
}

// Runs with a QCoreApplication, so the test needs no display.
QTEST_GUILESS_MAIN(tst_UpdatesInfo)

#include "tst_updatesinfo.moc"
