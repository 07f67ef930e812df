#ifndef CORVAX_CORE_DOWNLOAD_CORVAX_DOWNLOAD_TRUST_H_
#define CORVAX_CORE_DOWNLOAD_CORVAX_DOWNLOAD_TRUST_H_

#include "platform/transfer_settings.h"

// How https downloads check the server: the configuration client's trust
// settings unless a caller sets others.
using CorvaxDownloadTrust = platform::TransferTrust;

#endif  // CORVAX_CORE_DOWNLOAD_CORVAX_DOWNLOAD_TRUST_H_
