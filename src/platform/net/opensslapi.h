// OpenSSL, opened by the first TLS connection or report token that needs it
// rather than with the runtime: libcrypto alone is thousands of symbols for
// the loader to bind at every process's start, and most processes use
// neither. Kept for the life of the process.
#pragma once

#include <openssl/crypto.h>
#include <openssl/err.h>
#include <openssl/hmac.h>
#include <openssl/rand.h>
#include <openssl/ssl.h>
#include <openssl/x509v3.h>

namespace qz {

// libcrypto's calls.
struct TCryptoApi {
  decltype(&::ERR_get_error) errGetError;
  decltype(&::ERR_error_string_n) errErrorStringN;
  decltype(&::ERR_clear_error) errClearError;
  decltype(&::X509_verify_cert_error_string) x509VerifyCertErrorString;
  decltype(&::X509_VERIFY_PARAM_set1_ip_asc) x509VerifyParamSet1IpAsc;
  decltype(&::HMAC) hmac;
  decltype(&::EVP_sha256) evpSha256;
  decltype(&::RAND_bytes) randBytes;
  decltype(&::OPENSSL_cleanse) cleanse;
  decltype(&::CRYPTO_memcmp) memcmp;
};

// libssl's calls (the header's macros over SSL_CTX_ctrl and SSL_ctrl are
// written out where they are used).
struct TSslApi {
  decltype(&::TLS_server_method) tlsServerMethod;
  decltype(&::TLS_client_method) tlsClientMethod;
  decltype(&::SSL_CTX_new) ctxNew;
  decltype(&::SSL_CTX_free) ctxFree;
  decltype(&::SSL_CTX_ctrl) ctxCtrl;
  decltype(&::SSL_CTX_set_options) ctxSetOptions;
  decltype(&::SSL_CTX_use_certificate_chain_file) ctxUseCertificateChainFile;
  decltype(&::SSL_CTX_use_PrivateKey_file) ctxUsePrivateKeyFile;
  decltype(&::SSL_CTX_check_private_key) ctxCheckPrivateKey;
  decltype(&::SSL_CTX_set_verify) ctxSetVerify;
  decltype(&::SSL_CTX_set_default_verify_paths) ctxSetDefaultVerifyPaths;
  decltype(&::SSL_CTX_load_verify_locations) ctxLoadVerifyLocations;
  decltype(&::SSL_new) sslNew;
  decltype(&::SSL_free) sslFree;
  decltype(&::SSL_set_fd) setFd;
  decltype(&::SSL_set_accept_state) setAcceptState;
  decltype(&::SSL_set_connect_state) setConnectState;
  decltype(&::SSL_get0_param) get0Param;
  decltype(&::SSL_set1_host) set1Host;
  decltype(&::SSL_ctrl) ctrl;
  decltype(&::SSL_is_init_finished) isInitFinished;
  decltype(&::SSL_shutdown) shutdown;
  decltype(&::SSL_read) read;
  decltype(&::SSL_write) write;
  decltype(&::SSL_do_handshake) doHandshake;
  decltype(&::SSL_get_error) getError;
  decltype(&::SSL_get_verify_result) getVerifyResult;
};

// Each throws std::runtime_error naming the library and why when it cannot
// be opened (the next call tries again).
const TCryptoApi& Crypto();
const TSslApi& Ssl();

}  // namespace qz
