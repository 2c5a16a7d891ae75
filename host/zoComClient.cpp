// zoComClient.cpp: one request per TCP connection with poll time-outs, and the fail-over walk.
#include "host/zoComClient.h"

#include <array>
#include <chrono>
#include <cstring>
#include <exception>

#include "foundation/text/zoConversion.h"
#include "host/zoComTools.h"
#include "platform/tcp/zoTcpClient.h"

namespace zo {
namespace {

using std::chrono::milliseconds;

constexpr int32_t kProbeConWait = 2000;
constexpr int32_t kProbeResWait = 5000;

milliseconds Wait(int32_t ms) { return milliseconds(ms > 0 ? ms : 0); }

platform::TcpConnection Connect(StringView server, int32_t port, int32_t conWait) {
  if (port <= 0 || port > 65535) throw Exception("invalid port " + std::to_string(port));
  const std::string name = StringToUtf8(server);
  const auto p = static_cast<uint16_t>(port);
  return ComClient::IsAddressForm(server) ? platform::TcpClient::ConnectAddress(name, p, Wait(conWait))
                                          : platform::TcpClient::Connect(name, p, Wait(conWait));
}

// Reads until the answer is complete, a wait for data runs out or the peer closes. Bytes after a zero
// byte within one read are dropped, as a receiver of this protocol cuts a read there.
AnsiString Receive(platform::TcpConnection& connection, int32_t resWait) {
  AnsiString answer;
  std::array<char, kComChunk> buffer{};
  while (connection.WaitForData(Wait(resWait))) {
    const size_t count = connection.Read(buffer.data(), buffer.size(), Wait(resWait));
    if (count == 0) break;
    const void* zero = std::memchr(buffer.data(), 0, count);
    answer.append(buffer.data(), zero ? static_cast<const char*>(zero) - buffer.data() : count);
    if (TzoComTools::IsComplete(answer)) break;
  }
  return answer;
}

// One exchange; throws what connecting, sending and receiving throw.
AnsiString Exchange(StringView server, int32_t port, int32_t conWait, int32_t resWait, AnsiStringView quest) {
  platform::TcpConnection connection = Connect(server, port, conWait);
  connection.WriteAll(quest, Wait(conWait), kComChunk);  // a short write shows as a missing answer
  return Receive(connection, resWait);
}

bool IsAnswer(AnsiStringView text) noexcept { return !text.empty() && text.back() == '>'; }

// Parses a received answer; false (comres emptied) when it is none or does not parse.
bool ParseAnswer(const AnsiString& answer, AnsiString& comTyp, TComResExt& comres) {
  if (IsAnswer(answer) && TzoComTools::ParseComAnswer(answer, comTyp, comres, true)) return true;
  comres.clear();
  return false;
}

}  // namespace

bool ComClient::IsAddressForm(StringView Server) {
  const size_t dot = Server.find(u'.');
  if (dot == StringView::npos) return false;
  return TzoConversion::StrToInt(Server.substr(0, dot), -1) > 0;
}

bool ComClient::AskServer(StringView Server, int32_t Port, int32_t ConWait, int32_t ResWait,
                          AnsiString& Quest, AnsiString& ComText) noexcept {
  try {
    ComText = Exchange(Server, Port, ConWait, ResWait, Quest);
    return IsAnswer(ComText);
  } catch (const std::exception&) {
    return false;
  }
}

bool ComClient::AskServer(StringView Server, int32_t Port, int32_t ConWait, int32_t ResWait,
                          AnsiString& Quest, AnsiString& ComTyp, TComResExt& comres) noexcept {
  try {
    return ParseAnswer(Exchange(Server, Port, ConWait, ResWait, Quest), ComTyp, comres);
  } catch (const std::exception&) {
    comres.clear();
    return false;
  }
}

bool ComClient::PickServer(TServerList& ServerList, int32_t& ServerId) {
  auto& servers = ServerList.Server;
  const auto count = static_cast<int32_t>(servers.size());
  ServerId = -1;
  int32_t start = ServerList.Rotate ? ServerList.ActId + 1 : ServerList.ActId;
  if (start < 0 || start >= count) start = 0;
  for (const int32_t from : {start, 0}) {
    for (int32_t i = from; i < count; ++i) {
      if (!servers[static_cast<size_t>(i)].Active) continue;
      ServerId = i;
      ServerList.ActId = i;
      return true;
    }
  }
  ServerList.ActId = 0;
  ServerId = 0;
  for (int32_t i = 0; i < count; ++i) ProbeServer(ServerList, i);
  return false;
}

void ComClient::ProbeServer(TServerList& ServerList, int32_t Index) {
  TServer& server = ServerList.Server[static_cast<size_t>(Index)];
  AnsiString quest(kAliveRequest);
  AnsiString comTyp;
  TComResExt comres;
  server.Active = AskServer(server.Host, server.Port, kProbeConWait, kProbeResWait, quest, comTyp, comres);
}

bool ComClient::AskServer(TServerList& ServerList, int32_t ConWait, int32_t ResWait, AnsiString& Quest,
                          AnsiString& ComTyp, TComResExt& comres, int32_t& ServerId) noexcept {
  try {
    if (ServerList.Server.empty()) {
      ServerId = 0;
      comres.clear();
      return false;
    }
    // Every round either returns or marks the picked server inactive, so the walk ends after at most
    // one round per server and the final probing round.
    while (PickServer(ServerList, ServerId)) {
      TServer& server = ServerList.Server[static_cast<size_t>(ServerId)];
      if (AskServer(server.Host, server.Port, ConWait, ResWait, Quest, ComTyp, comres)) return true;
      server.Active = false;
    }
  } catch (const std::exception&) {
    // only allocation can fail outside the exchanges, which catch their own failures
  }
  comres.clear();
  return false;
}

}  // namespace zo
