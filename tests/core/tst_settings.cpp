/*
 * Checks how an installer configuration file becomes a Settings object and how that object behaves
 * afterwards. The parsing tests build XML with minimal() and mostly hand it to read(), which saves
 * it through write() in a temporary folder and calls Settings::readConfigFile(); they then look at
 * getters, stored values or the thrown Vireo::Error. Strict mode stops at unknown elements and
 * attributes, while relaxed mode warns and goes on. The later tests need no file: they start from
 * an empty Settings and check its repository sets, copying and proxies.
 */
#include "error.h"
#include "settings.h"

#include <QtTest>

using Vireo::Repository;
using Vireo::Settings;

using RepositoryList = QList<Repository>;
using UpdateList = QList<QPair<QString, QPair<Repository, Repository>>>;
// Lets the enum be a test data column that QFETCH can read. The macro has to stand outside any
// namespace. The list and pair types above need no such line, since Qt derives them from their
// element types.
Q_DECLARE_METATYPE(Settings::ParseMode)
Q_DECLARE_METATYPE(Settings::UpdateResult)

namespace {

// The trailing slash matters: relative file names are joined with one more slash, so b.png is
// expected as :/metadata/installer-config//b.png.
const char *const scPrefix = ":/metadata/installer-config/";

QString minimal(const QString &extra = QString())
{
    return QStringLiteral("<?xml version=\"1.0\"?>\n<Installer>\n<Name>Orlo</Name>\n<Version>1.0</Version>\n%1"
                          "</Installer>\n").arg(extra);
}

// Builds expected values for comparisons. The password takes part in equality, as
// repositoriesInEffect() shows, so it has to match what the document or the test sets.
Repository repository(const QString &url, bool isDefault = true, const QString &password = QString())
{
    Repository result{QUrl(url), isDefault};
    result.setPassword(password);
    return result;
}

// Duplicates collapse and the order is lost, which fits because Settings hands out its
// repositories as sets.
QSet<Repository> setOf(const RepositoryList &list)
{
    return QSet<Repository>(list.begin(), list.end());
}

} // namespace

class tst_Settings : public QObject
{
    Q_OBJECT

private slots:
    void init();

    void onlyNameAndVersionGivesDefaults();
    void everyElementHasItsGetter();
    void readErrors_data();
    void readErrors();
    void relaxedModeKeepsUnknownElements();
    void relaxedModeSkipsUnknownChildren();
    void unknownElementsNamedLikeRepositoryListsAddNoRepository();
    void booleans_data();
    void booleans();
    void remoteRepositories();
    void makeAbsolute_data();
    void makeAbsolute();
    void iconSetsBothIconDefaults();
    void unreadableFile();
    void overrideConfiguration();

    void copiesDetach();
    void temporaryRepositoriesReplaceTheOthers();
    void repositoriesInEffect();
    void updateDefaultRepositories_data();
    void updateDefaultRepositories();
    void proxies();

private:
    QString write(const QString &content, const QString &name = QStringLiteral("config.xml"));
    Settings read(const QString &content, Settings::ParseMode mode = Settings::StrictParseMode);

    // Replaced before each data row, which deletes the previous folder together with its files.
    QScopedPointer<QTemporaryDir> m_dir;
};

void tst_Settings::init()
{
    m_dir.reset(new QTemporaryDir);
    QVERIFY(m_dir->isValid());
}

// Returns the path of the written file, or an empty string if it can't be opened. An existing file
// of the same name is overwritten, so a test that needs two files at once has to pass a name.
QString tst_Settings::write(const QString &content, const QString &name)
{
    const QString path = m_dir->filePath(name);
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        return QString();
    file.write(content.toUtf8());
    // The QFile is flushed and closed as the function returns, so the reader finds the complete
    // content.
    return path;
}

// Strict by default, so a test that names no mode also fails on an element the reader doesn't
// know.
Settings tst_Settings::read(const QString &content, Settings::ParseMode mode)
{
    return Settings::readConfigFile(write(content), QString::fromLatin1(scPrefix), mode);
}

void tst_Settings::onlyNameAndVersionGivesDefaults()
{
    const Settings settings = read(minimal());
    QCOMPARE(settings.name(), QStringLiteral("Orlo"));
    QCOMPARE(settings.version(), QStringLiteral("1.0"));
    // The prefix given to readConfigFile() is itself kept as a value. An element of the same name
    // therefore collides with it, as a row in readErrors_data() shows.
    QCOMPARE(settings.value("Prefix").toString(), QString::fromLatin1(scPrefix));
    QCOMPARE(settings.value("Icon").toString(), QStringLiteral(":/installer"));
    QCOMPARE(settings.value("InstallerApplicationIcon").toString(), QStringLiteral(":/installer"));
    // Derived names: the window icon is the application icon plus .ico, and the ini file below is
    // the uninstaller's name plus .ini.
    QCOMPARE(settings.installerWindowIcon(), QStringLiteral(":/installer.ico"));
    QCOMPARE(settings.removeTargetDir(), QStringLiteral("true"));
    QCOMPARE(settings.uninstallerName(), QStringLiteral("uninstall"));
    QCOMPARE(settings.uninstallerIniFile(), QStringLiteral("uninstall.ini"));
    QCOMPARE(settings.configurationFileName(), QStringLiteral("components.xml"));
    QVERIFY(!settings.dependsOnLocalInstallerBinary());
    // Reads the stored default as well, so that callers of value() see it and not just callers of
    // the getter.
    QCOMPARE(settings.value("DependsOnLocalInstallerBinary"), QVariant(false));
    QVERIFY(settings.repositorySettingsPageVisible());
    QCOMPARE(settings.value("RepositorySettingsPageVisible"), QVariant(true));
    QVERIFY(!settings.allowSpaceInPath());
    QVERIFY(!settings.allowNonAsciiCharacters());
    QVERIFY(settings.translations().isEmpty());
    QVERIFY(settings.defaultRepositories().isEmpty());
    QVERIFY(settings.title().isEmpty());
    // A missing title isn't stored at all, so contains() can tell it from one that was given,
    // while title() just returns an empty string.
    QVERIFY(!settings.contains("Title"));
    // Even without a logo the prefix and a slash come back, so callers can't detect a missing logo
    // by testing for an empty string.
    QCOMPARE(settings.logo(), QString::fromLatin1(scPrefix) + QLatin1Char('/'));
}

void tst_Settings::everyElementHasItsGetter()
{
    // read() uses strict mode here, so the test also proves that each of these elements is
    // accepted.
    const Settings settings = read(minimal(
        "<Title>T</Title><Publisher>P</Publisher><ProductUrl>https://orlo.example</ProductUrl>"
        "<TargetDir>@HomeDir@/Orlo</TargetDir><AdminTargetDir>/opt/Orlo</AdminTargetDir>"
        "<StartMenuDir>Orlo</StartMenuDir><UninstallerName>maintain</UninstallerName>"
        "<RemoveTargetDir>false</RemoveTargetDir><RunProgram>@TargetDir@/orlo</RunProgram>"
        "<RunProgramArguments>--x</RunProgramArguments><RunProgramDescription>Run it</RunProgramDescription>"
        "<DependsOnLocalInstallerBinary>true</DependsOnLocalInstallerBinary>"
        "<RepositorySettingsPageVisible>false</RepositorySettingsPageVisible>"
        "<TargetConfigurationFile>installed.xml</TargetConfigurationFile><Background>bg.png</Background>"
        "<InstallerApplicationIcon>app</InstallerApplicationIcon><Watermark>/abs/w.png</Watermark>"
        "<Banner>b.png</Banner><AllowNonAsciiCharacters>yes</AllowNonAsciiCharacters>"));
    QCOMPARE(settings.title(), QStringLiteral("T"));
    QCOMPARE(settings.publisher(), QStringLiteral("P"));
    QCOMPARE(settings.url(), QStringLiteral("https://orlo.example"));
    QCOMPARE(settings.targetDir(), QStringLiteral("@HomeDir@/Orlo")); // variables are the store's business
    QCOMPARE(settings.value("AdminTargetDir").toString(), QStringLiteral("/opt/Orlo"));
    QCOMPARE(settings.startMenuDir(), QStringLiteral("Orlo"));
    QCOMPARE(settings.uninstallerName(), QStringLiteral("maintain"));
    // No element sets this one; it follows from UninstallerName.
    QCOMPARE(settings.uninstallerIniFile(), QStringLiteral("maintain.ini"));
    // Stays text instead of becoming a bool, unlike the switches further down.
    QCOMPARE(settings.removeTargetDir(), QStringLiteral("false"));
    QCOMPARE(settings.runProgram(), QStringLiteral("@TargetDir@/orlo"));
    QCOMPARE(settings.runProgramArguments(), QStringLiteral("--x"));
    QCOMPARE(settings.runProgramDescription(), QStringLiteral("Run it"));
    QVERIFY(settings.dependsOnLocalInstallerBinary());
    QVERIFY(!settings.repositorySettingsPageVisible());
    QCOMPARE(settings.configurationFileName(), QStringLiteral("installed.xml"));
    // value() gives the text as written. watermark() and banner() below return paths: an absolute
    // one unchanged, a relative one with the prefix in front.
    QCOMPARE(settings.value("Background").toString(), QStringLiteral("bg.png"));
    QCOMPARE(settings.value("InstallerApplicationIcon").toString(), QStringLiteral("app"));
    QCOMPARE(settings.watermark(), QStringLiteral("/abs/w.png"));
    QCOMPARE(settings.banner(), QString::fromLatin1(scPrefix) + QLatin1String("/b.png"));
    QVERIFY(settings.allowNonAsciiCharacters());
}

void tst_Settings::readErrors_data()
{
    QTest::addColumn<QString>("content");
    QTest::addColumn<Settings::ParseMode>("mode");
    QTest::addColumn<QString>("error"); // "{file}" stands for the file; empty: reading succeeds
    QTest::addColumn<bool>("warns");

    // Builds the reader's message for a position. {file} isn't a % placeholder, so arg() leaves it
    // alone; readErrors() puts in the path, which differs from row to row.
    const auto readerError = [](int line, int column, const char *message) {
        return QStringLiteral("Error in {file}, line %1, column %2: %3").arg(line).arg(column).arg(message);
    };
    const Settings::ParseMode strict = Settings::StrictParseMode;
    const Settings::ParseMode relaxed = Settings::RelaxedParseMode;

    // The column is where the start tag ends: the tag for Colour has 8 characters with its
    // brackets. Attributes count too, so the Title tag with lang="en" ends at 17.
    QTest::newRow("unknown element, strict") << minimal("<Colour>red</Colour>\n") << strict
        << readerError(5, 8, "Unexpected element 'Colour'.") << false;
    QTest::newRow("unknown element, relaxed") << minimal("<Colour>red</Colour>\n") << relaxed << QString() << true;
    QTest::newRow("attribute, strict") << minimal("<Title lang=\"en\">T</Title>\n") << strict
        << readerError(5, 17, "Unexpected attribute for element 'Title'.") << false;
    QTest::newRow("attribute, relaxed") << minimal("<Title lang=\"en\">T</Title>\n") << relaxed << QString()
        << true;
    // The outer tag takes 14 columns and the inner one with its attribute 22, which gives 36.
    QTest::newRow("attribute on a translation, strict")
        << minimal("<Translations><Translation lang=\"x\">de</Translation></Translations>\n") << strict
        << readerError(5, 36, "Unexpected attribute for element 'Translation'.") << false;
    // Relaxed mode first warns about the unknown element and then stores it under its own name.
    // Prefix already holds the value passed to readConfigFile(), so the clash ends the reading.
    // This is the one row that both warns and fails.
    QTest::newRow("element named Prefix, relaxed") << minimal("<Prefix>/x</Prefix>\n") << relaxed
        << readerError(5, 8, "Element 'Prefix' has been defined before.") << true;

    // These rows expect the same outcome in both modes. Relaxed mode excuses unknown elements and
    // attributes, but not duplicates, a wrong root, broken XML or a missing name or version.
    for (const Settings::ParseMode mode : {strict, relaxed}) {
        const QString suffix = mode == strict ? QStringLiteral(", strict") : QStringLiteral(", relaxed");
        // newRow() copies the name, so the temporary string may be gone after the call.
        const auto row = [&suffix](const char *name) -> QTestData & { return QTest::newRow(qPrintable(name + suffix)); };
        row("duplicate element") << minimal("<Title>A</Title>\n<Title>B</Title>\n") << mode
            << readerError(6, 7, "Element 'Title' has been defined before.") << false;
        // An element without content still counts as a first definition.
        row("duplicate translations") << minimal("<Translations/>\n<Translations/>\n") << mode
            << readerError(6, 15, "Element 'Translations' has been defined before.") << false;
        row("wrong root") << "<Setup><Name>a</Name></Setup>" << mode
            << readerError(1, 7, "Unexpected element 'Setup' as root element.") << false;
        // Column 16 is the end of the wrong closing tag: 7 for the opening tag, 1 for the letter
        // and 8 for the closing tag.
        row("malformed") << minimal("<Title>A</Titel>\n") << mode
            << readerError(5, 16, "Opening and ending tag mismatch.") << false;
        row("empty file") << QString() << mode << readerError(1, 0, "Premature end of document.") << false;
        row("missing name") << "<Installer><Version>1</Version></Installer>" << mode
            << "Missing or empty <Name> tag in {file}." << false;
        row("empty name") << "<Installer><Name></Name><Version>1</Version></Installer>" << mode
            << "Missing or empty <Name> tag in {file}." << false;
        row("empty-element name") << "<Installer><Name/><Version>1</Version></Installer>" << mode
            << "Missing or empty <Name> tag in {file}." << false;
        // A single space is enough for a name, since the text isn't trimmed before the test for
        // emptiness.
        row("blank name") << "<Installer><Name> </Name><Version>1</Version></Installer>" << mode << QString()
            << false;
        row("missing version") << "<Installer><Name>a</Name></Installer>" << mode
            << "Missing or empty <Version> tag in {file}." << false;
        row("empty version") << "<Installer><Name>a</Name><Version/></Installer>" << mode
            << "Missing or empty <Version> tag in {file}." << false;
    }
}

void tst_Settings::readErrors()
{
    QFETCH(QString, content);
    QFETCH(Settings::ParseMode, mode);
    QFETCH(QString, error);
    QFETCH(bool, warns);

    // Has to come before the reading. QTest fails the test if the message doesn't appear, so this
    // also asserts the warning.
    if (warns)
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression("Ignoring following settings reader error"));
    const QString path = write(content);
    try {
        const Settings settings = Settings::readConfigFile(path, QString::fromLatin1(scPrefix), mode);
        // Reached when reading succeeded, which is right for rows with an empty error.
        QVERIFY2(error.isEmpty(), "reading should have failed");
    } catch (const Vireo::Error &caught) {
        // A row that expects success fails here if something is thrown, because the message is
        // then compared with an empty string.
        QCOMPARE(caught.message(), QString(error).replace(QLatin1String("{file}"), path));
    }
}

void tst_Settings::relaxedModeKeepsUnknownElements()
{
    const QString path = write(minimal("<Colour>red<b>bold</b></Colour>\n"));
    // A plain string has to match the whole message, path included. The outer quotes are part of
    // it, since Qt's debug stream puts them around a QString.
    QTest::ignoreMessage(QtWarningMsg, qPrintable(QString::fromLatin1(
        "\"Ignoring following settings reader error in %1, line 5, column 8: Unexpected element 'Colour'.\"")
                                                      .arg(path)));
    const Settings settings = Settings::readConfigFile(path, QString(), Settings::RelaxedParseMode);
    // The text before the first child is kept, while the child and its text are dropped.
    QCOMPARE(settings.value("Colour").toString(), QStringLiteral("red"));
}

void tst_Settings::relaxedModeSkipsUnknownChildren()
{
    QTest::ignoreMessage(QtWarningMsg, QRegularExpression("Unexpected element 'Note'"));
    QTest::ignoreMessage(QtWarningMsg, QRegularExpression("Unexpected element 'Mirror'"));
    QTest::ignoreMessage(QtWarningMsg, QRegularExpression("Unexpected element 'Weight'"));
    // Each unknown element wraps children whose names are known. They have to be skipped together
    // with their parent, or xx and the addresses m and w would turn up in the results.
    const Settings settings = read(minimal(
        "<Translations><Note><Translation>xx</Translation></Note><Translation>DE_de</Translation></Translations>\n"
        "<RemoteRepositories><Mirror><Repository><Url>http://m</Url></Repository></Mirror>\n"
        "<Repository><Weight><Url>http://w</Url></Weight><Url>http://r</Url></Repository></RemoteRepositories>\n"
        "<Title>after</Title>\n"), Settings::RelaxedParseMode);
    // Translation names come back in lower case.
    QCOMPARE(settings.translations(), QStringList{"de_de"});
    QCOMPARE(settings.defaultRepositories(), QSet<Repository>{repository("http://r")});
    // Shows that skipping ended at the right closing tags and that the rest of the document was
    // still read.
    QCOMPARE(settings.title(), QStringLiteral("after"));
}

// "Repositories" (a slip for RemoteRepositories) and its siblings are also the
// names under which the lists are kept: their text must not turn into a
// repository with an empty address.
void tst_Settings::unknownElementsNamedLikeRepositoryListsAddNoRepository()
{
    QTest::ignoreMessage(QtWarningMsg, QRegularExpression("Unexpected element 'Repositories'"));
    QTest::ignoreMessage(QtWarningMsg, QRegularExpression("Unexpected element 'UserRepositories'"));
    QTest::ignoreMessage(QtWarningMsg, QRegularExpression("Unexpected element 'TemporaryRepositories'"));
    const Settings settings = read(minimal(
        "<Repositories><Repository><Url>http://typo</Url></Repository></Repositories>\n"
        "<UserRepositories>http://u</UserRepositories>\n"
        "<TemporaryRepositories>http://t</TemporaryRepositories>\n"
        "<RemoteRepositories><Repository><Url>http://r</Url></Repository></RemoteRepositories>\n"),
        Settings::RelaxedParseMode);
    // The real list still arrives although an unknown element with its storage name came first.
    // Unlike Prefix, these names cause no duplicate error.
    QCOMPARE(settings.defaultRepositories(), QSet<Repository>{repository("http://r")});
    QCOMPARE(settings.userRepositories(), QSet<Repository>());
    QCOMPARE(settings.temporaryRepositories(), QSet<Repository>());
    // repositories() joins the sets, so a stray entry in one of them would show here too.
    QCOMPARE(settings.repositories(), QSet<Repository>{repository("http://r")});
}

void tst_Settings::booleans_data()
{
    QTest::addColumn<QString>("element");
    QTest::addColumn<bool>("expected");
    // The texts follow Qt's conversion from string to bool: empty text, 0 and false in any letter
    // case give false, and other text gives true. So even the word no switches the option on.
    QTest::newRow("no") << "<AllowSpaceInPath>no</AllowSpaceInPath>" << true;
    QTest::newRow("true") << "<AllowSpaceInPath>true</AllowSpaceInPath>" << true;
    QTest::newRow("False") << "<AllowSpaceInPath>False</AllowSpaceInPath>" << false;
    QTest::newRow("0") << "<AllowSpaceInPath>0</AllowSpaceInPath>" << false;
    QTest::newRow("no text") << "<AllowSpaceInPath/>" << false;
    // Without the element the default applies, which is false.
    QTest::newRow("absent") << "" << false;
}

void tst_Settings::booleans()
{
    QFETCH(QString, element);
    QFETCH(bool, expected);
    QCOMPARE(read(minimal(element)).allowSpaceInPath(), expected);
}

void tst_Settings::remoteRepositories()
{
    // Five entries give four repositories, because the address ending in c occurs twice and
    // collapses. RemoteRepositories may appear more than once and its entries add up, whereas a
    // second Translations would be an error.
    const Settings settings = read(minimal(
        "<RemoteRepositories>\n"
        "<Repository><Url>http://example.com/a</Url><Username>jo</Username><Password>pw</Password>"
        "<DisplayName>A</DisplayName></Repository>\n"
        "<Repository><Url>http://example.com/b</Url><Enabled>true</Enabled></Repository>\n"
        "<Repository><Url>http://example.com/c</Url><Enabled>1</Enabled></Repository>\n"
        "<Repository><Url>http://example.com/c</Url><Enabled>1</Enabled></Repository>\n"
        "</RemoteRepositories>\n"
        "<Translations><Translation>DE_de</Translation><Translation>fr</Translation></Translations>\n"
        "<RemoteRepositories><Repository><Url>not a url at all::</Url></Repository></RemoteRepositories>\n"));

    Repository a = repository("http://example.com/a");
    a.setUsername("jo");
    a.setPassword("pw");
    a.setDisplayName("A");
    // The text true leaves this one disabled, while 1 makes c equal to a freshly built repository.
    // Enabled therefore doesn't follow the rules in booleans_data().
    Repository b = repository("http://example.com/b");
    b.setEnabled(false);
    const Repository c = repository("http://example.com/c");
    const Repository odd = repository("not a url at all::"); // kept; the fetch decides
    QCOMPARE(settings.defaultRepositories(), (QSet<Repository>{a, b, c, odd}));
    // With no user or temporary repositories, those in effect are just the defaults.
    QCOMPARE(settings.repositories(), settings.defaultRepositories());
    QCOMPARE(settings.translations(), (QStringList{"de_de", "fr"}));
}

void tst_Settings::makeAbsolute_data()
{
    QTest::addColumn<QString>("logo");
    QTest::addColumn<QString>("expected");
    QTest::newRow("relative") << "logo.png" << QString::fromLatin1(scPrefix) + "/logo.png";
    QTest::newRow("relative folder") << "img/logo.png" << QString::fromLatin1(scPrefix) + "/img/logo.png";
    QTest::newRow("absolute") << "/usr/share/logo.png" << "/usr/share/logo.png";
    // A path starting with :/ counts as absolute and isn't joined to the prefix, although the
    // prefix is a resource path too.
    QTest::newRow("resource") << ":/images/logo.png" << ":/images/logo.png";
}

void tst_Settings::makeAbsolute()
{
    QFETCH(QString, logo);
    QFETCH(QString, expected);
    QCOMPARE(read(minimal("<Logo>" + logo + "</Logo>")).logo(), expected);
}

void tst_Settings::iconSetsBothIconDefaults()
{
    // The element is accepted even in strict mode, but with a warning that has to match word for
    // word.
    QTest::ignoreMessage(QtWarningMsg, "Deprecated element 'Icon'.");
    const Settings settings = read(minimal("<Icon>/opt/icons/orlo</Icon>"));
    // The value replaces the default :/installer for the application icon, and the window icon
    // follows it with .ico added.
    QCOMPARE(settings.value("InstallerApplicationIcon").toString(), QStringLiteral("/opt/icons/orlo"));
    QCOMPARE(settings.installerWindowIcon(), QStringLiteral("/opt/icons/orlo.ico"));
}

void tst_Settings::unreadableFile()
{
    const QString path = m_dir->filePath("missing.xml");
    try {
        // Relaxed mode shows that leniency doesn't extend to a file that can't be opened.
        Settings::readConfigFile(path, QString(), Settings::RelaxedParseMode);
        // QFAIL returns from the function instead of throwing, so the catch block can't swallow
        // the failure.
        QFAIL("a missing file must not read");
    } catch (const Vireo::Error &error) {
        // Passing both texts to one arg() call fills the places in a single pass, so a % in the
        // path can't be taken for a placeholder. The second text is the system's own message.
        QCOMPARE(error.message(), QStringLiteral("Could not open settings file %1 for reading: %2")
                                      .arg(path, QStringLiteral("No such file or directory")));
    }
}

void tst_Settings::overrideConfiguration()
{
    // The override is read as a Qt resource, so the test needs the resource compiler. It looks in
    // Qt's own folder first, then on the search path, and skips the test if neither has it.
    QString rcc = QLibraryInfo::location(QLibraryInfo::BinariesPath) + QLatin1String("/rcc");
    if (!QFileInfo::exists(rcc))
        rcc = QStandardPaths::findExecutable(QStringLiteral("rcc"));
    if (rcc.isEmpty())
        QSKIP("rcc is needed to build the override resource");

    // An empty error means that the case has to read successfully and give the name Override.
    struct Case { QString content; QString error; };
    const QList<Case> cases = {
        {minimal().replace("Orlo", "Override"), QString()},
        {QStringLiteral("<Installer><Version>1</Version></Installer>"),
         QStringLiteral("Missing or empty <Name> tag in :/overrideconfig.xml.")},
        {QStringLiteral("<Installer><Name>x</Name>"),
         QStringLiteral("Error in {file}, line 1, column 25: Premature end of document.")},
    };
    const QString given = write(minimal(), QStringLiteral("given.xml"));
    // While :/overrideconfig.xml is registered, readConfigFile() reads it in place of the file it
    // was given. Each round writes the XML, compiles it into a binary resource, registers that,
    // reads and unregisters.
    for (const Case &test : cases) {
        write(test.content, QStringLiteral("overrideconfig.xml"));
        // The prefix / and the bare file name give the resource path :/overrideconfig.xml. rcc
        // looks for the name next to the .qrc file, so both are written to the same folder.
        write(QStringLiteral("<RCC><qresource prefix=\"/\"><file>overrideconfig.xml</file></qresource></RCC>"),
              QStringLiteral("override.qrc"));
        const QString binary = m_dir->filePath("override.rcc");
        // Removes the output of the round before, so that an old resource can't be registered
        // again.
        QFile::remove(binary);
        QCOMPARE(QProcess::execute(rcc, {"-binary", m_dir->filePath("override.qrc"), "-o", binary}), 0);
        QVERIFY(QResource::registerResource(binary));
        try {
            const Settings settings = Settings::readConfigFile(given, QString(), Settings::StrictParseMode);
            QVERIFY(test.error.isEmpty());
            QCOMPARE(settings.name(), QStringLiteral("Override"));
        } catch (const Vireo::Error &error) {
            // A parse error names the path passed in, while a missing name is reported for the
            // resource path. Column 25 is the length of the truncated text: 11 for the root tag
            // and 14 for the name element.
            QCOMPARE(error.message(), QString(test.error).replace(QLatin1String("{file}"), given));
        }
        // Has to happen before the next round registers other content and before the last check,
        // which expects the given file to be read again.
        QVERIFY(QResource::unregisterResource(binary));
    }
    QCOMPARE(Settings::readConfigFile(given, QString(), Settings::StrictParseMode).name(), QStringLiteral("Orlo"));
}

void tst_Settings::copiesDetach()
{
    Settings original;
    original.addDefaultRepositories({repository("http://a")});
    Settings copy = original;
    // Changes a repository set, the proxy type and a list on the copy. If the copy didn't detach
    // from the shared data, these changes would show up in original.
    copy.setDefaultRepositories({repository("http://b")});
    copy.setProxyType(Settings::SystemProxy);
    copy.setTranslations({"de"});
    QCOMPARE(original.defaultRepositories(), QSet<Repository>{repository("http://a")});
    QCOMPARE(original.proxyType(), Settings::NoProxy);
    QVERIFY(original.translations().isEmpty());
    QCOMPARE(copy.defaultRepositories(), QSet<Repository>{repository("http://b")});

    // Setting the list again replaces it, so fr is left alone and de is gone.
    copy.setTranslations({"fr"});
    QCOMPARE(copy.translations(), QStringList{"fr"});
    QCOMPARE(copy.value("Translations").toStringList(), QStringList{"fr"});
}

void tst_Settings::temporaryRepositoriesReplaceTheOthers()
{
    Settings settings;
    settings.addDefaultRepositories({repository("http://default")});
    settings.addUserRepositories({repository("http://user", false)});
    // The flag works with an empty set too: no repository is in effect, although a default and a
    // user one exist.
    settings.setTemporaryRepositories({}, true);
    QVERIFY(settings.useTemporaryRepositoriesOnly());
    QVERIFY(settings.repositories().isEmpty());

    settings.addTemporaryRepositories({repository("http://temporary", false)}, true);
    QCOMPARE(settings.repositories(), QSet<Repository>{repository("http://temporary", false)});

    // The flag takes the last value given.
    settings.addTemporaryRepositories({}, false);
    // The call above added nothing, yet it reset the flag, so even an empty set has this effect.
    QVERIFY(!settings.useTemporaryRepositoriesOnly());
    // The default, user and temporary repositories count together again.
    QCOMPARE(settings.repositories().size(), 3);

    // Setting replaces the whole set, so the earlier temporary entry disappears; adding would have
    // kept it.
    settings.setTemporaryRepositories({repository("http://other", false)}, false);
    QCOMPARE(settings.temporaryRepositories(), QSet<Repository>{repository("http://other", false)});
}

void tst_Settings::repositoriesInEffect()
{
    Settings settings;
    settings.addUserRepositories({repository("http://u", false)});
    // Adding an equal repository again changes nothing, since the entries form a set.
    settings.addUserRepositories({repository("http://u", false)});
    QCOMPARE(settings.userRepositories().size(), 1);
    QCOMPARE(settings.repositories().size(), 1);

    // The repository is now in two sets, but the union counts it once because both were built from
    // the same arguments.
    settings.addDefaultRepositories({repository("http://u", false)});
    QCOMPARE(settings.repositories().size(), 1);
    // Another password makes it a different repository at the same address, so the union grows to
    // 2.
    settings.addDefaultRepositories({repository("http://u", false, "other password")});
    QCOMPARE(settings.repositories().size(), 2);

    // Clearing the user set leaves the defaults alone, even the entry that both sets held.
    settings.setUserRepositories({});
    QVERIFY(settings.userRepositories().isEmpty());
    QCOMPARE(settings.defaultRepositories().size(), 2);
}

void tst_Settings::updateDefaultRepositories_data()
{
    QTest::addColumn<RepositoryList>("defaults");
    QTest::addColumn<UpdateList>("updates");
    QTest::addColumn<Settings::UpdateResult>("result");
    QTest::addColumn<RepositoryList>("expected");

    const Repository a = repository("http://a");
    const Repository b = repository("http://b");
    const Repository c = repository("http://c");
    Repository aWithLogin = a;
    aWithLogin.setUsername("jo");
    aWithLogin.setPassword("pw");
    // For replace, first is the new repository and second the one that it replaces. The add and
    // remove rows leave second empty.
    const auto update = [](const char *action, const Repository &first, const Repository &second = Repository()) {
        return qMakePair(QString::fromLatin1(action), qMakePair(first, second));
    };
    const Settings::UpdateResult applied = Settings::UpdatesApplied;
    const Settings::UpdateResult none = Settings::NoUpdatesApplied;

    QTest::newRow("empty list") << RepositoryList{a} << UpdateList{} << none << RepositoryList{a};
    QTest::newRow("add new") << RepositoryList{a} << UpdateList{update("add", b)} << applied << RepositoryList{a, b};
    // Updates compare addresses only: the login doesn't make this repository new, and two rows
    // further down it doesn't keep remove from finding a.
    QTest::newRow("add present url, other login") << RepositoryList{a} << UpdateList{update("add", aWithLogin)}
        << none << RepositoryList{a};
    QTest::newRow("remove") << RepositoryList{a, b} << UpdateList{update("remove", a)} << applied
        << RepositoryList{b};
    QTest::newRow("remove by url only") << RepositoryList{a, b} << UpdateList{update("remove", aWithLogin)}
        << applied << RepositoryList{b};
    QTest::newRow("remove absent") << RepositoryList{a} << UpdateList{update("remove", c)} << none
        << RepositoryList{a};
    // a is swapped for c, which leaves b and c.
    QTest::newRow("replace") << RepositoryList{a, b} << UpdateList{update("replace", c, a)} << applied
        << RepositoryList{b, c};
    QTest::newRow("replace, old url absent") << RepositoryList{a} << UpdateList{update("replace", c, b)} << none
        << RepositoryList{a};
    // a is replaced by b, which is already present, so the set shrinks to b alone and the update
    // still counts as applied.
    QTest::newRow("replace onto another default") << RepositoryList{a, b} << UpdateList{update("replace", b, a)}
        << applied << RepositoryList{b};
    // This row and the next pin the order of work: replace, then remove, then add, whatever the
    // order in the list. Here a becomes c and c is then removed, which leaves nothing. In the next
    // row a goes first and comes back with its login; adding first would have been refused because
    // the address was still present.
    QTest::newRow("replace then remove the new") << RepositoryList{a}
        << UpdateList{update("remove", c), update("replace", c, a)} << applied << RepositoryList{};
    QTest::newRow("remove then add back") << RepositoryList{a}
        << UpdateList{update("add", aWithLogin), update("remove", a)} << applied << RepositoryList{aWithLogin};
    // An action with an unknown name is passed over without an error and doesn't count as applied.
    QTest::newRow("unknown action") << RepositoryList{a} << UpdateList{update("rename", b, a)} << none
        << RepositoryList{a};
    QTest::newRow("no defaults, add") << RepositoryList{} << UpdateList{update("add", a)} << applied
        << RepositoryList{a};
}

void tst_Settings::updateDefaultRepositories()
{
    QFETCH(RepositoryList, defaults);
    QFETCH(UpdateList, updates);
    QFETCH(Settings::UpdateResult, result);
    QFETCH(RepositoryList, expected);

    Settings settings;
    settings.setDefaultRepositories(setOf(defaults));
    // This repository and the temporary one below share their addresses with the defaults a and b,
    // so the last two checks show that updates change the default set alone.
    const Repository user = repository("http://a", false);
    settings.addUserRepositories({user});
    settings.addTemporaryRepositories({repository("http://b", false)}, false);

    Settings::RepositoryUpdates hash;
    // The action name is the key. The rows with two updates use different actions, so no entry
    // depends on how equal keys are handled.
    for (const auto &entry : updates)
        hash.insert(entry.first, entry.second);
    QCOMPARE(settings.updateDefaultRepositories(hash), result);
    QCOMPARE(settings.defaultRepositories(), setOf(expected));
    QCOMPARE(settings.userRepositories(), QSet<Repository>{user});
    QCOMPARE(settings.temporaryRepositories(), QSet<Repository>{repository("http://b", false)});
}

void tst_Settings::proxies()
{
    Settings settings;
    QCOMPARE(settings.proxyType(), Settings::NoProxy);
    QCOMPARE(settings.ftpProxy(), QNetworkProxy());
    QCOMPARE(settings.httpProxy(), QNetworkProxy());

    const QNetworkProxy ftp(QNetworkProxy::HttpProxy, "ftp-proxy.example", 3128, "jo", "pw");
    const QNetworkProxy http(QNetworkProxy::HttpProxy, "proxy.example", 8080);
    settings.setProxyType(Settings::UserDefinedProxy);
    // An empty proxy goes in first and is then replaced, so the last one set has to win.
    settings.setFtpProxy(QNetworkProxy());
    settings.setFtpProxy(ftp);
    settings.setHttpProxy(http);
    QCOMPARE(settings.proxyType(), Settings::UserDefinedProxy);
    QCOMPARE(settings.ftpProxy(), ftp);
    QCOMPARE(settings.ftpProxy().password(), QStringLiteral("pw"));
    QCOMPARE(settings.httpProxy(), http);
    // A lookup by name works only for a registered type, and the id found has to be that of the
    // C++ type.
    QCOMPARE(QMetaType::type("QNetworkProxy"), qMetaTypeId<QNetworkProxy>());
}

// A QCoreApplication is enough here, so the tests run without a display.
QTEST_GUILESS_MAIN(tst_Settings)
#include "tst_settings.moc"
