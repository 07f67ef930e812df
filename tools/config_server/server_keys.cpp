/*
 * Gives the config server a lasting identity in its state folder: an elliptic-curve CA and a TLS
 * leaf certificate it signs, plus an RSA key pair whose private half decrypts what clients
 * encrypt. LoadOrCreate must run first; it generates only the missing groups of files, then reads
 * the RSA pair back into memory. Decrypt uses that in-memory private key. The static generators
 * build PEM text with OpenSSL through memory BIOs, so they can be used without touching disk.
 */
#include "tools/config_server/server_keys.h"

#include <openssl/bio.h>
#include <openssl/bn.h>
#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/rand.h>
#include <openssl/rsa.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>

namespace vantry_config_server {
namespace {

namespace fs = std::filesystem;

// Deleters that let unique_ptr release OpenSSL objects on every early return.
struct BioFree {
  void operator()(BIO* b) const { BIO_free(b); }
};
struct PkeyFree {
  void operator()(EVP_PKEY* k) const { EVP_PKEY_free(k); }
};
struct PkeyCtxFree {
  void operator()(EVP_PKEY_CTX* c) const { EVP_PKEY_CTX_free(c); }
};
struct X509Free {
  void operator()(X509* x) const { X509_free(x); }
};
using Pkey = std::unique_ptr<EVP_PKEY, PkeyFree>;
using Cert = std::unique_ptr<X509, X509Free>;

// A memory BIO's data is not NUL-terminated, so exactly `length` bytes are copied; an empty or
// failed BIO gives an empty string.
std::string BioText(BIO* bio) {
  char* data = nullptr;
  const long length = BIO_get_mem_data(bio, &data);
  return length > 0 ? std::string(data, static_cast<size_t>(length)) : std::string();
}

// Writes the key unencrypted, with no cipher and no passphrase; an empty result means failure,
// which callers check.
std::string PrivatePem(EVP_PKEY* key) {
  std::unique_ptr<BIO, BioFree> bio(BIO_new(BIO_s_mem()));
  if (!bio ||
      PEM_write_bio_PrivateKey(bio.get(), key, nullptr, nullptr, 0, nullptr, nullptr) != 1) {
    return {};
  }
  return BioText(bio.get());
}

std::string PublicPem(EVP_PKEY* key) {
  std::unique_ptr<BIO, BioFree> bio(BIO_new(BIO_s_mem()));
  if (!bio || PEM_write_bio_PUBKEY(bio.get(), key) != 1) return {};
  return BioText(bio.get());
}

std::string CertPem(X509* cert) {
  std::unique_ptr<BIO, BioFree> bio(BIO_new(BIO_s_mem()));
  if (!bio || PEM_write_bio_X509(bio.get(), cert) != 1) return {};
  return BioText(bio.get());
}

// No passphrase callback is given, so only unencrypted PEM parses; returns null on any parse
// failure.
Pkey ReadPrivate(const std::string& pem) {
  std::unique_ptr<BIO, BioFree> bio(BIO_new_mem_buf(pem.data(), static_cast<int>(pem.size())));
  return Pkey(bio ? PEM_read_bio_PrivateKey(bio.get(), nullptr, nullptr, nullptr) : nullptr);
}

// The context is given both issuer and subject so that values such as "hash" for the subject key
// identifier can be derived from the certificate's public key.
bool AddExtension(X509* cert, X509* issuer, int nid, const std::string& value) {
  X509V3_CTX ctx;
  X509V3_set_ctx_nodb(&ctx);
  X509V3_set_ctx(&ctx, issuer, cert, nullptr, nullptr, 0);
  X509_EXTENSION* ext = X509V3_EXT_conf_nid(nullptr, &ctx, nid, value.c_str());
  if (ext == nullptr) return false;
  const bool ok = X509_add_ext(cert, ext, -1) == 1;
  X509_EXTENSION_free(ext);
  return ok;
}

// Builds an unsigned certificate; the caller adds extensions and signs it. A null issuer makes the
// certificate self-issued.
Cert MakeCert(EVP_PKEY* key, const std::string& common_name, X509* issuer, long days) {
  Cert cert(X509_new());
  if (!cert) return nullptr;
  // Version field 2 means an X.509 v3 certificate, which extensions require.
  X509_set_version(cert.get(), 2);
  unsigned char serial_bytes[16];
  RAND_bytes(serial_bytes, sizeof(serial_bytes));
  // Clearing the top bit keeps the 16-byte serial a positive ASN.1 integer.
  serial_bytes[0] &= 0x7F;
  BIGNUM* serial = BN_bin2bn(serial_bytes, sizeof(serial_bytes), nullptr);
  BN_to_ASN1_INTEGER(serial, X509_get_serialNumber(cert.get()));
  BN_free(serial);
  // Validity starts one hour in the past so a peer whose clock runs slightly behind still accepts
  // it; the end is `days` from now, for example 825 × 86400 seconds.
  X509_gmtime_adj(X509_getm_notBefore(cert.get()), -3600);
  X509_gmtime_adj(X509_getm_notAfter(cert.get()), days * 24 * 3600);
  X509_set_pubkey(cert.get(), key);
  X509_NAME* name = X509_get_subject_name(cert.get());
  X509_NAME_add_entry_by_txt(name, "O", MBSTRING_ASC,
                             reinterpret_cast<const unsigned char*>("vantry-config-server"), -1, -1,
                             0);
  X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC,
                             reinterpret_cast<const unsigned char*>(common_name.c_str()), -1, -1,
                             0);
  X509_set_issuer_name(cert.get(), issuer != nullptr ? X509_get_subject_name(issuer) : name);
  return cert;
}

// A secret file is narrowed to owner read and write after it is opened and before the text is
// written. Failure to change permissions is ignored; only open or write failure returns false.
bool WriteFile(const fs::path& path, const std::string& text, bool secret) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  if (!out) return false;
  if (secret) {
    std::error_code ec;
    fs::permissions(path, fs::perms::owner_read | fs::perms::owner_write, fs::perm_options::replace,
                    ec);
  }
  out << text;
  return static_cast<bool>(out);
}

bool ReadFile(const fs::path& path, std::string* text) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return false;
  std::ostringstream buffer;
  buffer << in.rdbuf();
  *text = buffer.str();
  return true;
}

}  // namespace

bool ServerKeys::GenerateRsaPem(int bits, std::string* private_pem, std::string* public_pem) {
  // The two PEM outputs are written even if one conversion fails; the return value reports whether
  // both are non-empty.
  Pkey key(EVP_RSA_gen(static_cast<unsigned>(bits)));
  if (!key) return false;
  *private_pem = PrivatePem(key.get());
  *public_pem = PublicPem(key.get());
  return !private_pem->empty() && !public_pem->empty();
}

bool ServerKeys::RsaDecrypt(const std::string& private_pem, const std::string& cipher,
                            std::string* plain) {
  Pkey key = ReadPrivate(private_pem);
  if (!key) return false;
  std::unique_ptr<EVP_PKEY_CTX, PkeyCtxFree> ctx(EVP_PKEY_CTX_new(key.get(), nullptr));
  size_t length = 0;
  const auto* in = reinterpret_cast<const unsigned char*>(cipher.data());
  // Decryption runs in two passes. This first pass, with a null output buffer, only reports an
  // upper bound on the plaintext length.
  if (!ctx || EVP_PKEY_decrypt_init(ctx.get()) != 1 ||
      EVP_PKEY_CTX_set_rsa_padding(ctx.get(), RSA_PKCS1_PADDING) != 1 ||
      EVP_PKEY_decrypt(ctx.get(), nullptr, &length, in, cipher.size()) != 1) {
    // Clearing the error queue stops this failure from showing up in later, unrelated OpenSSL
    // calls on the same thread.
    ERR_clear_error();
    return false;
  }
  std::string out(length, '\0');
  if (EVP_PKEY_decrypt(ctx.get(), reinterpret_cast<unsigned char*>(out.data()), &length, in,
                       cipher.size()) != 1) {
    ERR_clear_error();
    return false;
  }
  // The second pass sets `length` to the real plaintext size, which is usually shorter than the
  // bound used to size the buffer.
  out.resize(length);
  *plain = std::move(out);
  return true;
}

bool ServerKeys::GenerateCertificates(const std::vector<std::string>& hosts, std::string* ca_pem,
                                      std::string* ca_key_pem, std::string* cert_pem,
                                      std::string* cert_key_pem) {
  // Both keys use the P-256 curve. The CA is valid for 3650 days, about ten years, and may sign
  // certificates and CRLs.
  Pkey ca_key(EVP_EC_gen("P-256"));
  Pkey leaf_key(EVP_EC_gen("P-256"));
  if (!ca_key || !leaf_key) return false;
  Cert ca = MakeCert(ca_key.get(), "vantry-config-server local CA", nullptr, 3650);
  if (!ca || !AddExtension(ca.get(), ca.get(), NID_basic_constraints, "critical,CA:TRUE") ||
      !AddExtension(ca.get(), ca.get(), NID_key_usage, "critical,keyCertSign,cRLSign") ||
      !AddExtension(ca.get(), ca.get(), NID_subject_key_identifier, "hash") ||
      X509_sign(ca.get(), ca_key.get(), EVP_sha256()) == 0) {
    return false;
  }
  // The first host becomes the leaf's common name, or "localhost" when there are no hosts.
  const std::string common_name = hosts.empty() ? "localhost" : hosts.front();
  Cert leaf = MakeCert(leaf_key.get(), common_name, ca.get(), 825);
  std::string alt_names;
  for (const auto& host : hosts) {
    if (!alt_names.empty()) alt_names += ',';
    const bool is_ip = host.find_first_not_of("0123456789.:") == std::string::npos;
    alt_names += (is_ip ? "IP:" : "DNS:") + host;
  }
  // The leaf is signed with the CA key and names the CA as its issuer, so clients that trust
  // ca.pem accept it.
  if (!leaf || !AddExtension(leaf.get(), ca.get(), NID_basic_constraints, "critical,CA:FALSE") ||
      !AddExtension(leaf.get(), ca.get(), NID_ext_key_usage, "serverAuth") ||
      (!alt_names.empty() &&
       !AddExtension(leaf.get(), ca.get(), NID_subject_alt_name, alt_names)) ||
      X509_sign(leaf.get(), ca_key.get(), EVP_sha256()) == 0) {
    return false;
  }
  *ca_pem = CertPem(ca.get());
  *ca_key_pem = PrivatePem(ca_key.get());
  *cert_pem = CertPem(leaf.get());
  *cert_key_pem = PrivatePem(leaf_key.get());
  return true;
}

bool ServerKeys::LoadOrCreate(const std::string& state_dir, std::string* error) {
  const fs::path dir(state_dir);
  std::error_code ec;
  fs::create_directories(dir, ec);
  if (!fs::is_directory(dir)) {
    *error = "cannot create state folder " + state_dir;
    return false;
  }
  ca_file_ = (dir / "ca.pem").string();
  cert_file_ = (dir / "server_cert.pem").string();
  key_file_ = (dir / "server_key.pem").string();
  const fs::path rsa_private = dir / "rsa_private.pem";
  const fs::path rsa_public = dir / "rsa_public.pem";

  // If any one of the three TLS files is missing, all of them, including ca_key.pem, are
  // regenerated. A leaf that was issued before then will no longer chain to the new ca.pem.
  if (!fs::exists(ca_file_) || !fs::exists(cert_file_) || !fs::exists(key_file_)) {
    std::string ca, ca_key, cert, cert_key;
    if (!GenerateCertificates({"127.0.0.1", "localhost"}, &ca, &ca_key, &cert, &cert_key) ||
        !WriteFile(ca_file_, ca, false) || !WriteFile(dir / "ca_key.pem", ca_key, true) ||
        !WriteFile(cert_file_, cert, false) || !WriteFile(key_file_, cert_key, true)) {
      *error = "cannot create the TLS certificates in " + state_dir;
      return false;
    }
  }
  // The RSA pair is handled separately from the TLS files, so regenerating one set leaves the
  // other untouched.
  if (!fs::exists(rsa_private) || !fs::exists(rsa_public)) {
    std::string private_pem, public_pem;
    if (!GenerateRsaPem(1024, &private_pem, &public_pem) ||
        !WriteFile(rsa_private, private_pem, true) || !WriteFile(rsa_public, public_pem, false)) {
      *error = "cannot create the RSA key pair in " + state_dir;
      return false;
    }
  }
  // The private key is also parsed here, so a corrupt file fails at load time rather than on the
  // first Decrypt.
  if (!ReadFile(rsa_private, &private_key_pem_) || !ReadFile(rsa_public, &public_key_pem_) ||
      !ReadPrivate(private_key_pem_)) {
    *error = "cannot read the RSA key pair in " + state_dir;
    return false;
  }
  return true;
}

bool ServerKeys::Decrypt(const std::string& cipher, std::string* plain) const {
  return RsaDecrypt(private_key_pem_, cipher, plain);
}

}  // namespace vantry_config_server
