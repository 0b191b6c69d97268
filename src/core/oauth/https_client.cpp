/*
 * Sends one HTTPS form POST through libcurl and returns the status and body, or a fault saying why
 * no answer came. postForm builds the escaped form, sets up one Transfer that libcurl's callbacks
 * share, and runs the request. collectBody gathers the body up to a limit, watchStop aborts when
 * the stop flag is raised, and setTrust gives each connection the mail code's trusted authorities.
 * faultOf then sorts libcurl's result code into a fault kind. The form and any failed body are
 * wiped once the transfer ends.
 */
#include "oauth/https_client.h"

#include <memory>
#include <mutex>

#include <curl/curl.h>
#include <openssl/ssl.h>

#include "mail/net/tls_context.h"
#include "mail/smtp/secret_text.h"
#include "text/ascii.h"

namespace vusk::oauth {
namespace {

// The deleters let unique_ptr free each libcurl allocation on every return path.
struct EasyDeleter {
  void operator()(CURL* easy) const { curl_easy_cleanup(easy); }
};
struct HeaderListDeleter {
  void operator()(curl_slist* list) const { curl_slist_free_all(list); }
};
struct CurlTextDeleter {
  void operator()(char* text) const { curl_free(text); }
};

// libcurl's global state, set up once before the first request (its own
// lazy set-up is not safe when two threads make the first request).
void initialiseCurl() {
  // call_once runs the global set-up exactly once, even when several threads reach it together.
  static std::once_flag once;
  std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

// What one transfer's callbacks share.
struct Transfer {
  // Points at the client's own caFile_; the Transfer lives only inside postForm, so the pointer
  // never outlives the client.
  const std::string* caFile = nullptr;
  const std::atomic<bool>* stop = nullptr;
  std::size_t largestBody = 0;
  std::string body;
  // Tells faultOf that a write error was collectBody's refusal and not some other failure.
  bool tooLarge = false;
  std::string trustError;  // the trusted authorities could not be loaded
};

std::size_t collectBody(char* data, std::size_t size, std::size_t count, void* user) {
  auto* transfer = static_cast<Transfer*>(user);
  const std::size_t bytes = size * count;
  // Example: with 65,000 bytes held, a 1,000-byte chunk and a 65,536-byte limit, 66,000 is over
  // the limit, so the chunk is refused and nothing of it is kept.
  if (transfer->body.size() + bytes > transfer->largestBody) {
    transfer->tooLarge = true;
    return 0;  // a short count ends the transfer (CURLE_WRITE_ERROR)
  }
  transfer->body.append(data, bytes);
  return bytes;
}

int watchStop(void* user, curl_off_t, curl_off_t, curl_off_t, curl_off_t) {
  const auto* transfer = static_cast<Transfer*>(user);
  return transfer->stop && transfer->stop->load() ? 1 : 0;  // non-zero aborts (CURLE_ABORTED_BY_CALLBACK)
}

// Called with each connection's OpenSSL context before its handshake: the
// store libcurl may have filled from its own defaults is replaced by a new
// one holding what the mail connection trusts, so that no second rule of
// trust exists.
CURLcode setTrust(CURL*, void* sslContext, void* user) {
  auto* transfer = static_cast<Transfer*>(user);
  auto* context = static_cast<SSL_CTX*>(sslContext);
  // A new store, not the one libcurl filled, so only what addTrustedAuthorities puts in is
  // trusted.
  X509_STORE* store = X509_STORE_new();
  if (!store) {
    transfer->trustError = mail::lastOpenSslError();
    return CURLE_SSL_CERTPROBLEM;
  }
  // SSL_CTX_set_cert_store frees the store it replaces.
  SSL_CTX_set_cert_store(context, store);  // the context owns it now
  // On failure trustError holds the reason, which faultOf prefers to libcurl's words.
  if (!mail::addTrustedAuthorities(context, *transfer->caFile, transfer->trustError))
    return CURLE_SSL_CERTPROBLEM;
  // Set again on the context itself, in addition to CURLOPT_SSLVERSION.
  SSL_CTX_set_min_proto_version(context, TLS1_2_VERSION);
  return CURLE_OK;
}

std::string escaped(CURL* easy, const std::string& text) {
  const std::unique_ptr<char, CurlTextDeleter> escapedText(
      curl_easy_escape(easy, text.data(), static_cast<int>(text.size())));
  // curl_easy_escape gives null when it fails; the field is then sent as an empty string.
  return escapedText ? std::string(escapedText.get()) : std::string();
}

HttpsFault faultOf(CURLcode code, const Transfer& transfer, const char* errorText) {
  // An empty error buffer means libcurl wrote no details, so the generic text for the code is
  // used.
  std::string detail = *errorText ? errorText : curl_easy_strerror(code);
  switch (code) {
    case CURLE_COULDNT_RESOLVE_HOST:
    case CURLE_COULDNT_RESOLVE_PROXY:
    case CURLE_COULDNT_CONNECT:
    case CURLE_SEND_ERROR:
    case CURLE_RECV_ERROR:
    case CURLE_GOT_NOTHING:
      return {HttpsFault::Kind::couldNotConnect, std::move(detail)};
    case CURLE_PEER_FAILED_VERIFICATION:
    case CURLE_SSL_CONNECT_ERROR:
    case CURLE_SSL_CERTPROBLEM:
    case CURLE_SSL_CACERT_BADFILE:
    case CURLE_SSL_CIPHER:
    case CURLE_SSL_ISSUER_ERROR:
      if (!transfer.trustError.empty()) detail = transfer.trustError;
      return {HttpsFault::Kind::untrusted, std::move(detail)};
    case CURLE_OPERATION_TIMEDOUT:
      return {HttpsFault::Kind::timedOut, std::move(detail)};
    case CURLE_ABORTED_BY_CALLBACK:
      return {HttpsFault::Kind::stopped, std::move(detail)};
    case CURLE_UNSUPPORTED_PROTOCOL:
    case CURLE_URL_MALFORMAT:
      return {HttpsFault::Kind::badAddress, std::move(detail)};
    case CURLE_WRITE_ERROR:
      // Any other write error falls through to failed.
      if (transfer.tooLarge) return {HttpsFault::Kind::tooLarge, std::move(detail)};
      break;
    default:
      break;
  }
  return {HttpsFault::Kind::failed, std::move(detail)};
}

}  // namespace

// Wiping happens in the destructor, so a moved-from answer wipes only what it still holds.
HttpsAnswer::~HttpsAnswer() { mail::wipe(body); }

HttpsClient::HttpsClient(std::string caFile, HttpsLimits limits) : caFile_(std::move(caFile)), limits_(limits) {}

HttpsOutcome HttpsClient::postForm(const std::string& url, const std::vector<FormField>& fields,
                                   const std::atomic<bool>* stop) const {
  // Checked here too, not only by libcurl's protocol list: the form may
  // hold a refresh token, and goes nowhere that is not TLS.
  if (!text::equalsIgnoringAsciiCase(std::string_view(url).substr(0, 8), "https://"))
    return HttpsFault{HttpsFault::Kind::badAddress, "not an https:// address"};
  // Must run before curl_easy_init below.
  initialiseCurl();
  const std::unique_ptr<CURL, EasyDeleter> easy(curl_easy_init());
  if (!easy) return HttpsFault{HttpsFault::Kind::failed, "libcurl could not start a request"};
  CURL* handle = easy.get();

  std::string form;
  for (const auto& [name, value] : fields) {
    if (!form.empty()) form += '&';
    form += escaped(handle, name);
    form += '=';
    std::string escapedValue = escaped(handle, value);
    form += escapedValue;
    // The escaped copy of a value holds the secret too, so it is wiped once appended.
    mail::wipe(escapedValue);
  }

  Transfer transfer;
  transfer.caFile = &caFile_;
  transfer.stop = stop;
  transfer.largestBody = limits_.largestBody;
  // Starts empty so that faultOf can tell whether libcurl wrote anything into it.
  char errorText[CURL_ERROR_SIZE] = "";
  const std::unique_ptr<curl_slist, HeaderListDeleter> headers(
      curl_slist_append(nullptr, "Accept: application/json"));

  curl_easy_setopt(handle, CURLOPT_URL, url.c_str());
  curl_easy_setopt(handle, CURLOPT_PROTOCOLS_STR, "https");
  curl_easy_setopt(handle, CURLOPT_REDIR_PROTOCOLS_STR, "https");
  // With redirects off, a 3xx answer comes back as an HttpsAnswer with that status.
  curl_easy_setopt(handle, CURLOPT_FOLLOWLOCATION, 0L);
  curl_easy_setopt(handle, CURLOPT_SSL_VERIFYPEER, 1L);
  // 2 makes libcurl check that the certificate is for the URL's host.
  curl_easy_setopt(handle, CURLOPT_SSL_VERIFYHOST, 2L);
  curl_easy_setopt(handle, CURLOPT_SSLVERSION, static_cast<long>(CURL_SSLVERSION_TLSv1_2));
  // libcurl's own bundle and folder are not read (the context's store is
  // replaced anyway), nor kept between requests.
  curl_easy_setopt(handle, CURLOPT_CAINFO, nullptr);
  curl_easy_setopt(handle, CURLOPT_CAPATH, nullptr);
  // 0 keeps no store in libcurl's cache between requests.
  curl_easy_setopt(handle, CURLOPT_CA_CACHE_TIMEOUT, 0L);
  curl_easy_setopt(handle, CURLOPT_SSL_CTX_FUNCTION, setTrust);
  curl_easy_setopt(handle, CURLOPT_SSL_CTX_DATA, &transfer);
  // libcurl then uses no signals, which a program with more than one thread needs.
  curl_easy_setopt(handle, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(handle, CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(limits_.connectTimeout.count()));
  curl_easy_setopt(handle, CURLOPT_TIMEOUT_MS, static_cast<long>(limits_.totalTimeout.count()));
  // A declared Content-Length past the limit ends the request before the body arrives
  // (CURLE_FILESIZE_EXCEEDED); collectBody catches a body that grows past it without one.
  curl_easy_setopt(handle, CURLOPT_MAXFILESIZE_LARGE, static_cast<curl_off_t>(limits_.largestBody));
  // The transfer-info callback, and so the stop check, runs only with progress turned on.
  curl_easy_setopt(handle, CURLOPT_NOPROGRESS, 0L);
  curl_easy_setopt(handle, CURLOPT_XFERINFOFUNCTION, watchStop);
  curl_easy_setopt(handle, CURLOPT_XFERINFODATA, &transfer);
  curl_easy_setopt(handle, CURLOPT_WRITEFUNCTION, collectBody);
  curl_easy_setopt(handle, CURLOPT_WRITEDATA, &transfer);
  curl_easy_setopt(handle, CURLOPT_ERRORBUFFER, errorText);
  curl_easy_setopt(handle, CURLOPT_HTTPHEADER, headers.get());
  curl_easy_setopt(handle, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(form.size()));
  // libcurl reads the form from this buffer during the transfer, so the form must stay unchanged
  // until curl_easy_perform returns.
  curl_easy_setopt(handle, CURLOPT_POSTFIELDS, form.c_str());
  curl_easy_setopt(handle, CURLOPT_USERAGENT, "vusk");

  const CURLcode code = curl_easy_perform(handle);
  // Wiped whatever the outcome, since the request is over either way.
  mail::wipe(form);
  if (code != CURLE_OK) {
    mail::wipe(transfer.body);
    // Handled here because faultOf has no case for a size refused up front.
    if (code == CURLE_FILESIZE_EXCEEDED) return HttpsFault{HttpsFault::Kind::tooLarge, errorText};
    return faultOf(code, transfer, errorText);
  }
  HttpsAnswer answer;
  // The status is stored only when the transfer succeeded, whatever HTTP status it carried.
  curl_easy_getinfo(handle, CURLINFO_RESPONSE_CODE, &answer.status);
  answer.body = std::move(transfer.body);
  return answer;
}

}  // namespace vusk::oauth
