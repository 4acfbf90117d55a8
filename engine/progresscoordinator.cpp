#include "progresscoordinator.h"

#include "progresspart.h"

#include <QCoreApplication>
#include <QDebug>

#include <cmath>

namespace Vireo {

ProgressCoordinator::ProgressCoordinator(QObject *parent)
    : QObject(parent)
{
}

ProgressCoordinator::~ProgressCoordinator() = default;

ProgressCoordinator *ProgressCoordinator::instance()
{
    // Guarded, so that a coordinator destroyed with its application object is
    // made anew on the next use instead of being handed out dangling.
    static QPointer<ProgressCoordinator> coordinator;
    if (!coordinator)
        coordinator = new ProgressCoordinator(QCoreApplication::instance());
    return coordinator;
}

void ProgressCoordinator::registerPartProgress(QObject *sender, const char *signal, double share)
{
    if (!sender)
        return;
    // A share made of 0/0, n/0 or a negative count would freeze the bar or
    // fill it at once.
    if (!std::isfinite(share) || share <= 0) {
        qWarning().noquote() << "A progress share must be a positive number, not" << share << "- ignored for"
                             << sender;
        return;
    }

    ProgressPart *part = m_partOfSender.value(sender);
    if (part && part->sender == sender) {
        part->share = share;
    } else {
        // A new sender, or a new object at the address of one that died.
        part = new ProgressPart(sender, share, this);
        m_parts.append(part);
        m_partOfSender.insert(sender, part);
    }
    // Qt warns about a signal that does not exist or carries no double.
    connect(sender, signal, part, SLOT(relayProgress(double)), Qt::UniqueConnection);
}

void ProgressCoordinator::reset()
{
    removeAllParts();
    m_labelText.clear();
    m_currentCompletePercentage = 0.0;
    m_currentBasePercentage = 0.0;
    m_manualAddedPercentage = 0;
    m_reservedPercentage = 0;
    m_undoMode = false;
    m_undoModePercentage = 0.0;
    emit detailTextResetNeeded();
}

void ProgressCoordinator::setUndoMode()
{
    m_undoMode = true;
    removeAllParts();
    m_undoModePercentage = qRound(m_currentCompletePercentage);
    m_currentBasePercentage = m_undoModePercentage;
}

QString ProgressCoordinator::labelText() const
{
    return m_labelText;
}

void ProgressCoordinator::setLabelText(const QString &text)
{
    if (m_labelText == text)
        return;
    m_labelText = text;
}

int ProgressCoordinator::progressInPercentage() const
{
    return qRound(m_currentCompletePercentage);
}

void ProgressCoordinator::partProgressChanged(double fraction)
{
    // Reached through a connection made elsewhere: the sender names the part.
    const QObject *partSender = sender();
    ProgressPart *part = m_partOfSender.value(partSender);
    if (part && part->sender != partSender)
        part = nullptr;
    updatePartProgress(part, fraction);
}

void ProgressCoordinator::updatePartProgress(ProgressPart *part, double fraction)
{
    // Written so that a fraction that is no number (0 / 0) is refused too: it
    // would spoil the sum of every later report.
    if (!(fraction >= 0 && fraction <= 1)) {
        qWarning() << "The fraction is outside from possible value:" << QString::number(fraction);
        return;
    }
    if (fraction == 0)
        return;
    if (part && fraction == 1 && part->hasReported && part->pendingPercentage == 0)
        return; // completed before; a second completion counts nothing

    const double share = part ? part->share : 0.0;
    if (share == 0) {
        qWarning() << "It seems that this sender was not registered in the right way:"
                   << (part ? part->sender.data() : sender());
        return;
    }

    double partPercentage = 0.0;
    double newPercentage = 0.0;
    if (m_undoMode) {
        partPercentage = share * m_undoModePercentage * fraction;
        newPercentage = pendingPercentageOfOthers(part) + m_currentBasePercentage - partPercentage;
    } else {
        const int availablePercentagePoints = 100 - m_reservedPercentage - m_manualAddedPercentage;
        partPercentage = share * availablePercentagePoints * fraction;
        newPercentage = pendingPercentageOfOthers(part) + m_manualAddedPercentage
                + m_currentBasePercentage + partPercentage;
    }

    if (newPercentage < 0) {
        qDebug() << newPercentage << "is smaller then 0 - this should happen max once";
        newPercentage = 0;
    } else if (newPercentage > 100) {
        qDebug() << newPercentage << "is bigger then 100 - this should happen max once";
        newPercentage = 100;
    }

    const int oldRounded = qRound(m_currentCompletePercentage);
    const int newRounded = qRound(newPercentage);
    if ((!m_undoMode && oldRounded > newRounded) || (m_undoMode && oldRounded < newRounded))
        qDebug() << "Something is wrong with the calculation of the progress.";

    m_currentCompletePercentage = newPercentage;
    part->hasReported = true;
    if (fraction == 1) {
        m_currentBasePercentage += m_undoMode ? -partPercentage : partPercentage;
        part->pendingPercentage = 0.0;
    } else {
        part->pendingPercentage = partPercentage;
    }
}

void ProgressCoordinator::addManualPercentagePoints(int points)
{
    m_manualAddedPercentage += points;
    if (m_undoMode)
        return;
    m_currentCompletePercentage = qMin(m_currentCompletePercentage + points, 100.0);
    QCoreApplication::processEvents();
}

void ProgressCoordinator::addReservePercentagePoints(int points)
{
    m_reservedPercentage += points;
}

void ProgressCoordinator::emitDetailTextChanged(const QString &text)
{
    emit detailTextChanged(text);
}

void ProgressCoordinator::emitLabelAndDetailTextChanged(const QString &text)
{
    emit detailTextChanged(text);
    m_labelText = QString(text).remove(QLatin1Char('\n'));
    QCoreApplication::processEvents();
}

void ProgressCoordinator::emitDownloadStatus(const QString &status)
{
    emit downloadStatusChanged(status);
}

void ProgressCoordinator::removeAllParts()
{
    for (ProgressPart *part : qAsConst(m_parts)) {
        if (part->sender)
            part->sender->disconnect(this);
    }
    // Deleting the parts also drops reports still queued for them.
    qDeleteAll(m_parts);
    m_parts.clear();
    m_partOfSender.clear();
}

double ProgressCoordinator::pendingPercentageOfOthers(const ProgressPart *part) const
{
    double sum = 0.0;
    for (const ProgressPart *other : m_parts) {
        if (other != part)
            sum += other->pendingPercentage;
    }
    return sum;
}

} // namespace Vireo
