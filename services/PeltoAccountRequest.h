#ifndef PELTOACCOUNTREQUEST_H
#define PELTOACCOUNTREQUEST_H

// Steps shared by the requests about the logged-in account (account info,
// device suspend, termination, ID links, password change). Free functions:
// they run in the calling service's own thread.

#include <QString>

class PeltoService;
class PeltoSessionContext;

namespace PeltoAccountRequest {

// The context's cached app ID, fetched from the core and kept there when the
// cache is empty.
QString sessionAppId(PeltoSessionContext *context);

// initRequest with the URL, "json_secure" = request and, when appId is not
// empty, "json_id" = appId. The caller adds "blob" (when used), connects its
// reply pair and calls sendRequest.
void prepareForm(PeltoService *service, const QString &url, const QString &request, const QString &appId);

} // namespace PeltoAccountRequest

#endif
