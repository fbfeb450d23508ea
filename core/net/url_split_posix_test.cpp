#include "net/url_split.h"

#include "log/text.h"

#include <gtest/gtest.h>

namespace mendly {
namespace {

constexpr std::u16string_view kInvalidMalformed = u"The download address is invalid. (error 3)";

class SplitUrlTest : public ::testing::Test {
protected:
    bool split(std::u16string_view url) { return splitUrl(url, parts, error); }

    SplitUrl parts;
    std::u16string error;
};

TEST_F(SplitUrlTest, HttpsWithoutPortUses443AndKeepsPathAndQuery) {
    ASSERT_TRUE(split(u"https://patch.example.invalid/retail/files/a.txt?x=1"));
    EXPECT_TRUE(parts.secure);
    EXPECT_EQ(parts.host, u"patch.example.invalid");
    EXPECT_EQ(parts.port, 443);
    EXPECT_EQ(parts.path, u"/retail/files/a.txt?x=1");
    EXPECT_EQ(parts.requestUrl, "https://patch.example.invalid/retail/files/a.txt?x=1");
}

TEST_F(SplitUrlTest, HttpWithoutPortUses80AndHostOnlyBecomesRoot) {
    ASSERT_TRUE(split(u"HTTP://Host.invalid"));
    EXPECT_FALSE(parts.secure);
    EXPECT_EQ(parts.port, 80);
    EXPECT_EQ(parts.path, u"/");
    EXPECT_EQ(parts.requestUrl, "http://Host.invalid/");
}

TEST_F(SplitUrlTest, ExplicitPortIsKeptAndPortZeroMeansTheDefault) {
    ASSERT_TRUE(split(u"https://h.invalid:8080/x"));
    EXPECT_EQ(parts.port, 8080);
    EXPECT_EQ(parts.requestUrl, "https://h.invalid:8080/x");
    ASSERT_TRUE(split(u"https://h.invalid:0/x"));
    EXPECT_EQ(parts.port, 443);
    EXPECT_EQ(parts.requestUrl, "https://h.invalid/x");
}

TEST_F(SplitUrlTest, UserInfoAndFragmentAreNotSent) {
    ASSERT_TRUE(split(u"http://user:secret@h.invalid:81/p?q#frag"));
    EXPECT_EQ(parts.host, u"h.invalid");
    EXPECT_EQ(parts.path, u"/p?q#frag");
    EXPECT_EQ(parts.requestUrl, "http://h.invalid:81/p?q");
}

TEST_F(SplitUrlTest, Ipv6LiteralKeepsItsBrackets) {
    ASSERT_TRUE(split(u"http://[::1]:9000/x"));
    EXPECT_EQ(parts.host, u"[::1]");
    EXPECT_EQ(parts.port, 9000);
    EXPECT_EQ(parts.requestUrl, "http://[::1]:9000/x");
}

TEST_F(SplitUrlTest, UnsafeBytesAreEscapedAndExistingEscapesStay) {
    ASSERT_TRUE(split(u"http://h.invalid/Game Data/\u00E9t\u00E9%20x.pak?name=a b"));
    EXPECT_EQ(parts.requestUrl, "http://h.invalid/Game%20Data/%C3%A9t%C3%A9%20x.pak?name=a%20b");
}

TEST_F(SplitUrlTest, OtherSchemesAreInvalidAddresses) {
    EXPECT_FALSE(split(u"ftp://h.invalid/x"));
    EXPECT_EQ(error, u"The download address is invalid. (error 1)");
    EXPECT_FALSE(split(u"file:///etc/passwd"));
    EXPECT_EQ(error, u"The download address is invalid. (error 1)");
}

TEST_F(SplitUrlTest, MalformedAddressesAreInvalid) {
    for (const std::u16string_view url :
         {u"", u"h.invalid/x", u"://h/x", u"http:///x", u"http://h.invalid:99999/", u"http://h.invalid:8a/",
          u"http://[::1/x", u"http://a b.invalid/", u"1http://h/"}) {
        EXPECT_FALSE(split(url)) << toUtf8(url);
        EXPECT_EQ(error, kInvalidMalformed) << toUtf8(url);
    }
}

// The parts must fit buffers of 512 (host), 8,192 (path) and 2,048 (query
// and fragment) characters, each including its terminating NUL.
TEST_F(SplitUrlTest, HostOf511CharactersFitsAnd512DoNot) {
    const std::u16string fits(511, u'a');
    EXPECT_TRUE(split(u"http://" + fits + u"/x")) << toUtf8(error);
    EXPECT_FALSE(split(u"http://" + fits + u"a/x"));
    EXPECT_EQ(error, kInvalidMalformed);
}

TEST_F(SplitUrlTest, PathOf8191CharactersFitsAnd8192DoNot) {
    const std::u16string fits = u"/" + std::u16string(8190, u'p');
    EXPECT_TRUE(split(u"http://h.invalid" + fits)) << toUtf8(error);
    EXPECT_FALSE(split(u"http://h.invalid" + fits + u"p"));
    EXPECT_EQ(error, kInvalidMalformed);
}

TEST_F(SplitUrlTest, QueryOf2047CharactersFitsAnd2048DoNot) {
    const std::u16string fits = u"?" + std::u16string(2046, u'q');
    EXPECT_TRUE(split(u"http://h.invalid/x" + fits)) << toUtf8(error);
    EXPECT_FALSE(split(u"http://h.invalid/x" + fits + u"q"));
    EXPECT_EQ(error, kInvalidMalformed);
}

}  // namespace
}  // namespace mendly
