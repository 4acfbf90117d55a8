// Root against user: only where CI=true and the test runs as root. An
// unprivileged user, running this test program as the client, elevates
// keelson's server through sudo and edits settings files in a folder only
// root may write, as an installation for all users does.
#include "adminauthorization.h"
#include "asuserfixture.h"
#include "fsengineclienthandler.h"
#include "settingsoperation.h"

#include <QFile>
#include <QFileInfo>
#include <QtTest>

#include <cstdio>
#include <sys/stat.h>

namespace {

// The step number becomes the client's exit code, so each failing step ends the process with its
// own nonzero value and 0 is left for success.
int clientFailure(int step, const QString &what)
{
    std::fprintf(stderr, "as-user client, step %d: %s\n", step, qPrintable(what));
    return step;
}

QStringList setArguments(const QString &path, const QString &value)
{
    return { QStringLiteral("path=") + path, QStringLiteral("method=set"), QStringLiteral("key=Tools/key"),
             QStringLiteral("value=") + value };
}

// An unopenable file yields a marker, not empty bytes, so a failed comparison tells "cannot be
// read" apart from "is empty".
QByteArray contentOf(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<unreadable>");
}

// Runs as the unprivileged user. Arguments: a folder only root may write,
// holding the root-owned "existing.ini".
int runClient(const QStringList &arguments)
{
    // These are the application's full arguments: 0 is the program, 1 the switch tested in main(),
    // 2 the folder.
    const QString rootOnly = arguments.value(2);
    if (AdminAuthorization::hasAdminRights())
        return clientFailure(1, QStringLiteral("the user has administrator rights"));

    const QString created = rootOnly + QLatin1String("/new/settings.ini");
    // Tried first without the server: if the user could write here alone, the later successes
    // would prove nothing about elevation. The target's parent "new" does not exist yet either.
    Vireo::SettingsOperation refused;
    refused.setArguments(setArguments(created, QStringLiteral("1")));
    refused.backup();
    if (refused.performOperation())
        return clientFailure(2, QStringLiteral("the user could write below the root-only folder"));

    // Set before the handler is activated, so that the launch goes through sudo.
    qputenv("ORLO_ELEVATION_LAUNCHER", "sudo");
    FSEngineClientHandler &handler = FSEngineClientHandler::instance();
    handler.init();
    handler.setStartServerCommand(QStringLiteral(KEELSON_PATH), { QStringLiteral("--startserver"), QStringLiteral("0") },
        true);
    handler.setActive(true);
    // The outcome of the elevation is read back from the handler; going on without it would only
    // repeat the refused local write.
    if (!handler.isActive())
        return clientFailure(3, QStringLiteral("elevation failed"));

    // Same path and value as the refused attempt; only the active handler differs.
    Vireo::SettingsOperation create;
    create.setArguments(setArguments(created, QStringLiteral("1")));
    create.backup();
    if (!create.performOperation())
        return clientFailure(4, create.errorString());
    if (contentOf(created) != "[Tools]\nkey=1\n")
        return clientFailure(5, QString::fromLocal8Bit(contentOf(created)));
    // The operation had to create the folder "new" for the file, so undo has to take away both.
    if (!create.undoOperation() || QFileInfo::exists(rootOnly + QLatin1String("/new")))
        return clientFailure(6, QStringLiteral("undo left the new file or its folder: ") + create.errorString());

    const QString existing = rootOnly + QLatin1String("/existing.ini");
    // Here the file exists beforehand, so undo has to bring back the old value instead of deleting
    // the file. The root side checks that content once the client has ended.
    Vireo::SettingsOperation change;
    change.setArguments(setArguments(existing, QStringLiteral("new")));
    if (!change.performOperation())
        return clientFailure(7, change.errorString());
    if (contentOf(existing) != "[Tools]\nkey=new\n")
        return clientFailure(8, QString::fromLocal8Bit(contentOf(existing)));
    if (!change.undoOperation())
        return clientFailure(9, change.errorString());

    handler.setActive(false);
    handler.maybeStopServer();
    return 0;
}

} // namespace

class tst_SettingsOperationAsUser : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();
    void userEditsRootSettingsThroughTheServer();

private:
    AsUserFixture m_fixture;
};

void tst_SettingsOperationAsUser::initTestCase()
{
    m_fixture.setUp(QStringLiteral(KEELSON_PATH));
    // The skip reason is looked at before the error, so an unsuitable environment skips the test
    // instead of failing it.
    if (!m_fixture.skipReason().isEmpty())
        QSKIP(qPrintable(m_fixture.skipReason()));
    QVERIFY2(m_fixture.errorString().isEmpty(), qPrintable(m_fixture.errorString()));
}

void tst_SettingsOperationAsUser::cleanupTestCase()
{
    m_fixture.tearDown();
}

void tst_SettingsOperationAsUser::userEditsRootSettingsThroughTheServer()
{
    const QString rootOnly = m_fixture.makeRootOnlyFolder(QStringLiteral("root-only"));
    QVERIFY(!rootOnly.isEmpty());
    const QString existing = rootOnly + QLatin1String("/existing.ini");
    {
        // The scope closes the file, which flushes it, before its mode is set and the client
        // starts. Mode 0644 leaves writing to the owner.
        QFile file(existing);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write("[Tools]\nkey=old\n");
    }
    ::chmod(QFile::encodeName(existing).constData(), 0644);

    QString output;
    // Starts this same executable again; the switch makes main() call runClient() instead of the
    // tests.
    const bool passed = m_fixture.runThisProgram({ "--as-user-client", rootOnly }, &output);
    QVERIFY2(passed, qPrintable(output));

    // Checked from the root side after change and undo: the old text is back, the owner is still
    // uid 0, and no "new" folder remains.
    QCOMPARE(contentOf(existing), QByteArray("[Tools]\nkey=old\n"));
    QCOMPARE(QFileInfo(existing).ownerId(), uint(0));
    QVERIFY(!QFileInfo::exists(rootOnly + QLatin1String("/new")));
}

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    // Decided before QTest::qExec() sees the arguments, since the switch is not one of its
    // options.
    if (argc >= 2 && qstrcmp(argv[1], "--as-user-client") == 0)
        return runClient(app.arguments());
    tst_SettingsOperationAsUser test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_settingsoperationasuser.moc"
