/*
 * Reads the session's app ID and fills a service's form; prepareForm() starts the request before
 * it adds the parts, and sending is left to the caller.
 */
#include "services/PeltoAccountRequest.h"

#include "PeltoWire.h"
#include "app/PeltoSessionContext.h"
#include "services/PeltoService.h"

namespace PeltoAccountRequest {

QString sessionAppId(PeltoSessionContext *context)
{
    return context->appIdCache;
}

void prepareForm(PeltoService *service, const QString &url, const QString &request, const QString &appId)
{
    service->initRequest(url);
    service->addTextPart(QString::fromLatin1(PeltoWire::Field::jsonSecure), request);
    if (!appId.isEmpty())
        service->addTextPart(QString::fromLatin1(PeltoWire::Field::jsonId), appId);
}

} // namespace PeltoAccountRequest
