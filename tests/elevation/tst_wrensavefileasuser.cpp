// Root against user: only where CI=true and the test runs as root. An unprivileged user, running this
// test program as the client, elevates keelson's server through sudo and replaces files in a folder only
// root may write with the safe-save file, as the maintenance tool replaces its records.
#include "asuserfixture.h"
#include "sudoelevation.h"
#include "wrensavefile.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QtTest>

#include <cstdio>
#include <sys/stat.h>

namespace {

// The step number doubles as the client's exit code, so it has to stay non-zero: runClient()
// returns 0 for success.
int clientFailure(int step, const char *what, const QString &detail = QString())
{
    std::fprintf(stderr, "as-user safe save, step %d: %s %s\n", step, what, qPrintable(detail));
    return step;
}

// Fills error on failure alone; after a success it still holds whatever it held before.
bool save(const QString &target, const QByteArray &content, WrenSaveFile::CommitPolicy policy, QString *error)
{
    WrenSaveFile file(target);
    // The tests run from left to right and stop at the first failure, so commit() is reached only
    // once every byte was accepted. A short write counts as a failure, and the target is then
    // never committed.
    if (!file.open(QIODevice::WriteOnly) || file.write(content) != content.size() || !file.commit(policy)) {
        *error = file.errorString();
        return false;
    }
    return true;
}

// Runs as the unprivileged user. Arguments: a folder only root may write.
int runClient(const QStringList &arguments)
{
    // Index 0 is the program and index 1 the switch that main() looks for, so the folder comes
    // third.
    const QString rootOnly = arguments.value(2);

    // Has to come before the first save: this process is unprivileged and the folder takes writes
    // from root alone.
    if (!activateElevationThroughSudo(QStringLiteral(KEELSON_PATH)))
        return clientFailure(1, "elevation did not become active");

    const QString target = rootOnly + QLatin1String("/components.xml");
    QString error;
    if (!save(target, "<Packages>replaced</Packages>\n", WrenSaveFile::ReplaceTarget, &error))
        return clientFailure(2, "the replacing commit failed:", error);
    // Saves to the same target again, so the content of step 2 is what must move to the backup.
    if (!save(target, "<Packages>backed up</Packages>\n", WrenSaveFile::KeepBackup, &error))
        return clientFailure(3, "the commit with a backup failed:", error);
    // KeepBackup on a target that does not exist yet must succeed too, without leaving a backup
    // behind.
    if (!save(rootOnly + QLatin1String("/new.xml"), "<Packages/>\n", WrenSaveFile::KeepBackup, &error))
        return clientFailure(4, "a new file was not written:", error);
    deactivateElevation();
    return 0;
}

} // namespace

class tst_WrenSaveFileAsUser : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();
    void commitsThroughTheElevatedServer();

private:
    AsUserFixture m_fixture;
};

void tst_WrenSaveFileAsUser::initTestCase()
{
    m_fixture.setUp(QStringLiteral(KEELSON_PATH));
    // The reason to skip is looked at before the error, so a machine that cannot run this test
    // skips it and does not fail.
    if (!m_fixture.skipReason().isEmpty())
        QSKIP(qPrintable(m_fixture.skipReason()));
    QVERIFY2(m_fixture.errorString().isEmpty(), qPrintable(m_fixture.errorString()));
}

void tst_WrenSaveFileAsUser::cleanupTestCase()
{
    m_fixture.tearDown();
}

void tst_WrenSaveFileAsUser::commitsThroughTheElevatedServer()
{
    const QString rootOnly = m_fixture.makeRootOnlyFolder(QStringLiteral("root-only"));
    QVERIFY(!rootOnly.isEmpty());
    const QString target = rootOnly + QLatin1String("/components.xml");
    {
        // The inner scope closes the file, so the old content is written out before the client
        // starts.
        QFile old(target);
        QVERIFY(old.open(QIODevice::WriteOnly));
        old.write("<Packages>old</Packages>\n");
    }
    ::chmod(QFile::encodeName(target).constData(), 0644);

    QString output;
    // Starts this same binary again with the switch that main() hands to runClient().
    const bool passed = m_fixture.runThisProgram({ "--as-user-safe-save", rootOnly }, &output);
    QVERIFY2(passed, qPrintable(output));

    QFile replaced(target);
    QVERIFY(replaced.open(QIODevice::ReadOnly));
    QCOMPARE(replaced.readAll(), QByteArray("<Packages>backed up</Packages>\n"));
    QFile backup(target + QLatin1String(".bak"));
    QVERIFY(backup.open(QIODevice::ReadOnly));
    // The backup holds the content of the first commit, not "old": the replacing commit kept
    // nothing of what it overwrote.
    QCOMPARE(backup.readAll(), QByteArray("<Packages>replaced</Packages>\n"));
    QCOMPARE(QFileInfo(target).ownerId(), uint(0));
    // Nothing but the records and the backup: no temporary file stays.
    QCOMPARE(QDir(rootOnly).entryList(QDir::Files | QDir::Hidden | QDir::System, QDir::Name),
             (QStringList{ "components.xml", "components.xml.bak", "new.xml" }));
}

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    // Checked before qExec(), which would take the switch for an option of its own.
    if (argc >= 2 && qstrcmp(argv[1], "--as-user-safe-save") == 0)
        return runClient(app.arguments());
    tst_WrenSaveFileAsUser test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_wrensavefileasuser.moc"
