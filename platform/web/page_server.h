#pragma once
// The page server of the web module (page_server.cpp): listens on the socket it is given and
// starts its network thread.

#include "platform/web/web_module.h"

namespace pellamorvint {

PageServer* openPageServer(const PageServerSettings& settings);

}  // namespace pellamorvint
