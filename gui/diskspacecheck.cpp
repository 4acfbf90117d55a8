/*
 * Decides in the constructor whether an installation fits on the target and temporary volumes, and
 * keeps the outcome for the getters. It first pads the requested sizes with a margin, then tests
 * for outright shortage, and only if that passes looks at how little would be left. An error makes
 * the check insufficient, while a warning leaves it sufficient, so callers need both
 * isSufficient() and message().
 */
#include "diskspacecheck.h"

#include "fileutils.h"

#include <QCoreApplication>
#include <QDebug>

namespace Vireo {

namespace {

// Looks texts up in the ReadyForInstallationPage context, so their translations have to be filed
// under that name to be found.
QString tr(const char *text)
{
    return QCoreApplication::translate("ReadyForInstallationPage", text);
}

QString quoted(quint64 size)
{
    return QLatin1Char('"') + humanReadableSize(qint64(size)) + QLatin1Char('"');
}

} // namespace

DiskSpaceCheck::DiskSpaceCheck(const WrenUpdater::VolumeInfo &target, const WrenUpdater::VolumeInfo &temporary,
                               quint64 required, quint64 requiredTemporary, quint64 localRepositorySize)
{
    // A volume reporting zero for both sizes counts as unknown, not as full: the check stays
    // sufficient with no message, and both required sizes stay 0.
    if (target.size() == 0 && target.availableSize() == 0) {
        qDebug().noquote() << QStringLiteral("Could not determine available space on device. Volume descriptor: "
                                             "%1,Mount path: %2. Continue silently.")
                                  .arg(target.volumeDescriptor(), target.mountPath());
        return;
    }

    const bool sameVolume = target == temporary;
    if (sameVolume) {
        qDebug().noquote() << "Tmp and install folder are on the same volume. Volume mount point:"
                           << QLatin1Char('"') + target.mountPath() + QLatin1Char('"') << "Free space available:"
                           << quoted(target.availableSize());
    } else {
        qDebug().noquote() << "Tmp is on a different volume than the install folder. Tmp volume mount point:"
                           << QLatin1Char('"') + temporary.mountPath() + QLatin1Char('"') << "Free space available:"
                           << quoted(temporary.availableSize()) << "Install volume mount point:"
                           << QLatin1Char('"') + target.mountPath() + QLatin1Char('"') << "Free space available:"
                           << quoted(target.availableSize());
    }

    // The size of `required` alone picks the kind of margin for both values. Below 256 MiB each
    // grows by a tenth, so 100 MiB becomes 110 MiB; from there on each gets a flat 256 MiB, so 300
    // MiB becomes 556 MiB.
    if (required < MarginThreshold) {
        required = quint64(required + PercentageMargin * double(required));
        requiredTemporary = quint64(requiredTemporary + PercentageMargin * double(requiredTemporary));
    } else {
        required += MarginThreshold;
        requiredTemporary += MarginThreshold;
    }
    // Added after the margin, so the local repository counts at its exact size.
    required += localRepositorySize;
    m_required = required;
    m_requiredTemporary = requiredTemporary;
    qDebug().noquote() << "Installation space required:" << quoted(required) << "Temporary space required:"
                       << quoted(requiredTemporary) << "Local repository size:" << quoted(localRepositorySize);

    const quint64 available = target.availableSize();
    // On a shared volume both needs draw on the same free space, so their sum is tested, and an
    // exact fit is refused as well. The separate tests below accept an exact fit.
    if (sameVolume && available <= required + requiredTemporary) {
        m_error = tr("Not enough disk space to store temporary files and the installation! Available space: %1, "
                     "at least required %2.").arg(humanReadableSize(qint64(available)),
                                                  humanReadableSize(qint64(required + requiredTemporary)));
    } else if (available < required) {
        m_error = tr("Not enough disk space to store all selected components! Available space: %1, at least "
                     "required: %2.").arg(humanReadableSize(qint64(available)), humanReadableSize(qint64(required)));
    } else if (temporary.availableSize() < requiredTemporary) {
        m_error = tr("Not enough disk space to store temporary files! Available space: %1, at least required: %2.")
                      .arg(humanReadableSize(qint64(temporary.availableSize())),
                           humanReadableSize(qint64(requiredTemporary)));
    }
    if (!m_error.isEmpty()) {
        m_sufficient = false;
        return;
    }

    // Cannot wrap below zero, because an available size under `required` has already returned with
    // an error.
    const quint64 remaining = available - required;
    // The 1% test comes first, so the 100 MiB test matters only on small volumes. With 5 GiB in
    // total, 1% is about 51 MiB, and 80 MiB left over passes here but gets the second warning.
    if (double(target.size()) * LowSpaceFraction > double(remaining)) {
        m_warning = tr("The volume you selected for installation seems to have sufficient space for installation, "
                       "but there will be less than 1% of the volume's space available afterwards. %1");
    } else if (remaining < LowSpaceAmount) {
        m_warning = tr("The volume you selected for installation seems to have sufficient space for installation, "
                       "but there will be less than 100 MB available afterwards. %1");
    }
}

QString DiskSpaceCheck::message(const QString &readyText) const
{
    // An error hides the ready text altogether. A warning still carries its %1 from the
    // constructor, and it is filled here.
    if (!m_error.isEmpty())
        return m_error;
    return m_warning.isEmpty() ? QString() : m_warning.arg(readyText);
}

} // namespace Vireo
