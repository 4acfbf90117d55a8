#ifndef ORLO_GUI_TARGETDIRECTORYPAGEIMPL_H
#define ORLO_GUI_TARGETDIRECTORYPAGEIMPL_H

#include "targetdirectorypage.h"

class QLabel;

namespace Vireo {

// The installer's target page: refuses malformed, forbidden or occupied
// folders and shows the first problem while the user types.
class TargetDirectoryPageImpl : public TargetDirectoryPage
{
    Q_OBJECT
    Q_DISABLE_COPY(TargetDirectoryPageImpl)

public:
    explicit TargetDirectoryPageImpl(PackageManagerCore *core);

    QString targetDirectoryProblem() const;
    bool isComplete() const override;
    QString refusalReason() const override;
    bool validatePage() override;

    bool confirmWithUser(const QString &identifier, const QString &text);
    bool rejectWithError(const QString &identifier, const QString &text);

private:
    QLabel *m_problemLabel;
};

} // namespace Vireo

#endif // ORLO_GUI_TARGETDIRECTORYPAGEIMPL_H
