// The one reader of update lists: what it refuses (too large, too deep, too
// much entity expansion, entities that refer to themselves), what it still
// reads, and that every place reading an update list goes through it.
#include "misbehavingserver.h"
#include "testfilecontent.h"
#include "updatelistreader.h"
#include "updatesinfo.h"

#include <QBuffer>
#include <QtTest>

using WrenUpdater::UpdateListReader;
using WrenUpdater::UpdatesInfo;

namespace {

// Both arguments go into the text unescaped, so a caller can pass a DOCTYPE with entity
// definitions and, as the name, references, comments, CDATA or whole elements. With an empty
// doctype the result is a plain list of one package.
QByteArray listWith(const QByteArray &doctype, const QByteArray &name)
{
    return "<?xml version=\"1.0\"?>\n" + doctype + "<Updates><ApplicationName>app</ApplicationName>"
        "<ApplicationVersion>1.0</ApplicationVersion><PackageUpdate><Name>" + name
        + "</Name><Version>1.0</Version><ReleaseDate/></PackageUpdate></Updates>\n";
}

// The root counts as the first level, so depth - 1 inner elements give exactly the depth asked
// for: nested(257) puts 256 "a" elements inside Updates.
QByteArray nested(int depth)
{
    return "<Updates>" + QByteArray("<a>").repeated(depth - 1) + QByteArray("</a>").repeated(depth - 1) + "</Updates>";
}

// Each entity from l1 on names the one before it ten times, so l29 stands for 10^29 copies of
// "ha", although the text itself takes only about two kilobytes. A reader that expanded first and
// counted afterwards would run out of memory.
QByteArray laughs()
{
    QByteArray doctype = "<!DOCTYPE Updates [\n<!ENTITY l0 \"ha\">\n";
    for (int i = 1; i < 30; ++i)
        doctype += "<!ENTITY l" + QByteArray::number(i) + " \"" + QByteArray("&l" + QByteArray::number(i - 1) + ";").repeated(10) + "\">\n";
    return listWith(doctype + "]>\n", "&l29;");
}

} // namespace

class tst_UpdateListReader : public QObject
{
    Q_OBJECT

private slots:
    void cleanup();
    void refusesHostileLists_data();
    void refusesHostileLists();
    void readsOrdinaryLists_data();
    void readsOrdinaryLists();
    void externalEntityIsNotLoaded();
    void updatesInfoGoesThroughIt();
};

// The limits are static and outlive a single reader. Qt Test calls this after each data row too,
// so the 1000 bytes set for one row do not reach the next.
void tst_UpdateListReader::cleanup()
{
    UpdateListReader::setMaximumSize(UpdateListReader::DefaultMaximumSize);
    UpdateListReader::setMaximumDepth(UpdateListReader::DefaultMaximumDepth);
    UpdateListReader::setMaximumEntityExpansion(UpdateListReader::DefaultMaximumEntityExpansion);
}

// Just the row about size lowers the limit. The others keep the default, so that something other
// than size leads to the refusal.
void tst_UpdateListReader::refusesHostileLists_data()
{
    QTest::addColumn<QByteArray>("content");
    QTest::addColumn<qint64>("sizeLimit");
    QTest::addColumn<QString>("error");

    const qint64 size = UpdateListReader::DefaultMaximumSize;
    QTest::newRow("deep") << MisbehavingServer::deepXml(100000) << size
                          << QStringLiteral("Elements nest deeper than 256 levels.");
    QTest::newRow("one level too deep") << nested(257) << size << QStringLiteral("Elements nest deeper than 256 levels.");
    QTest::newRow("entity used often") << MisbehavingServer::entityBlowUp(50000, 50000) << size
                                       << QStringLiteral("Entities expand to more than 1048576 characters in all.");
    // 1024 * 1025 = 1,049,600, which is 1,024 above the limit of 1,048,576.
    QTest::newRow("just over in all") << MisbehavingServer::entityBlowUp(1024, 1025) << size
                                      << QStringLiteral("Entities expand to more than 1048576 characters in all.");
    // One reference expands to 600,000 characters and would fit; two make 1,200,000. The limit
    // thus holds for the sum over all references, and attribute values count as well.
    QTest::newRow("in an attribute")
        << listWith("<!DOCTYPE Updates [<!ENTITY e \"" + QByteArray(600000, 'x') + "\">]>", "<x a=\"&e;&e;\"/>") << size
        << QStringLiteral("Entities expand to more than 1048576 characters in all.");
    QTest::newRow("billion laughs") << laughs() << size << QStringLiteral("Entities expand to more than");
    // Expanding a leads to b and back to a without end. Neither entity adds text of its own, so a
    // character count alone would not stop this, and the error is a separate one.
    QTest::newRow("refers to itself")
        << listWith("<!DOCTYPE Updates [<!ENTITY a \"&b;\"><!ENTITY b \"&a;\">]>", "&a;") << size
        << QStringLiteral("refers to itself");
    QTest::newRow("larger than the limit") << listWith(QByteArray(), QByteArray(2000, 'n')) << qint64(1000)
                                           << QStringLiteral("The update list is larger than 1000 bytes.");
    QTest::newRow("not well-formed") << QByteArray("<Updates><a></Updates>") << size << QString();
}

void tst_UpdateListReader::refusesHostileLists()
{
    QFETCH(QByteArray, content);
    QFETCH(qint64, sizeLimit);
    QFETCH(QString, error);
    UpdateListReader::setMaximumSize(sizeLimit);

    QBuffer buffer(&content);
    QVERIFY(buffer.open(QIODevice::ReadOnly));
    UpdateListReader reader;
    QVERIFY(!reader.read(&buffer));
    QVERIFY2(reader.errorString().contains(error), qPrintable(reader.errorString()));
    // The row without an expected text passes the check above with whatever the reader reports,
    // since each string contains the empty one. Here such a row still has to produce a message.
    QVERIFY(!reader.errorString().isEmpty());
    // A refused list must not leave a half-read document behind for a caller to use.
    QVERIFY(reader.document().isNull());
}

// An empty name makes the test look at the root element only, which the nested() row needs because
// it has no PackageUpdate.
void tst_UpdateListReader::readsOrdinaryLists_data()
{
    QTest::addColumn<QByteArray>("content");
    QTest::addColumn<QString>("name");

    QTest::newRow("plain") << listWith(QByteArray(), "alpha") << QStringLiteral("alpha");
    QTest::newRow("256 levels") << nested(256) << QString();
    // 1000 references of 1024 characters make 1,024,000, just under the limit of 1,048,576.
    QTest::newRow("entities within the limit")
        << listWith("<!DOCTYPE Updates [<!ENTITY e \"" + QByteArray(1024, 'x') + "\">]>",
                    QByteArray("&e;").repeated(1000)) << QString(1024 * 1000, QLatin1Char('x'));
    QTest::newRow("nested entities") << listWith("<!DOCTYPE Updates [<!ENTITY a \"al\"><!ENTITY b \"&a;pha\">]>", "&b;")
                                     << QStringLiteral("alpha");
    // If the four references counted, they would make 2,400,000 characters and the list would be
    // refused. In the expected text the comment is gone, the CDATA part stands literally, and only
    // the two references after it are resolved.
    QTest::newRow("references in a comment and CDATA do not count")
        << listWith("<!DOCTYPE Updates [<!ENTITY e \"" + QByteArray(600000, 'x') + "\">]>",
                    "<!-- &e;&e; --><![CDATA[&e;&e;]]>beta&amp;&#65;") << QStringLiteral("&e;&e;beta&A");
    QTest::newRow("predefined entities") << listWith(QByteArray(), QByteArray("&lt;&gt;").repeated(100000))
                                         << QString::fromLatin1(QByteArray("<>").repeated(100000));
}

void tst_UpdateListReader::readsOrdinaryLists()
{
    QFETCH(QByteArray, content);
    QFETCH(QString, name);

    QBuffer buffer(&content);
    QVERIFY(buffer.open(QIODevice::ReadOnly));
    UpdateListReader reader;
    QVERIFY2(reader.read(&buffer), qPrintable(reader.errorString()));
    QCOMPARE(reader.document().documentElement().tagName(), QStringLiteral("Updates"));
    if (!name.isEmpty()) {
        const QDomElement package = reader.document().documentElement().firstChildElement(QStringLiteral("PackageUpdate"));
        QCOMPARE(package.firstChildElement(QStringLiteral("Name")).text(), name);
    }
}

void tst_UpdateListReader::externalEntityIsNotLoaded()
{
    QTemporaryDir dir;
    const QString secret = dir.filePath(QStringLiteral("secret.txt"));
    QVERIFY(TestSupport::writeFileContent(secret, "the secret"));
    QByteArray content = listWith("<!DOCTYPE Updates [<!ENTITY x SYSTEM \"" + QUrl::fromLocalFile(secret).toEncoded()
                                      + "\">]>", "a&x;b");
    QBuffer buffer(&content);
    QVERIFY(buffer.open(QIODevice::ReadOnly));
    UpdateListReader reader;
    // Refusing the list and reading it without the entity both pass. What counts is that the
    // file's text does not turn up in the document.
    reader.read(&buffer);
    QVERIFY(!reader.document().toString().contains(QLatin1String("the secret")));
}

void tst_UpdateListReader::updatesInfoGoesThroughIt()
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("Updates.xml"));
    QVERIFY(TestSupport::writeFileContent(path, MisbehavingServer::deepXml(100000)));
    UpdatesInfo info;
    info.setFileName(path);
    QCOMPARE(info.error(), int(UpdatesInfo::XmlParseError));
    // The reader's message has to appear inside the error text of UpdatesInfo, which shows that
    // the depth limit also applies when a list is read by file name.
    QVERIFY2(info.errorString().contains(QLatin1String("Elements nest deeper than 256 levels.")),
             qPrintable(info.errorString()));
}

QTEST_MAIN(tst_UpdateListReader)

#include "tst_updatelistreader.moc"
