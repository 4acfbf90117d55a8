#ifndef PLATFORM_GROUPEDPROCESS_H
#define PLATFORM_GROUPEDPROCESS_H

#include <QProcess>

namespace Platform {

// A process whose program leads a process group of its own, so that what
// it starts (a shell's children) stops with it: terminate() and kill()
// signal the whole group, also after the program itself has ended, while
// members of its group may still run.
class GroupedProcess : public QProcess
{
public:
    explicit GroupedProcess(QObject *parent = nullptr);

    void terminate();
    void kill();

protected:
    void setupChildProcess() override;

private:
    void signalGroup(int signal);

    qint64 m_group = 0;
};

} // namespace Platform

#endif // PLATFORM_GROUPEDPROCESS_H
