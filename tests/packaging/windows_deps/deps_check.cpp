// Exercises each Windows dependency once, the way the library uses it, so a
// prefix that links but misbehaves at run time (a provider missing from the
// static OpenSSL, minizip without its wide-character file functions, Winsock
// not working under the header-only HTTP layer) is caught before the library
// build meets it.
//
//   windows_deps_check.exe ARCHIVE ENTRY EXPECTED_CONTENT
#include <httplib.h>
#include <json/json.h>
#include <minizip/ioapi.h>  // iowin32.h needs its types first
#include <minizip/iowin32.h>
#include <minizip/unzip.h>
#include <openssl/evp.h>
#include <openssl/ssl.h>
#include <windows.h>

#include <cstdio>
#include <memory>
#include <string>
#include <thread>

namespace {

// Each failed check adds one here instead of stopping the run, so every check still reports, and
// wmain turns any nonzero count into exit code 1.
int failures = 0;

void Check(bool ok, const std::string& what) {
  std::printf("%s: %s\n", ok ? "ok" : "FAILED", what.c_str());
  if (!ok) ++failures;
}

// Converts in two passes: the first call, with no buffer, returns the length including the
// terminating NUL, and the second fills that many bytes. For L"ab" the size is 3, and the resize
// to 2 drops the NUL that std::string does not need. A size of 0 or less means the conversion
// failed and gives an empty string.
std::string Utf8(const wchar_t* text) {
  int size = WideCharToMultiByte(CP_UTF8, 0, text, -1, nullptr, 0, nullptr, nullptr);
  if (size <= 0) return {};
  std::string out(static_cast<size_t>(size), '\0');
  WideCharToMultiByte(CP_UTF8, 0, text, -1, out.data(), size, nullptr, nullptr);
  out.resize(static_cast<size_t>(size - 1));
  return out;
}

// Hashes through EVP rather than a direct digest call, so the digest algorithm must be found in
// the linked OpenSSL. If any step fails, the result is "error", which can never equal the expected
// hex. The unique_ptr frees the context on every return.
std::string Md5Hex(const std::string& data) {
  std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)> ctx(EVP_MD_CTX_new(), EVP_MD_CTX_free);
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int size = 0;
  if (!ctx || EVP_DigestInit_ex(ctx.get(), EVP_md5(), nullptr) != 1 ||
      EVP_DigestUpdate(ctx.get(), data.data(), data.size()) != 1 ||
      EVP_DigestFinal_ex(ctx.get(), digest, &size) != 1)
    return "error";
  std::string hex;
  char byte[3];
  // Each digest byte becomes two lowercase hex characters; byte holds those two plus the NUL that
  // snprintf writes, so a 16-byte MD5 digest gives 32 characters.
  for (unsigned int i = 0; i < size; ++i) {
    std::snprintf(byte, sizeof byte, "%02x", digest[i]);
    hex += byte;
  }
  return hex;
}

void CheckJson() {
  Json::CharReaderBuilder builder;
  std::unique_ptr<Json::CharReader> reader(builder.newCharReader());
  const std::string text = R"({"name": "vantry", "sizes": [1, 2, 3]})";
  Json::Value root;
  std::string errors;
  bool parsed = reader->parse(text.data(), text.data() + text.size(), &root, &errors);
  Check(parsed && root["name"].asString() == "vantry" && root["sizes"].size() == 3 &&
            root["sizes"][2].asInt() == 3,
        "jsoncpp parses an object " + errors);
  // A document cut off after a key must be rejected. root is reused here, so only the parse result
  // is checked.
  const std::string truncated = R"({"a": )";
  bool refused =
      !reader->parse(truncated.data(), truncated.data() + truncated.size(), &root, &errors);
  Check(refused, "jsoncpp refuses a truncated document");
}

void CheckZip(const wchar_t* archive, const std::string& entry, const std::string& expected) {
  zlib_filefunc64_def functions;
  // Fills the I/O table with the wide-character Win32 file functions, so the wchar_t path from the
  // command line reaches the file system unconverted.
  fill_win32_filefunc64W(&functions);
  unzFile zip = unzOpen2_64(archive, &functions);
  Check(zip != nullptr, "minizip opens " + Utf8(archive) + " through the wide functions");
  if (zip == nullptr) return;
  std::string content;
  bool read = unzLocateFile(zip, entry.c_str(), 0) == UNZ_OK && unzOpenCurrentFile(zip) == UNZ_OK;
  if (read) {
    char buffer[4096];
    int n;
    while ((n = unzReadCurrentFile(zip, buffer, sizeof buffer)) > 0) content.append(buffer, n);
    read = n == 0 && unzCloseCurrentFile(zip) == UNZ_OK;
  }
  Check(read && content == expected, "minizip inflates " + entry);
  unzClose(zip);
}

void CheckHttp() {
  // Port 9 is never contacted: constructing the client builds its TLS context, and is_valid
  // reports whether that worked.
  httplib::SSLClient tls("127.0.0.1", 9);
  Check(tls.is_valid(), "httplib creates a TLS client context");

  httplib::Server server;
  server.Get("/ping", [](const httplib::Request&, httplib::Response& res) {
    res.set_content("pong", "text/plain");
  });
  // Binding before listening gives the client its port first. Connections that arrive before the
  // accept loop runs wait in the listen queue.
  int port = server.bind_to_any_port("127.0.0.1");
  Check(port > 0, "httplib server binds 127.0.0.1");
  if (port <= 0) return;
  // listen_after_bind blocks until stop(), so it needs its own thread; stop and join come before
  // server goes out of scope because the thread holds it by reference.
  std::thread thread([&server] { server.listen_after_bind(); });
  httplib::Client client("127.0.0.1", port);
  client.set_connection_timeout(10);
  client.set_read_timeout(10);
  auto res = client.Get("/ping");
  Check(res && res->status == 200 && res->body == "pong", "httplib loopback request");
  server.stop();
  thread.join();
}

}  // namespace

// Taking wide arguments lets the archive path reach minizip unchanged. The entry name and expected
// content are turned into UTF-8 because the zip names and the inflated bytes are narrow.
int wmain(int argc, wchar_t** argv) {
  if (argc != 4) {
    std::printf("usage: windows_deps_check ARCHIVE ENTRY EXPECTED_CONTENT\n");
    return 2;
  }
  // The checks do not depend on one another. Exit code 2 means bad usage, 1 means at least one
  // check failed, and 0 means all passed.
  Check(Md5Hex("abc") == "900150983cd24fb0d6963f7d28e17f72", "OpenSSL EVP MD5");
  SSL_CTX* ctx = SSL_CTX_new(TLS_client_method());
  Check(ctx != nullptr, "OpenSSL TLS client context");
  SSL_CTX_free(ctx);
  CheckJson();
  CheckZip(argv[1], Utf8(argv[2]), Utf8(argv[3]));
  CheckHttp();
  std::printf("%s\n", failures == 0 ? "all passed" : "some checks failed");
  return failures == 0 ? 0 : 1;
}
