// Go templates as the brand ships them: parsed, then executed over the
// record the DNS server's configuration template sees.
#include <cstddef>
#include <cstdint>
#include <string>

#include "dravikfile/render.h"
#include "gotmpl/template.h"

namespace {

const vntl::gotmpl::Value& templateData() {
  static const vntl::gotmpl::Value data = [] {
    vntl::dravikfile::Data d;
    d.Listen = "127.0.0.1:53";
    d.RemoteHosts = {"1.1.1.1", "9.9.9.9:853"};
    d.ForwardUpstreams = {"1.1.1.1@853#cloudflare-dns.com", "9.9.9.9@853"};
    d.Features = {{"adblock", true}, {"turbo", false}};
    d.DNSCacheEnabled = true;
    d.DNSCacheCapture = true;
    d.WarmHostsPath = "/tmp/warm_hosts";
    d.UseDNSOverTLS = true;
    return d.ToValue();
  }();
  return data;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace vntl;
  auto tmpl = gotmpl::Template::Parse("vntl_config", std::string(reinterpret_cast<const char*>(data), size));
  if (!tmpl) return 0;
  (void)tmpl->Execute(templateData());
  (void)tmpl->Execute(gotmpl::Value());
  return 0;
}
