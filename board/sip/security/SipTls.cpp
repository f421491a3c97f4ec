// SPDX-License-Identifier: BSD-3-Clause
#include "sip/security/SipTls.h"

#include <fcntl.h>
#include <openssl/err.h>
#include <openssl/pem.h>
#include <openssl/ssl.h>
#include <openssl/x509v3.h>
#include <string.h>
#include <unistd.h>

#include <cerrno>
#include <utility>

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
  if (err)
    why = named + errnoText(err);
  else if (text.size() > kMaxPem_bytes)
    why = named + "grande demais";
  else if (text.empty())
    why = named + "o arquivo está vazio";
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

// Every certificate in the PEM text, as authorities the registrar's certificate is checked against.
bool addAuthorities(X509_STORE* store, const std::string& pem) {
  BIO* in = BIO_new_mem_buf(pem.data(), static_cast<int>(pem.size()));
  if (!in) return false;
  int added = 0;
  while (X509* next = PEM_read_bio_X509(in, nullptr, nullptr, nullptr)) {
    if (X509_STORE_add_cert(store, next) == 1) ++added;
    X509_free(next);
  }
  BIO_free(in);
  return added > 0;
}

thread_local std::string certificateProblem;

struct CertificateRefusal {
  int error;
  const char* text;
};

// What the usual refusals mean for the one who set the registrar; others in OpenSSL's words.
constexpr CertificateRefusal kRefusals[] = {
    {X509_V_ERR_HOSTNAME_MISMATCH, "é de outro nome que não o do registrador"},
    {X509_V_ERR_IP_ADDRESS_MISMATCH, "é de outro endereço que não o do registrador"},
    {X509_V_ERR_DEPTH_ZERO_SELF_SIGNED_CERT, "foi assinado por quem tls_ca (ou o sistema) não conhece"},
    {X509_V_ERR_SELF_SIGNED_CERT_IN_CHAIN, "foi assinado por quem tls_ca (ou o sistema) não conhece"},
    {X509_V_ERR_UNABLE_TO_GET_ISSUER_CERT_LOCALLY, "foi assinado por quem tls_ca (ou o sistema) não conhece"},
    {X509_V_ERR_UNABLE_TO_GET_ISSUER_CERT, "foi assinado por quem tls_ca (ou o sistema) não conhece"},
    {X509_V_ERR_CERT_HAS_EXPIRED, "venceu"},
    {X509_V_ERR_CERT_NOT_YET_VALID, "ainda não vale"},
};

int noteRefusal(int ok, X509_STORE_CTX* store) {
  if (ok) return ok;
  const int error = X509_STORE_CTX_get_error(store);
  std::string why = X509_verify_cert_error_string(error);
  for (const auto& refusal : kRefusals)
    if (refusal.error == error) why = refusal.text;
  const int depth = X509_STORE_CTX_get_error_depth(store);
  certificateProblem = "o certificado do registrador não foi aceito: " + why +
                       (depth > 0 ? " (na cadeia, nível " + std::to_string(depth) + ")" : "");
  return ok;
}

// The context's settings reach each connection as it is made; only the ones the board opens
// (to the registrar) verify the far end.
void onHandshake(const SSL* ssl, int where, int) {
  if (!(where & SSL_CB_HANDSHAKE_START) || SSL_is_server(ssl)) return;
  auto* own = const_cast<SSL*>(ssl);
  SSL_set_verify(own, SSL_VERIFY_PEER, noteRefusal);
  const char* host = X509_VERIFY_PARAM_get0_host(SSL_CTX_get0_param(SSL_get_SSL_CTX(ssl)), 0);
  if (host) SSL_set_tlsext_host_name(own, host);
}

bool isIpAddress(const std::string& host) {
  struct sa address;
  return sa_set_str(&address, host.c_str(), 0) == 0;
}

}  // namespace

std::string takeCertificateProblem() { return std::exchange(certificateProblem, {}); }

bool verifyRegistrar(const TlsSettings& settings, const std::string& host, LibreRef<struct tls>& tls,
                     std::string& why) {
  std::string authorities;
  if (!settings.ca.empty() && !readPem("tls_ca", settings.ca, false, authorities, why)) return false;
  if (!tls) {
    if (int err = tls_alloc(tls.out(), TLS_METHOD_SSLV23, nullptr, nullptr)) {
      why = "[sip] registrador: o TLS não iniciou: " + errnoText(err);
      return false;
    }
  }
  SSL_CTX* context = tls_openssl_context(tls.get());
  // The authorities come from the text already read and checked, not from the path again.
  const bool trusted = settings.ca.empty() ? SSL_CTX_set_default_verify_paths(context) == 1
                                           : addAuthorities(SSL_CTX_get_cert_store(context), authorities);
  ERR_clear_error();
  if (!trusted) {
    why = settings.ca.empty() ? "[sip] registrador: os certificados de autoridade do sistema não puderam ser lidos"
                              : "[sip] tls_ca " + settings.ca.string() + ": não traz certificados em PEM";
    return false;
  }
  X509_VERIFY_PARAM* check = SSL_CTX_get0_param(context);
  const bool named = isIpAddress(host) ? X509_VERIFY_PARAM_set1_ip_asc(check, host.c_str()) == 1
                                       : X509_VERIFY_PARAM_set1_host(check, host.c_str(), host.size()) == 1;
  if (!named) {
    why = "[sip] registrador: o nome " + host + " não pode ser verificado no certificado";
    return false;
  }
  SSL_CTX_set_info_callback(context, onHandshake);
  return true;
}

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
  if (tls_set_certificate_pem(tls.get(), certificate.data(), certificate.size(), key.text.data(), key.text.size()) !=
      0) {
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
