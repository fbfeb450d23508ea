#include "net/url_host.h"

#include <gtest/gtest.h>

#include "log/text.h"

namespace mendly {
namespace {

TEST(HostOfUrl, NamesTheHostAndAnyPortButNothingElse) {
    const struct {
        std::u16string_view url;
        std::u16string_view host;
    } cases[] = {
        {u"https://patch.example.org", u"patch.example.org"},
        {u"https://patch.example.org:8080/aurum.manifest", u"patch.example.org:8080"},
        {u"http://127.0.0.1:41234/demo/data/a.bin?x=1", u"127.0.0.1:41234"},
        {u"http://[::1]:8443/x", u"[::1]:8443"},
        {u"https://user:secret@mirror.example.net/aurum/", u"mirror.example.net"},
        {u"mirror.example.net/aurum", u"mirror.example.net"},
        {u"http://host#fragment", u"host"},
        {u"http:///nothing", u"http:///nothing"},
    };
    for (const auto& c : cases) EXPECT_EQ(hostOfUrl(c.url), c.host) << toUtf8(c.url);
}

}  // namespace
}  // namespace mendly
