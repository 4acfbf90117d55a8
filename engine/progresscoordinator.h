#ifndef VIREO_PROGRESSCOORDINATOR_H
#define VIREO_PROGRESSCOORDINATOR_H

#include <QHash>
#include <QList>
#include <QObject>
#include <QString>

namespace Vireo {

class ProgressPart;

// One overall percentage for the perform page, built from the parts that the
// operations and jobs of a run register with a share of the whole. Also carries
// the label, detail and download texts shown beside the progress bar. In undo
// mode the registered parts count down from the point the rollback started.
// A process-wide object of the GUI thread.
class ProgressCoordinator : public QObject
{
    Q_OBJECT
    Q_DISABLE_COPY(ProgressCoordinator)

public:
    static ProgressCoordinator *instance();
    ~ProgressCoordinator() override;

    // Connects the sender's signal, which carries one double (a fraction from
    // 0 to 1), to partProgressChanged. A second registration replaces the share.
    void registerPartProgress(QObject *sender, const char *signal, double share);

signals:
    void detailTextChanged(const QString &text);
    void detailTextResetNeeded();
    void downloadStatusChanged(const QString &status);

public slots:
    void reset();
    void setUndoMode();

    QString labelText() const;
    void setLabelText(const QString &text);

    int progressInPercentage() const;
    // Must be reached through a registered signal: the part is its sender.
    void partProgressChanged(double fraction);

    void addManualPercentagePoints(int points);
    void addReservePercentagePoints(int points);

    void emitDetailTextChanged(const QString &text);
    void emitLabelAndDetailTextChanged(const QString &text);
    void emitDownloadStatus(const QString &status);

private:
    friend class ProgressPart;
    explicit ProgressCoordinator(QObject *parent);

    void updatePartProgress(ProgressPart *part, double fraction);
    void removeAllParts();
    double pendingPercentageOfOthers(const ProgressPart *part) const;

    // Every part registered since the last reset, in registration order, and
    // the current part of each live sender. A part outlives its sender, so a
    // report that was queued before the sender died still counts.
    QList<ProgressPart *> m_parts;
    QHash<const QObject *, ProgressPart *> m_partOfSender;
    QString m_labelText;
    double m_currentCompletePercentage = 0.0;
    double m_currentBasePercentage = 0.0;
    int m_manualAddedPercentage = 0;
    int m_reservedPercentage = 0;
    bool m_undoMode = false;
    double m_undoModePercentage = 0.0;
};

} // namespace Vireo

#endif // VIREO_PROGRESSCOORDINATOR_H
