#include "platform/curl_handle.h"

#include <mutex>

namespace vntl::platform {

void CurlGlobalInit() {
  static std::once_flag once;
  std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

bool CurlAppend(CurlPtr<curl_slist>& list, const std::string& line) {
  curl_slist* grown = curl_slist_append(list.get(), line.c_str());
  if (grown == nullptr) return false;
  // On success the old head is part of the grown list, which now owns it.
  list.release();
  list.reset(grown);
  return true;
}

}  // namespace vntl::platform
