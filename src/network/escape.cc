#include "network/escape.h"

#include <unistd.h>

#include "common/file.h"
#include "common/path.h"
#include "safe/atomic_write.h"

namespace vntl::network {

const Error ErrNoDHCPNameservers("no DHCP nameservers available");

namespace {

constexpr std::string_view kStateFileName = "portal-escape.json";

bool EscapeAllowed(const brand::Config& config) {
  return config.network_monitor.captive_portal_escape && config.network_monitor.use_dhcp_nameservers;
}

EscapeOutcome Unchanged(EscapeState st, std::optional<Error> error = std::nullopt) {
  return {std::move(st), false, std::move(error)};
}

EscapeOutcome Changed(EscapeState st, const Result<void>& saved) {
  return {std::move(st), true, saved ? std::nullopt : std::optional<Error>(saved.error())};
}

}  // namespace

std::unique_ptr<Escape> Escape::NewEscape(std::string_view user_state_path, std::shared_ptr<DHCP> dhcp) {
  std::string path = common::Join({common::Dir(user_state_path), kStateFileName});
  std::unique_ptr<Escape> e(new Escape(std::move(dhcp), std::move(path)));
  e->load();
  return e;
}

void Escape::load() {
  Result<std::string> text = common::ReadFile(path_);
  if (!text) return;
  Result<EscapeState> st = decodeEscapeState(*text);
  if (!st || !validateEscapeState(*st)) {
    // A damaged or forged record must not steer the system's DNS; the
    // settings it describes are left as they are.
    ::unlink(path_.c_str());
    return;
  }
  common::MutexLock lock(mu_);
  st_ = std::move(*st);
}

EscapeState Escape::State() const {
  common::MutexLock lock(mu_);
  return st_;
}

std::vector<std::string> Escape::Forwarders() const {
  common::MutexLock lock(mu_);
  if (!st_.Active) return {};
  return st_.UsedDHCPServers;
}

Result<void> Escape::saveLocked() { return safe::AtomicWrite(path_, encodeEscapeState(st_), 0600); }

EscapeOutcome Escape::activate() {
  common::MutexLock lock(mu_);
  if (st_.Active) return Unchanged(st_);
  std::string service = dhcp_->WiFiServiceName();
  std::string iface = dhcp_->WiFiInterface();
  std::vector<std::string> resolvers = dhcp_->DHCPServers(iface);
  if (resolvers.empty()) return Unchanged(st_, ErrNoDHCPNameservers);
  std::vector<std::string> previous = dhcp_->SystemDNSServers(service);
  if (auto set = dhcp_->SetSystemDNSServers(service, resolvers); !set) return Unchanged(st_, set.error());
  st_ = EscapeState{
      .Active = true,
      .PreviousSystemDNS = previous,
      .UsedDHCPServers = resolvers,
      .WiFiService = service,
      .PreviousWasDHCP = previous.empty(),
  };
  return Changed(st_, saveLocked());
}

EscapeOutcome Escape::restore() {
  common::MutexLock lock(mu_);
  if (!st_.Active) return Unchanged(st_);
  std::string service = st_.WiFiService.empty() ? dhcp_->WiFiServiceName() : st_.WiFiService;
  Result<void> done;
  std::vector<std::string> previous = validatedDNSServers(st_.PreviousSystemDNS);
  if (st_.PreviousWasDHCP || st_.PreviousSystemDNS.empty() || previous.empty()) {
    done = dhcp_->RestoreDHCPDNS(service);
  } else {
    done = dhcp_->SetSystemDNSServers(service, previous);
  }
  if (!done) return Unchanged(st_, done.error());
  st_ = EscapeState{};
  return Changed(st_, saveLocked());
}

EscapeOutcome Escape::HandleCheck(const brand::Config& config, const Status& status) {
  if (EscapeAllowed(config) && status.Kind == kKindCaptivePortal) return activate();
  bool active = State().Active;
  if (active && status.Kind.empty()) return restore();
  return Unchanged(State());
}

EscapeOutcome Escape::ActivateManual(const brand::Config& config) {
  if (!EscapeAllowed(config)) return Unchanged(State(), Error("captive portal escape is disabled in brand config"));
  EscapeOutcome out = activate();
  if (!out.error && !out.changed) out.error = Error("portal escape already active");
  return out;
}

EscapeOutcome Escape::RestoreManual() {
  EscapeOutcome out = restore();
  if (!out.error && !out.changed) out.error = Error("portal escape is not active");
  return out;
}

Status ApplyEscapeToStatus(const Status& status, const EscapeState& state, const std::optional<Error>& error) {
  Status out = status;
  if (state.Active) {
    out.EscapeActive = true;
    out.DHCPServers = state.UsedDHCPServers;
    if (!state.UsedDHCPServers.empty()) {
      out.Suggestions.push_back(
          "VNTL temporarily switched DNS to your network's DHCP resolvers so the login page can load.");
      out.Suggestions.push_back(
          "Complete the captive portal sign-in; DNS will restore automatically when connectivity returns.");
    }
  }
  if (error) {
    out.EscapeError = error->message();
    if (error->Is(ErrNoDHCPNameservers)) {
      // "Wi‑Fi" with U+2011, the non-breaking hyphen.
      out.Suggestions.push_back("Renew DHCP lease (turn Wi\u2011Fi off and on) so router DNS can be discovered.");
    }
  }
  return out;
}

}  // namespace vntl::network
