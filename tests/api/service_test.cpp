// The service call with the library's code linked in: token capture against a scripted API, with
// the clock fixed so that expiry moments can be compared exactly.
#include "api/service.h"

#include <gtest/gtest.h>

#include "api/thread_settings.h"
#include "base/error.h"
#include "base/text.h"
#include "catalogue/catalogue.h"
#include "net/tls_channel.h"
#include "platform/clock.h"
#include "platform/library_entry.h"
#include "support/scripted_api.h"
#include "support/scripted_server.h"
#include "support/temp_dir.h"

namespace tessora {
namespace {

using test::JsonReply;
using test::ScriptedApi;

constexpr char kEndpoints[] = R"({"ENDPOINTS": {
  "AUTHORIZE": {"route": "/v1/oauth/token", "method": "POST"},
  "CHARGE_DETAIL": {"route": "/v1/charges/:id", "method": "GET"}
}})";

double gNow = 0;
DateTime FixedClock() {
  return gNow;
}

class ServiceTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(LibraryStartup());
    gNow = *EncodeDateTime({2026, 3, 1, 12, 0, 0, 0});
    platform::SetTestClock(&FixedClock);
  }
  void TearDown() override {
    platform::SetTestClock(nullptr);
    LibraryShutdown();
    ResetConfigForTesting();
  }

  // Points the thread at `api` with an endpoint file of the given text.
  void Configure(const ScriptedApi& api, const std::string& endpoints = kEndpoints) {
    test::WriteFileBytes(dir_ / "endpoints.json", endpoints);
    ThreadSettings& settings = CurrentSettings();
    settings.clientId = u"client";
    settings.clientSecret = u"secret";
    settings.environment = AsciiToText(api.Environment());
    settings.configFileName = u"endpoints.json";
  }

  // Sets a token that a failed or skipped capture must leave alone.
  void SetEarlierToken() {
    ThreadSettings& settings = CurrentSettings();
    settings.accessToken = u"old-token";
    settings.tokenType = u"Old";
    settings.tokenExpiration = 1234.5;
  }

  test::TempDir dir_;
  test::ScopedCurrentDir cwd_{dir_.Path()};
};

struct CaptureCase {
  const char* name;
  std::string body;
  std::u16string accessToken;
  std::u16string tokenType;
  // Seconds after the fixed clock; nothing: the expiry keeps its earlier value.
  std::optional<std::int64_t> expiresIn;
};

class TokenCapture : public ServiceTest, public ::testing::WithParamInterface<CaptureCase> {};

TEST_P(TokenCapture, StoresTheTokenOfTheResponse) {
  const CaptureCase& c = GetParam();
  ScriptedApi api({JsonReply("200 OK", c.body)});
  Configure(api);
  SetEarlierToken();
  EXPECT_EQ(CallService(CurrentSettings(), u"AUTHORIZE", u"", u"", u""), Utf8ToText(c.body));
  const ThreadSettings& settings = CurrentSettings();
  EXPECT_EQ(settings.accessToken, c.accessToken);
  EXPECT_EQ(settings.tokenType, c.tokenType);
  if (c.expiresIn) {
    EXPECT_EQ(settings.tokenExpiration, gNow + static_cast<double>(*c.expiresIn) / 86400.0);
  } else {
    EXPECT_EQ(settings.tokenExpiration, 1234.5);
  }
}

INSTANTIATE_TEST_SUITE_P(
    Table, TokenCapture,
    ::testing::Values(
        CaptureCase{"token", R"({"access_token":"abc","token_type":"Bearer","expires_in":3600})",
                    u"abc", u"Bearer", 3600},
        CaptureCase{"names in other letter case",
                    R"({"ACCESS_TOKEN":"abc","Token_Type":"bearer","EXPIRES_IN":60})", u"abc",
                    u"bearer", 60},
        CaptureCase{"error object", R"({"error":"invalid_client"})", u"", u"", 0},
        CaptureCase{"empty body", "", u"", u"", 0},
        CaptureCase{"null members", R"({"access_token":null,"expires_in":null})", u"", u"", 0},
        CaptureCase{"negative lifetime", R"({"access_token":"a","expires_in":-86400})", u"a", u"",
                    -86400},
        CaptureCase{"unauthorized", "UNAUTHORIZED", u"old-token", u"Old", std::nullopt},
        CaptureCase{"unauthorized in lower case", "unauthorized", u"old-token", u"Old",
                    std::nullopt},
        CaptureCase{"unauthorized in mixed case", "UnAuthorized", u"old-token", u"Old",
                    std::nullopt}),
    [](const auto& row) {
      std::string name = row.param.name;
      for (char& c : name) {
        if (!std::isalnum(static_cast<unsigned char>(c))) c = '_';
      }
      return name;
    });

TEST_F(ServiceTest, TheLifetimeIsAddedInDaysWithFullPrecision) {
  ScriptedApi api({JsonReply("200 OK", R"({"access_token":"a","expires_in":3600})")});
  Configure(api);
  CallService(CurrentSettings(), u"AUTHORIZE", u"", u"", u"");
  // One hour: the token is valid at its expiry moment and expired a millisecond later.
  EXPECT_DOUBLE_EQ(CurrentSettings().tokenExpiration, gNow + 1.0 / 24.0);
  gNow = *EncodeDateTime({2026, 3, 1, 13, 0, 0, 0});
  EXPECT_FALSE(TokenExpired(CurrentSettings()));
  gNow = *EncodeDateTime({2026, 3, 1, 13, 0, 0, 1});
  EXPECT_TRUE(TokenExpired(CurrentSettings()));
}

struct FailedCapture {
  const char* name;
  std::string body;
  std::u16string message;
  std::u16string accessToken;  // what the settings hold after the failure
  std::u16string tokenType;
};

class FailedTokenCapture : public ServiceTest,
                           public ::testing::WithParamInterface<FailedCapture> {};

TEST_P(FailedTokenCapture, KeepsWhatWasStoredBeforeTheFailure) {
  const FailedCapture& c = GetParam();
  ScriptedApi api({JsonReply("200 OK", c.body)});
  Configure(api);
  SetEarlierToken();
  try {
    CallService(CurrentSettings(), u"AUTHORIZE", u"", u"", u"");
    FAIL() << "no failure";
  } catch (const Error& error) {
    EXPECT_EQ(error.Message(), c.message);
  }
  EXPECT_EQ(CurrentSettings().accessToken, c.accessToken);
  EXPECT_EQ(CurrentSettings().tokenType, c.tokenType);
  EXPECT_EQ(CurrentSettings().tokenExpiration, 1234.5);
}

INSTANTIATE_TEST_SUITE_P(
    Table, FailedTokenCapture,
    ::testing::Values(
        FailedCapture{"lifetime_as_text",
                      R"({"access_token":"new","token_type":"Bearer","expires_in":"3600"})",
                      u"Invalid class typecast", u"new", u"Bearer"},
        FailedCapture{"lifetime_with_fraction",
                      R"({"access_token":"new","token_type":"Bearer","expires_in":3600.0})",
                      u"Invalid class typecast", u"new", u"Bearer"},
        FailedCapture{"token_as_number", R"({"access_token":42})", u"Invalid class typecast",
                      u"old-token", u"Old"},
        FailedCapture{"type_as_number", R"({"access_token":"new","token_type":1})",
                      u"Invalid class typecast", u"new", u"Old"},
        FailedCapture{"html_page", "<html>Bad Gateway</html>",
                      u"Unexpected token ILLEGAL. (Line: 1 Col: 0)", u"old-token", u"Old"},
        FailedCapture{"unauthorized_inside_longer_text", "UNAUTHORIZED!",
                      u"Expected {. (Line: 1 Col: 13)", u"old-token", u"Old"}),
    [](const auto& row) { return std::string(row.param.name); });

TEST_F(ServiceTest, OnlyTheTokenOperationTouchesTheToken) {
  ScriptedApi api({JsonReply("200 OK", R"({"access_token":"stolen","expires_in":99})")});
  Configure(api);
  SetEarlierToken();
  CallService(CurrentSettings(), u"CHARGE_DETAIL", u"id=1", u"", u"");
  EXPECT_EQ(CurrentSettings().accessToken, u"old-token");
  EXPECT_EQ(CurrentSettings().tokenExpiration, 1234.5);
}

TEST_F(ServiceTest, TheTokenOperationIsRecognisedInAnyLetterCase) {
  ScriptedApi api({JsonReply("200 OK", R"({"access_token":"abc","token_type":"Bearer"})")});
  Configure(api, R"({"ENDPOINTS": {"authorize": {"route": "/v1/oauth/token", "method": "POST"}}})");
  CallService(CurrentSettings(), u"authorize", u"", u"", u"");
  const auto requests = api.Requests(1);
  ASSERT_EQ(requests.size(), 1u);
  EXPECT_NE(requests[0].head.find("\r\nAuthorization: Basic Y2xpZW50OnNlY3JldA==\r\n"),
            std::string::npos);
  EXPECT_EQ(CurrentSettings().accessToken, u"abc");
  // The catalogue lookup still uses the name as passed.
  EXPECT_THROW(CallService(CurrentSettings(), u"AUTHORIZE", u"", u"", u""), Error);
}

TEST_F(ServiceTest, ANameWithBlanksIsNotTheTokenOperation) {
  ScriptedApi api({JsonReply("200 OK", R"({"access_token":"abc"})")});
  Configure(api,
            R"({"ENDPOINTS": {" AUTHORIZE": {"route": "/v1/oauth/token", "method": "POST"}}})");
  SetEarlierToken();
  CallService(CurrentSettings(), u" AUTHORIZE", u"", u"", u"");
  EXPECT_EQ(api.Requests(1)[0].head.find("Authorization: Basic"), std::string::npos);
  EXPECT_EQ(CurrentSettings().accessToken, u"old-token");
}

TEST_F(ServiceTest, ATokenOperationOverGetSendsNoBasicCredentialsButCapturesTheToken) {
  ScriptedApi api({JsonReply("200 OK", R"({"access_token":"abc","token_type":"Bearer"})")});
  Configure(api, R"({"ENDPOINTS": {"AUTHORIZE": {"route": "/v1/oauth/token", "method": "GET"}}})");
  CallService(CurrentSettings(), u"AUTHORIZE", u"", u"", u"");
  const auto requests = api.Requests(1);
  ASSERT_EQ(requests.size(), 1u);
  EXPECT_EQ(requests[0].RequestLine(), "GET /api.tessora.net/v1/oauth/token HTTP/1.1");
  EXPECT_EQ(requests[0].head.find("Authorization"), std::string::npos);
  EXPECT_EQ(CurrentSettings().accessToken, u"abc");
}

TEST_F(ServiceTest, AnUnknownOperationSendsNothing) {
  ScriptedApi api({JsonReply("200 OK", "{}")});
  Configure(api);
  SetEarlierToken();
  try {
    CallService(CurrentSettings(), u"NO_SUCH_OPERATION", u"", u"", u"");
    FAIL() << "no failure";
  } catch (const Error& error) {
    EXPECT_EQ(error.Message(), u"Problem in endpoint");
  }
  EXPECT_EQ(api.Requests().size(), 0u);
  EXPECT_EQ(CurrentSettings().accessToken, u"old-token");
}

TEST_F(ServiceTest, AStalledServerTimesOutWithItsReason) {
  test::ScriptedServer server(test::ScriptedServer::kTls, [](test::ServerConnection& connection) {
    connection.ReadHead();
    connection.Hang(5000);
  });
  ScriptedApi unused({});
  Configure(unused);
  CurrentSettings().environment = u"127.0.0.1:" + IntToText(server.Port()) + u"/";
  TlsChannel::SetSocketTimeoutForTesting(300);
  const std::u16string result = CallService(CurrentSettings(), u"CHARGE_DETAIL", u"id=1", u"", u"");
  TlsChannel::SetSocketTimeoutForTesting(0);
  EXPECT_EQ(result, u"");
  EXPECT_EQ(CurrentSettings().lastStatus, 0);
  EXPECT_EQ(CurrentSettings().lastReason, u"Read timed out.");
}

// Reasons name what failed where: the handshake, not the connect, of a server that accepts TCP and
// never speaks TLS; the proxy, not the API host, for what the proxy sent.
TEST_F(ServiceTest, ASilentHandshakeIsATlsTimeOut) {
  test::ScriptedServer server(test::ScriptedServer::kPlain,
                              [](test::ServerConnection& connection) { connection.Hang(5000); });
  ScriptedApi unused({});
  Configure(unused);
  CurrentSettings().environment = u"127.0.0.1:" + IntToText(server.Port()) + u"/";
  TlsChannel::SetSocketTimeoutForTesting(300);
  EXPECT_EQ(CallService(CurrentSettings(), u"CHARGE_DETAIL", u"id=1", u"", u""), u"");
  TlsChannel::SetSocketTimeoutForTesting(0);
  EXPECT_EQ(CurrentSettings().lastReason,
            u"TLS handshake with 127.0.0.1:" + IntToText(server.Port()) +
                u" timed out: Socket Error # 10060 Connection timed out.");
}

// A TLS failure after the handshake (a record no TLS peer would send, in the middle of the body)
// is the connection's, not the handshake's; the call returns the status line it read.
TEST_F(ServiceTest, ATlsFailureAfterTheHandshakeIsTheConnections) {
  test::ScriptedServer server(test::ScriptedServer::kTls, [](test::ServerConnection& connection) {
    connection.ReadHead();
    connection.Write("HTTP/1.1 200 OK\r\nContent-Length: 100\r\n\r\n{\"id\":");
    // An application-data record whose bytes do not decrypt.
    connection.WriteBeneathTls(std::string("\x17\x03\x03\x00\x20", 5) + std::string(32, 'x'));
    connection.ReadUntilClosed(2000);
  });
  ScriptedApi unused({});
  Configure(unused);
  CurrentSettings().environment = u"127.0.0.1:" + IntToText(server.Port()) + u"/";
  EXPECT_EQ(CallService(CurrentSettings(), u"CHARGE_DETAIL", u"id=1", u"", u""),
            u"HTTP/1.1 200 OK");
  const std::u16string prefix =
      u"The TLS connection to 127.0.0.1:" + IntToText(server.Port()) + u" failed: ";
  EXPECT_EQ(CurrentSettings().lastReason.rfind(prefix, 0), 0u)
      << TextToUtf8(CurrentSettings().lastReason);
}

struct ProxyAnswerCase {
  const char* name;
  std::string answer;
  std::u16string reason;
};

class ProxyAnswer : public ServiceTest, public ::testing::WithParamInterface<ProxyAnswerCase> {};

TEST_P(ProxyAnswer, IsTheProxysInTheReason) {
  const std::string answer = GetParam().answer;
  test::ScriptedServer proxy(test::ScriptedServer::kPlain,
                             [&answer](test::ServerConnection& connection) {
                               connection.ReadHead();
                               connection.Write(answer);
                               connection.Close();
                             });
  ScriptedApi unused({});
  Configure(unused);
  CurrentSettings().environment = u"api.example/";
  CurrentSettings().proxyServer = u"127.0.0.1";
  CurrentSettings().proxyPort = proxy.Port();
  EXPECT_EQ(CallService(CurrentSettings(), u"CHARGE_DETAIL", u"id=1", u"", u""), u"");
  std::u16string expected = GetParam().reason;
  const std::size_t port = expected.find(u"PORT");
  if (port != std::u16string::npos) expected.replace(port, 4, IntToText(proxy.Port()));
  EXPECT_EQ(CurrentSettings().lastReason, expected);
}

INSTANTIATE_TEST_SUITE_P(
    Table, ProxyAnswer,
    ::testing::Values(
        ProxyAnswerCase{"OverLongLine", std::string(20000, 'x') + "\r\n",
                        u"The answer from the proxy 127.0.0.1:PORT was not accepted: Max line "
                        u"length exceeded."},
        ProxyAnswerCase{"ClosedBeforeAnswering", "",
                        u"The proxy 127.0.0.1:PORT closed the connection before the answer was "
                        u"complete."},
        ProxyAnswerCase{
            "HostileStatusLine", "HTTP/1.1 403 " + std::string(300, 'A') + "\rX\x01\r\n\r\n",
            u"The proxy refused the tunnel: HTTP/1.1 403 " + std::u16string(147, u'A') + u"..."},
        ProxyAnswerCase{"ControlCharactersInTheStatusLine", "HTTP/1.1 403 No\rX\x01\r\n\r\n",
                        u"The proxy refused the tunnel: HTTP/1.1 403 No X "}),
    [](const auto& row) { return std::string(row.param.name); });

TEST_F(ServiceTest, AnAnswerClearsTheReasonOfTheCallBefore) {
  ScriptedApi api({JsonReply("201 Created", "{}")});
  Configure(api);
  CurrentSettings().lastReason = u"earlier";
  CurrentSettings().lastStatus = 7;
  EXPECT_EQ(CallService(CurrentSettings(), u"CHARGE_DETAIL", u"id=1", u"", u""), u"{}");
  EXPECT_EQ(CurrentSettings().lastStatus, 201);
  EXPECT_EQ(CurrentSettings().lastReason, u"");
}

}  // namespace
}  // namespace tessora
