// What the trace shows of URLs, proxies and header lines: credentials masked,
// everything else as given.
#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <vector>

#include "transport/http_request.hpp"
#include "transport/trace.hpp"

namespace {

struct MaskCase {
    std::string given;
    std::string shown;
};

void PrintTo(const MaskCase& c, std::ostream* out) { *out << '"' << c.given << "\" -> \"" << c.shown << '"'; }

class UrlMaskTest : public ::testing::TestWithParam<MaskCase> {};

TEST_P(UrlMaskTest, ShowsTheUrlWithoutCredentials) { EXPECT_EQ(traceable_url(GetParam().given), GetParam().shown); }

INSTANTIATE_TEST_SUITE_P(
    Userinfo, UrlMaskTest,
    ::testing::Values(
        MaskCase{"https://api.example/client/v4/zones", "https://api.example/client/v4/zones"},
        MaskCase{"https://ops:s3cret@api.example/v4", "https://ops:****@api.example/v4"},
        MaskCase{"https://ops:@api.example/v4", "https://ops:****@api.example/v4"},       // empty password
        MaskCase{"https://token@api.example/v4", "https://****@api.example/v4"},          // a name alone
        MaskCase{"https://ops:p@ss@api.example:8443/", "https://ops:****@api.example:8443/"},  // '@' inside
        MaskCase{"http://ops:pw@127.0.0.1:80", "http://ops:****@127.0.0.1:80"},           // no path
        MaskCase{"HTTPS://ops:pw@api.example?x=1", "HTTPS://ops:****@api.example?x=1"},   // query, no path
        // An '@' after the host cannot be told from one in a password: masked up to it.
        MaskCase{"https://api.example/path/user@host", "https://****@host"},
        MaskCase{"https://api.example:8443/v4?mail=a@b.example", "https://api.example:****@b.example"},
        MaskCase{"https://api.example#frag@x", "https://****@x"},
        MaskCase{"https://api.example/path/user%40host", "https://api.example/path/user%40host"},
        MaskCase{"", ""}));

INSTANTIATE_TEST_SUITE_P(
    AccessToken, UrlMaskTest,
    ::testing::Values(
        MaskCase{"https://oapi.example/robot/send?access_token=abc&timestamp=1&sign=x",
                 "https://oapi.example/robot/send?access_token=****&timestamp=1&sign=x"},
        MaskCase{"https://u:p@oapi.example/robot/send?access_token=abc",
                 "https://u:****@oapi.example/robot/send?access_token=****"},
        MaskCase{"https://oapi.example/send?x=1&access_token=abc#top", "https://oapi.example/send?x=1&access_token=****#top"},
        MaskCase{"https://oapi.example/send?my_access_token=abc", "https://oapi.example/send?my_access_token=abc"},
        MaskCase{"https://oapi.example/send#access_token=abc", "https://oapi.example/send#access_token=abc"}));

class ProxyMaskTest : public ::testing::TestWithParam<MaskCase> {};

TEST_P(ProxyMaskTest, ShowsTheProxyWithoutCredentials) {
    EXPECT_EQ(traceable_proxy(GetParam().given), GetParam().shown);
}

INSTANTIATE_TEST_SUITE_P(
    Proxies, ProxyMaskTest,
    ::testing::Values(MaskCase{"", ""}, MaskCase{"http://proxy.internal:3128", "http://proxy.internal:3128"},
                      MaskCase{"http://ops:s3cret@proxy.internal:3128", "http://ops:****@proxy.internal:3128"},
                      MaskCase{"ops:s3cret@proxy.internal:3128", "ops:****@proxy.internal:3128"},  // no scheme
                      MaskCase{"socks5h://ops:s3cret@proxy.internal", "socks5h://ops:****@proxy.internal"},
                      MaskCase{"http://ops@proxy.internal:3128", "http://****@proxy.internal:3128"},
                      MaskCase{"ops@proxy.internal", "****@proxy.internal"},
                      MaskCase{"proxy.internal:3128", "proxy.internal:3128"},
                      MaskCase{"http://ops:s3cret@proxy.internal:3128/", "http://ops:****@proxy.internal:3128/"}));

// Every trace line that shows a proxy or a URL, for passwords holding what a
// URL parser would take for the end of the authority.
class PasswordInTraceTest : public ::testing::TestWithParam<std::string> {};

TEST_P(PasswordInTraceTest, NoLineShowsThePassword) {
    HttpRequest request;
    request.method = "GET";
    request.url = "https://ops:" + GetParam() + "@api.example/client/v4/zones?name=a.example";
    request.proxy = "http://ops:" + GetParam() + "@proxy.internal:3128";
    request.environment.http_proxy = "socks5h://ops:" + GetParam() + "@proxy.internal";
    const std::vector<std::string> shown = {"proxy: socks5h://ops:****@proxy.internal\n",
                                            "user_proxy: http://ops:****@proxy.internal:3128\n",
                                            "http_method: get url: https://ops:****@api.example/client/v4/zones?name=a.example\n"};
    EXPECT_EQ(request_trace_lines(request), shown);
}

INSTANTIATE_TEST_SUITE_P(Passwords, PasswordInTraceTest,
                         ::testing::Values("s3cret", "", "p@ss", "pa:ss", "PA/SS", "PA?SS", "PA#SS", "/SS", "12/34",
                                           "a/b?c#d@e", "PA%2FSS", "@/?#:"));

TEST(PasswordInTrace, AUserNameAloneIsMaskedWhateverItHolds) {
    EXPECT_EQ(traceable_proxy("http://tok/en?x#y@proxy.internal:3128"), "http://****@proxy.internal:3128");
    EXPECT_EQ(traceable_url("https://tok/en@api.example/v4"), "https://****@api.example/v4");
}

class HeaderMaskTest : public ::testing::TestWithParam<MaskCase> {};

TEST_P(HeaderMaskTest, ShowsTheHeaderLineWithoutCredentials) {
    EXPECT_EQ(traceable_header_line(GetParam().given), GetParam().shown);
}

INSTANTIATE_TEST_SUITE_P(
    Headers, HeaderMaskTest,
    ::testing::Values(MaskCase{"Authorization: Bearer abc", "Authorization: Bearer ****"},
                      MaskCase{"authorization:Bearer abc", "authorization: Bearer ****"},
                      MaskCase{"Authorization: abc", "Authorization: ****"},
                      MaskCase{"Content-Type: application/json", "Content-Type: application/json"},
                      MaskCase{"X-Authorization: Bearer abc", "X-Authorization: Bearer abc"}));

}  // namespace
