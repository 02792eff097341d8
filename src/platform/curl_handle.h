#ifndef VNTL_PLATFORM_CURL_HANDLE_H_
#define VNTL_PLATFORM_CURL_HANDLE_H_

#include <curl/curl.h>

#include <memory>
#include <string>

// Owners of libcurl's handles and lists, and its once-per-process set-up,
// for the modules that speak HTTP through it.
namespace vntl::platform {

struct CurlDeleter {
  void operator()(CURL* h) const { curl_easy_cleanup(h); }
  void operator()(curl_slist* l) const { curl_slist_free_all(l); }
  void operator()(CURLU* u) const { curl_url_cleanup(u); }
};
template <typename T>
using CurlPtr = std::unique_ptr<T, CurlDeleter>;

// curl_global_init, run once whichever thread comes first; call it before
// making a handle.
void CurlGlobalInit();

// Appends a line to a list the client reads (headers, connection
// mappings); false, with the list unchanged, when memory runs out.
bool CurlAppend(CurlPtr<curl_slist>& list, const std::string& line);

}  // namespace vntl::platform

#endif  // VNTL_PLATFORM_CURL_HANDLE_H_
