/*
 * Builds the progress widgets and keeps them up to date during a run. Percentage and step text are
 * pulled from the progress coordinator by a timer that runs between startProgressPolling() and
 * stopProgressPolling(), while download status and detail lines are pushed in through slots.
 * createWidgets() has to come before the other methods, since the widget pointers are null until
 * then. The browser's visibility is the one record of whether details are shown, and
 * showDetailsChanged() tells the page when the user switches it.
 */
#include "performinstallationform.h"

#include "lazyplaintextedit.h"
#include "progresscoordinator.h"

#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QScrollBar>
#include <QTimer>
#include <QVBoxLayout>

namespace Vireo {

namespace {

// What the progress label was last set from, for every form of the process:
// a poll relays the label only when the coordinator's text has changed.
QString &lastLabelText()
{
    static QString text;
    return text;
}

void setElidedText(QLabel *label, const QString &text)
{
    // Both labels have a horizontal policy that forbids shrinking below the size hint, so a long
    // text in full would push the page wider. The cut is made for the width the label has at this
    // moment.
    label->setText(label->fontMetrics().elidedText(text, Qt::ElideRight, label->width()));
}

} // namespace

PerformInstallationForm::PerformInstallationForm(QObject *parent)
    : QObject(parent)
{
}

void PerformInstallationForm::createWidgets(QWidget *page)
{
    auto baseLayout = new QVBoxLayout(page);
    baseLayout->setObjectName(QStringLiteral("BaseLayout"));

    auto topLayout = new QVBoxLayout();
    topLayout->setObjectName(QStringLiteral("TopLayout"));

    m_progressBar = new QProgressBar(page);
    m_progressBar->setRange(1, 100);
    m_progressBar->setObjectName(QStringLiteral("ProgressBar"));
    topLayout->addWidget(m_progressBar);

    m_progressLabel = new QLabel(page);
    m_progressLabel->setObjectName(QStringLiteral("ProgressLabel"));
    m_progressLabel->setSizePolicy(QSizePolicy::MinimumExpanding, QSizePolicy::Minimum);
    topLayout->addWidget(m_progressLabel);

    m_downloadStatus = new QLabel(page);
    m_downloadStatus->setObjectName(QStringLiteral("DownloadStatus"));
    m_downloadStatus->setSizePolicy(QSizePolicy::MinimumExpanding, QSizePolicy::Minimum);
    topLayout->addWidget(m_downloadStatus);
    connect(ProgressCoordinator::instance(), &ProgressCoordinator::downloadStatusChanged, this,
            &PerformInstallationForm::onDownloadStatusChanged);

    m_detailsButton = new QPushButton(tr("&Show Details"), page);
    m_detailsButton->setObjectName(QStringLiteral("DetailsButton"));
    m_detailsButton->setSizePolicy(QSizePolicy::Maximum, QSizePolicy::Fixed);
    connect(m_detailsButton, &QPushButton::clicked, this, &PerformInstallationForm::toggleDetails);
    topLayout->addWidget(m_detailsButton);

    auto bottomLayout = new QVBoxLayout();
    bottomLayout->setObjectName(QStringLiteral("BottomLayout"));
    bottomLayout->addStretch(0);

    m_detailsBrowser = new LazyPlainTextEdit(page);
    m_detailsBrowser->setReadOnly(true);
    m_detailsBrowser->setWordWrapMode(QTextOption::NoWrap);
    m_detailsBrowser->setObjectName(QStringLiteral("DetailsBrowser"));
    m_detailsBrowser->setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    bottomLayout->addWidget(m_detailsBrowser);
    // Index 0 is the stretch item added above and index 1 the browser: while shown, the browser
    // gets the room; while it is hidden, the empty item fills it.
    bottomLayout->setStretch(1, 10);

    baseLayout->addLayout(topLayout);
    baseLayout->addLayout(bottomLayout);

    m_updateTimer = new QTimer(page);
    connect(m_updateTimer, &QTimer::timeout, this, &PerformInstallationForm::updateProgress);
    m_updateTimer->setInterval(30);

    // QProgressBar ignores values outside its range; with the minimum of 1 set above, 0 percent
    // would not be taken.
    m_progressBar->setRange(0, 100);
}

void PerformInstallationForm::setDetailsButtonVisible(bool visible)
{
    m_detailsButton->setVisible(visible);
}

void PerformInstallationForm::resetDetails()
{
    m_detailsButton->setEnabled(true);
    m_detailsButton->setText(tr("&Show Details"));
    // Hidden without showDetailsChanged(), so a caller that depends on that signal has to update
    // its own state.
    m_detailsBrowser->setVisible(false);
}

void PerformInstallationForm::setDetailsButtonActive(bool active)
{
    m_detailsButton->setEnabled(active);
}

bool PerformInstallationForm::detailsShown() const
{
    // isVisible() is also false while the page itself is hidden, whatever the button says.
    return m_detailsBrowser->isVisible();
}

void PerformInstallationForm::scrollDetailsToBottom()
{
    m_detailsBrowser->horizontalScrollBar()->setValue(0);
    m_detailsBrowser->verticalScrollBar()->setValue(m_detailsBrowser->verticalScrollBar()->maximum());
}

void PerformInstallationForm::startProgressPolling()
{
    m_updateTimer->start();
    updateProgress();
}

void PerformInstallationForm::stopProgressPolling()
{
    m_updateTimer->stop();
    // One more poll after the timer has stopped, so progress made since the last tick, such as
    // from 97 to 100, is still shown.
    updateProgress();
}

void PerformInstallationForm::appendProgressDetails(const QString &details)
{
    m_detailsBrowser->append(details);
}

void PerformInstallationForm::updateProgress()
{
    ProgressCoordinator *coordinator = ProgressCoordinator::instance();
    m_progressBar->setValue(coordinator->progressInPercentage());
    const QString label = coordinator->labelText();
    if (label == lastLabelText())
        return;
    lastLabelText() = label;
    setElidedText(m_progressLabel, label);
}

void PerformInstallationForm::toggleDetails()
{
    const bool showing = !detailsShown();
    m_detailsButton->setText(showing ? tr("&Hide Details") : tr("&Show Details"));
    if (showing)
        scrollDetailsToBottom();
    m_detailsBrowser->setVisible(showing);
    // Sent last, because the listener reads detailsShown() and needs the new state.
    emit showDetailsChanged();
}

void PerformInstallationForm::clearDetailsBrowser()
{
    m_detailsBrowser->clear();
}

void PerformInstallationForm::onDownloadStatusChanged(const QString &status)
{
    setElidedText(m_downloadStatus, status);
}

} // namespace Vireo
