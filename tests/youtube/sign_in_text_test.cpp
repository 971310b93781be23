/*
 * Compares the text steps of the YouTube sign-in with exact expected strings, from the
 * authorization URL and its PKCE values to the request the browser brings back and the page it
 * gets. The two table tests run one loop over their rows, and SCOPED_TRACE puts the failing row's
 * input into the report.
 */
#include <gtest/gtest.h>

#include <optional>
#include <set>
#include <string>

#include "youtube/pkce.h"
#include "youtube/redirect_listener.h"
#include "youtube/sign_in.h"

namespace kestrava {
namespace {

TEST(SignInText, QueryParam) {
    struct Case {
        const char* query;
        const char* name;
        std::optional<std::string> value;
    };
    // Values are decoded but names are compared as written, so st%61te does not match state. A
    // name without = is passed over, which lets code&code=1 give 1, while state= gives an empty
    // string rather than none. Broken escapes such as %G1 stay as they are; %FF is not valid UTF-8
    // on its own and becomes U+FFFD.
    const Case cases[] = {
        {"code=a+b", "code", "a b"},
        {"code=a%2Fb+c", "code", "a/b c"},
        {"code=%2f", "code", "/"},
        {"code=%+A", "code", "\n"},
        {"code=%G1", "code", "%G1"},
        {"code=x%4", "code", "x%4"},
        {"code=%", "code", "%"},
        {"code=%C3%A9", "code", "é"},
        {"code=%FF", "code", "\xef\xbf\xbd"},
        {"code&code=1", "code", "1"},
        {"code", "code", std::nullopt},
        {"state=a&state=b", "state", "a"},
        {"a=1&&state=", "state", ""},
        {"st%61te=x", "state", std::nullopt},
        {"", "state", std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.query);
        EXPECT_EQ(query_param(c.query, c.name), c.value);
    }
}

TEST(SignInText, Pkce) {
    // The challenge is the SHA-256 of the verifier: 32 bytes, which base64url writes as 43
    // characters without padding.
    EXPECT_EQ(code_challenge("dBjftJeZ4CVP-mB92K27uhbUJU1p1r_wW1gFWFOEjXk"),
              "E9Melhoa2OwvFrEMTJguCHaoeK1t8URWbuGJSstw-cM");
    EXPECT_EQ(base64url(""), "");
    EXPECT_EQ(base64url("f"), "Zg");
    EXPECT_EQ(base64url("fo"), "Zm8");
    EXPECT_EQ(base64url("foo"), "Zm9v");
    // The bits split into 111110, 111111 and 1111 plus two zeros: 62, 63 and 60. The first two are
    // where base64url departs from plain base64.
    EXPECT_EQ(base64url("\xfb\xff"), "-_8");
    std::set<std::string> seen;
    for (int i = 0; i < 20; ++i) {
        const auto hex = random_hex();
        // Stops here when no value came back, since the lines below dereference it.
        ASSERT_TRUE(hex);
        EXPECT_EQ(hex->size(), 32u);
        EXPECT_EQ(hex->find_first_not_of("0123456789abcdef"), std::string::npos);
        seen.insert(*hex);
    }
    EXPECT_EQ(seen.size(), 20u);
}

TEST(SignInText, AuthorizationUrl) {
    // The whole URL is compared, so parameter order counts too. Colons and slashes inside values
    // become %3A and %2F; the state and the challenge hold no character that needs escaping.
    EXPECT_EQ(authorization_url("https://accounts.google.com/o/oauth2/v2/auth", "id.apps",
                                "http://127.0.0.1:4242", "0123456789abcdef0123456789abcdef",
                                "E9Melhoa2OwvFrEMTJguCHaoeK1t8URWbuGJSstw-cM"),
              "https://accounts.google.com/o/oauth2/v2/auth?client_id=id.apps"
              "&redirect_uri=http%3A%2F%2F127.0.0.1%3A4242&response_type=code"
              "&scope=https%3A%2F%2Fwww.googleapis.com%2Fauth%2Fyoutube&access_type=offline"
              "&prompt=consent&state=0123456789abcdef0123456789abcdef"
              "&code_challenge=E9Melhoa2OwvFrEMTJguCHaoeK1t8URWbuGJSstw-cM"
              "&code_challenge_method=S256");
}

TEST(SignInText, Pages) {
    // Sizes are in bytes. The 232 of the finished page must also be the Content-Length in the
    // answer below.
    EXPECT_EQ(sign_in_page_body("").size(), 163u);
    EXPECT_EQ(sign_in_page_body(kSignInDonePage).size(), 232u);
    EXPECT_EQ(sign_in_page_body(kSignInFailedPage).size(), 236u);
    EXPECT_EQ(kNotFoundAnswer.size(), 64u);
    EXPECT_EQ(sign_in_page_answer(kSignInDonePage),
              "HTTP/1.1 200 OK\r\nContent-Type: text/html; charset=utf-8\r\nContent-Length: 232"
              "\r\nConnection: close\r\n\r\n" +
                  sign_in_page_body(kSignInDonePage));
}

TEST(SignInText, RedirectHeads) {
    const std::string host = "127.0.0.1:5000";
    struct Case {
        std::string head;
        std::optional<std::string> query;
    };
    // Header names match in any case, bare line feeds end lines, and blanks around the host are
    // dropped. The method is case-sensitive, the path must be /, and exactly one Host must equal
    // the given address and port, so localhost:5000 gives none.
    const Case cases[] = {
        {"GET /?state=s&code=c HTTP/1.1\r\nHost: 127.0.0.1:5000\r\n\r\n", "state=s&code=c"},
        {"GET /?a HTTP/1.0\nhOsT:127.0.0.1:5000 \n\n", "a"},
        {"GET /favicon.ico HTTP/1.1\r\nHost: 127.0.0.1:5000\r\n\r\n", std::nullopt},
        {"GET /cb?state=s HTTP/1.1\r\nHost: 127.0.0.1:5000\r\n\r\n", std::nullopt},
        {"GET / HTTP/1.1\r\nHost: 127.0.0.1:5000\r\n\r\n", std::nullopt},
        {"POST /?state=s HTTP/1.1\r\nHost: 127.0.0.1:5000\r\n\r\n", std::nullopt},
        {"get /?state=s HTTP/1.1\r\nHost: 127.0.0.1:5000\r\n\r\n", std::nullopt},
        {"GET /?state=s HTTP/1.1\r\nHost: evil.example\r\n\r\n", std::nullopt},
        {"GET /?state=s HTTP/1.1\r\nHost: localhost:5000\r\n\r\n", std::nullopt},
        {"GET /?state=s HTTP/1.1\r\n\r\n", std::nullopt},
        {"GET /?state=s HTTP/1.1\r\nHost: 127.0.0.1:5000\r\nHost: 127.0.0.1:5000\r\n\r\n",
         std::nullopt},
        {"GET /?state=\xff HTTP/1.1\r\nHost: 127.0.0.1:5000\r\n\r\n", std::nullopt},
        {"GET /?state=s\r\nHost: 127.0.0.1:5000\r\n\r\n", std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.head);
        EXPECT_EQ(redirect_query(c.head, host), c.query);
    }
}

}  // namespace
}  // namespace kestrava
