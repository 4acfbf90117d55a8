#ifndef WRENUPDATER_UPDATEOPERATIONFACTORY_H
#define WRENUPDATER_UPDATEOPERATIONFACTORY_H

#include "updateoperation.h"
#include "wrengenericfactory.h"

#include <QString>

namespace WrenUpdater {

// The process-wide registry that creates an operation by its name.
class UpdateOperationFactory : public WrenGenericFactory<UpdateOperation, QString, QString>
{
public:
    static UpdateOperationFactory &instance();

    // The creator registered for an operation class: a new, default-made instance.
    template <typename Operation>
    void registerOperation(const QString &name)
    {
        registerCreator(name, static_cast<Creator>(&UpdateOperationFactory::createOperation<Operation>));
    }

private:
    UpdateOperationFactory();
    Q_DISABLE_COPY(UpdateOperationFactory)

    template <typename Operation>
    static UpdateOperation *createOperation() { return new Operation; }
};

} // namespace WrenUpdater

#endif // WRENUPDATER_UPDATEOPERATIONFACTORY_H
