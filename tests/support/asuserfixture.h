#ifndef ORLO_TESTS_ASUSERFIXTURE_H
#define ORLO_TESTS_ASUSERFIXTURE_H

#include "unprivilegeduser.h"

#include <QString>
#include <QStringList>
#include <QTemporaryDir>

#include <memory>

// The set-up of a root-against-user test: an unprivileged user allowed to
// start keelson through sudo, and a work folder that user can enter.
class AsUserFixture
{
public:
    // Makes the user where the machine allows it. Afterwards skipReason()
    // says why the test may not run here, or errorString() why it failed.
    void setUp(const QString &sudoProgram);
    void tearDown() { m_user.reset(); }

    QString skipReason() const { return m_skipReason; }
    QString errorString() const;
    const UnprivilegedUser &user() const { return *m_user; }

    // A path in the work folder, which the user may enter.
    QString filePath(const QString &name) const { return m_dir.filePath(name); }
    // A new folder in the work folder that only root may write.
    QString makeRootOnlyFolder(const QString &name) const;
    // Runs this test program as the user, with its data folder in the user's
    // home; true when it exits with 0. Its output lands in *output.
    bool runThisProgram(const QStringList &arguments, QString *output) const;

private:
    QTemporaryDir m_dir;
    std::unique_ptr<UnprivilegedUser> m_user;
    QString m_skipReason;
};

#endif // ORLO_TESTS_ASUSERFIXTURE_H
