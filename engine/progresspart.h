#ifndef VIREO_PROGRESSPART_H
#define VIREO_PROGRESSPART_H

#include <QObject>
#include <QPointer>

namespace Vireo {

class ProgressCoordinator;

// One registered part of the overall progress: receives its sender's reports
// and hands them to the coordinator. Owned by the coordinator until the next
// reset or undo mode; the guarded pointer tells whether the sender still lives.
class ProgressPart : public QObject
{
    Q_OBJECT

public:
    ProgressPart(QObject *sender, double share, ProgressCoordinator *coordinator);

    QPointer<QObject> sender;
    double share = 0.0;
    double pendingPercentage = 0.0;
    bool hasReported = false;

public slots:
    void relayProgress(double fraction);

private:
    ProgressCoordinator *m_coordinator;
};

} // namespace Vireo

#endif // VIREO_PROGRESSPART_H
