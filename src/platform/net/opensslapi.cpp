/*
 * Opens libcrypto and libssl on first use and fills one table of function pointers per library,
 * each bound by its exported name. The tables live in function-local statics for the rest of the
 * process. Callers reach OpenSSL only through Crypto() and Ssl(), so nothing is bound at program
 * start.
 */
#include "platform/net/opensslapi.h"

#include "platform/net/systemlibrary.h"

namespace qz {

namespace {

constexpr char kLibCrypto[] = "libcrypto.so.3";
constexpr char kLibSsl[] = "libssl.so.3";

TCryptoApi LoadCrypto() {
  void* lib = OpenSystemLibrary(kLibCrypto);
  TCryptoApi api{};
  // The handle is captured by value, so every bind in this table uses the library just opened;
  // BindSystemCall writes the resolved symbol into the field passed by reference.
  auto bind = [lib](auto& f, const char* name) { BindSystemCall(lib, kLibCrypto, f, name); };
  bind(api.errGetError, "ERR_get_error");
  bind(api.errErrorStringN, "ERR_error_string_n");
  bind(api.errClearError, "ERR_clear_error");
  bind(api.x509VerifyCertErrorString, "X509_verify_cert_error_string");
  bind(api.x509VerifyParamSet1IpAsc, "X509_VERIFY_PARAM_set1_ip_asc");
  bind(api.hmac, "HMAC");
  bind(api.evpSha256, "EVP_sha256");
  bind(api.randBytes, "RAND_bytes");
  bind(api.cleanse, "OPENSSL_cleanse");
  bind(api.memcmp, "CRYPTO_memcmp");
  return api;
}

// libssl is opened apart from Crypto(), so code that needs both tables calls both accessors.
TSslApi LoadSsl() {
  void* lib = OpenSystemLibrary(kLibSsl);
  TSslApi api{};
  auto bind = [lib](auto& f, const char* name) { BindSystemCall(lib, kLibSsl, f, name); };
  bind(api.tlsServerMethod, "TLS_server_method");
  bind(api.tlsClientMethod, "TLS_client_method");
  bind(api.ctxNew, "SSL_CTX_new");
  bind(api.ctxFree, "SSL_CTX_free");
  bind(api.ctxCtrl, "SSL_CTX_ctrl");
  bind(api.ctxSetOptions, "SSL_CTX_set_options");
  bind(api.ctxUseCertificateChainFile, "SSL_CTX_use_certificate_chain_file");
  bind(api.ctxUsePrivateKeyFile, "SSL_CTX_use_PrivateKey_file");
  bind(api.ctxCheckPrivateKey, "SSL_CTX_check_private_key");
  bind(api.ctxSetVerify, "SSL_CTX_set_verify");
  bind(api.ctxSetDefaultVerifyPaths, "SSL_CTX_set_default_verify_paths");
  bind(api.ctxLoadVerifyLocations, "SSL_CTX_load_verify_locations");
  bind(api.sslNew, "SSL_new");
  bind(api.sslFree, "SSL_free");
  bind(api.setFd, "SSL_set_fd");
  bind(api.setAcceptState, "SSL_set_accept_state");
  bind(api.setConnectState, "SSL_set_connect_state");
  bind(api.get0Param, "SSL_get0_param");
  bind(api.set1Host, "SSL_set1_host");
  bind(api.ctrl, "SSL_ctrl");
  bind(api.isInitFinished, "SSL_is_init_finished");
  bind(api.shutdown, "SSL_shutdown");
  bind(api.read, "SSL_read");
  bind(api.write, "SSL_write");
  bind(api.doHandshake, "SSL_do_handshake");
  bind(api.getError, "SSL_get_error");
  bind(api.getVerifyResult, "SSL_get_verify_result");
  return api;
}

}  // namespace

// A failed opening throws out of the initialiser, so the next call tries again.
const TCryptoApi& Crypto() {
  // C++ makes concurrent first callers wait for a single initialisation, so several threads
  // starting TLS at once still open the library only once.
  static const TCryptoApi api = LoadCrypto();
  return api;
}

const TSslApi& Ssl() {
  static const TSslApi api = LoadSsl();
  return api;
}

}  // namespace qz
