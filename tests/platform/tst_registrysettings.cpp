/*
 * Tests settings addressed by registry-style paths and kept in JSON hive files, one per root such
 * as HKEY_CURRENT_USER. Before each test, and each data row, init points the store at a new empty
 * folder, which lets tests assert that a read or a refused write created no file. Many tests write
 * through one RegistrySettings object and read through another, so they cover the stored form and
 * not just the state of one object. An expected warning is announced with ignoreMessage before the
 * call that causes it, and Qt Test fails the test if the warning does not come.
 */
#include "registrysettings.h"
#include "registrystore.h"
#include "unprivilegeduser.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QtTest>

using namespace Platform;

class tst_RegistrySettings : public QObject
{
    Q_OBJECT

private slots:
    void namesCannotForgeLogLines_data();
    void namesCannotForgeLogLines();
    void init();
    void typedValuesSurviveReopening_data();
    void typedValuesSurviveReopening();
    void explicitTypes();
    void missingValuesGiveTheDefault();
    void rootNamesAndSeparators_data();
    void rootNamesAndSeparators();
    void classesRootLivesInTheMachineHive();
    void namesIgnoreCase();
    void defaultValue();
    void listingKeysAndGroups();
    void removeTakesTheWholeSubtree();
    void arrays();
    void refusedKeyNames_data();
    void refusedKeyNames();
    void refusedPaths_data();
    void refusedPaths();
    void writesAreAtomicAndVisibleToOthers();
    void machineHiveIsReadableButItsLockIsNot();
    void otherUsersCannotHoldTheMachineHiveLock();
    void damagedHiveIsNotOverwritten();
    void keysNoDeeperThanAHiveFileHolds();
    void userHiveFolderCanBeMoved();

private:
    // Owns the store's folder for the current test or row; replacing it deletes the previous
    // folder together with its hives.
    QScopedPointer<QTemporaryDir> m_root;
};

void tst_RegistrySettings::init()
{
    m_root.reset(new QTemporaryDir);
    QVERIFY(m_root->isValid());
    qputenv("ORLO_REGISTRY_ROOT", QFile::encodeName(m_root->path()));
    // Undoes a user hive folder set by an earlier test, which would otherwise leak into this one
    // if that test failed before its own reset.
    Platform::RegistryStore::setUserHiveFolder(QString());
}

void tst_RegistrySettings::typedValuesSurviveReopening_data()
{
    QTest::addColumn<QVariant>("value");
    QTest::addColumn<int>("storedType");

    QTest::newRow("string") << QVariant(QStringLiteral("text \u00e9")) << int(Platform::RegistryValue::String);
    // Empty but not null: it must be kept as a value of its own and not be taken for a missing
    // one.
    QTest::newRow("empty string") << QVariant(QString("")) << int(Platform::RegistryValue::String);
    // QSettings uses this notation for encoded byte arrays in its ini format. Here the text has to
    // come back as plain text.
    QTest::newRow("string with @") << QVariant(QStringLiteral("@ByteArray(x)")) << int(Platform::RegistryValue::String);
    QTest::newRow("int") << QVariant(-5) << int(Platform::RegistryValue::DWord);
    // The largest signed 64-bit number needs 63 bits. A JSON number held as a double keeps 53 and
    // would round it, so this row catches a store that relies on one.
    QTest::newRow("qlonglong") << QVariant(qlonglong(0x7fffffffffffffffLL)) << int(Platform::RegistryValue::QWord);
    // The empty entry in the middle would be lost or merged if the list were stored as joined text
    // and split carelessly.
    QTest::newRow("string list") << QVariant(QStringList { "a", "", "c" }) << int(Platform::RegistryValue::MultiString);
    // The length is given because the first byte is NUL, at which a plain C string would end.
    QTest::newRow("byte array") << QVariant(QByteArray("\0\1\2", 3)) << int(Platform::RegistryValue::Binary);
    // An invalid variant is stored under the type String, yet reads back as invalid and counts as
    // contained, so the type alone does not tell it from a text.
    QTest::newRow("invalid") << QVariant() << int(Platform::RegistryValue::String);
}

void tst_RegistrySettings::typedValuesSurviveReopening()
{
    QFETCH(QVariant, value);
    QFETCH(int, storedType);
    {
        // The writing object ends with this block, so what follows has to come from the hive.
        Platform::RegistrySettings settings(QStringLiteral("HKEY_CURRENT_USER\\Software\\Orlo"));
        settings.setValue(QStringLiteral("Group/Value"), value);
        QCOMPARE(settings.status(), QSettings::NoError);
    }
    Platform::RegistrySettings settings(QStringLiteral("HKEY_CURRENT_USER\\Software\\Orlo"));
    QCOMPARE(int(settings.valueType(QStringLiteral("Group/Value"))), storedType);
    QVERIFY(settings.contains(QStringLiteral("Group/Value")));
    // No row holds this default, so a value that was not found cannot pass for the stored one.
    const QVariant read = settings.value(QStringLiteral("Group/Value"), QStringLiteral("default"));
    QCOMPARE(read, value);
    // Variants of different types can compare equal, such as int and qlonglong, so the type is
    // compared separately.
    QCOMPARE(read.userType(), value.userType());
}

void tst_RegistrySettings::explicitTypes()
{
    Platform::RegistrySettings settings(QStringLiteral("HKLM\\SYSTEM\\Environment"));
    settings.setValue(QStringLiteral("Path"), QStringLiteral("%HOME%/bin"), Platform::RegistryValue::ExpandableString);
    // The third argument overrides the type that would be chosen from the variant; an unsigned 7
    // stored as QWord reads back equal to a qlonglong.
    settings.setValue(QStringLiteral("Count"), 7u, Platform::RegistryValue::QWord);
    Platform::RegistrySettings reopened(QStringLiteral("HKLM\\SYSTEM\\Environment"));
    QCOMPARE(reopened.valueType(QStringLiteral("Path")), Platform::RegistryValue::ExpandableString);
    // ExpandableString only marks the value: reading gives the text with %HOME% still in it.
    QCOMPARE(reopened.value(QStringLiteral("Path")).toString(), QStringLiteral("%HOME%/bin"));
    QCOMPARE(reopened.valueType(QStringLiteral("Count")), Platform::RegistryValue::QWord);
    QCOMPARE(reopened.value(QStringLiteral("Count")), QVariant(qlonglong(7)));
}

void tst_RegistrySettings::missingValuesGiveTheDefault()
{
    Platform::RegistrySettings settings(QStringLiteral("HKCU\\Software\\Nothing"));
    QCOMPARE(settings.value(QStringLiteral("a/b"), 42), QVariant(42));
    // A missing value is no error. Without a default the result is an invalid variant, and the
    // status stays NoError.
    QCOMPARE(settings.value(QStringLiteral("a/b")), QVariant());
    QVERIFY(!settings.contains(QStringLiteral("a/b")));
    QCOMPARE(settings.status(), QSettings::NoError);
    // Reading creates nothing.
    QVERIFY(!QFile::exists(Platform::RegistryStore::hiveFilePath(Platform::RegistryPath::CurrentUser)));
}

void tst_RegistrySettings::rootNamesAndSeparators_data()
{
    QTest::addColumn<QString>("writePath");
    QTest::addColumn<QString>("readPath");

    QTest::newRow("long and short") << "HKEY_CURRENT_USER\\Software\\A" << "HKCU\\Software\\A";
    QTest::newRow("slashes") << "HKEY_LOCAL_MACHINE/Software/A" << "HKLM\\Software\\A";
    QTest::newRow("mixed, trailing") << "HKLM\\Software/A\\" << "HKEY_LOCAL_MACHINE\\Software\\A";
    QTest::newRow("users") << "HKEY_USERS\\.DEFAULT\\A" << "HKEY_USERS/.DEFAULT/A";
}

void tst_RegistrySettings::rootNamesAndSeparators()
{
    QFETCH(QString, writePath);
    QFETCH(QString, readPath);
    // The temporary object is destroyed at the end of this statement, so the value must have
    // reached the store by then.
    Platform::RegistrySettings(writePath).setValue(QStringLiteral("v"), 1);
    Platform::RegistrySettings settings(readPath);
    QCOMPARE(settings.value(QStringLiteral("v")), QVariant(1));
    // Whatever spelling opened the key, fileName reports the long root name and backslashes:
    // HKCU\Software\A is expected to start with HKEY_ as well.
    QVERIFY(settings.fileName().startsWith(QLatin1String("HKEY_")));
    QVERIFY(!settings.fileName().contains(QLatin1Char('/')));
}

void tst_RegistrySettings::classesRootLivesInTheMachineHive()
{
    Platform::RegistrySettings classes(QStringLiteral("HKEY_CLASSES_ROOT"));
    // HKEY_CLASSES_ROOT has no hive of its own: the key .orlo lands below Software\Classes in the
    // machine hive, and a user hive must not appear.
    classes.setValue(QStringLiteral(".orlo/Default"), QStringLiteral("Orlo.File"));
    QVERIFY(classes.contains(QStringLiteral(".orlo/Default")));
    Platform::RegistrySettings machine(QStringLiteral("HKLM\\Software\\Classes\\.orlo"));
    // A dot names the default value of the opened key, the same one that was written above as
    // .orlo/Default.
    QCOMPARE(machine.value(QStringLiteral(".")).toString(), QStringLiteral("Orlo.File"));
    QVERIFY(QFile::exists(Platform::RegistryStore::hiveFilePath(Platform::RegistryPath::LocalMachine)));
    QVERIFY(!QFile::exists(Platform::RegistryStore::hiveFilePath(Platform::RegistryPath::CurrentUser)));
}

void tst_RegistrySettings::namesIgnoreCase()
{
    Platform::RegistrySettings settings(QStringLiteral("HKCU\\Software\\Vendor"));
    settings.setValue(QStringLiteral("Product/InstallDir"), QStringLiteral("/opt/a"));
    // Differs from the first name in case alone, so it replaces that value and adds no second key
    // or value.
    settings.setValue(QStringLiteral("PRODUCT/installdir"), QStringLiteral("/opt/b"));
    Platform::RegistrySettings other(QStringLiteral("hkcu\\SOFTWARE\\vendor"));
    QCOMPARE(other.value(QStringLiteral("product/INSTALLDIR")).toString(), QStringLiteral("/opt/b"));
    // The first spelling stays.
    QCOMPARE(other.childGroups(), QStringList { "Product" });
    QCOMPARE(other.allKeys(), QStringList { "Product/InstallDir" });
}

void tst_RegistrySettings::defaultValue()
{
    Platform::RegistrySettings settings(QStringLiteral("HKCU\\Software\\Classes\\.txt"));
    settings.setValue(QStringLiteral("Default"), QStringLiteral("txtfile"));
    QCOMPARE(settings.value(QStringLiteral(".")).toString(), QStringLiteral("txtfile"));
    // The default value is listed as Default, although a dot reads and removes it too.
    QCOMPARE(settings.childKeys(), QStringList { "Default" });
    settings.remove(QStringLiteral("."));
    QVERIFY(!settings.contains(QStringLiteral("Default")));
}

void tst_RegistrySettings::listingKeysAndGroups()
{
    Platform::RegistrySettings settings(QStringLiteral("HKCU\\Software\\List"));
    settings.setValue(QStringLiteral("top"), 1);
    settings.setValue(QStringLiteral("a/x"), 2);
    settings.setValue(QStringLiteral("a/b/y"), 3);
    settings.setValue(QStringLiteral("c/z"), 4);

    QStringList all = settings.allKeys();
    // Sorted first, so that the test does not depend on the order in which allKeys lists them.
    all.sort();
    QCOMPARE(all, (QStringList { "a/b/y", "a/x", "c/z", "top" }));
    // Values directly in the key are listed here and subkeys by childGroups. The key a/b shows up
    // at this level only as a.
    QCOMPARE(settings.childKeys(), QStringList { "top" });
    QCOMPARE(settings.childGroups(), (QStringList { "a", "c" }));

    // Inside a group names are relative to it: a/x is listed as x, and b/y reaches the value
    // written as a/b/y.
    settings.beginGroup(QStringLiteral("a"));
    QCOMPARE(settings.group(), QStringLiteral("a"));
    QCOMPARE(settings.childKeys(), QStringList { "x" });
    QCOMPARE(settings.childGroups(), QStringList { "b" });
    QCOMPARE(settings.value(QStringLiteral("b/y")), QVariant(3));
    settings.endGroup();
    QCOMPARE(settings.group(), QString());
}

void tst_RegistrySettings::removeTakesTheWholeSubtree()
{
    Platform::RegistrySettings settings(QStringLiteral("HKCU\\Software\\Tree"));
    settings.setValue(QStringLiteral("keep"), 1);
    // The name a is both a value and a key with values below it. Removing it takes both, so that
    // keep alone remains.
    settings.setValue(QStringLiteral("a"), 1);
    settings.setValue(QStringLiteral("a/b/c"), 2);
    settings.setValue(QStringLiteral("a/d"), 3);
    settings.remove(QStringLiteral("a"));
    QCOMPARE(settings.allKeys(), QStringList { "keep" });

    settings.setValue(QStringLiteral("g/x"), 1);
    settings.beginGroup(QStringLiteral("g"));
    // An empty name inside a group means the group itself, as in QSettings; g is therefore gone
    // from childGroups afterwards.
    settings.remove(QString());
    settings.endGroup();
    QCOMPARE(settings.childGroups(), QStringList());

    settings.clear();
    QVERIFY(settings.allKeys().isEmpty());
    QCOMPARE(settings.status(), QSettings::NoError);
}

void tst_RegistrySettings::arrays()
{
    Platform::RegistrySettings settings(QStringLiteral("HKCU\\Software\\Arrays"));
    settings.beginWriteArray(QStringLiteral("logins"));
    for (int i = 0; i < 3; ++i) {
        settings.setArrayIndex(i);
        settings.setValue(QStringLiteral("user"), QStringLiteral("u%1").arg(i));
    }
    settings.endArray();
    // The size was never set explicitly; it follows from the highest index written, 2, plus one.
    QCOMPARE(settings.value(QStringLiteral("logins/size")), QVariant(3));
    // Stored entries count from 1 while setArrayIndex counts from 0, as in QSettings: index 1
    // wrote u1 under logins/2.
    QCOMPARE(settings.value(QStringLiteral("logins/2/user")).toString(), QStringLiteral("u1"));

    QCOMPARE(settings.beginReadArray(QStringLiteral("logins")), 3);
    settings.setArrayIndex(2);
    QCOMPARE(settings.value(QStringLiteral("user")).toString(), QStringLiteral("u2"));
    settings.endArray();
}

void tst_RegistrySettings::refusedKeyNames_data()
{
    QTest::addColumn<QString>("key");
    QTest::newRow("parent") << "../../etc/x";
    QTest::newRow("inner parent") << "a/../b";
    QTest::newRow("dot segment") << "a/./b";
    QTest::newRow("empty segment") << "a//b";
    // The explicit length of 5 covers a, NUL, b, slash and c; without it the name would end at the
    // NUL and be a harmless a.
    QTest::newRow("NUL") << QString::fromUtf16(u"a\u0000b/c", 5);
    // The last segment names the value and not a key, and it has to pass the same check.
    QTest::newRow("value named ..") << "a/..";
}

void tst_RegistrySettings::refusedKeyNames()
{
    QFETCH(QString, key);
    Platform::RegistrySettings settings(QStringLiteral("HKCU\\Software\\Checked"));
    QTest::ignoreMessage(QtWarningMsg, QRegularExpression(QStringLiteral("Invalid registry")));
    settings.setValue(key, 1);
    QCOMPARE(settings.status(), QSettings::FormatError);
    QVERIFY(!QFile::exists(Platform::RegistryStore::hiveFilePath(Platform::RegistryPath::CurrentUser)));
    // The root folder must stay empty: the name has to be refused before a hive or lock file is
    // created.
    QCOMPARE(QDir(m_root->path()).entryList(QDir::NoDotAndDotDot | QDir::AllEntries), QStringList());
}

void tst_RegistrySettings::refusedPaths_data()
{
    QTest::addColumn<QString>("path");
    QTest::newRow("no root") << "Software\\Orlo";
    QTest::newRow("unknown root") << "HKEY_PERFORMANCE_DATA\\x";
    QTest::newRow("parent") << "HKCU\\Software\\..\\..\\x";
    QTest::newRow("ini file") << "/tmp/settings.ini";
}

void tst_RegistrySettings::refusedPaths()
{
    QFETCH(QString, path);
    // The pattern matches any text that is not empty, since the reason for the refusal differs
    // between rows.
    QTest::ignoreMessage(QtWarningMsg, QRegularExpression(QStringLiteral(".")));
    Platform::RegistrySettings settings(path);
    QCOMPARE(settings.status(), QSettings::FormatError);
    QVERIFY(!settings.isWritable());
    // An object with a refused path can still be used. Writing to it stores nothing, and the value
    // is not found afterwards.
    settings.setValue(QStringLiteral("v"), 1);
    QVERIFY(!settings.contains(QStringLiteral("v")));
    QCOMPARE(QDir(m_root->path()).entryList(QDir::NoDotAndDotDot | QDir::AllEntries), QStringList());
}

void tst_RegistrySettings::writesAreAtomicAndVisibleToOthers()
{
    Platform::RegistrySettings first(QStringLiteral("HKCU\\Software\\Shared"));
    // Both objects exist before either writes. A change therefore has to start from the hive as it
    // is now and not from a copy read when the object was made.
    Platform::RegistrySettings second(QStringLiteral("HKCU\\Software\\Shared"));
    first.setValue(QStringLiteral("a"), 1);
    second.setValue(QStringLiteral("b"), 2); // must not lose "a"
    QCOMPARE(first.value(QStringLiteral("b")), QVariant(2));
    QCOMPARE(second.value(QStringLiteral("a")), QVariant(1));

    // Only the hive and its lock file: no temporary file is left behind.
    QStringList entries = QDir(m_root->path()).entryList(QDir::Files | QDir::Hidden);
    QCOMPARE(entries, (QStringList { "HKEY_CURRENT_USER.json", "HKEY_CURRENT_USER.json.lock" }));
    // For the user's hive the group and others get neither read nor write permission; the mask
    // leaves the owner's bits out of the comparison.
    QCOMPARE(QFileInfo(Platform::RegistryStore::hiveFilePath(Platform::RegistryPath::CurrentUser)).permissions()
            & (QFile::ReadGroup | QFile::ReadOther | QFile::WriteGroup | QFile::WriteOther),
        QFile::Permissions());
}

// Every change waits for the hive's lock, and whoever can open a file can hold a lock on it: the machine hive
// is for everyone to read, its lock only for those who write it.
void tst_RegistrySettings::machineHiveIsReadableButItsLockIsNot()
{
    Platform::RegistrySettings machine(QStringLiteral("HKLM\\Software\\Orlo"));
    machine.setValue(QStringLiteral("v"), 1);
    QCOMPARE(machine.status(), QSettings::NoError);
    const QString hive = Platform::RegistryStore::hiveFilePath(Platform::RegistryPath::LocalMachine);
    QVERIFY(QFileInfo(hive).permissions() & QFile::ReadOther);
    // Read permission matters as much as write permission here, since flock works on a file opened
    // for reading only.
    QCOMPARE(QFileInfo(hive + QLatin1String(".lock")).permissions()
            & (QFile::ReadGroup | QFile::ReadOther | QFile::WriteGroup | QFile::WriteOther),
        QFile::Permissions());
}

// As another user: one who could take the machine hive's lock would hold back every change of it, the
// elevated server's too, for as long as they liked.
void tst_RegistrySettings::otherUsersCannotHoldTheMachineHiveLock()
{
    const QString unavailable = UnprivilegedUser::whyUnavailable();
    // Without another user to run as, the test is skipped with the reason and not counted as
    // passed.
    if (!unavailable.isEmpty())
        QSKIP(qPrintable(unavailable));
    // QTemporaryDir creates its folder for the owner only. Without opening it the other user could
    // not reach either file, and the lock would seem protected whatever its own mode was.
    QVERIFY(QFile::setPermissions(m_root->path(), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner
            | QFile::ReadGroup | QFile::ExeGroup | QFile::ReadOther | QFile::ExeOther));
    Platform::RegistrySettings machine(QStringLiteral("HKLM\\Software\\Orlo"));
    machine.setValue(QStringLiteral("v"), 1);
    QCOMPARE(machine.status(), QSettings::NoError);

    const UnprivilegedUser user(QStringLiteral("/bin/true"));
    QVERIFY2(user.isValid(), qPrintable(user.errorString()));
    const QString hive = Platform::RegistryStore::hiveFilePath(Platform::RegistryPath::LocalMachine);
    QString output;
    // Reading the hive is the control: it shows that the other user gets into the folder, so that
    // the failure of flock below is due to the lock file.
    QVERIFY2(user.run(QStringLiteral("/bin/cat"), { hive }, {}, &output), qPrintable(output));
    // With --nonblock flock gives up at once instead of waiting. If it got the lock it would run
    // /bin/true and succeed, which is what must not happen.
    QVERIFY2(!user.run(QStringLiteral("/usr/bin/flock"), { QStringLiteral("--nonblock"), hive + QLatin1String(".lock"),
                 QStringLiteral("/bin/true") }, {}, &output),
        "another user took the machine hive's lock");
}

void tst_RegistrySettings::damagedHiveIsNotOverwritten()
{
    const QString hive = Platform::RegistryStore::hiveFilePath(Platform::RegistryPath::CurrentUser);
    QFile file(hive);
    QVERIFY(file.open(QIODevice::WriteOnly));
    // The file is put in place before any settings object exists, so the first access already
    // meets a hive that cannot be parsed.
    file.write("{ not json");
    file.close();

    QTest::ignoreMessage(QtWarningMsg, QRegularExpression(QStringLiteral("damaged")));
    Platform::RegistrySettings settings(QStringLiteral("HKCU\\Software\\Orlo"));
    settings.setValue(QStringLiteral("v"), 1);
    QCOMPARE(settings.status(), QSettings::FormatError);
    QVERIFY(file.open(QIODevice::ReadOnly));
    // Saving would replace the whole file with a hive holding just v and lose whatever could still
    // be recovered, so the bytes must be untouched.
    QCOMPARE(file.readAll(), QByteArray("{ not json"));
}

// A hive file is JSON, which Qt reads only up to a fixed nesting: a key any deeper would be written, and then
// every later read of the hive would find it damaged.
void tst_RegistrySettings::keysNoDeeperThanAHiveFileHolds()
{
    // Builds a path with the given number of nested keys below the root: a depth of 2 gives
    // HKCU\k\k.
    const auto keyPath = [](int depth) {
        return QStringLiteral("HKCU") + QStringLiteral("\\k").repeated(depth);
    };
    {
        // The deepest key, with the value type that nests the most.
        Platform::RegistrySettings deepest(keyPath(Platform::RegistryStore::MaxKeyDepth));
        deepest.setValue(QStringLiteral("list"), QStringList { QStringLiteral("a") });
        QCOMPARE(deepest.status(), QSettings::NoError);
    }
    QCOMPARE(Platform::RegistrySettings(keyPath(Platform::RegistryStore::MaxKeyDepth)).value(QStringLiteral("list")),
        QVariant(QStringList { QStringLiteral("a") }));

    // One level too many tests the exact limit, and 100000 an excess far beyond it, which has to
    // end in the same plain refusal.
    for (const int depth : { Platform::RegistryStore::MaxKeyDepth + 1, 100000 }) {
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression(QStringLiteral("too deep")));
        Platform::RegistrySettings tooDeep(keyPath(Platform::RegistryStore::MaxKeyDepth));
        // The object is opened at the greatest allowed depth and the surplus comes with the
        // value's name: for one level too many that is k/v. The check must therefore count the
        // path and the name together.
        tooDeep.setValue(QStringLiteral("k/").repeated(depth - Platform::RegistryStore::MaxKeyDepth) + QStringLiteral("v"), 1);
        QCOMPARE(tooDeep.status(), QSettings::FormatError);
    }

    // The hive is still read and written.
    Platform::RegistrySettings other(QStringLiteral("HKCU\\Software\\Orlo"));
    other.setValue(QStringLiteral("after"), 2);
    QCOMPARE(other.status(), QSettings::NoError);
    QCOMPARE(Platform::RegistrySettings(QStringLiteral("HKCU\\Software\\Orlo")).value(QStringLiteral("after")), QVariant(2));
    // The deepest value is still there, so neither the refused writes nor the later one harmed the
    // hive.
    QCOMPARE(Platform::RegistrySettings(keyPath(Platform::RegistryStore::MaxKeyDepth)).value(QStringLiteral("list")),
        QVariant(QStringList { QStringLiteral("a") }));
}

void tst_RegistrySettings::userHiveFolderCanBeMoved()
{
    QTemporaryDir other;
    // Neither deep nor registry exists yet, so the store has to create the folders in between.
    Platform::RegistryStore::setUserHiveFolder(other.path() + QLatin1String("/deep/registry"));
    Platform::RegistrySettings(QStringLiteral("HKCU\\Software\\Moved")).setValue(QStringLiteral("v"), 1);
    // An empty folder name brings back the usual place below the test's root, which is why the
    // moved value is not found there at the end.
    Platform::RegistryStore::setUserHiveFolder(QString());
    QVERIFY(QFile::exists(other.path() + QLatin1String("/deep/registry/HKEY_CURRENT_USER.json")));
    QVERIFY(!Platform::RegistrySettings(QStringLiteral("HKCU\\Software\\Moved")).contains(QStringLiteral("v")));
}

namespace {
// A Qt message handler is a plain function without an argument for its own data, so it shares the
// collected messages with the test through this list.
QStringList s_messages;
void collectMessage(QtMsgType, const QMessageLogContext &, const QString &text)
{
    s_messages << text;
}
} // namespace

void tst_RegistrySettings::namesCannotForgeLogLines_data()
{
    QTest::addColumn<QString>("path");
    QTest::addColumn<QString>("key");
    // The constructor already rejects this root, so the row has no key and the test then skips
    // setValue.
    QTest::newRow("root") << QStringLiteral("NOT_A_ROOT\nforged line") << QString();
    // A name with a NUL character is refused and named in the message.
    const QString refused = QStringLiteral("bad") + QChar(0) + QStringLiteral("\r\nforged line");
    QTest::newRow("key in the path") << QStringLiteral("HKEY_LOCAL_MACHINE\\Software\\") + refused << QString();
    // The path is valid here, so the message comes from setValue and not from the constructor.
    QTest::newRow("key of a value") << QStringLiteral("HKEY_CURRENT_USER\\Software\\Orlo") << refused + QStringLiteral("/value");
}

// Paths come from the elevated server's peer: what reaches the log stays on one line.
void tst_RegistrySettings::namesCannotForgeLogLines()
{
    QFETCH(QString, path);
    QFETCH(QString, key);
    s_messages.clear();
    // Replaces Qt Test's own handler, so that the exact text can be examined.
    const QtMessageHandler previous = qInstallMessageHandler(collectMessage);
    {
        Platform::RegistrySettings settings(path);
        if (!key.isEmpty())
            settings.setValue(key, 1);
    }
    // Restored before the first check, because a failing QVERIFY returns from the function at once
    // and would leave the collecting handler installed for later tests.
    qInstallMessageHandler(previous);
    QVERIFY(!s_messages.isEmpty());
    for (const QString &message : qAsConst(s_messages)) {
        QVERIFY2(!message.contains(QLatin1Char('\n')) && !message.contains(QLatin1Char('\r')), qPrintable(message));
        // The text after the NUL and the line break must still be there: the name is to be made
        // printable, not cut off or left out.
        QVERIFY(message.contains(QLatin1String("forged line")));
    }
}

QTEST_GUILESS_MAIN(tst_RegistrySettings)
#include "tst_registrysettings.moc"
