// Secrets as people may see them: each table row is traffic, raw or as the log renders it, and
// what stays of it.
#include "http/secret_mask.h"

#include <gtest/gtest.h>

#include <string>

namespace tessora {
namespace {

struct MaskCase {
  const char* name;
  std::string text;
  std::string masked;
};

class MaskSecretsTable : public ::testing::TestWithParam<MaskCase> {};

TEST_P(MaskSecretsTable, KeepsTheLastFourCharactersOnly) {
  EXPECT_EQ(MaskSecrets(GetParam().text), GetParam().masked);
}

INSTANTIATE_TEST_SUITE_P(
    Table, MaskSecretsTable,
    ::testing::Values(
        MaskCase{"BasicKeepsItsScheme",
                 "POST /t HTTP/1.0\r\nAuthorization: Basic Y2xpZW50OnNlY3JldA==\r\nHost: h\r\n\r\n",
                 "POST /t HTTP/1.0\r\nAuthorization: Basic ****\r\nHost: h\r\n\r\n"},
        MaskCase{"BearerAsTheLogRendersIt",
                 "Sent 01/02/2026 10:00:00: GET /v1 HTTP/1.1<EOL>authorization: Bearer "
                 "tok-0123456789<EOL>api-sdk: delphi-3.1.0<EOL><EOL>",
                 "Sent 01/02/2026 10:00:00: GET /v1 HTTP/1.1<EOL>authorization: Bearer "
                 "****6789<EOL>api-sdk: delphi-3.1.0<EOL><EOL>"},
        MaskCase{"ProxyCredentialsAndPartnerToken",
                 "CONNECT h:443 HTTP/1.1\nProxy-Authorization: Basic dTpw\npartner-token: "
                 "pt-secret-42\n\n",
                 "CONNECT h:443 HTTP/1.1\nProxy-Authorization: Basic ****\npartner-token: "
                 "****t-42\n\n"},
        MaskCase{"AnEmptyTokenTypeLeavesTwoBlanks", "x\r\nAuthorization:  abcdefgh\r\n",
                 "x\r\nAuthorization:  ****efgh\r\n"},
        MaskCase{
            "TheAccessTokenOfATokenAnswer",
            R"(Recv t: HTTP/1.1 200 OK<EOL><EOL>{"access_token" : "abc.def.ghi","token_type":"Bearer"})",
            R"(Recv t: HTTP/1.1 200 OK<EOL><EOL>{"access_token" : "****.ghi","token_type":"Bearer"})"},
        MaskCase{"TheOtherTokensOfATokenAnswer",
                 R"({"access_token":"abcdefgh","refresh_token":"rt-123456","id_token":"ey.J9")"
                 R"(,"scope":"charges"})",
                 R"({"access_token":"****efgh","refresh_token":"****3456","id_token":"****y.J9")"
                 R"(,"scope":"charges"})"},
        MaskCase{"SingleQuotesAndEscapes", R"({'ACCESS_TOKEN':'a\'bcdefg'})",
                 R"({'ACCESS_TOKEN':'****defg'})"},
        MaskCase{"OtherHeadersAndMembersStay",
                 "GET / HTTP/1.1\r\nX-Authorization: abcdefgh\r\nHost: "
                 "h\r\n\r\n{\"token\":\"abcdefgh\"}",
                 "GET / HTTP/1.1\r\nX-Authorization: abcdefgh\r\nHost: "
                 "h\r\n\r\n{\"token\":\"abcdefgh\"}"},
        MaskCase{"ACutOffValue", "x\nAuthorization: Bearer abcdefgh",
                 "x\nAuthorization: Bearer ****efgh"},
        MaskCase{"NotAMember", R"("access_token" is a word)", R"("access_token" is a word)"}),
    [](const auto& row) { return std::string(row.param.name); });

TEST(MaskedSecret, ShowsNoShortSecretWhole) {
  EXPECT_EQ(MaskedSecret(""), "****");
  EXPECT_EQ(MaskedSecret("abcd"), "****");
  EXPECT_EQ(MaskedSecret("abcde"), "****bcde");
}

}  // namespace
}  // namespace tessora
