// Settings at work in real calls against loopback servers: the time-outs, and the endpoint file's
// "SETTINGS".
#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <mutex>
#include <string>
#include <vector>

#include "api/service.h"
#include "api/settings.h"
#include "api/thread_settings.h"
#include "base/error.h"
#include "base/fault_injection.h"
#include "base/text.h"
#include "catalogue/catalogue.h"
#include "net/tls_library.h"
#include "platform/clock.h"
#include "platform/library_entry.h"
#include "platform/socket.h"
#include "support/scripted_api.h"
#include "support/scripted_server.h"
#include "support/temp_dir.h"

namespace tessora {
namespace {

constexpr char kEndpoints[] = R"({"ENDPOINTS": {
  "AUTHORIZE": {"route": "/v1/oauth/token", "method": "POST"},
  "CHARGE_DETAIL": {"route": "/v1/charges/:id", "method": "GET"}
}})";

// A clock that moves 100 ms on every reading, so that a deadline passes after a known number of
// readings whatever the real time.
std::atomic<std::int64_t> gReadings{0};
DateTime SteppingClock() {
  const std::int64_t reading = gReadings.fetch_add(1);
  return 46000.0 + static_cast<double>(reading) * 100.0 / 86400000.0;
}

class SettingsCallTest : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(LibraryStartup()); }
  void TearDown() override {
    platform::SetTestClock(nullptr);
    LibraryShutdown();
  }

  void Configure(int port, const std::string& endpoints = kEndpoints) {
    test::WriteFileBytes(dir_ / "endpoints.json", endpoints);
    ThreadSettings& settings = CurrentSettings();
    settings.environment = u"127.0.0.1:" + IntToText(port) + u"/";
    settings.configFileName = u"endpoints.json";
  }
  void Set(const char16_t* name, const char16_t* value) {
    ASSERT_EQ(SetOption(CurrentSettings(), name, value), u"");
  }
  std::u16string Call() {
    CallService(CurrentSettings(), u"CHARGE_DETAIL", u"id=1", u"", u"");
    return CurrentSettings().lastReason;
  }
  // A call to the server on `port` with a deadline of `callMs` on the stepping clock: its reason.
  std::u16string CallWithDeadline(int port, int callMs) {
    Configure(port);
    Set(u"timeout.call-ms", IntToText(callMs).c_str());
    gReadings = 0;
    platform::SetTestClock(&SteppingClock);
    return Call();
  }
  // The reason of a call to the server on `port` that passed its deadline of `callMs`.
  static std::u16string DeadlineReason(int port, int callMs) {
    return u"No answer from 127.0.0.1:" + IntToText(port) + u": the call exceeded its " +
           IntToText(callMs) + u" ms.";
  }

  test::TempDir dir_;
  test::ScopedCurrentDir cwd_{dir_.Path()};
};

// Answers with a body announced as 100000 bytes and sent one byte at a time: every receive makes
// progress, so only the call's deadline can end it.
void Trickle(test::ServerConnection& connection) {
  connection.ReadHead();
  if (!connection.Write("HTTP/1.1 200 OK\r\nContent-Length: 100000\r\n\r\n")) return;
  for (int i = 0; i < 100000; ++i) {
    if (!connection.Write("x")) return;
    connection.Hang(5);
  }
}

TEST_F(SettingsCallTest, TheCallDeadlineEndsATricklingAnswer) {
  test::ScriptedServer server(test::ScriptedServer::kTls, &Trickle);
  EXPECT_EQ(CallWithDeadline(server.Port(), 3000), DeadlineReason(server.Port(), 3000));
  EXPECT_EQ(CurrentSettings().lastStatus, 200);
}

// A server that takes the client's hello and then says nothing: the handshake ends at the call's
// deadline, not at the socket's 30 s.
TEST_F(SettingsCallTest, TheCallDeadlineEndsASilentHandshake) {
  test::ScriptedServer server(test::ScriptedServer::kPlain, [](test::ServerConnection& connection) {
    if (!connection.WaitForData()) return;
    connection.Hang(20000);
  });
  EXPECT_EQ(CallWithDeadline(server.Port(), 300), DeadlineReason(server.Port(), 300));
}

// A server that paces its handshake a byte at a time keeps every receive short; the call's
// deadline still ends the handshake.
TEST_F(SettingsCallTest, TheCallDeadlineEndsATricklingHandshake) {
  if (!TlsLibraryHasTls13()) GTEST_SKIP() << "the 1.0 line reads the handshake itself";
  test::ScriptedServer server(test::ScriptedServer::kPlain, [](test::ServerConnection& connection) {
    const std::string header = connection.Read(5);
    if (header.size() != 5) return;
    connection.Read(static_cast<unsigned char>(header[3]) * 256u +
                    static_cast<unsigned char>(header[4]));
    // A handshake record announced at its largest, then its bytes one by one.
    if (!connection.Write(std::string("\x16\x03\x03\x40\x00", 5))) return;
    for (int i = 0; i < 4000; ++i) {
      if (!connection.Write(std::string(1, '\x02'))) return;
      connection.Hang(5);
    }
  });
  EXPECT_EQ(CallWithDeadline(server.Port(), 3000), DeadlineReason(server.Port(), 3000));
}

TEST_F(SettingsCallTest, WithoutADeadlineTheAnswerIsReadWhole) {
  test::ScriptedApi api({test::JsonReply("200 OK", R"({"id":1})")});
  Configure(api.Port());
  platform::SetTestClock(&SteppingClock);
  EXPECT_EQ(CallService(CurrentSettings(), u"CHARGE_DETAIL", u"id=1", u"", u""), u"{\"id\":1}");
  EXPECT_EQ(CurrentSettings().lastReason, u"");
}

TEST_F(SettingsCallTest, TheDeadlineBoundsTheConnect) {
  platform::InjectFault(platform::Fault::kConnect, platform::kHangingConnect);
  EXPECT_EQ(CallWithDeadline(9, 300), DeadlineReason(9, 300));
}

TEST_F(SettingsCallTest, TheConnectTimeOutIsTheThreads) {
  Configure(9);
  Set(u"timeout.connect-ms", u"50");
  platform::InjectFault(platform::Fault::kConnect, platform::kHangingConnect);
  EXPECT_EQ(Call(), u"Connecting to 127.0.0.1:9 failed: Connect timed out.");
}

TEST_F(SettingsCallTest, TheConnectTimeOutBoundsTheNameLookup) {
  Configure(9);
  CurrentSettings().environment = u"sandbox.";
  Set(u"timeout.connect-ms", u"50");
  platform::InjectFault(platform::Fault::kResolve, platform::kHangingConnect);
  EXPECT_EQ(Call(),
            u"Connecting to sandbox.api.tessora.net:443 failed: Host name lookup timed out.");
}

TEST_F(SettingsCallTest, TheReceiveTimeOutIsTheThreads) {
  test::ScriptedServer server(test::ScriptedServer::kTls, [](test::ServerConnection& connection) {
    connection.ReadHead();
    connection.Hang(5000);
  });
  Configure(server.Port());
  Set(u"timeout.io-ms", u"100");
  EXPECT_EQ(Call(), u"Read timed out.");
}

TEST_F(SettingsCallTest, TheEndpointFilesSettingsApplyFromItsFirstRead) {
  test::ScriptedApi api({test::JsonReply("200 OK", "{}")});
  Configure(api.Port(), R"({"SETTINGS": {"timeout.connect-ms": 1500, "timeout.io-ms": "2500",
    "no.such-key": "x", "timeout.call-ms": "soon"},
    "ENDPOINTS": {"CHARGE_DETAIL": {"route": "/v1/charges/:id", "method": "GET"}}})");
  Call();
  const ThreadSettings& settings = CurrentSettings();
  const SettingValue connect = OptionInForce(&settings, *FindSettingKey(u"timeout.connect-ms"));
  EXPECT_EQ(connect.value, u"1500");
  EXPECT_EQ(connect.source, SettingSource::kEndpointFile);
  EXPECT_EQ(CurrentCallOptions(settings).ioTimeoutMs, 2500);
  EXPECT_EQ(CurrentCallOptions(settings).callTimeoutMs, 0);  // "soon" is left out
}

TEST_F(SettingsCallTest, SettingsThatAreNotAnObjectLeaveTheOperationsWorking) {
  test::ScriptedApi api({test::JsonReply("200 OK", "{}")});
  Configure(api.Port(), R"({"SETTINGS": [1, 2],
    "ENDPOINTS": {"CHARGE_DETAIL": {"route": "/v1/charges/:id", "method": "GET"}}})");
  EXPECT_EQ(Call(), u"");
  EXPECT_EQ(CurrentSettings().lastStatus, 200);
}

// Whether `text` holds any run of five or more characters of `secret`.
bool HoldsPartOf(const std::string& text, const std::string& secret) {
  for (std::size_t at = 0; at + 5 <= secret.size(); ++at) {
    if (text.find(secret.substr(at, 5)) != std::string::npos) return true;
  }
  return false;
}

struct SecretsCase {
  const char* shown;
  bool masked;
};

class LogSecrets : public SettingsCallTest, public ::testing::WithParamInterface<SecretsCase> {};

TEST_P(LogSecrets, MaskedKeepsNoPartOfASecret) {
  constexpr char kAccessToken[] = "tok3nValueThatIsSecret9";
  test::ScriptedApi api(
      {test::JsonReply("200 OK", std::string(R"({"access_token":")") + kAccessToken +
                                     R"(","token_type":"Bearer","expires_in":3600})"),
       test::JsonReply("200 OK", R"({"id":1})")});
  Configure(api.Port());
  ThreadSettings& settings = CurrentSettings();
  settings.clientId = u"clientIdentity";
  settings.clientSecret = u"clientSecretValue";
  settings.partnerToken = u"pTok3nWord42x";
  ASSERT_EQ(SetOption(settings, u"log.secrets", AsciiToText(GetParam().shown)), u"");
  CallService(settings, u"AUTHORIZE", u"", u"", u"");
  CallService(settings, u"CHARGE_DETAIL", u"id=1", u"", u"");
  ASSERT_EQ(settings.lastStatus, 200);
  const std::string log = test::ReadFileBytes(dir_ / "Call Logs.txt");
  // "clientIdentity:clientSecretValue" in Base64, as the token request's Authorization carries it.
  const std::string basic = "Y2xpZW50SWRlbnRpdHk6Y2xpZW50U2VjcmV0VmFsdWU=";
  for (const std::string& secret :
       {basic, std::string("pTok3nWord42x"), std::string(kAccessToken)}) {
    SCOPED_TRACE(secret);
    EXPECT_EQ(HoldsPartOf(log, secret), !GetParam().masked);
  }
  if (GetParam().masked) {
    EXPECT_NE(log.find("Authorization: Basic ****<EOL>"), std::string::npos);
    EXPECT_NE(log.find("Authorization: Bearer ****ret9"), std::string::npos);
    EXPECT_NE(log.find("partner-token: ****d42x"), std::string::npos);
    EXPECT_NE(log.find(R"("access_token":"****ret9")"), std::string::npos);
  }
}

INSTANTIATE_TEST_SUITE_P(ClearOrMasked, LogSecrets,
                         ::testing::Values(SecretsCase{"clear", false},
                                           SecretsCase{"MASKED", true}));

TEST_F(SettingsCallTest, TheLogLimitReachesTheLoadingThreadsLog) {
  test::ScriptedApi api({test::JsonReply("200 OK", R"({"id":1})")});
  Configure(api.Port());
  Set(u"log.max-bytes", u"400");
  for (int i = 0; i < 3; ++i)
    CallService(CurrentSettings(), u"CHARGE_DETAIL", u"id=1", u"", u"");
  EXPECT_LE(test::ReadFileBytes(dir_ / "Call Logs.txt").size(), 400u);
  EXPECT_TRUE(std::filesystem::exists(dir_ / "Call Logs.txt.1"));
}

TEST_F(SettingsCallTest, ANewLogFileTakesEffectAtTheLoadingThreadsNextCall) {
  test::ScriptedApi api({test::JsonReply("200 OK", R"({"id":1})")});
  Configure(api.Port());
  Set(u"log.file", u"second.log");
  CallService(CurrentSettings(), u"CHARGE_DETAIL", u"id=1", u"", u"");
  EXPECT_NE(test::ReadFileBytes(dir_ / "second.log").find("GET /api.tessora.net/v1/charges/1"),
            std::string::npos);
  EXPECT_EQ(test::ReadFileBytes(dir_ / "Call Logs.txt"), "");
  Set(u"log.file", u"off");
  CallService(CurrentSettings(), u"CHARGE_DETAIL", u"id=1", u"", u"");
  EXPECT_EQ(CurrentSettings().callLog, nullptr);
}

// The log is open before the endpoint file is read: the file's log.secrets applies to the records
// written from the call that read it on; its log.file is not taken.
TEST_F(SettingsCallTest, TheEndpointFilesLogSettingsApplyToTheOpenLog) {
  test::ScriptedApi api({test::JsonReply("200 OK", R"({"id":1})")});
  Configure(api.Port(), R"({"SETTINGS": {"log.secrets": "masked", "log.file": "elsewhere.txt"},
    "ENDPOINTS": {"CHARGE_DETAIL": {"route": "/v1/charges/:id", "method": "GET"}}})");
  CurrentSettings().partnerToken = u"pTok3nWord42x";
  CallService(CurrentSettings(), u"CHARGE_DETAIL", u"id=1", u"", u"");
  const std::string log = test::ReadFileBytes(dir_ / "Call Logs.txt");
  EXPECT_NE(log.find("partner-token: ****d42x"), std::string::npos);
  EXPECT_FALSE(std::filesystem::exists(dir_ / "elsewhere.txt"));
}

TEST_F(SettingsCallTest, TheApiHostReplacesTheBuildsSuffix) {
  std::mutex lock;
  std::vector<std::string> heads;
  test::ScriptedServer server(test::ScriptedServer::kTls, [&](test::ServerConnection& connection) {
    std::string head = connection.ReadHead();
    connection.Write(test::JsonReply("200 OK", R"({"id":1})"));
    const std::lock_guard<std::mutex> guard(lock);
    heads.push_back(std::move(head));
  });
  Configure(server.Port());
  Set(u"api.host", u"Staging.Tessora.Test");
  EXPECT_EQ(Call(), u"");
  EXPECT_NE(SetOption(CurrentSettings(), u"api.host", u"evil.example/x"), u"");
  EXPECT_EQ(Call(), u"");  // the refused value changed nothing
  ASSERT_TRUE(server.WaitForFinished(2));
  const std::lock_guard<std::mutex> guard(lock);
  ASSERT_EQ(heads.size(), 2u);
  const std::string host = "Host: 127.0.0.1:" + std::to_string(server.Port()) + "\r\n";
  for (const std::string& head : heads) {
    EXPECT_TRUE(head.starts_with("GET /staging.tessora.test/v1/charges/1 HTTP/1.1\r\n")) << head;
    EXPECT_NE(head.find(host), std::string::npos) << head;
  }
  const std::string log = test::ReadFileBytes(dir_ / "Call Logs.txt");
  EXPECT_NE(log.find("GET /staging.tessora.test/v1/charges/1"), std::string::npos);
  EXPECT_EQ(log.find("/" TESSORA_API_HOST "/"), std::string::npos);
}

struct MaxVersionCase {
  const char16_t* value;
  int version;  // what the server agreed on
};

class TlsMaxVersion : public SettingsCallTest,
                      public ::testing::WithParamInterface<MaxVersionCase> {};

TEST_P(TlsMaxVersion, TheHandshakeAgreesOnItAndTheSecondCallResumes) {
  if (GetParam().version == 0x0304 && !TlsLibraryHasTls13()) {
    GTEST_SKIP() << "the loaded OpenSSL has no TLS 1.3";
  }
  std::mutex lock;
  std::vector<int> versions;
  std::vector<bool> resumed;
  test::ScriptedServer server(test::ScriptedServer::kTls, [&](test::ServerConnection& connection) {
    connection.ReadHead();
    connection.Write(test::JsonReply("200 OK", R"({"id":1})"));
    const std::lock_guard<std::mutex> guard(lock);
    versions.push_back(connection.TlsVersion());
    resumed.push_back(connection.Resumed());
  });
  Configure(server.Port());
  Set(u"tls.max-version", GetParam().value);
  EXPECT_EQ(Call(), u"");
  ASSERT_TRUE(server.WaitForFinished(1));
  EXPECT_EQ(Call(), u"");
  ASSERT_TRUE(server.WaitForFinished(2));
  const std::lock_guard<std::mutex> guard(lock);
  EXPECT_EQ(versions, (std::vector<int>{GetParam().version, GetParam().version}));
  EXPECT_EQ(resumed, (std::vector<bool>{false, true}));
}

INSTANTIATE_TEST_SUITE_P(OneTwoOrOneThree, TlsMaxVersion,
                         ::testing::Values(MaxVersionCase{u"1.2", 0x0303},
                                           MaxVersionCase{u"1.3", 0x0304}));

// With an OpenSSL that has no TLS 1.3 (the 1.0.2 DLLs), "1.3" fails the call before anything is
// sent, saying why; "1.2" calls go on as before.
TEST_F(SettingsCallTest, Tls13WithoutATlsLibraryThatHasItFailsBeforeSending) {
  if (TlsLibraryHasTls13()) GTEST_SKIP() << "the loaded OpenSSL has TLS 1.3";
  std::atomic<int> requests{0};
  test::ScriptedServer server(test::ScriptedServer::kTls, [&](test::ServerConnection& connection) {
    if (connection.ReadHead().empty()) return;
    ++requests;
    connection.Write(test::JsonReply("200 OK", R"({"id":1})"));
  });
  Configure(server.Port());
  Set(u"tls.max-version", u"1.3");
  const std::u16string reason = Call();
  EXPECT_EQ(reason.rfind(u"TLS handshake with 127.0.0.1:" + IntToText(server.Port()) +
                             u" failed: TLS 1.3 needs OpenSSL 1.1.1 or later; the loaded OpenSSL "
                             u"is 1.",
                         0),
            0u)
      << TextToUtf8(reason);
  Set(u"tls.max-version", u"1.2");
  EXPECT_EQ(Call(), u"");
  EXPECT_EQ(requests, 1);
}

// A TLS 1.3 session is not offered on a connection limited to TLS 1.2, nor the other way round.
TEST_F(SettingsCallTest, SessionsAreKeptPerHighestVersion) {
  if (!TlsLibraryHasTls13()) GTEST_SKIP() << "the loaded OpenSSL has no TLS 1.3";
  std::mutex lock;
  std::vector<bool> resumed;
  test::ScriptedServer server(test::ScriptedServer::kTls, [&](test::ServerConnection& connection) {
    connection.ReadHead();
    connection.Write(test::JsonReply("200 OK", R"({"id":1})"));
    const std::lock_guard<std::mutex> guard(lock);
    resumed.push_back(connection.Resumed());
  });
  Configure(server.Port());
  int calls = 0;
  for (const char16_t* value : {u"1.3", u"1.2", u"1.3", u"1.2"}) {
    Set(u"tls.max-version", value);
    EXPECT_EQ(Call(), u"");
    ASSERT_TRUE(server.WaitForFinished(++calls));
  }
  const std::lock_guard<std::mutex> guard(lock);
  EXPECT_EQ(resumed, (std::vector<bool>{false, false, true, true}));
}

struct TunnelCase {
  const char16_t* value;
  bool inside;  // whether the request inside the tunnel carries Proxy-Authorization
};

class CredentialsInTunnel : public SettingsCallTest,
                            public ::testing::WithParamInterface<TunnelCase> {};

TEST_P(CredentialsInTunnel, TheConnectRequestAlwaysCarriesThem) {
  std::mutex lock;
  std::string connect;
  std::string inner;
  // The proxy answers the CONNECT and then plays the API server inside the tunnel.
  test::ScriptedServer proxy(test::ScriptedServer::kPlain, [&](test::ServerConnection& connection) {
    std::string head = connection.ReadHead();
    if (!connection.Write("HTTP/1.1 200 Connection established\r\n\r\n")) return;
    if (!connection.StartTls()) return;
    std::string request = connection.ReadHead();
    connection.Write(test::JsonReply("200 OK", "{}"));
    const std::lock_guard<std::mutex> guard(lock);
    connect = std::move(head);
    inner = std::move(request);
  });
  Configure(1);
  ThreadSettings& settings = CurrentSettings();
  settings.proxyServer = u"127.0.0.1";
  settings.proxyPort = proxy.Port();
  settings.proxyUserName = u"proxyUser";
  settings.proxyPassword = u"proxyPassword";
  Set(u"proxy.credentials-in-tunnel", GetParam().value);
  EXPECT_EQ(Call(), u"");
  ASSERT_TRUE(proxy.WaitForFinished(1));
  const std::lock_guard<std::mutex> guard(lock);
  constexpr char kLine[] = "Proxy-Authorization: Basic cHJveHlVc2VyOnByb3h5UGFzc3dvcmQ=\r\n";
  EXPECT_NE(connect.find(kLine), std::string::npos) << connect;
  EXPECT_EQ(inner.find("Proxy-Authorization") != std::string::npos, GetParam().inside) << inner;
}

INSTANTIATE_TEST_SUITE_P(OnOrOff, CredentialsInTunnel,
                         ::testing::Values(TunnelCase{u"on", true}, TunnelCase{u"OFF", false}));

TEST_F(SettingsCallTest, ExtraHeaderLinesGoAfterTheLibrarysOwn) {
  test::ScriptedApi api({test::JsonReply("200 OK", R"({"id":1})")});
  Configure(api.Port());
  CallService(CurrentSettings(), u"CHARGE_DETAIL", u"id=1", u"", u"");
  Set(u"request.headers", u"X-Trace: abc 1\nX-Other: 2");
  CallService(CurrentSettings(), u"CHARGE_DETAIL", u"id=1", u"", u"");
  Set(u"request.headers", u"");
  CallService(CurrentSettings(), u"CHARGE_DETAIL", u"id=1", u"", u"");
  const std::vector<test::RecordedRequest> requests = api.Requests(3);
  ASSERT_EQ(requests.size(), 3u);
  std::vector<std::string> expected = requests[0].HeaderLines();
  EXPECT_EQ(requests[2].HeaderLines(), expected);
  expected.push_back("X-Trace: abc 1");
  expected.push_back("X-Other: 2");
  EXPECT_EQ(requests[1].HeaderLines(), expected);
}

struct ReuseCase {
  const char16_t* value;
  int connections;
  const char* postLine;  // the request line of the POST
};

class ConnectionReuse : public SettingsCallTest, public ::testing::WithParamInterface<ReuseCase> {};

TEST_P(ConnectionReuse, TwoCallsOfAThreadShareOneConnectionWhenOn) {
  test::ScriptedApi api({test::JsonReply("200 OK", R"({"id":1})")});
  Configure(api.Port());
  Set(u"connection.reuse", GetParam().value);
  CallService(CurrentSettings(), u"AUTHORIZE", u"", u"", u"");
  CallService(CurrentSettings(), u"CHARGE_DETAIL", u"id=1", u"", u"");
  EXPECT_EQ(CurrentSettings().lastStatus, 200);
  const std::vector<test::RecordedRequest> requests = api.Requests(2);
  ASSERT_EQ(requests.size(), 2u);
  EXPECT_EQ(requests[0].RequestLine(), GetParam().postLine);
  EXPECT_EQ(requests[1].RequestLine(), "GET /api.tessora.net/v1/charges/1 HTTP/1.1");
  EXPECT_EQ(api.Connections(), GetParam().connections);
}

INSTANTIATE_TEST_SUITE_P(
    OnOrOff, ConnectionReuse,
    ::testing::Values(ReuseCase{u"on", 1, "POST /api.tessora.net/v1/oauth/token HTTP/1.1"},
                      ReuseCase{u"off", 2, "POST /api.tessora.net/v1/oauth/token HTTP/1.0"}));

TEST_F(SettingsCallTest, AKeptConnectionCarriesOnlyCallsOfItsTlsVersion) {
  if (!TlsLibraryHasTls13()) GTEST_SKIP() << "the loaded OpenSSL has no TLS 1.3";
  test::ScriptedApi api({test::JsonReply("200 OK", R"({"id":1})")});
  Configure(api.Port());
  Set(u"connection.reuse", u"on");
  Set(u"tls.max-version", u"1.3");
  CallService(CurrentSettings(), u"CHARGE_DETAIL", u"id=1", u"", u"");
  Set(u"tls.max-version", u"1.2");
  CallService(CurrentSettings(), u"CHARGE_DETAIL", u"id=1", u"", u"");
  CallService(CurrentSettings(), u"CHARGE_DETAIL", u"id=1", u"", u"");
  EXPECT_EQ(CurrentSettings().lastStatus, 200);
  ASSERT_EQ(api.Requests(3).size(), 3u);
  // The 1.2 call does not take the 1.3 connection; the next 1.2 call takes the 1.2 one.
  EXPECT_EQ(api.Connections(), 2);
}

// The call that does not take the kept TLS 1.3 connection connects with its own settings: the
// server agrees on TLS 1.2 with it.
TEST_F(SettingsCallTest, ACallThatLeavesTheKeptConnectionConnectsWithItsOwnTlsVersions) {
  if (!TlsLibraryHasTls13()) GTEST_SKIP() << "the loaded OpenSSL has no TLS 1.3";
  std::mutex lock;
  std::vector<int> versions;
  test::ScriptedServer server(test::ScriptedServer::kTls, [&](test::ServerConnection& connection) {
    {
      const std::lock_guard<std::mutex> guard(lock);
      versions.push_back(connection.TlsVersion());
    }
    for (int i = 0; i < 2 && !connection.ReadHead().empty(); ++i)
      connection.Write(test::JsonReply("200 OK", R"({"id":1})"));
  });
  Configure(server.Port());
  Set(u"connection.reuse", u"on");
  Set(u"tls.max-version", u"1.3");
  CallService(CurrentSettings(), u"CHARGE_DETAIL", u"id=1", u"", u"");
  ASSERT_EQ(CurrentSettings().lastStatus, 200);
  Set(u"tls.max-version", u"1.2");
  CallService(CurrentSettings(), u"CHARGE_DETAIL", u"id=1", u"", u"");
  EXPECT_EQ(CurrentSettings().lastStatus, 200);
  const std::lock_guard<std::mutex> guard(lock);
  EXPECT_EQ(versions, (std::vector<int>{0x0304, 0x0303}));
}

TEST_F(SettingsCallTest, AFailureOnAKeptConnectionSaysTheRequestMayHaveArrived) {
  std::atomic<int> requests{0};
  test::ScriptedServer server(test::ScriptedServer::kTls, [&](test::ServerConnection& connection) {
    for (int i = 0; i < 2; ++i) {
      if (connection.ReadHead().empty()) return;
      if (++requests == 1) {
        connection.Write(test::JsonReply("200 OK", "{}"));
      } else {
        connection.Close();  // the second request got no answer
      }
    }
  });
  Configure(server.Port());
  Set(u"connection.reuse", u"on");
  CallService(CurrentSettings(), u"AUTHORIZE", u"", u"", u"");
  ASSERT_EQ(CurrentSettings().lastStatus, 200);
  CallService(CurrentSettings(), u"AUTHORIZE", u"", u"", u"");
  const std::u16string reason = CurrentSettings().lastReason;
  EXPECT_TRUE(reason.ends_with(
      u" The request went out on a kept connection and may have reached the server."))
      << TextToUtf8(reason);
  EXPECT_EQ(server.Connections(), 1);
}

}  // namespace
}  // namespace tessora
