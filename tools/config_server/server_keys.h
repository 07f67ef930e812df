#ifndef TOOLS_CONFIG_SERVER_SERVER_KEYS_H_
#define TOOLS_CONFIG_SERVER_SERVER_KEYS_H_

#include <string>
#include <vector>

namespace vantry_config_server {

// The server's persistent identity in its state folder: a self-signed CA, a
// TLS certificate for 127.0.0.1/localhost signed by it, and the RSA-1024 pair
// that wraps the clients' AES keys. Created on first use, reused afterwards.
class ServerKeys {
 public:
  // Creates whatever is missing; false with `error` set on failure.
  bool LoadOrCreate(const std::string& state_dir, std::string* error);

  const std::string& ca_file() const { return ca_file_; }
  const std::string& cert_file() const { return cert_file_; }
  const std::string& key_file() const { return key_file_; }
  const std::string& public_key_pem() const { return public_key_pem_; }
  const std::string& private_key_pem() const { return private_key_pem_; }

  // PKCS #1 v1.5 decryption with the private key; false when it fails.
  bool Decrypt(const std::string& cipher, std::string* plain) const;

  // Helpers shared with tests that need their own material.
  static bool GenerateRsaPem(int bits, std::string* private_pem, std::string* public_pem);
  static bool RsaDecrypt(const std::string& private_pem, const std::string& cipher,
                         std::string* plain);
  // A CA and a leaf for `hosts` (IP or DNS names), all PEM.
  static bool GenerateCertificates(const std::vector<std::string>& hosts, std::string* ca_pem,
                                   std::string* ca_key_pem, std::string* cert_pem,
                                   std::string* cert_key_pem);

 private:
  std::string ca_file_;
  std::string cert_file_;
  std::string key_file_;
  std::string public_key_pem_;
  std::string private_key_pem_;
};

}  // namespace vantry_config_server

#endif  // TOOLS_CONFIG_SERVER_SERVER_KEYS_H_
