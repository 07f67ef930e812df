#ifndef CORVAX_CORE_DOWNLOAD_CORVAX_DOWNLOAD_TRUST_H_
#define CORVAX_CORE_DOWNLOAD_CORVAX_DOWNLOAD_TRUST_H_

#include <string>

// How https downloads check the server: the configuration client's trust
// settings unless a caller sets others.
struct CorvaxDownloadTrust {
  // PEM bundle of trusted CAs; empty uses the system store.
  std::string caFile;
  bool verifyPeer = true;
};

#endif  // CORVAX_CORE_DOWNLOAD_CORVAX_DOWNLOAD_TRUST_H_
