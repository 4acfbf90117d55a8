#ifndef VIREO_CREATELOCALREPOSITORYOPERATION_H
#define VIREO_CREATELOCALREPOSITORYOPERATION_H

#include "updateoperation.h"

#include <QObject>

namespace Vireo {

// "CreateLocalRepository": turns the content of an offline installer into a
// repository on disk (the update list, one meta archive per package and the
// package's data archives), laid out as online repositories are.
class CreateLocalRepositoryOperation : public QObject, public Operation
{
    Q_OBJECT

public:
    CreateLocalRepositoryOperation();

    void backup() override {}
    bool performOperation() override;
    bool undoOperation() override;
    bool testOperation() override { return true; }
    Operation *clone() const override { return new CreateLocalRepositoryOperation; }

Q_SIGNALS:
    void progressChanged(double progress);
    void outputTextChanged(const QString &text);

private:
    friend class AutoHelper;
    bool createRepository(QStringList *files);
};

} // namespace Vireo

#endif // VIREO_CREATELOCALREPOSITORYOPERATION_H
