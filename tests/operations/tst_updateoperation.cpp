/*
 * Checks what operations inherit from their base class, using a probe whose own steps do nothing
 * but succeed, and then the factory that creates the built-in operations by name. The saved XML
 * form is tested both ways with one set of rows: arguments and values must give the expected text,
 * and that text must give them back. Further tests feed in foreign, broken and hostile XML, and
 * cover errors, key=value arguments and files whose deletion has to wait. Queued files pass from
 * an operation to the application object when the operation is destroyed.
 */
#include "application.h"
#include "configurationinterface.h"
#include "updateoperation.h"
#include "updateoperationfactory.h"

#include <QDir>
#include <QDomDocument>
#include <QFile>
#include <QTemporaryDir>
#include <QtTest>

using WrenUpdater::UpdateOperation;
using WrenUpdater::UpdateOperationFactory;

namespace {

class ProbeOperation : public UpdateOperation
{
public:
    // The name is quoted in the warning that argumentKeyValue() expects; it does not appear in the
    // saved form.
    ProbeOperation() { setName(QStringLiteral("Probe")); }
    void backup() override {}
    bool performOperation() override { return true; }
    bool undoOperation() override { return true; }
    bool testOperation() override { return true; }
    // Gives a fresh probe without arguments or values; the caller owns it.
    UpdateOperation *clone() const override { return new ProbeOperation; }
};

// Keeps the updater application's values in memory, away from the user's settings.
class MemoryConfiguration : public WrenUpdater::ConfigurationInterface
{
public:
    // A key that was never set yields an invalid QVariant.
    QVariant value(const QString &key) const override { return m_values.value(key); }
    void setValue(const QString &key, const QVariant &value) override { m_values.insert(key, value); }

private:
    QVariantMap m_values;
};

} // namespace

Q_DECLARE_METATYPE(QVariantMap)

class tst_UpdateOperation : public QObject
{
    Q_OBJECT

private slots:
    void savedForm_data();
    void savedForm();
    void restoresSavedForm_data();
    void restoresSavedForm();
    void restoresFormWrittenElsewhere();
    void refusesTextThatIsNoXml();
    void streamedListOfImpossibleLengthIsInvalid_data();
    void streamedListOfImpossibleLengthIsInvalid();

    void setErrorKeepsTextWithoutNewOne();
    void argumentKeyValue_data();
    void argumentKeyValue();
    void deleteFileNowOrLater();
    void destructorHandsQueuedFilesToTheUpdater();
    void backupFileNameIsFreeInTemporaryFolder();

    void factoryCreatesByExactName_data();
    void factoryCreatesByExactName();
    void factoryMakesDistinctObjects();
};

// Rows for savedForm() and restoresSavedForm() alike. The expected text is compared character by
// character, including the indentation of one space per level. Values appear sorted by name,
// because QVariantMap orders its keys, whatever order a row lists them in.
void tst_UpdateOperation::savedForm_data()
{
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<QVariantMap>("values");
    QTest::addColumn<QString>("expected");

    // The "arguments" element is written even when empty, whereas "values" is left out altogether.
    QTest::newRow("nothing") << QStringList() << QVariantMap()
        << "<operation>\n"
           " <arguments/>\n"
           "</operation>\n";
    // The size, 1 shifted left by 40, is 1099511627776 and does not fit into 32 bits, so it shows
    // that the type qlonglong is kept. The second argument shows the escaping of "<" and "&".
    QTest::newRow("plain values") << QStringList{ "/opt/app dir", "a < b & c" }
        << QVariantMap{ { "uninstall-only", true }, { "component", QStringLiteral("org.orlo.core") },
                        { "count", 42 }, { "ratio", 0.5 }, { "size", qlonglong(1) << 40 } }
        << "<operation>\n"
           " <arguments>\n"
           "  <argument>/opt/app dir</argument>\n"
           "  <argument>a &lt; b &amp; c</argument>\n"
           " </arguments>\n"
           " <values>\n"
           "  <value name=\"component\" type=\"QString\">org.orlo.core</value>\n"
           "  <value name=\"count\" type=\"int\">42</value>\n"
           "  <value name=\"ratio\" type=\"double\">0.5</value>\n"
           "  <value name=\"size\" type=\"qlonglong\">1099511627776</value>\n"
           "  <value name=\"uninstall-only\" type=\"bool\">true</value>\n"
           " </values>\n"
           "</operation>\n";
    // A reader turns a bare carriage return into a line feed, so it is written
    // as a character reference; non-ASCII text and empty texts stay as they are.
    QTest::newRow("carriage returns and other text") << QStringList{ "line one\r\nline two\r\n", "a\rb", "",
        "Gr\u00fc\u00dfe \u65e5\u672c", "\t ]]> " }
        << QVariantMap{ { "text", QStringLiteral("x\r\n") }, { "empty", QString("") } }
        << "<operation>\n"
           " <arguments>\n"
           "  <argument>line one&#13;\nline two&#13;\n</argument>\n"
           "  <argument>a&#13;b</argument>\n"
           "  <argument></argument>\n"
           "  <argument>Gr\u00fc\u00dfe \u65e5\u672c</argument>\n"
           "  <argument>\t ]]&gt; </argument>\n"
           " </arguments>\n"
           " <values>\n"
           "  <value name=\"empty\" type=\"QString\"></value>\n"
           "  <value name=\"text\" type=\"QString\">x&#13;\n</value>\n"
           " </values>\n"
           "</operation>\n";
    // Lists and maps in Qt 4.6's stream format, big-endian, in Base64.
    QTest::newRow("streamed values") << QStringList{ "x" }
        << QVariantMap{ { "files", QStringList{ "a.txt", "b" } }, { "map", QVariantMap{ { "k", 7 } } } }
        << "<operation>\n"
           " <arguments>\n"
           "  <argument>x</argument>\n"
           " </arguments>\n"
           " <values>\n"
           "  <value name=\"files\" type=\"QStringList\">AAAACwAAAAACAAAACgBhAC4AdAB4AHQAAAACAGI=</value>\n"
           "  <value name=\"map\" type=\"QVariantMap\">AAAACAAAAAABAAAAAgBrAAAAAgAAAAAH</value>\n"
           " </values>\n"
           "</operation>\n";
}

void tst_UpdateOperation::savedForm()
{
    QFETCH(QStringList, arguments);
    QFETCH(QVariantMap, values);
    QFETCH(QString, expected);
    ProbeOperation operation;
    operation.setArguments(arguments);
    // Values are set one at a time, as an operation would do it while it runs.
    for (auto it = values.cbegin(); it != values.cend(); ++it)
        operation.setValue(it.key(), it.value());
    QCOMPARE(operation.toXmlText(), expected);
    // The DOM form holds the same: one "arguments" element, "values" only with values.
    const QDomDocument document = operation.toXml();
    QCOMPARE(document.documentElement().tagName(), QStringLiteral("operation"));
    // The search matches whole tag names, so the enclosing "arguments" element is not counted.
    QCOMPARE(document.documentElement().elementsByTagName(QStringLiteral("argument")).count(), arguments.count());
    // Both sides are true or both false: the element is missing exactly when there are no values.
    QCOMPARE(document.documentElement().firstChildElement(QStringLiteral("values")).isNull(), values.isEmpty());
}

void tst_UpdateOperation::restoresSavedForm_data()
{
    // Reusing the rows ties both directions together: a change of the written form has to be one
    // that fromXml() can read as well.
    savedForm_data();
}

void tst_UpdateOperation::restoresSavedForm()
{
    QFETCH(QStringList, arguments);
    QFETCH(QVariantMap, values);
    QFETCH(QString, expected);
    ProbeOperation operation;
    // A value from before the restore. It must be gone afterwards, which shows that fromXml()
    // replaces the values and does not merge them.
    operation.setValue(QStringLiteral("stale"), 1);
    QVERIFY(operation.fromXml(expected));
    // The saved form carries no name, so restoring must leave the probe's own name alone.
    QCOMPARE(operation.name(), QStringLiteral("Probe"));
    QCOMPARE(operation.arguments(), arguments);
    for (auto it = values.cbegin(); it != values.cend(); ++it) {
        // The type is compared separately because QVariant treats numbers of different types as
        // equal: an int 42 and a qlonglong 42 would pass the next check.
        QCOMPARE(operation.value(it.key()).userType(), it.value().userType());
        QCOMPARE(operation.value(it.key()), it.value());
    }
    QVERIFY(!operation.hasValue(QStringLiteral("stale")));
}

void tst_UpdateOperation::restoresFormWrittenElsewhere()
{
    // Attributes in the other order, a declaration, an argument of blanks
    // only, an unknown element, and a name given twice.
    const QString xml = QStringLiteral(
        "<?xml version=\"1.0\"?>\n"
        "<operation>\n"
        "  <arguments><argument>  </argument><other>no</other><argument>b</argument></arguments>\n"
        "  <values>\n"
        "    <value type=\"bool\" name=\"admin\">false</value>\n"
        "    <value type=\"int\" name=\"n\">1</value>\n"
        "    <value type=\"int\" name=\"n\">2</value>\n"
        "  </values>\n"
        "</operation>\n");
    ProbeOperation operation;
    QVERIFY(operation.fromXml(xml));
    // The argument made of two blanks is kept and not taken for formatting, while the element
    // "other" adds nothing, so two arguments remain.
    QCOMPARE(operation.arguments(), QStringList({ "  ", "b" }));
    QCOMPARE(operation.value(QStringLiteral("admin")), QVariant(false));
    // Of two values with the same name the later one wins: n is 1 at first and then 2.
    QCOMPARE(operation.value(QStringLiteral("n")), QVariant(2));
}

void tst_UpdateOperation::refusesTextThatIsNoXml()
{
    ProbeOperation operation;
    // Set beforehand to show that a failed parse leaves the operation's arguments untouched.
    operation.setArguments({ QStringLiteral("kept") });
    // Has to be announced before the call. QtTest fails the test if the message does not arrive,
    // so this also demands that the parse error is logged. Its wording and column are left open,
    // as they belong to the XML parser.
    QTest::ignoreMessage(QtWarningMsg, QRegularExpression(QStringLiteral("^Error parsing xml error= \".+\" line= 1 column= \\d+$")));
    // Well formed up to its end, but two elements are never closed.
    QVERIFY(!operation.fromXml(QStringLiteral("<operation><arguments>")));
    QCOMPARE(operation.arguments(), QStringList{ QStringLiteral("kept") });
}

void tst_UpdateOperation::streamedListOfImpossibleLengthIsInvalid_data()
{
    // A type number, the null flag and a count of 2^31 - 1 elements: Qt's
    // stream reserves room for the count before it reads a single element.
    QTest::addColumn<QString>("type");
    QTest::addColumn<QString>("text");
    // The nested row needs a check that goes down into the elements; looking at the outermost list
    // alone would not be enough.
    QTest::newRow("string list") << "QStringList" << "AAAACwB/////";
    QTest::newRow("variant list") << "QVariantList" << "AAAACQB/////";
    QTest::newRow("list inside a list") << "QVariantList" << "AAAACQAAAAABAAAACQB/////";
}

void tst_UpdateOperation::streamedListOfImpossibleLengthIsInvalid()
{
    QFETCH(QString, type);
    QFETCH(QString, text);
    ProbeOperation operation;
    // The bad value comes first and a good one follows, so the checks below can tell whether
    // reading went on. The two texts are filled in by a single arg() call, which does not search
    // inserted text for further placeholders.
    QVERIFY(operation.fromXml(QStringLiteral("<operation><arguments><argument>a</argument></arguments><values>"
        "<value name=\"files\" type=\"%1\">%2</value><value name=\"n\" type=\"int\">3</value>"
        "</values></operation>").arg(type, text)));
    // The name is kept with an invalid QVariant, so code that reads such a value must test
    // isValid(); hasValue() alone says true.
    QVERIFY(operation.hasValue(QStringLiteral("files")));
    QVERIFY(!operation.value(QStringLiteral("files")).isValid());
    // One unreadable value costs neither the values after it nor the arguments, and fromXml()
    // still reports success.
    QCOMPARE(operation.value(QStringLiteral("n")), QVariant(3));
    QCOMPARE(operation.arguments(), QStringList{ QStringLiteral("a") });
}

// Code and text are stored apart. A call to setError() without a text changes the code and leaves
// "first" in place, and setErrorString() changes the text and leaves the code.
void tst_UpdateOperation::setErrorKeepsTextWithoutNewOne()
{
    ProbeOperation operation;
    QCOMPARE(operation.error(), int(UpdateOperation::NoError));
    operation.setError(UpdateOperation::UserDefinedError, QStringLiteral("first"));
    operation.setError(UpdateOperation::InvalidArguments);
    QCOMPARE(operation.error(), int(UpdateOperation::InvalidArguments));
    QCOMPARE(operation.errorString(), QStringLiteral("first"));
    operation.setErrorString(QStringLiteral("second"));
    QCOMPARE(operation.error(), int(UpdateOperation::InvalidArguments));
    QCOMPARE(operation.errorString(), QStringLiteral("second"));
}

void tst_UpdateOperation::argumentKeyValue_data()
{
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<QString>("expected");
    QTest::addColumn<bool>("warns");
    QTest::newRow("found") << QStringList{ "a", "workingDirectory=/opt" } << "/opt" << false;
    // A key with nothing after the equals sign counts as found: the result is the empty text, not
    // the default.
    QTest::newRow("empty value") << QStringList{ "workingDirectory=" } << "" << false;
    // The first match is used, here /a, and the duplicate is reported by a warning.
    QTest::newRow("first of two") << QStringList{ "workingDirectory=/a", "x", "workingDirectory=/b" } << "/a" << true;
    // The key must be followed directly by the equals sign; a longer name that merely starts with
    // it is no match.
    QTest::newRow("longer key") << QStringList{ "workingDirectoryX=/a" } << "default" << false;
    // Keys are matched with regard to case, so this falls back to the default.
    QTest::newRow("case differs") << QStringList{ "WorkingDirectory=/a" } << "default" << false;
}

void tst_UpdateOperation::argumentKeyValue()
{
    QFETCH(QStringList, arguments);
    QFETCH(QString, expected);
    QFETCH(bool, warns);
    ProbeOperation operation;
    operation.setArguments(arguments);
    if (warns) {
        // Expected in full: the operation's name, the key, and the arguments joined by "; ". The
        // row "first of two" is the only one that warns, so its arguments can be spelled out here.
        QTest::ignoreMessage(QtWarningMsg, "There are multiple keys in the arguments calling 'Probe'. Only the first found "
            "'workingDirectory' is used: 'workingDirectory=/a; x; workingDirectory=/b'");
    }
    QCOMPARE(operation.argumentKeyValue(QStringLiteral("workingDirectory"), QStringLiteral("default")), expected);
}

void tst_UpdateOperation::deleteFileNowOrLater()
{
    QTemporaryDir dir;
    ProbeOperation operation;
    // An empty name and a missing file count as success, since nothing is left to delete, and
    // neither may enter the queue.
    QVERIFY(operation.deleteFileNowOrLater(QString()));
    QVERIFY(operation.deleteFileNowOrLater(dir.filePath(QStringLiteral("missing"))));
    QVERIFY(operation.filesForDelayedDeletion().isEmpty());

    QFile file(dir.filePath(QStringLiteral("plain")));
    QVERIFY(file.open(QIODevice::WriteOnly));
    // Closed before the deletion, because Windows does not remove a file that is still open.
    file.close();
    QVERIFY(operation.deleteFileNowOrLater(file.fileName()));
    QVERIFY(!file.exists());
    // Deleted at once, so there is nothing to queue.
    QVERIFY(operation.filesForDelayedDeletion().isEmpty());

    // A folder with content cannot be removed as a file: it is moved aside
    // into the temporary folder and queued.
    const QString busy = dir.filePath(QStringLiteral("busy"));
    // The subfolder is the content that keeps "busy" from being removed directly.
    QVERIFY(QDir().mkpath(busy + QStringLiteral("/inner")));
    QVERIFY(operation.deleteFileNowOrLater(busy));
    // The call succeeds although the data still exists: the promise is that the original path is
    // free, not that the content is gone.
    QVERIFY(!QFileInfo::exists(busy));
    QCOMPARE(operation.filesForDelayedDeletion().count(), 1);
    const QString moved = operation.filesForDelayedDeletion().first();
    // The new name is the old one with a dot and a suffix, directly in the system's temporary
    // folder.
    QVERIFY(moved.startsWith(QDir::temp().absoluteFilePath(QStringLiteral("busy."))));
    QVERIFY(QFileInfo(moved + QStringLiteral("/inner")).isDir());
    // The moved folder now lies outside dir, whose automatic removal would not reach it.
    QDir(moved).removeRecursively();
}

void tst_UpdateOperation::destructorHandsQueuedFilesToTheUpdater()
{
    QTemporaryDir dir;
    const QString busy = dir.filePath(QStringLiteral("busy"));
    QVERIFY(QDir().mkpath(busy + QStringLiteral("/inner")));
    // Created before the operation and alive until after its end, since the operation's destructor
    // looks for the application to hand its queue to. The configuration in memory keeps the test
    // off stored settings.
    WrenUpdater::Application application(new MemoryConfiguration);
    QString moved;
    {
        ProbeOperation operation;
        QVERIFY(operation.deleteFileNowOrLater(busy));
        // Copied while the operation still exists. value(0) gives an empty text for an empty
        // queue, which the next line reports instead of crashing.
        moved = operation.filesForDelayedDeletion().value(0);
        QVERIFY(!moved.isEmpty());
    }
    // The scope above has run the destructor, so the entry must have changed hands by now.
    QVERIFY(application.filesForDelayedDeletion().contains(moved));
    QDir(moved).removeRecursively();
}

void tst_UpdateOperation::backupFileNameIsFreeInTemporaryFolder()
{
    // The given path does not have to exist. Only its file name is used: setup.dat gives a name
    // starting with "setup.dat." in the temporary folder, not beside the original.
    const QString name = UpdateOperation::backupFileName(QStringLiteral("/somewhere/else/setup.dat"));
    QCOMPARE(QFileInfo(name).absolutePath(), QDir::temp().absolutePath());
    QVERIFY(QFileInfo(name).fileName().startsWith(QLatin1String("setup.dat.")));
    // The function merely proposes a name; it leaves no file behind under it.
    QVERIFY(!QFileInfo::exists(name));
}

void tst_UpdateOperation::factoryCreatesByExactName_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<bool>("known");
    // One row for each listed name; the name serves as the row's tag too.
    for (const char *name : { "Copy", "Move", "Delete", "Mkdir", "Rmdir", "AppendFile", "PrependFile" })
        QTest::newRow(name) << QString::fromLatin1(name) << true;
    // Differs from "Copy" in case only and must still be unknown.
    QTest::newRow("lower case") << "copy" << false;
    QTest::newRow("unknown") << "NoSuchOperation" << false;
}

void tst_UpdateOperation::factoryCreatesByExactName()
{
    QFETCH(QString, name);
    QFETCH(bool, known);
    UpdateOperationFactory &factory = UpdateOperationFactory::instance();
    // contains() and create() have to agree: a name that is not registered gives false from the
    // one and a null pointer from the other.
    QCOMPARE(factory.contains(name), known);
    const QScopedPointer<UpdateOperation> operation(factory.create(name));
    QCOMPARE(!operation.isNull(), known);
    // For unknown names the pointer is null, so the checks below must not run.
    if (!known)
        return;
    QCOMPARE(operation->name(), name);
    QVERIFY(operation->arguments().isEmpty());
    // A clone is a separate object that the caller owns, hence a scoped pointer of its own.
    const QScopedPointer<UpdateOperation> clone(operation->clone());
    QCOMPARE(clone->name(), name);
}

// Each call must build a new object. If the factory handed out a shared one, the arguments and the
// value set on the first would show up in the second.
void tst_UpdateOperation::factoryMakesDistinctObjects()
{
    const QScopedPointer<UpdateOperation> first(UpdateOperationFactory::instance().create(QStringLiteral("Copy")));
    const QScopedPointer<UpdateOperation> second(UpdateOperationFactory::instance().create(QStringLiteral("Copy")));
    QVERIFY(first.data() != second.data());
    first->setArguments({ QStringLiteral("a"), QStringLiteral("b") });
    first->setValue(QStringLiteral("k"), 1);
    QVERIFY(second->arguments().isEmpty());
    QVERIFY(!second->hasValue(QStringLiteral("k")));
}

QTEST_GUILESS_MAIN(tst_UpdateOperation)
#include "tst_updateoperation.moc"
