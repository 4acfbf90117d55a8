/*
 * Checks that a file type is registered both in a registry kept in files and in the desktop's MIME
 * and application folders, and that undo takes it back. Environment variables point these places
 * into a temporary directory, so whole registry roots and folder trees can be compared. The usual
 * path is to perform an operation, compare what it wrote, undo it and compare with the start.
 * Other tests change the files in between, or pass arguments that must be refused before anything
 * is written. The core's AllUsers value chooses between the user's places and those for all users.
 */
#include "binaryformat.h"
#include "packagemanagercore.h"
#include "qsettingswrapper.h"
#include "registerfiletypeoperation.h"
#include "testfilecontent.h"
#include "treesnapshot.h"

#include <QTemporaryDir>
#include <QtTest>

using Vireo::PackageManagerCore;
using Vireo::RegisterFileTypeOperation;

namespace {

using Hive = QMap<QString, QString>;

// Reads a whole root, such as HKEY_CURRENT_USER, so that one QCOMPARE covers both missing and
// surplus keys. A root nothing was written to gives an empty map. Values are compared as text.
Hive hiveOf(const QString &root)
{
    QSettingsWrapper settings(root, QSettings::NativeFormat);
    Hive hive;
    const QStringList keys = settings.allKeys();
    for (const QString &key : keys)
        hive.insert(key, settings.value(key).toString());
    return hive;
}

// Adds or overwrites the given values and leaves other keys of the root alone, which
// undoAfterAnotherRegistration() relies on. sync() writes them out before the operation works on
// the same root.
void writeHive(const QString &root, const Hive &values)
{
    QSettingsWrapper settings(root, QSettings::NativeFormat);
    for (auto it = values.cbegin(); it != values.cend(); ++it)
        settings.setValue(it.key(), it.value());
    settings.sync();
}

} // namespace

class tst_RegisterFileTypeOperation : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();

    void performAndUndo_data();
    void performAndUndo();
    void undoAfterAnotherRegistration();
    void failures_data();
    void failures();
    void failedRegistryWritesFail();
    void desktopRegistration_data();
    void desktopRegistration();
    void desktopFilesChangedSinceStay();
    void refusedTexts_data();
    void refusedTexts();

private:
    // Holds the registry, the user's folders and the system folders of the current test; replacing
    // it deletes them.
    QScopedPointer<QTemporaryDir> m_dir;
    QScopedPointer<PackageManagerCore> m_core;
};

void tst_RegisterFileTypeOperation::initTestCase()
{
    m_core.reset(new PackageManagerCore(Vireo::MagicInstallerMarker, {}));
}

// Runs before each test function and each data row, so the variables name the new directory before
// an operation is made. Setting ORLO_REGISTRY_ROOT here also takes back the change made by
// failedRegistryWritesFail().
void tst_RegisterFileTypeOperation::init()
{
    m_dir.reset(new QTemporaryDir);
    QVERIFY(m_dir->isValid());
    qputenv("ORLO_REGISTRY_ROOT", QFile::encodeName(m_dir->path()));
    // The desktop's folders, the user's and those for all users.
    qputenv("XDG_DATA_HOME", QFile::encodeName(m_dir->filePath(QStringLiteral("home/data"))));
    qputenv("XDG_CONFIG_HOME", QFile::encodeName(m_dir->filePath(QStringLiteral("home/config"))));
    qputenv("ORLO_SYSTEM_ROOT", QFile::encodeName(m_dir->filePath(QStringLiteral("system"))));
    // The core outlives the tests, and a row for all users would otherwise leave true behind for
    // the next one.
    m_core->setValue(QStringLiteral("AllUsers"), QStringLiteral("false"));
}

// The added column holds the keys that must appear on top of those in before. Without a ProgId=
// argument the identifier is the extension followed by _auto_file, so txt gives txt_auto_file. The
// command is expected twice, under the identifier and under Applications.
void tst_RegisterFileTypeOperation::performAndUndo_data()
{
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<bool>("allUsers");
    QTest::addColumn<Hive>("before");
    QTest::addColumn<Hive>("added");

    const QString classes = QStringLiteral("Software/Classes/");
    QTest::newRow("extension and command") << QStringList({ "txt", "/opt/edit %1" }) << false << Hive()
        << Hive({ { classes + ".txt/Default", "txt_auto_file" },
                  { classes + ".txt/OpenWithProgIds/txt_auto_file", "" },
                  { classes + "txt_auto_file/shell/Open/Command/Default", "/opt/edit %1" },
                  { classes + "Applications/txt_auto_file/shell/Open/Command/Default", "/opt/edit %1" } });
    // ProgId= is recognised by its prefix, here in second place, and taken out. The five arguments
    // that remain are extension, command, description, content type and icon. The content type
    // goes to the extension's key, the description and the icon to the identifier's.
    QTest::newRow("identifier among the arguments, everything given")
        << QStringList({ "orl", "ProgId=Orlo.Doc", "/opt/o %1", "Orlo document", "text/x-orlo", "/opt/o.png" })
        << false << Hive()
        << Hive({ { classes + ".orl/Default", "Orlo.Doc" },
                  { classes + ".orl/OpenWithProgIds/Orlo.Doc", "" },
                  { classes + ".orl/Content Type", "text/x-orlo" },
                  { classes + "Orlo.Doc/Default", "Orlo document" },
                  { classes + "Orlo.Doc/DefaultIcon/Default", "/opt/o.png" },
                  { classes + "Orlo.Doc/shell/Open/Command/Default", "/opt/o %1" },
                  { classes + "Applications/Orlo.Doc/shell/Open/Command/Default", "/opt/o %1" } });
    // Of the old keys only the default of .txt is overwritten; its content type and the command of
    // txtfile stay throughout. Undo must make txtfile the default again, not just remove the new
    // value.
    QTest::newRow("an earlier registration comes back")
        << QStringList({ "txt", "/opt/edit %1" }) << false
        << Hive({ { classes + ".txt/Default", "txtfile" }, { classes + ".txt/Content Type", "text/plain" },
                  { classes + "txtfile/shell/Open/Command/Default", "/usr/bin/view %1" } })
        << Hive({ { classes + ".txt/Default", "txt_auto_file" },
                  { classes + ".txt/OpenWithProgIds/txt_auto_file", "" },
                  { classes + "txt_auto_file/shell/Open/Command/Default", "/opt/edit %1" },
                  { classes + "Applications/txt_auto_file/shell/Open/Command/Default", "/opt/edit %1" } });
    // A command without %1 goes into the registry as it is, whereas the desktop entry gets a %f
    // added.
    QTest::newRow("all users") << QStringList({ "txt", "/opt/edit" }) << true << Hive()
        << Hive({ { classes + ".txt/Default", "txt_auto_file" },
                  { classes + ".txt/OpenWithProgIds/txt_auto_file", "" },
                  { classes + "txt_auto_file/shell/Open/Command/Default", "/opt/edit" },
                  { classes + "Applications/txt_auto_file/shell/Open/Command/Default", "/opt/edit" } });
}

void tst_RegisterFileTypeOperation::performAndUndo()
{
    QFETCH(QStringList, arguments);
    QFETCH(bool, allUsers);
    // The alias Hive is needed for the macro: the comma in QMap<QString, QString> would split its
    // argument in two.
    QFETCH(Hive, before);
    QFETCH(Hive, added);

    const QString root = allUsers ? QStringLiteral("HKEY_LOCAL_MACHINE") : QStringLiteral("HKEY_CURRENT_USER");
    const QString other = allUsers ? QStringLiteral("HKEY_CURRENT_USER") : QStringLiteral("HKEY_LOCAL_MACHINE");
    m_core->setValue(QStringLiteral("AllUsers"), allUsers ? QStringLiteral("true") : QStringLiteral("false"));
    writeHive(root, before);

    RegisterFileTypeOperation operation;
    operation.setArguments(arguments);
    operation.setValue(QStringLiteral("installer"), QVariant::fromValue(m_core.data()));
    QVERIFY2(operation.performOperation(), qPrintable(operation.errorString()));
    // Laying added over before replaces the keys both have and keeps the others.
    Hive expected = before;
    for (auto it = added.cbegin(); it != added.cend(); ++it)
        expected.insert(it.key(), it.value());
    QCOMPARE(hiveOf(root), expected);
    // The root that should not be used is compared too, so a registration written to the wrong
    // one, or to both, fails here.
    QCOMPARE(hiveOf(other), Hive());

    QVERIFY2(operation.undoOperation(), qPrintable(operation.errorString()));
    QCOMPARE(hiveOf(root), before);
}

// Something else takes over .txt between perform and undo. The default then no longer holds
// txt_auto_file, so undo leaves it, removes the keys it wrote itself and still reports success.
void tst_RegisterFileTypeOperation::undoAfterAnotherRegistration()
{
    const QString root = QStringLiteral("HKEY_CURRENT_USER");
    RegisterFileTypeOperation operation;
    operation.setArguments({ QStringLiteral("txt"), QStringLiteral("/opt/edit") });
    QVERIFY(operation.performOperation());
    writeHive(root, { { QStringLiteral("Software/Classes/.txt/Default"), QStringLiteral("later_file") } });

    QVERIFY(operation.undoOperation());
    QCOMPARE(hiveOf(root), Hive({ { QStringLiteral("Software/Classes/.txt/Default"), QStringLiteral("later_file") } }));
}

void tst_RegisterFileTypeOperation::failures_data()
{
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<QString>("performMessage");
    QTest::addColumn<QString>("undoMessage");

    // The identifier does not count towards the two required arguments, yet the message gives the
    // number as passed in, here 2.
    QTest::newRow("one argument and an identifier") << QStringList({ "txt", "ProgId=x" })
        << "Invalid arguments in RegisterFileType: 2 arguments given, 2 to 5 expected."
        << "Register File Type: Invalid arguments";
    QTest::newRow("six arguments") << QStringList({ "a", "b", "c", "d", "e", "f" })
        << "Invalid arguments in RegisterFileType: 6 arguments given, 2 to 5 expected."
        << "Register File Type: Invalid arguments";
    // Such a key would lie elsewhere, and its undo would remove what is not ours.
    QTest::newRow("separator in the extension") << QStringList({ "txt/../../Other", "cmd" })
        << "The file extension and the identifier must not be empty, \".\" or \"..\" nor contain \"/\", \"\\\" or NUL: txt/../../Other, "
           "txt/../../Other_auto_file"
        << "Register File Type: Invalid arguments";
    QTest::newRow("identifier that climbs up") << QStringList({ "txt", "cmd", "ProgId=.." })
        << "The file extension and the identifier must not be empty, \".\" or \"..\" nor contain \"/\", \"\\\" or NUL: "
           "txt, .."
        << "Register File Type: Invalid arguments";
    // The extension's key is a dot followed by the extension, so "." would turn it into "..", the
    // parent. The message names the identifier derived from it, "._auto_file".
    QTest::newRow("extension is a dot") << QStringList({ ".", "cmd" })
        << "The file extension and the identifier must not be empty, \".\" or \"..\" nor contain \"/\", \"\\\" or NUL: "
           "., ._auto_file"
        << "Register File Type: Invalid arguments";
    // A backslash separates registry keys as well, so this identifier would land among the keys
    // below Applications.
    QTest::newRow("identifier of all applications") << QStringList({ "txt", "cmd", "ProgId=Applications\\x" })
        << "The file extension and the identifier must not be empty, \".\" or \"..\" nor contain \"/\", \"\\\" or NUL: txt, Applications\\x"
        << "Register File Type: Invalid arguments";
}

void tst_RegisterFileTypeOperation::failures()
{
    QFETCH(QStringList, arguments);
    QFETCH(QString, performMessage);
    QFETCH(QString, undoMessage);
    RegisterFileTypeOperation operation;
    operation.setArguments(arguments);
    QVERIFY(!operation.performOperation());
    QCOMPARE(operation.error(), int(WrenUpdater::UpdateOperation::InvalidArguments));
    QCOMPARE(operation.errorString(), performMessage);
    // Undo on the same refused arguments has to fail too, with a message of its own, and may not
    // touch the registry either.
    QVERIFY(!operation.undoOperation());
    QCOMPARE(operation.errorString(), undoMessage);
    QCOMPARE(hiveOf(QStringLiteral("HKEY_CURRENT_USER")), Hive());
}

void tst_RegisterFileTypeOperation::failedRegistryWritesFail()
{
    // A store below a plain file cannot be written, not even by root.
    const QString blocker = m_dir->filePath(QStringLiteral("file"));
    QVERIFY(TestSupport::writeFileContent(blocker, "x"));
    qputenv("ORLO_REGISTRY_ROOT", QFile::encodeName(blocker + QLatin1String("/registry")));

    // A registry that cannot be written must not pass for success, neither in perform nor in undo,
    // and the two messages tell which direction failed.
    RegisterFileTypeOperation operation;
    operation.setArguments({ QStringLiteral("txt"), QStringLiteral("/opt/edit") });
    QVERIFY(!operation.performOperation());
    QCOMPARE(operation.error(), int(WrenUpdater::UpdateOperation::UserDefinedError));
    QCOMPARE(operation.errorString(),
        QStringLiteral("Register File Type: Could not write the registration of txt to the registry."));
    QVERIFY(!operation.undoOperation());
    QCOMPARE(operation.errorString(),
        QStringLiteral("Register File Type: Could not remove the registration of txt from the registry."));
}

// A null listBefore stands for a system without a mimeapps.list; otherwise the text is written as
// the list before the operation runs.
void tst_RegisterFileTypeOperation::desktopRegistration_data()
{
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<bool>("allUsers");
    QTest::addColumn<QByteArray>("listBefore");
    QTest::addColumn<QString>("mimeType");
    QTest::addColumn<QByteArray>("desktopEntry");
    QTest::addColumn<QByteArray>("listAfter");

    // Without a content type one is made up: application/x-orl-auto-file, which is the default
    // identifier with hyphens for underscores after "x-". The %1 of the command becomes %f in
    // Exec, and Name falls back to the identifier when there is no description.
    QTest::newRow("new list, made-up type") << QStringList({ "orl", "/opt/orlo/view %1" }) << false << QByteArray()
        << "application/x-orl-auto-file"
        << QByteArray("[Desktop Entry]\nType=Application\nName=orl_auto_file\nExec=/opt/orlo/view %f\n"
                      "MimeType=application/x-orl-auto-file;\nNoDisplay=true\n")
        << QByteArray("[Default Applications]\napplication/x-orl-auto-file=orl_auto_file.desktop;\n");
    // Only the text/x-orlo line below [Default Applications] changes, and it keeps its place. The
    // line for the same type under [Added Associations], the comment and the text/plain line stay.
    // The command has no %1, so %f is put at its end, and the Icon line appears because an icon is
    // given.
    QTest::newRow("the user's list keeps its lines")
        << QStringList({ "orl", "ProgId=Orlo.Doc", "/opt/o", "Orlo document", "text/x-orlo", "orlo" }) << false
        << QByteArray("# mine\n[Added Associations]\ntext/x-orlo=other.desktop;\n[Default Applications]\n"
                      "text/x-orlo=old.desktop;\ntext/plain=vi.desktop;\n")
        << "text/x-orlo"
        << QByteArray("[Desktop Entry]\nType=Application\nName=Orlo document\nExec=/opt/o %f\n"
                      "MimeType=text/x-orlo;\nIcon=orlo\nNoDisplay=true\n")
        << QByteArray("# mine\n[Added Associations]\ntext/x-orlo=other.desktop;\n[Default Applications]\n"
                      "text/x-orlo=Orlo.Doc.desktop;\ntext/plain=vi.desktop;\n");
    // The group is already there but empty, so the new line goes below its heading and no second
    // heading is added.
    QTest::newRow("all users") << QStringList({ "orl", "/opt/orlo/view" }) << true
        << QByteArray("[Default Applications]\n") << "application/x-orl-auto-file"
        << QByteArray("[Desktop Entry]\nType=Application\nName=orl_auto_file\nExec=/opt/orlo/view %f\n"
                      "MimeType=application/x-orl-auto-file;\nNoDisplay=true\n")
        << QByteArray("[Default Applications]\napplication/x-orl-auto-file=orl_auto_file.desktop;\n");
}

// Perform makes the type, the entry and the default; undo leaves the folders
// as they were, byte for byte, also when it works from the saved form.
void tst_RegisterFileTypeOperation::desktopRegistration()
{
    QFETCH(QStringList, arguments);
    QFETCH(bool, allUsers);
    QFETCH(QByteArray, listBefore);
    QFETCH(QString, mimeType);
    QFETCH(QByteArray, desktopEntry);
    QFETCH(QByteArray, listAfter);
    const QString data = m_dir->filePath(allUsers ? QStringLiteral("system/usr/share") : QStringLiteral("home/data"));
    const QString config = m_dir->filePath(allUsers ? QStringLiteral("system/etc/xdg") : QStringLiteral("home/config"));
    if (!listBefore.isNull()) {
        QVERIFY(QDir().mkpath(config));
        QVERIFY(TestSupport::writeFileContent(config + QLatin1String("/mimeapps.list"), listBefore));
    }
    // Made before the snapshots so that both have a folder to read, including the one this row
    // does not write to.
    QVERIFY(QDir().mkpath(m_dir->filePath(QStringLiteral("home"))));
    QVERIFY(QDir().mkpath(m_dir->filePath(QStringLiteral("system"))));
    // The list is written anew by undo: its content counts, not its time.
    const QMap<QString, QString> home = TestSupport::treeSnapshot(m_dir->filePath(QStringLiteral("home")),
        { QStringLiteral("config/mimeapps.list") });
    const QMap<QString, QString> system = TestSupport::treeSnapshot(m_dir->filePath(QStringLiteral("system")),
        { QStringLiteral("etc/xdg/mimeapps.list") });
    m_core->setValue(QStringLiteral("AllUsers"), allUsers ? QStringLiteral("true") : QStringLiteral("false"));

    // Only this text leaves the block. The first operation is destroyed at its end, so the undo
    // below cannot use anything that was kept in that object alone, as when an uninstaller starts
    // later from saved operations.
    QString saved;
    {
        RegisterFileTypeOperation operation;
        operation.setArguments(arguments);
        operation.setValue(QStringLiteral("installer"), QVariant::fromValue(m_core.data()));
        QVERIFY2(operation.performOperation(), qPrintable(operation.errorString()));
        saved = operation.toXmlText();
    }
    // The package file and the desktop entry are named after the identifier, so the test needs the
    // same choice: the ProgId= value if there is one, or else the extension with _auto_file.
    const QString progId = arguments.contains(QStringLiteral("ProgId=Orlo.Doc")) ? QStringLiteral("Orlo.Doc")
                                                                                : QStringLiteral("orl_auto_file");
    // Searched for two pieces and not compared as a whole: the type and the pattern *.orl that
    // ties the extension to it. On failure the file's text is printed.
    const QByteArray package = TestSupport::fileContent(data + QLatin1String("/mime/packages/") + progId + ".xml");
    QVERIFY2(package.contains("<mime-type type=\"" + mimeType.toUtf8() + "\">"), package.constData());
    QVERIFY2(package.contains("<glob pattern=\"*.orl\"/>"), package.constData());
    QCOMPARE(TestSupport::fileContent(data + QLatin1String("/applications/") + progId + ".desktop"), desktopEntry);
    QCOMPARE(TestSupport::fileContent(config + QLatin1String("/mimeapps.list")), listAfter);

    RegisterFileTypeOperation restored;
    // The restored object gets its arguments and stored values from the text; the core is set on
    // it separately, as on the first one.
    QVERIFY(restored.fromXml(saved));
    restored.setValue(QStringLiteral("installer"), QVariant::fromValue(m_core.data()));
    QVERIFY2(restored.undoOperation(), qPrintable(restored.errorString()));
    QCOMPARE(TestSupport::treeSnapshot(m_dir->filePath(QStringLiteral("home")), { QStringLiteral("config/mimeapps.list") }),
        home);
    QCOMPARE(TestSupport::treeSnapshot(m_dir->filePath(QStringLiteral("system")),
        { QStringLiteral("etc/xdg/mimeapps.list") }), system);
}

// What the user changed since is theirs: undo leaves it.
void tst_RegisterFileTypeOperation::desktopFilesChangedSinceStay()
{
    // No installer value is set here, and the registration is expected in the user's folders.
    RegisterFileTypeOperation operation;
    operation.setArguments({ QStringLiteral("orl"), QStringLiteral("/opt/orlo/view") });
    QVERIFY(operation.performOperation());
    const QString entry = m_dir->filePath(QStringLiteral("home/data/applications/orl_auto_file.desktop"));
    const QString list = m_dir->filePath(QStringLiteral("home/config/mimeapps.list"));
    // After these two writes neither file holds what perform left there: the entry has another
    // text and the default names mine.desktop.
    QVERIFY(TestSupport::writeFileContent(entry, "[Desktop Entry]\nName=edited\n"));
    QVERIFY(TestSupport::writeFileContent(list, "[Default Applications]\napplication/x-orl-auto-file=mine.desktop;\n"));
    QVERIFY(operation.undoOperation());
    QCOMPARE(TestSupport::fileContent(entry), QByteArray("[Desktop Entry]\nName=edited\n"));
    QCOMPARE(TestSupport::fileContent(list), QByteArray("[Default Applications]\napplication/x-orl-auto-file=mine.desktop;\n"));
    // Nobody touched the package file, so undo does remove it. An edited file is kept by itself
    // and does not hold back the rest of the undo.
    QVERIFY(!QFileInfo::exists(m_dir->filePath(QStringLiteral("home/data/mime/packages/orl_auto_file.xml"))));
}

// These texts would go into files where a line is a setting. In the first row the desktop entry
// would gain a second Exec line, and the content type with a break would start a further line in
// mimeapps.list.
void tst_RegisterFileTypeOperation::refusedTexts_data()
{
    QTest::addColumn<QStringList>("arguments");
    QTest::newRow("line break in the command") << QStringList({ "orl", "/opt/o\nExec=/bin/evil" });
    QTest::newRow("line break in the description") << QStringList({ "orl", "/opt/o", "a\nb" });
    QTest::newRow("content type with a line break") << QStringList({ "orl", "/opt/o", "d", "text/x\ny=evil.desktop" });
    // There is no slash between a type and a subtype, and the angle brackets would be markup in
    // the package file.
    QTest::newRow("content type that is no type") << QStringList({ "orl", "/opt/o", "d", "<plain>" });
    QTest::newRow("identifier climbs up") << QStringList({ "orl", "/opt/o", "ProgId=.." });
}

void tst_RegisterFileTypeOperation::refusedTexts()
{
    QFETCH(QStringList, arguments);
    QVERIFY(QDir().mkpath(m_dir->filePath(QStringLiteral("home"))));
    // Spans the whole temporary directory, with registry, user and system folders, so a refusal
    // that came only after a first write would be noticed.
    const QMap<QString, QString> before = TestSupport::treeSnapshot(m_dir->path());
    RegisterFileTypeOperation operation;
    operation.setArguments(arguments);
    QVERIFY(!operation.performOperation());
    QCOMPARE(operation.error(), int(WrenUpdater::UpdateOperation::InvalidArguments));
    QCOMPARE(TestSupport::treeSnapshot(m_dir->path()), before);
}

// Runs the tests with a QCoreApplication and no GUI, so no display is needed even for the desktop
// cases, which only read and write files.
QTEST_GUILESS_MAIN(tst_RegisterFileTypeOperation)
#include "tst_registerfiletypeoperation.moc"
