#ifndef ORLO_GUI_PERFORMINSTALLATIONFORM_H
#define ORLO_GUI_PERFORMINSTALLATIONFORM_H

#include <QObject>

class LazyPlainTextEdit;
class QLabel;
class QProgressBar;
class QPushButton;
class QTimer;
class QWidget;

namespace Vireo {

// The progress area of the perform page: overall progress, the current
// step, the download status and the detail lines the user can show.
class PerformInstallationForm : public QObject
{
    Q_OBJECT
    Q_DISABLE_COPY(PerformInstallationForm)

public:
    explicit PerformInstallationForm(QObject *parent = nullptr);

    // Builds the widgets into the page, which owns them.
    void createWidgets(QWidget *page);

    void setDetailsButtonVisible(bool visible);
    void resetDetails();
    void setDetailsButtonActive(bool active);
    bool detailsShown() const;
    void scrollDetailsToBottom();
    void startProgressPolling();
    void stopProgressPolling();

signals:
    void showDetailsChanged();

public slots:
    void appendProgressDetails(const QString &details);
    void updateProgress();
    void toggleDetails();
    void clearDetailsBrowser();
    void onDownloadStatusChanged(const QString &status);

private:
    QProgressBar *m_progressBar = nullptr;
    QLabel *m_progressLabel = nullptr;
    QLabel *m_downloadStatus = nullptr;
    QPushButton *m_detailsButton = nullptr;
    LazyPlainTextEdit *m_detailsBrowser = nullptr;
    QTimer *m_updateTimer = nullptr;
};

} // namespace Vireo

#endif // ORLO_GUI_PERFORMINSTALLATIONFORM_H
