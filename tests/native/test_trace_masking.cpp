// What the trace shows of URLs, proxies and header lines: credentials masked,
// everything else as given.
#include <gtest/gtest.h>

#include <ostream>
#include <string>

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
        MaskCase{"https://api.example/path/user@host", "https://api.example/path/user@host"},  // '@' in the path
        MaskCase{"https://api.example/v4?mail=a@b.example", "https://api.example/v4?mail=a@b.example"},
        MaskCase{"https://api.example#frag@x", "https://api.example#frag@x"},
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
