#ifndef VIREO_STILLALIVETHREAD_H
#define VIREO_STILLALIVETHREAD_H

#include <QThread>

// Opens a short authorised connection to the elevated server once a second
// while it counts as started, so that its idle timer does not run out.
class StillAliveThread : public QThread
{
    Q_OBJECT

public:
    static constexpr int IntervalMs = 1000;

    explicit StillAliveThread(QObject *parent = nullptr);

public slots:
    void stillAlive();

protected:
    void run() override;
};

#endif // VIREO_STILLALIVETHREAD_H
