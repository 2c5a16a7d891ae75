// zoSnmpTrapSender.cpp: trap PDUs through the SNMP library's single-session interface.
#include "platform/snmp/zoSnmpTrapSender.h"

#include <arpa/inet.h>
#include <netdb.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

// clang-format off
#include <net-snmp/net-snmp-config.h>
#include <net-snmp/net-snmp-includes.h>
// clang-format on

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <optional>
#include <utility>

#include "platform/posix/zoUniqueFd.h"

namespace zo::platform {
namespace {

// Serialises every call into the library (it keeps global state and is built without locks).
std::mutex gLibraryLock;

using AddrInfoList = std::unique_ptr<addrinfo, decltype([](addrinfo* p) { freeaddrinfo(p); })>;
using Pdu = std::unique_ptr<netsnmp_pdu, decltype([](netsnmp_pdu* p) { snmp_free_pdu(p); })>;
using Session = std::unique_ptr<void, decltype([](void* p) { snmp_sess_close(p); })>;
using ObjectId = std::vector<oid>;

// A status with ok false, the error code and the message.
SnmpStatus Failure(int code, std::string message) { return {false, code, std::move(message)}; }

// Parses "1.3.6.1.4.1.58213" (leading "." allowed): at least two components, each an unsigned
// 32-bit decimal number, at most MAX_OID_LEN of them.
std::optional<ObjectId> ParseOid(std::string_view text) {
  // The loop runs one past the end, so the final component is closed by i == size. An empty
  // component ("1..2", a trailing dot, empty text) fails because no digits were seen. "1.3.6"
  // gives {1, 3, 6}; a single component fails the count below.
  if (!text.empty() && text.front() == '.') text.remove_prefix(1);
  ObjectId out;
  uint64_t value = 0;
  bool digits = false;
  for (std::size_t i = 0; i <= text.size(); ++i) {
    if (i == text.size() || text[i] == '.') {
      if (!digits || out.size() == MAX_OID_LEN) return std::nullopt;
      out.push_back(static_cast<oid>(value));
      value = 0;
      digits = false;
    } else if (text[i] >= '0' && text[i] <= '9') {
      value = value * 10 + static_cast<uint64_t>(text[i] - '0');
      // The check runs at each digit, so a long digit run stops before the uint64_t can overflow.
      if (value > UINT32_MAX) return std::nullopt;
      digits = true;
    } else {
      return std::nullopt;
    }
  }
  if (out.size() < 2) return std::nullopt;
  return out;
}

// The library's text for the last error of a session (or of a failed open).
SnmpStatus LibraryFailure(void* session, netsnmp_session* unopened) {
  // Reads the open session's error, or the one recorded on the settings of a failed open. The
  // library allocates the text and it is freed here. The code prefers the system error number.
  int libError = 0;
  int sysError = 0;
  char* text = nullptr;
  if (session != nullptr) {
    snmp_sess_error(session, &libError, &sysError, &text);
  } else {
    snmp_error(unopened, &libError, &sysError, &text);
  }
  std::string message = text != nullptr ? text : "SNMP error";
  std::free(text);
  return Failure(sysError != 0 ? sysError : libError, std::move(message));
}

// The local IPv4 address a datagram to `target` leaves from, in network order (0 when unknown).
in_addr_t AgentAddressFor(const sockaddr* target, socklen_t length) {
  // Only IPv4 targets get an address. Connecting a UDP socket picks the route and local address
  // without sending, and UniqueFd closes the probe. IPv6 targets and any failure give 0.
  if (target->sa_family != AF_INET) return 0;
  const UniqueFd probe(socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0));
  if (probe.Get() < 0 || connect(probe.Get(), target, length) != 0) return 0;  // connect sends nothing
  sockaddr_in local{};
  socklen_t localLength = sizeof local;
  if (getsockname(probe.Get(), reinterpret_cast<sockaddr*>(&local), &localLength) != 0) return 0;
  return local.sin_addr.s_addr;
}

}  // namespace

// community is used when a session opens. session, host and port let Send reuse the open session
// for the same receiver. agentAddress is worked out once per open.
struct SnmpTrapSender::Impl {
  std::string community{kDefaultCommunity};
  // The open session and what it was opened for.
  Session session;
  std::string host;
  int32_t port = 0;
  in_addr_t agentAddress = 0;

  SnmpStatus Open(std::string_view targetHost, int32_t targetPort);
};

// Only the first getaddrinfo result is used. EAI_SYSTEM means errno holds the reason.
SnmpStatus SnmpTrapSender::Impl::Open(std::string_view targetHost, int32_t targetPort) {
  addrinfo hints{};
  hints.ai_family = AF_UNSPEC;
  hints.ai_socktype = SOCK_DGRAM;
  hints.ai_flags = AI_NUMERICSERV;
  addrinfo* found = nullptr;
  const std::string hostText(targetHost);
  const std::string service = std::to_string(targetPort);
  const int rc = getaddrinfo(hostText.c_str(), service.c_str(), &hints, &found);
  const AddrInfoList list(found);
  if (rc != 0) return rc == EAI_SYSTEM ? Failure(errno, std::strerror(errno)) : Failure(rc, gai_strerror(rc));

  // The library gets the numeric address, so the name is resolved once and by us.
  char address[INET6_ADDRSTRLEN] = {};
  if (getnameinfo(list->ai_addr, list->ai_addrlen, address, sizeof address, nullptr, 0, NI_NUMERICHOST) != 0) {
    return Failure(EINVAL, "cannot format the receiver address");
  }
  // The peer takes the form "udp:<address>:<port>", or "udp6:[<address>]:<port>" for IPv6.
  const std::string peer = list->ai_family == AF_INET6
                               ? "udp6:[" + std::string(address) + "]:" + service
                               : "udp:" + std::string(address) + ":" + service;

  netsnmp_session settings;
  snmp_sess_init(&settings);
  // SNMPv1, whose trap PDU carries the enterprise, agent address and generic and specific numbers
  // set in Send.
  settings.version = SNMP_VERSION_1;
  settings.peername = const_cast<char*>(peer.c_str());
  settings.community = reinterpret_cast<u_char*>(community.data());
  settings.community_len = community.size();
  Session opened(snmp_sess_open(&settings));  // copies peer name and community
  if (!opened) return LibraryFailure(nullptr, &settings);

  // Members change only after a successful open. After a failed one the session stays empty, so
  // the next Send opens again.
  session = std::move(opened);
  host = hostText;
  port = targetPort;
  agentAddress = AgentAddressFor(list->ai_addr, list->ai_addrlen);
  return {};
}

// Runs once per process, under the library lock. An empty MIBS variable and the four flags keep
// initialisation from loading MIB files or configuration and from reading or saving persistent
// state. setenv changes the whole process's environment.
void SnmpTrapSender::InitializeLibrary() {
  static std::once_flag once;
  std::call_once(once, [] {
    const std::scoped_lock lock(gLibraryLock);
    setenv("MIBS", "", 1);
    netsnmp_ds_set_boolean(NETSNMP_DS_LIBRARY_ID, NETSNMP_DS_LIB_DONT_READ_CONFIGS, 1);
    netsnmp_ds_set_boolean(NETSNMP_DS_LIBRARY_ID, NETSNMP_DS_LIB_DISABLE_PERSISTENT_LOAD, 1);
    netsnmp_ds_set_boolean(NETSNMP_DS_LIBRARY_ID, NETSNMP_DS_LIB_DISABLE_PERSISTENT_SAVE, 1);
    netsnmp_ds_set_boolean(NETSNMP_DS_LIBRARY_ID, NETSNMP_DS_LIB_DONT_PERSIST_STATE, 1);
    init_snmp("zostowgate");
  });
}

// The library is initialised before this sender can open any session.
SnmpTrapSender::SnmpTrapSender() : impl_(std::make_unique<Impl>()) { InitializeLibrary(); }

SnmpTrapSender::~SnmpTrapSender() { Close(); }

// Closing first makes the next Send open a session with the new community.
void SnmpTrapSender::SetCommunity(std::string community) {
  Close();
  impl_->community = std::move(community);
}

const std::string& SnmpTrapSender::Community() const noexcept { return impl_->community; }

// Closing a session calls into the library, so it takes the same lock.
void SnmpTrapSender::Close() noexcept {
  const std::scoped_lock lock(gLibraryLock);
  impl_->session.reset();
}

// Every check and OID parse happens before the lock is taken, so bad input returns without
// touching the library. Port 0 means kDefaultPort. genericTrap must be one of the seven SNMPv1
// generic trap numbers, 0 to 6.
SnmpStatus SnmpTrapSender::Send(std::string_view host, int32_t port, const SnmpTrap& trap) {
  if (port == 0) port = kDefaultPort;
  if (port < 0 || port > 65535) return Failure(EINVAL, "invalid SNMP port");
  if (host.empty()) return Failure(EINVAL, "no SNMP receiver");
  if (trap.genericTrap < 0 || trap.genericTrap > 6) return Failure(EINVAL, "invalid generic trap number");
  const std::optional<ObjectId> enterprise = ParseOid(trap.enterprise);
  if (!enterprise) return Failure(EINVAL, "invalid object identifier " + trap.enterprise);
  std::vector<ObjectId> bindingIds;
  bindingIds.reserve(trap.bindings.size());
  for (const SnmpVarBind& binding : trap.bindings) {
    std::optional<ObjectId> id = ParseOid(binding.oid);
    if (!id) return Failure(EINVAL, "invalid object identifier " + binding.oid);
    bindingIds.push_back(std::move(*id));
  }

  const std::scoped_lock lock(gLibraryLock);
  // The session is reused only for the same host text and port; another spelling of the same host
  // opens a new session.
  if (!impl_->session || impl_->host != host || impl_->port != port) {
    impl_->session.reset();
    if (SnmpStatus status = impl_->Open(host, port); !status) return status;
  }

  Pdu pdu(snmp_pdu_create(SNMP_MSG_TRAP));
  if (!pdu) return Failure(ENOMEM, "cannot create the trap");
  // The PDU frees the enterprise with itself, so it gets its own copy.
  pdu->enterprise = snmp_duplicate_objid(enterprise->data(), enterprise->size());
  if (pdu->enterprise == nullptr) return Failure(ENOMEM, "cannot create the trap");
  pdu->enterprise_length = enterprise->size();
  pdu->trap_type = trap.genericTrap;
  pdu->specific_type = trap.specificTrap;
  pdu->time = trap.upTimeHundredths;
  static_assert(sizeof pdu->agent_addr == sizeof(in_addr_t));
  // agent_addr takes the four bytes of the IPv4 address in network order, or zeros when unknown.
  std::memcpy(pdu->agent_addr, &impl_->agentAddress, sizeof pdu->agent_addr);

  for (std::size_t i = 0; i < trap.bindings.size(); ++i) {
    const ObjectId& id = bindingIds[i];
    netsnmp_variable_list* added = nullptr;
    // Text goes out as OCTET STRING. Otherwise the binding holds an int32_t, copied into a long
    // and sent as INTEGER.
    if (const auto* text = std::get_if<std::string>(&trap.bindings[i].value)) {
      added = snmp_pdu_add_variable(pdu.get(), id.data(), id.size(), ASN_OCTET_STR, text->data(), text->size());
    } else {
      const long number = std::get<int32_t>(trap.bindings[i].value);
      added = snmp_pdu_add_variable(pdu.get(), id.data(), id.size(), ASN_INTEGER, &number, sizeof number);
    }
    // Returning here frees the PDU and any bindings already added through the Pdu deleter.
    if (added == nullptr) return Failure(ENOMEM, "cannot add a variable binding");
  }

  // On success the library owns and frees the PDU.
  if (snmp_sess_send(impl_->session.get(), pdu.get()) == 0) return LibraryFailure(impl_->session.get(), nullptr);
  // Release happens only after a successful send; on the failure return above, pdu still owns the
  // PDU and frees it.
  static_cast<void>(pdu.release());
  return {};
}

}  // namespace zo::platform
