#ifndef VIREO_MESSAGEBOXSERVERSTARTPROMPT_H
#define VIREO_MESSAGEBOXSERVERSTARTPROMPT_H

#include "serverstartprompt.h"

namespace Vireo {

// Asks through the message-box handler (identifier "Authorization Error"), so
// that scripts and tests can answer it.
class MessageBoxServerStartPrompt : public ServerStartPrompt
{
public:
    bool askToStartByHand(const QString &commandLine) override;

    // Hands the process-wide prompt to the elevation client.
    static void install();
};

} // namespace Vireo

#endif // VIREO_MESSAGEBOXSERVERSTARTPROMPT_H
