#include "meeting_bot/whatwg_url.hpp"

#include <gtest/gtest.h>

#include <span>
#include <string_view>

namespace vornai_vizez_desktop::meeting_bot {
namespace {

// Each expected serialisation is what Node's URL gives for the same input; "" means the parse fails.
struct Case {
  std::string_view input;
  std::string_view href;
};

void expect_hrefs(std::span<const Case> cases) {
  for (const auto& c : cases) {
    auto url = parse_whatwg_url(c.input);
    if (c.href.empty()) {
      EXPECT_FALSE(url) << c.input << " read as " << url->href();
    } else {
      ASSERT_TRUE(url) << c.input;
      EXPECT_EQ(url->href(), c.href) << c.input;
    }
  }
}

TEST(WhatwgUrl, TrimsBlanksDropsTabsAndLineBreaksAndTakesBackslashesAsSlashes) {
  const Case cases[] = {
      {"  https:zoo%6D.us\\j\\1/../2  ", "https://zoom.us/j/2"},
      {"\x01 https://zoom.us/j/1 \x1f", "https://zoom.us/j/1"},
      {"https://zo\tom.us/j/\n1\r", "https://zoom.us/j/1"},
      {"https:\\\\zoom.us\\j", "https://zoom.us/j"},
      {"https:///\\zoom.us/j", "https://zoom.us/j"},
      {"https:zoom.us", "https://zoom.us/"},
      {"HTTPS://MEET.GOOGLE.COM/ABC-DEFG-HIJ", "https://meet.google.com/ABC-DEFG-HIJ"},
      {"https://zoom.us", "https://zoom.us/"},
      {"https://zoom.us?q#f", "https://zoom.us/?q#f"},
      {"https://", ""},
      {"https:", ""},
      {"https:///", ""},
      {"zoom.us/j/1", ""},
      {"//zoom.us/j/1", ""},
      {"1https://zoom.us/", ""},
      {"https://zoom.us/\xff", ""},
  };
  expect_hrefs(cases);
}

TEST(WhatwgUrl, SplitsCredentialsAtTheLastAtSignAndReadsPorts) {
  const Case cases[] = {
      {"https://u:p:q@zoom.us/", "https://u:p%3Aq@zoom.us/"},
      {"https://a@b@zoom.us/", "https://a%40b@zoom.us/"},
      {"https://:@zoom.us/", "https://zoom.us/"},
      {"https://@/", ""},
      {"https://u@/", ""},
      {"https://zoom.us:443/", "https://zoom.us/"},
      {"https://zoom.us:0000443/", "https://zoom.us/"},
      {"https://zoom.us:/", "https://zoom.us/"},
      {"https://zoom.us:65535/", "https://zoom.us:65535/"},
      {"https://zoom.us:65536/", ""},
      {"https://zoom.us:44a/", ""},
      {"https://zoom.us:443:443/", ""},
      {"http://zoom.us:80/", "http://zoom.us/"},
      {"http://zoom.us:443/", "http://zoom.us:443/"},
  };
  expect_hrefs(cases);
  auto url = parse_whatwg_url("https://u:p@zoom.us:8443/");
  ASSERT_TRUE(url);
  EXPECT_EQ(url->username, "u");
  EXPECT_EQ(url->password, "p");
  EXPECT_EQ(url->port, 8443);
  EXPECT_EQ(url->effective_port(), 8443);
  EXPECT_EQ(parse_whatwg_url("https://zoom.us:443/")->effective_port(), 443);
  EXPECT_EQ(parse_whatwg_url("http://zoom.us/")->effective_port(), 80);
}

TEST(WhatwgUrl, DecodesMapsAndChecksHosts) {
  const Case cases[] = {
      {"https://ｚｏｏｍ.us/j/1", "https://zoom.us/j/1"},
      {"https://ＺＯＯＭ．ｕｓ/j/1", "https://zoom.us/j/1"},
      {"https://zoom。us/j/1", "https://zoom.us/j/1"},
      {"https://zoo%6D.us/", "https://zoom.us/"},
      {"https://%C2%ADzoom.us/", "https://zoom.us/"},
      {"https://ä.de/", "https://xn--4ca.de/"},
      {"https://☃.zoom.us/", "https://xn--n3h.zoom.us/"},
      {"https://ab--c.zoom.us/", "https://ab--c.zoom.us/"},
      {"https://-a.zoom.us/", "https://-a.zoom.us/"},
      {"https://aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa.zoom.us/",
       "https://aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa.zoom.us/"},
      {"https://a_b*$.c/", "https://a_b*$.c/"},
      {"https://.zoom.us/", "https://.zoom.us/"},
      {"https://zoom.us./", "https://zoom.us./"},
      {"https://%2e/", "https://./"},
      {"https://zo om.us/", ""},
      {"https://zo%20om.us/", ""},
      {"https://a%2Fb/", ""},
      {"https://a%00b/", ""},
      {"https://a%25b/", ""},
      {"https://a^b/", ""},
      {"https://a|b/", ""},
      {"https://%ff.zoom.us/", ""},
      {"https://%5B::1%5D/", ""},
  };
  expect_hrefs(cases);
}

TEST(WhatwgUrl, ReadsEveryIpv4AndIpv6Form) {
  const Case cases[] = {
      {"https://0x7f.1/", "https://127.0.0.1/"},
      {"https://0177.0.0.1/", "https://127.0.0.1/"},
      {"https://2130706433/", "https://127.0.0.1/"},
      {"https://127.1/", "https://127.0.0.1/"},
      {"https://1.2.3.4./", "https://1.2.3.4/"},
      {"https://0x/", "https://0.0.0.0/"},
      {"https://4294967295/", "https://255.255.255.255/"},
      {"https://08.zoom.us/", "https://08.zoom.us/"},
      {"https://1.2.3.zoom.us/", "https://1.2.3.zoom.us/"},
      {"https://1.2.3.4.5/", ""},
      {"https://256.0.0.1/", ""},
      {"https://1.2.65536/", ""},
      {"https://09/", ""},
      {"https://4294967296/", ""},
      {"https://99999999999999999999999/", ""},
      {"https://[0:0:0:0:0:0:0:1]/", "https://[::1]/"},
      {"https://[1:0:0:2:0:0:0:3]/", "https://[1:0:0:2::3]/"},
      {"https://[1::2:3:4:5:6:7]/", "https://[1:0:2:3:4:5:6:7]/"},
      {"https://[::ffff:1.2.3.4]/", "https://[::ffff:102:304]/"},
      {"https://[FFFF::]:8443/", "https://[ffff::]:8443/"},
      {"https://[::1.2.3]/", ""},
      {"https://[1:2:3:4:5:6:7:8:9]/", ""},
      {"https://[::1::2]/", ""},
      {"https://[::1/", ""},
  };
  expect_hrefs(cases);
}

TEST(WhatwgUrl, ResolvesDotSegmentsAndEncodesEachPartWithItsOwnSet) {
  const Case cases[] = {
      {"https://zoom.us/j/%2e%2e/x", "https://zoom.us/x"},
      {"https://zoom.us/a/%2E/b/.%2e/c/%2e./d/..", "https://zoom.us/a/"},
      {"https://zoom.us/a/b/.", "https://zoom.us/a/b/"},
      {"https://zoom.us/a/b/%2e", "https://zoom.us/a/b/"},
      {"https://zoom.us/../../a", "https://zoom.us/a"},
      {"https://zoom.us/p^a`t{h}|\"<> x", "https://zoom.us/p^a%60t%7Bh%7D|%22%3C%3E%20x"},
      {"https://zoom.us/?q'\"<>`^ x#f'\"<>`^ x", "https://zoom.us/?q%27%22%3C%3E`^%20x#f'%22%3C%3E%60^%20x"},
      {"https://zoom.us/é?é#é", "https://zoom.us/%C3%A9?%C3%A9#%C3%A9"},
      {"https://zoom.us/%zz/%", "https://zoom.us/%zz/%"},
  };
  expect_hrefs(cases);
  EXPECT_FALSE(parse_whatwg_url("https://zoom.us/j/1")->fragment);
  EXPECT_EQ(parse_whatwg_url("https://zoom.us/j/1#")->fragment, "");
  EXPECT_EQ(parse_whatwg_url("https://zoom.us/j/1?#")->query, "");
}

TEST(WhatwgUrl, ReadsOtherSchemesOnlyToTheirScheme) {
  for (auto [input, scheme] : {std::pair{"foo://zoom.us/", "foo"}, std::pair{"Ht+tp-s.://x", "ht+tp-s."},
                               std::pair{"file:///etc/passwd", "file"}, std::pair{"javascript:alert(1)", "javascript"}}) {
    auto url = parse_whatwg_url(input);
    ASSERT_TRUE(url) << input;
    EXPECT_EQ(url->scheme, scheme);
    EXPECT_FALSE(url->host);
  }
}

}  // namespace
}  // namespace vornai_vizez_desktop::meeting_bot
