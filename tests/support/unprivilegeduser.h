#ifndef ORLO_TEST_UNPRIVILEGEDUSER_H
#define ORLO_TEST_UNPRIVILEGEDUSER_H

#include <QString>
#include <QStringList>
#include <QTemporaryDir>

// A system user made for one test, allowed to start one program as root
// through "sudo -n"; removed with its sudo rule when the object goes. Only for
// CI (CI=true) and only as root: it changes the machine's users.
class UnprivilegedUser
{
public:
    // Empty when the test may not or cannot make a user.
    static QString whyUnavailable();

    UnprivilegedUser(const QString &sudoProgram);
    ~UnprivilegedUser();

    bool isValid() const { return m_valid; }
    QString errorString() const { return m_errorString; }
    QString name() const { return m_name; }
    QString home() const { return m_home; }

    // Runs the program as the user in a clean environment (PATH, HOME and the
    // given variables); true when it exits with 0. Its output lands in *output.
    bool run(const QString &program, const QStringList &arguments, const QStringList &environment,
        QString *output) const;

private:
    QTemporaryDir m_dir;
    QString m_name;
    QString m_home;
    QString m_sudoRule;
    QString m_errorString;
    bool m_valid = false;
};

#endif // ORLO_TEST_UNPRIVILEGEDUSER_H
