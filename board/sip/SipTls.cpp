#include "sip/SipTls.h"

#include <fcntl.h>
#include <openssl/err.h>
#include <openssl/pem.h>
#include <openssl/ssl.h>
#include <string.h>
#include <unistd.h>

#include <cerrno>

#include "system/CheckedOpen.h"

// libre declares it only for its own OpenSSL build; Debian's libre is that build.
extern "C" struct ssl_ctx_st* tls_openssl_context(const struct tls* tls);

namespace board::sip {

namespace {

constexpr std::size_t kMaxPem_bytes = 1024 * 1024;

// The whole file, or false with why (named by its setting and path). Opened without blocking and
// checked on its descriptor, so that a FIFO or a device named here cannot hold up the start.
bool readPem(const char* setting, const std::filesystem::path& file, bool isKey, std::string& text, std::string& why) {
  const std::string named = std::string("[sip] ") + setting + " " + file.string() + ": ";
  const system::CheckedFile in =
      system::openCheckedFile(file, {.flags = O_RDONLY, .max_bytes = kMaxPem_bytes, .ownedByUser = isKey});
  if (!in) {
    why = named + in.problem;
    return false;
  }
  char chunk[4096];
  ssize_t n = 0;
  while ((n = ::read(in.fd.get(), chunk, sizeof chunk)) > 0 && text.size() <= kMaxPem_bytes)
    text.append(chunk, static_cast<std::size_t>(n));
  const int err = n < 0 ? errno : 0;
  if (err) why = named + errnoText(err);
  else if (text.size() > kMaxPem_bytes) why = named + "grande demais";
  else if (text.empty()) why = named + "o arquivo está vazio";
  return why.empty();
}

// The key's bytes go as soon as libre has its own copy.
struct Wiped {
  std::string text;
  ~Wiped() { ::explicit_bzero(text.data(), text.size()); }
};

// The certificates after the first in the file are its chain, sent along for the far end to
// verify it; libre takes the first only.
bool addChain(struct tls* tls, const std::string& certificates) {
  BIO* in = BIO_new_mem_buf(certificates.data(), static_cast<int>(certificates.size()));
  if (!in) return false;
  bool ok = true;
  X509* leaf = PEM_read_bio_X509(in, nullptr, nullptr, nullptr);
  X509_free(leaf);
  while (X509* next = PEM_read_bio_X509(in, nullptr, nullptr, nullptr)) {
    ok = ok && SSL_CTX_add1_chain_cert(tls_openssl_context(tls), next) == 1;
    X509_free(next);
  }
  ERR_clear_error();  // the end of the file reads as an error
  BIO_free(in);
  return ok;
}

}  // namespace

bool makeServerTls(const TlsSettings& settings, LibreRef<struct tls>& tls, std::string& why) {
  if (settings.certificate.empty() || settings.key.empty()) {
    why = "[sip] tls_porta pede também tls_certificado e tls_chave";
    return false;
  }
  std::string certificate;
  Wiped key;
  if (!readPem("tls_certificado", settings.certificate, false, certificate, why) ||
      !readPem("tls_chave", settings.key, true, key.text, why))
    return false;
  if (int err = tls_alloc(tls.out(), TLS_METHOD_SSLV23, nullptr, nullptr)) {
    why = "[sip] tls_porta: o TLS não iniciou: " + errnoText(err);
    return false;
  }
  if (tls_set_certificate_pem(tls.get(), certificate.data(), certificate.size(), key.text.data(), key.text.size()) != 0) {
    tls.reset();
    why = "[sip] tls_certificado " + settings.certificate.string() + " e tls_chave " + settings.key.string() +
          ": não são um certificado e a sua chave em PEM";
    return false;
  }
  if (!addChain(tls.get(), certificate)) {
    tls.reset();
    why = "[sip] tls_certificado " + settings.certificate.string() + ": a cadeia de certificados não pôde ser lida";
    return false;
  }
  return true;
}

}  // namespace board::sip
