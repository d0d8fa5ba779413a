// text.encoding through the exports: a name in another script sent and handed back in UTF-8, or
// turned into "?" by a single-byte ANSI code page. config.shared: a host thread that never
// configured anything calls with the configuration and token another thread set and captured.
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "platform/codepage.h"
#include "support/host_library.h"
#include "support/scripted_api.h"
#include "support/temp_dir.h"

namespace tessora::test {
namespace {

constexpr char kEndpoints[] = R"({"ENDPOINTS": {
  "AUTHORIZE": {"route": "/v1/oauth/token", "method": "POST"},
  "CHARGE_CREATE": {"route": "/v1/charges", "method": "POST"},
  "CHARGE_DETAIL": {"route": "/v1/charges/:id", "method": "GET"}
}})";

// "Νίκη Παπαδοπούλου" and "张伟" in UTF-8.
constexpr char kGreekName[] =
    "\xCE\x9D\xCE\xAF\xCE\xBA\xCE\xB7 "
    "\xCE\xA0\xCE\xB1\xCF\x80\xCE\xB1\xCE\xB4\xCE\xBF\xCF\x80\xCE\xBF\xCF\x8D\xCE\xBB\xCE\xBF\xCF"
    "\x85";
constexpr char kChineseName[] = "\xE5\xBC\xA0\xE4\xBC\x9F";

class HostTextEncoding : public ::testing::Test {
 protected:
  void SetUp() override {
    WriteFileBytes(dir_ / "endpoints.json", kEndpoints);
    ASSERT_TRUE(library_.Loaded());
    // The code page the library read at load, from the same environment.
    platform::InitAnsiCodePage();
  }

  void Configure(const ScriptedApi& api) {
    library_.configureService("client", "secret", api.Environment().c_str(), "endpoints.json", "");
  }
  bool Set(const char* name, const char* value) {
    return library_.tessoraNetSetOption(name, value) == 1;
  }
  std::string Call(const char* operation, const char* parameters, const char* body) {
    return Take(library_.tessoraNet(operation, parameters, "", body));
  }
  std::string Token() {
    char* token = nullptr;
    library_.tessoraNetGetInstanceData(&token);
    return Take(token);
  }
  std::string LastError() {
    char* reason = nullptr;
    library_.tessoraNetLastError(&reason);
    return Take(reason);
  }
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

TEST_F(HostTextEncoding, Utf8NamesRoundTripThroughACall) {
  const std::string customer =
      std::string(R"({"name":")") + kGreekName + " / " + kChineseName + R"("})";
  ScriptedApi api({JsonReply("200 OK", customer)});
  ASSERT_TRUE(Set("text.encoding", "UTF-8"));
  Configure(api);
  EXPECT_EQ(Call("CHARGE_CREATE", "", customer.c_str()), customer);
  const std::vector<RecordedRequest> requests = api.Requests(1);
  ASSERT_EQ(requests.size(), 1u);
  EXPECT_EQ(requests[0].body, customer);  // UTF-8 on the wire, as it came
}

TEST_F(HostTextEncoding, Utf8ReachesTheTokenTheReasonAndTheOptions) {
  ScriptedApi api({JsonReply("200 OK", std::string(R"({"access_token":"tok-)") + kChineseName +
                                           R"(","token_type":"Bearer","expires_in":3600})")});
  ASSERT_TRUE(Set("text.encoding", "utf8"));
  Configure(api);
  Call("AUTHORIZE", "", "");
  EXPECT_EQ(Token(), std::string("tok-") + kChineseName);
  // An operation named in Greek is not in the file; the reason names it as it was given.
  char* result = nullptr;
  EXPECT_EQ(library_.tessoraNetTry(kGreekName, "", "", "", &result), 0);
  EXPECT_EQ(Take(result), "Problem in endpoint");
  EXPECT_EQ(LastError(),
            std::string("Operation ") + kGreekName + " is not in the endpoint file endpoints.json");
  char* value = nullptr;
  ASSERT_EQ(library_.tessoraNetGetOption("text.encoding", &value), 1);
  EXPECT_EQ(Take(value), "utf-8");
}

TEST_F(HostTextEncoding, AFailuresMessageIsUtf8Too) {
  ASSERT_TRUE(Set("text.encoding", "utf-8"));
  const std::string file = std::string(kGreekName) + ".json";
  library_.configureService("client", "secret", "127.0.0.1:9/", file.c_str(), "");
  const std::optional<std::string> message =
      CatchHostFailure([&] { library_.tessoraNet("CHARGE_DETAIL", "id=1", "", ""); });
  ASSERT_TRUE(message.has_value());
  EXPECT_NE(message->find(file), std::string::npos) << *message;
}

TEST_F(HostTextEncoding, UnderASingleByteCodePageAnsiTurnsOtherScriptsIntoQuestionMarks) {
  if (platform::AnsiCodePage() != 1252)
    GTEST_SKIP() << "ANSI code page " << platform::AnsiCodePage();
  ScriptedApi api({JsonReply("200 OK", std::string(R"({"name":")") + kChineseName + R"("})")});
  ASSERT_TRUE(Set("text.encoding", "ansi"));
  Configure(api);
  // "Müller" in the code page goes out in UTF-8; the Chinese answer comes back as "?" each.
  EXPECT_EQ(Call("CHARGE_CREATE", "", "{\"name\":\"M\xFCller\"}"), R"({"name":"??"})");
  const std::vector<RecordedRequest> requests = api.Requests(1);
  ASSERT_EQ(requests.size(), 1u);
  EXPECT_EQ(requests[0].body, "{\"name\":\"M\xC3\xBCller\"}");
}

#if !defined(_WIN32)
// Under a single-byte code page a character the page lacks comes back as one character: a
// transliteration that is one character itself (the fullwidth A as "A", and with the locale's
// own transliterations, which hold whatever locale the host has set, A with macron as "A" and l
// with stroke as "l"), else "?", never the several characters a transliteration may spell ("fi",
// " 1/3 ", "->").
TEST_F(HostTextEncoding, UnderASingleByteCodePageACharacterStaysOneCharacter) {
  if (platform::AnsiCodePage() != 1252)
    GTEST_SKIP() << "ANSI code page " << platform::AnsiCodePage();
  // U+FB01 (the ligature fi), U+2153 (one third), U+2192 (an arrow), U+FF21 (a fullwidth A),
  // U+0100, U+0142, the euro sign (in the page).
  const std::string answer =
      "{\"name\":\"\xEF\xAC\x81 \xE2\x85\x93 \xE2\x86\x92 \xEF\xBC\xA1 "
      "\xC4\x80 \xC5\x82 \xE2\x82\xAC\"}";
  ScriptedApi api({JsonReply("200 OK", answer)});
  ASSERT_TRUE(Set("text.encoding", "ansi"));
  Configure(api);
  EXPECT_EQ(Call("CHARGE_DETAIL", "id=1", ""), "{\"name\":\"? ? ? A A l \x80\"}");
}
#endif

TEST_F(HostTextEncoding, TheSameThreadSwitchesBackToAnsi) {
  if (platform::AnsiCodePage() != 1252)
    GTEST_SKIP() << "ANSI code page " << platform::AnsiCodePage();
  ScriptedApi api({JsonReply("200 OK", std::string(R"({"name":")") + kChineseName + R"("})")});
  ASSERT_TRUE(Set("text.encoding", "utf-8"));
  Configure(api);
  EXPECT_EQ(Call("CHARGE_DETAIL", "id=1", ""), std::string(R"({"name":")") + kChineseName + "\"}");
  ASSERT_TRUE(Set("text.encoding", "ansi"));
  EXPECT_EQ(Call("CHARGE_DETAIL", "id=1", ""), R"({"name":"??"})");
}

constexpr char kTokenBody[] = R"({"access_token":"tok-1","token_type":"Bearer","expires_in":3600})";

// Whether the request carries the header line `line`.
bool HasHeader(const RecordedRequest& request, const std::string& line) {
  for (const std::string& header : request.HeaderLines()) {
    if (header == line) return true;
  }
  return false;
}

using SharedConfiguration = HostTextEncoding;

TEST_F(SharedConfiguration, OnAThreadThatNeverConfiguredCallsWithTheProcesssToken) {
  ScriptedApi api({JsonReply("200 OK", kTokenBody), JsonReply("200 OK", R"({"id":"ch_1"})")});
  ASSERT_TRUE(Set("config.shared", "on"));
  Configure(api);
  Call("AUTHORIZE", "", "");
  std::string result;
  std::string token;
  int expired = -1;
  std::thread([&] {
    result = Call("CHARGE_DETAIL", "id=1", "");
    token = Token();
    expired = library_.tessoraNetTokenExpired();
  }).join();
  EXPECT_EQ(result, R"({"id":"ch_1"})");
  EXPECT_EQ(token, "tok-1");
  EXPECT_EQ(expired, 0);
  const std::vector<RecordedRequest> requests = api.Requests(2);
  ASSERT_EQ(requests.size(), 2u);
  EXPECT_TRUE(HasHeader(requests[1], "Authorization: Bearer tok-1")) << requests[1].head;
}

TEST_F(SharedConfiguration, OffLeavesAThreadThatNeverConfiguredEmpty) {
  ScriptedApi api({JsonReply("200 OK", kTokenBody)});
  ASSERT_TRUE(Set("config.shared", "off"));
  Configure(api);
  Call("AUTHORIZE", "", "");
  ASSERT_EQ(Token(), "tok-1");
  std::string token = "unset";
  int expired = -1;
  std::thread([&] {
    token = Token();
    expired = library_.tessoraNetTokenExpired();
  }).join();
  EXPECT_EQ(token, "");
  EXPECT_EQ(expired, 1);
}

TEST_F(SharedConfiguration, ATokenCapturedOnAPoolThreadServesTheOthers) {
  ScriptedApi api({JsonReply("200 OK", kTokenBody),
                   JsonReply("200 OK", R"({"access_token":"tok-2","token_type":"Bearer",)"
                                       R"("expires_in":3600})"),
                   JsonReply("200 OK", R"({"id":"ch_1"})")});
  ASSERT_TRUE(Set("config.shared", "on"));
  Configure(api);
  Call("AUTHORIZE", "", "");
  // A pool thread asks for a token with the process's credentials ...
  std::thread([&] { Call("AUTHORIZE", "", ""); }).join();
  // ... and the next pool thread calls with it.
  std::thread([&] { Call("CHARGE_DETAIL", "id=1", ""); }).join();
  const std::vector<RecordedRequest> requests = api.Requests(3);
  ASSERT_EQ(requests.size(), 3u);
  // "client:secret" in Base64.
  EXPECT_TRUE(HasHeader(requests[1], "Authorization: Basic Y2xpZW50OnNlY3JldA=="))
      << requests[1].head;
  EXPECT_TRUE(HasHeader(requests[2], "Authorization: Bearer tok-2")) << requests[2].head;
  // The thread that configured itself keeps the token it captured.
  EXPECT_EQ(Token(), "tok-1");
}

}  // namespace
}  // namespace tessora::test
