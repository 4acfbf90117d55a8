#ifndef ORLO_TEST_ELEVATIONFIXTURE_H
#define ORLO_TEST_ELEVATIONFIXTURE_H

#include <QString>
#include <QStringList>
#include <QTemporaryDir>

// A real elevated server for tests of the elevation client: this build's
// keelson in server mode, started unchanged through a launcher script.
// The registry, the XDG folders and the runtime folder point into a temporary folder.
class ElevationFixture
{
public:
    // Tests pass KEELSON_PATH.
    explicit ElevationFixture(const QString &keelson);
    ~ElevationFixture();

    bool isValid() const { return m_dir.isValid(); }
    QString path(const QString &relative = QString()) const;

    // Starts the server and turns elevation on; false when it never answered.
    // The launcher records the server's process id, so that a test can kill it,
    // then runs the server, through the inner launcher when one is given.
    bool activate(const QStringList &innerLauncher = QStringList());
    qint64 serverPid() const;
    void deactivate();
    // Ends the server as a crash would.
    void killServer();

    // A data column "elevated" with the rows "local" and "elevated", and the
    // switch to the row's mode, for tests that run the same code both ways.
    static void addModes();
    static bool switchToRowMode();

private:
    bool start(const QString &launcher);

    QString m_keelson;
    QTemporaryDir m_dir;
    QString m_previousLauncher;
};

#endif // ORLO_TEST_ELEVATIONFIXTURE_H
