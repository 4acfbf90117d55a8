#ifndef VIREO_AFTEREXITSCRIPT_H
#define VIREO_AFTEREXITSCRIPT_H

#include <QByteArray>
#include <QString>
#include <QStringList>

namespace Vireo {

// A /bin/sh script for the files a running maintenance tool cannot change
// itself: it waits until a process has ended, runs its actions, then removes
// itself and its folder. It is made exclusively in a private folder of its
// own below the temporary folder; nothing of a path is ever part of its
// text: "$1" is the process to wait for, the paths follow as arguments.
class AfterExitScript
{
public:
    // The commands to run once the process "$1" has ended.
    explicit AfterExitScript(const QByteArray &actions);

    // Writes the script into a new private folder named after the prefix;
    // false, with errorString(), when no script could be made.
    bool create(const QString &prefix);
    // Starts the script detached, from the root folder, waiting for the
    // process (this one when negative); false when /bin/sh could not be
    // started, and the script is then removed again.
    bool start(const QStringList &arguments, qint64 processId = -1);

    QString fileName() const { return m_fileName; }
    QString errorString() const { return m_errorString; }

private:
    void discard();

    QByteArray m_text;
    QString m_fileName;
    QString m_errorString;
};

} // namespace Vireo

#endif // VIREO_AFTEREXITSCRIPT_H
