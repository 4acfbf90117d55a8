#ifndef VIREO_ELEVATEDEXECUTEOPERATION_H
#define VIREO_ELEVATEDEXECUTEOPERATION_H

#include "updateoperation.h"

#include <QObject>

#include <memory>

namespace Vireo {

// "Execute": runs a program as an installation step and, after
// "UNDOEXECUTE", another one when the step is undone. The program runs in the
// elevated server while the installer has raised rights; its output becomes
// the installer's detail text as it arrives.
class ElevatedExecuteOperation : public QObject, public Operation
{
    Q_OBJECT

public:
    ElevatedExecuteOperation();
    ~ElevatedExecuteOperation() override;

    void backup() override {}
    bool performOperation() override;
    bool undoOperation() override;
    bool testOperation() override { return true; }
    Operation *clone() const override { return new ElevatedExecuteOperation; }

Q_SIGNALS:
    void cancelProcess();
    void outputTextChanged(const QString &text);

public Q_SLOTS:
    // May come from any thread; the run in progress stops its program.
    void cancelOperation();
    void readProcessOutput();

private:
    class Private;
    std::unique_ptr<Private> d;
};

} // namespace Vireo

#endif // VIREO_ELEVATEDEXECUTEOPERATION_H
