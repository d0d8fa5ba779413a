// The whole library as a host uses it: loaded at run time, configured and called through its five
// exports, against scripted TLS servers in this process and the real proxies of the CTest
// fixtures.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <filesystem>
#include <map>
#include <regex>
#include <thread>

#include "support/host_library.h"
#include "support/peers.h"
#include "support/scripted_api.h"
#include "support/temp_dir.h"

#if defined(_WIN32)
#include <windows.h>
#endif

namespace tessora::test {
namespace {

constexpr char kEndpoints[] = R"({"ENDPOINTS": {
  "AUTHORIZE": {"route": "/v1/oauth/token", "method": "POST"},
  "CHARGE_CREATE": {"route": "/v1/charges", "method": "POST"},
  "CHARGE_DETAIL": {"route": "/v1/charges/:id", "method": "GET"},
  "CHARGE_UPDATE": {"route": "/v1/charges/:id", "method": "PUT"},
  "CHARGE_DELETE": {"route": "/v1/charges/:id", "method": "DELETE"}
}})";

constexpr char kTokenBody[] = R"({"access_token":"tok-1","token_type":"Bearer","expires_in":3600})";
constexpr char kUserAgent[] = "User-Agent: Mozilla/5.0 (Windows NT 6.1; Win64; x64; rv:47.0)";

// Each test loads the library in a fresh current directory holding the endpoint file; its log
// "Call Logs.txt" lands there too.
class EndToEnd : public ::testing::Test {
 protected:
  void SetUp() override {
    WriteFileBytes(dir_ / "endpoints.json", kEndpoints);
    ASSERT_TRUE(library_.Loaded());
  }

  void Configure(const ScriptedApi& api, const char* clientId = "client",
                 const char* partnerToken = "") {
    library_.configureService(clientId, "secret", api.Environment().c_str(), "endpoints.json",
                              partnerToken);
  }

  std::string Call(const char* operation, const char* parameters = "",
                   const char* optionalParameters = "", const char* body = "") {
    return Take(library_.tessoraNet(operation, parameters, optionalParameters, body));
  }

  std::string Token() {
    char* token = nullptr;
    library_.tessoraNetGetInstanceData(&token);
    return Take(token);
  }

  std::string Log() { return ReadFileBytes(dir_ / "Call Logs.txt"); }

  // Copies a result buffer and gives it back (hosts never do; see FreeResultBuffer).
  static std::string Take(char* buffer) {
    EXPECT_NE(buffer, nullptr);
    if (buffer == nullptr) return {};
    std::string text(buffer);
    FreeResultBuffer(buffer);
    return text;
  }

  TempDir dir_;
  ScopedCurrentDir cwd_{dir_.Path()};
  HostLibrary library_;
};

std::string HostLine(const ScriptedApi& api) {
  return "Host: 127.0.0.1:" + std::to_string(api.Port());
}

TEST_F(EndToEnd, TheTokenRequestSendsBasicCredentialsAndLaterCallsTheBearerToken) {
  ScriptedApi api({JsonReply("200 OK", kTokenBody), JsonReply("200 OK", R"({"id":"ch_1"})")});
  Configure(api);
  EXPECT_EQ(Call("AUTHORIZE"), kTokenBody);
  EXPECT_EQ(Token(), "tok-1");
  EXPECT_EQ(library_.tessoraNetTokenExpired(), 0);
  EXPECT_EQ(Call("CHARGE_DETAIL", "id=ch_1", "expand=customer"), R"({"id":"ch_1"})");

  const auto requests = api.Requests(2);
  ASSERT_EQ(requests.size(), 2u);
  EXPECT_EQ(requests[0].head,
            "POST /api.tessora.net/v1/oauth/token HTTP/1.0\r\n"
            "Content-Type: application/json\r\n"
            "api-sdk: delphi-3.1.0\r\n" +
                HostLine(api) +
                "\r\n"
                "Accept: application/json\r\n" +
                kUserAgent +
                "\r\n"
                "Authorization: Basic Y2xpZW50OnNlY3JldA==\r\n"
                "\r\n");
  EXPECT_EQ(requests[1].head,
            "GET /api.tessora.net/v1/charges/ch_1?expand=customer HTTP/1.1\r\n"
            "Content-Type: application/json\r\n"
            "Authorization: Bearer tok-1\r\n"
            "api-sdk: delphi-3.1.0\r\n" +
                HostLine(api) +
                "\r\n"
                "Accept: application/json\r\n" +
                kUserAgent + "\r\n\r\n");
}

struct MethodCase {
  const char* operation;
  const char* requestLine;
  bool sendsBody;
};

class EveryMethod : public EndToEnd, public ::testing::WithParamInterface<MethodCase> {};

TEST_P(EveryMethod, SendsTheHeaderLinesInOrder) {
  const MethodCase& c = GetParam();
  ScriptedApi api({JsonReply("200 OK", R"({"ok":true})")});
  Configure(api, "client", "partner-7");
  // "café" in the ANSI code page of the test environment (1252 under Wine, UTF-8 on Linux).
#if defined(_WIN32)
  const std::string body = "{\"amount\":100,\"description\":\"caf\xE9\"}";
#else
  const std::string body = "{\"amount\":100,\"description\":\"caf\xC3\xA9\"}";
#endif
  EXPECT_EQ(Call(c.operation, "id=ch_9", "", body.c_str()), R"({"ok":true})");
  const auto requests = api.Requests(1);
  ASSERT_EQ(requests.size(), 1u);
  std::vector<std::string> expected = {"Content-Type: application/json"};
  // The body travels as UTF-8.
  if (c.sendsBody) expected.push_back("Content-Length: 36");
  expected.insert(expected.end(), {"api-sdk: delphi-3.1.0", "partner-token: partner-7",
                                   HostLine(api), "Accept: application/json", kUserAgent});
  EXPECT_EQ(requests[0].RequestLine(), c.requestLine);
  EXPECT_EQ(requests[0].HeaderLines(), expected);
  EXPECT_EQ(requests[0].body, c.sendsBody ? R"({"amount":100,"description":"café"})" : "");
}

INSTANTIATE_TEST_SUITE_P(
    Table, EveryMethod,
    ::testing::Values(
        MethodCase{"CHARGE_CREATE", "POST /api.tessora.net/v1/charges HTTP/1.0", true},
        MethodCase{"CHARGE_DETAIL", "GET /api.tessora.net/v1/charges/ch_9 HTTP/1.1", false},
        MethodCase{"CHARGE_UPDATE", "PUT /api.tessora.net/v1/charges/ch_9 HTTP/1.1", true},
        MethodCase{"CHARGE_DELETE", "DELETE /api.tessora.net/v1/charges/ch_9 HTTP/1.1", false}),
    [](const auto& row) { return std::string(row.param.operation); });

TEST_F(EndToEnd, AnEmptyTokenTypeLeavesTwoBlanksAfterTheColon) {
  ScriptedApi api({JsonReply("200 OK", R"({"access_token":"tok-2"})"), JsonReply("200 OK", "{}")});
  Configure(api);
  Call("AUTHORIZE");
  Call("CHARGE_DETAIL", "id=1");
  const auto requests = api.Requests(2);
  ASSERT_EQ(requests.size(), 2u);
  EXPECT_NE(requests[1].head.find("\r\nAuthorization:  tok-2\r\n"), std::string::npos);
}

TEST_F(EndToEnd, ErrorStatusesReturnTheirBody) {
  ScriptedApi api({JsonReply("404 Not Found", R"({"error":"not_found"})"),
                   JsonReply("422 Unprocessable Entity", R"({"error":"amount"})"),
                   "HTTP/1.1 204 No Content\r\n\r\n"});
  Configure(api);
  EXPECT_EQ(Call("CHARGE_DETAIL", "id=x"), R"({"error":"not_found"})");
  EXPECT_EQ(Call("CHARGE_CREATE", "", "", "{}"), R"({"error":"amount"})");
  EXPECT_EQ(Call("CHARGE_DELETE", "id=x"), "");
}

TEST_F(EndToEnd, FailuresReachTheHostWithTheirMessage) {
  ScriptedApi api({JsonReply("200 OK", "{}")});
  library_.configureService("client", "secret", api.Environment().c_str(), "missing.json", "");
  auto failure = CatchHostFailure([&] { Call("CHARGE_DETAIL", "id=1"); });
  ASSERT_TRUE(failure.has_value());
  EXPECT_EQ(failure->rfind("Cannot open file \"", 0), 0u) << *failure;
  EXPECT_NE(failure->find("missing.json\". "), std::string::npos) << *failure;

  WriteFileBytes(dir_ / "broken.json", "{\"ENDPOINTS\": {\"A\": {\"route\" \"/x\"}}}");
  library_.configureService("client", "secret", api.Environment().c_str(), "broken.json", "");
  failure = CatchHostFailure([&] { Call("CHARGE_DETAIL", "id=1"); });
  ASSERT_TRUE(failure.has_value());
  EXPECT_EQ(*failure, "Expected :. (Line: 1 Col: 33)");

  // The catalogue is still absent, so a good file loads on the next call.
  Configure(api);
  failure = CatchHostFailure([&] { Call("NO_SUCH_OPERATION"); });
  ASSERT_TRUE(failure.has_value());
  EXPECT_EQ(*failure, "Problem in endpoint");
  EXPECT_EQ(Call("CHARGE_DETAIL", "id=1"), "{}");
  EXPECT_EQ(api.Requests(1).size(), 1u);
}

TEST_F(EndToEnd, AnUnreadableTokenResponseFailsAfterReplacingWhatWasRead) {
  ScriptedApi api({JsonReply("200 OK", kTokenBody),
                   JsonReply("200 OK", R"({"access_token":"tok-3","expires_in":"soon"})")});
  Configure(api);
  Call("AUTHORIZE");
  const auto failure = CatchHostFailure([&] { Call("AUTHORIZE"); });
  ASSERT_TRUE(failure.has_value());
  EXPECT_EQ(*failure, "Invalid class typecast");
  EXPECT_EQ(Token(), "tok-3");
  EXPECT_EQ(library_.tessoraNetTokenExpired(), 0);  // the first token's expiry stays
}

TEST_F(EndToEnd, ATransportFailureBeforeAnyAnswerGivesTheEmptyText) {
  int closedPort = 0;
  {
    ScriptedApi gone({});
    closedPort = gone.Port();
  }
  library_.configureService("client", "secret",
                            ("127.0.0.1:" + std::to_string(closedPort) + "/").c_str(),
                            "endpoints.json", "");
  EXPECT_EQ(Call("CHARGE_DETAIL", "id=1"), "");
  EXPECT_EQ(Call("AUTHORIZE"), "");  // an empty token response clears the token
  EXPECT_EQ(Token(), "");
}

TEST_F(EndToEnd, AFailureAfterTheStatusLineGivesTheStatusLine) {
  ScriptedApi api(
      {"HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\nConnection: close\r\n\r\n"
       "10\r\nonly part"});
  Configure(api);
  EXPECT_EQ(Call("CHARGE_DETAIL", "id=1"), "HTTP/1.1 200 OK");
}

TEST_F(EndToEnd, ThreadsKeepTheirOwnConfigurationAndToken) {
  const int proxyPort = PeerPort("proxy");
  const int authProxyPort = PeerPort("authproxy");
  ASSERT_NE(proxyPort, 0) << "tinyproxy is not running";
  ASSERT_NE(authProxyPort, 0) << "the authenticating tinyproxy is not running";

  struct Worker {
    std::string clientId;
    std::string proxyServer;
    int proxyPort;
    std::unique_ptr<ScriptedApi> api;
    std::string token;
  };
  std::vector<Worker> workers;
  workers.push_back({"direct", "", 0, nullptr, ""});
  workers.push_back({"proxied", "127.0.0.1", proxyPort, nullptr, ""});
  workers.push_back({"authenticated", "127.0.0.1", authProxyPort, nullptr, ""});
  for (Worker& w : workers) {
    w.api = std::make_unique<ScriptedApi>(std::vector<std::string>{
        JsonReply("200 OK", R"({"access_token":"tok-)" + w.clientId + R"(","token_type":"T"})"),
        JsonReply("200 OK", "{}")});
  }

  std::atomic<int> ready{0};
  std::vector<std::thread> threads;
  for (Worker& w : workers) {
    threads.emplace_back([&, worker = &w] {
      library_.configureService(worker->clientId.c_str(), "secret",
                                worker->api->Environment().c_str(), "endpoints.json", "");
      const bool auth = worker->clientId == "authenticated";
      library_.configureProxy(worker->proxyServer.c_str(), worker->proxyPort,
                              auth ? kProxyUser : "", auth ? kProxyPassword : "");
      ++ready;
      while (ready < static_cast<int>(workers.size()))
        std::this_thread::yield();
      Call("AUTHORIZE");
      Call("CHARGE_DETAIL", "id=1");
      worker->token = Token();
    });
  }
  for (std::thread& t : threads)
    t.join();

  for (const Worker& w : workers) {
    EXPECT_EQ(w.token, "tok-" + w.clientId);
    const auto requests = w.api->Requests(2);
    ASSERT_EQ(requests.size(), 2u) << w.clientId;
    // Basic credentials of this thread's client id, then this thread's bearer token.
    EXPECT_NE(requests[0].head.find("Authorization: Basic "), std::string::npos);
    EXPECT_NE(requests[1].head.find("Authorization: T tok-" + w.clientId + "\r\n"),
              std::string::npos);
    // The proxy's credentials travel inside the tunnel only for the thread that set them.
    EXPECT_EQ(requests[1].head.find("Proxy-Authorization") != std::string::npos,
              w.clientId == "authenticated");
  }
  // The loading thread configured nothing and has no token.
  EXPECT_EQ(Token(), "");
}

// The kinds of records in the log ("Stat Connected.", "Sent", "Recv", "Stat Disconnected."),
// with runs of received blocks counted once.
std::vector<std::string> RecordKinds(const std::string& log) {
  std::vector<std::string> kinds;
  std::size_t start = 0;
  while (start < log.size()) {
    std::size_t end = log.find("\r\n", start);
    if (end == std::string::npos) end = log.size();
    const std::string record = log.substr(start, end - start);
    const std::string kind = record.rfind("Stat ", 0) == 0 ? record : record.substr(0, 4);
    if (kinds.empty() || kind != "Recv" || kinds.back() != "Recv") kinds.push_back(kind);
    start = end + 2;
  }
  return kinds;
}

TEST_F(EndToEnd, TheLogRecordsTwoCallsOfTheLoadingThread) {
  ScriptedApi api({JsonReply("200 OK", "{}")});
  Configure(api);
  Call("CHARGE_DETAIL", "id=1");
  Call("CHARGE_DETAIL", "id=2");
  // The second call releases the first client (its connection was kept alive) before it opens
  // its own.
  EXPECT_EQ(RecordKinds(Log()),
            (std::vector<std::string>{"Stat Connected.", "Sent", "Recv", "Stat Disconnected.",
                                      "Stat Connected.", "Sent", "Recv"}));
  const std::regex sent(R"(Sent [^\r\n]*: GET /api\.tessora\.net/v1/charges/1 HTTP/1\.1<EOL>)"
                        R"(Content-Type: application/json<EOL>api-sdk: delphi-3\.1\.0<EOL>)");
  EXPECT_TRUE(std::regex_search(Log(), sent)) << Log();
}

TEST_F(EndToEnd, OnlyTheLoadingThreadsCallsAreLogged) {
  ScriptedApi api({JsonReply("200 OK", "{}")});
  std::thread other([&] {
    Configure(api);
    Call("CHARGE_DETAIL", "id=1");
  });
  other.join();
  EXPECT_EQ(Log(), "");
  Configure(api);
  Call("CHARGE_DETAIL", "id=1");
  EXPECT_EQ(RecordKinds(Log()), (std::vector<std::string>{"Stat Connected.", "Sent", "Recv"}));
}

TEST_F(EndToEnd, AThreadThatEndsClosesItsConnection) {
  ScriptedApi api({JsonReply("200 OK", "{}")});
  std::thread other([&] {
    Configure(api);
    Call("CHARGE_DETAIL", "id=1");
    // Kept alive after the answer: the connection is still open.
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    EXPECT_EQ(api.ClosedConnections(), 0);
  });
  other.join();
  for (int i = 0; i < 200 && api.ClosedConnections() == 0; ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  EXPECT_EQ(api.ClosedConnections(), 1);
}

// Open descriptors (Linux) or handles (Windows) of the process.
long OpenHandles() {
#if defined(_WIN32)
  DWORD count = 0;
  GetProcessHandleCount(GetCurrentProcess(), &count);
  return static_cast<long>(count);
#else
  long count = 0;
  for (const auto& entry : std::filesystem::directory_iterator("/proc/self/fd")) {
    (void)entry;
    ++count;
  }
  return count;
#endif
}

TEST_F(EndToEnd, ManyCallsInARowLeaveTheOpenHandlesFlat) {
#if defined(_WIN32)
  constexpr int kCalls = 200;  // each TLS handshake is slow under Wine
#else
  constexpr int kCalls = 1000;
#endif
  ScriptedApi api({JsonReply("200 OK", R"({"id":"ch_1"})")});
  Configure(api);
  Call("CHARGE_DETAIL", "id=1");
  const long before = OpenHandles();
  for (int i = 0; i < kCalls; ++i)
    ASSERT_EQ(Call("CHARGE_DETAIL", "id=1"), R"({"id":"ch_1"})");
  EXPECT_LE(OpenHandles(), before + 2);
}

}  // namespace
}  // namespace tessora::test
