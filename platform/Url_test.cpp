#include <gtest/gtest.h>

#include "platform/Url.hpp"

namespace quorvel {
namespace {

TEST(Url, SplitsEveryPartAsWritten) {
    auto url = Url::parse("HTTPS://me:secret@Quorvel.APP:8443/a/b%2Bc.deb?x=1&y=%20#top");
    ASSERT_TRUE(url);
    EXPECT_EQ(url->scheme, "HTTPS");
    EXPECT_EQ(url->user, "me");
    EXPECT_EQ(url->password, "secret");
    EXPECT_EQ(url->host, "Quorvel.APP");
    EXPECT_EQ(url->lowerHost(), "quorvel.app");
    EXPECT_EQ(url->port, "8443");
    EXPECT_EQ(url->path, "/a/b%2Bc.deb");
    EXPECT_EQ(url->decodedPath(), "/a/b+c.deb");
    EXPECT_EQ(url->query, "x=1&y=%20");
    EXPECT_EQ(url->fragment, "top");

    auto plain = Url::parse("https://quorvel.app");
    ASSERT_TRUE(plain);
    EXPECT_EQ(plain->path, "");
    EXPECT_FALSE(plain->user || plain->password || plain->port || plain->query || plain->fragment);

    auto empty = Url::parse("https://@quorvel.app/");
    ASSERT_TRUE(empty);
    EXPECT_EQ(empty->user, "") << "an empty user part is still a user part";

    auto ipv6 = Url::parse("https://[::1]:9/x");
    ASSERT_TRUE(ipv6);
    EXPECT_EQ(ipv6->host, "[::1]");
    EXPECT_EQ(ipv6->port, "9");

    auto relative = Url::parse("notes/1.2.html");
    ASSERT_TRUE(relative);
    EXPECT_FALSE(relative->scheme || relative->host);
    EXPECT_EQ(relative->path, "notes/1.2.html");
}

TEST(Url, RefusesWhatIsNoUrlReference) {
    for (const char* text :
         {"", "https://quorvel.app/a b", "https://quorvel.app/\n", "https://quorvel.app/%zz",
          "https://quorvel.app/%4", "https://quorvel.app:80x/", "https://quorvel.app/\xc3\xa9",
          "1https://quorvel.app/", "https://quorvel.app/<x>", "https://quorvel.app/#a#b",
          "https://[::1/x", "https://a]b/"}) {
        SCOPED_TRACE(text);
        EXPECT_FALSE(Url::parse(text));
    }
}

TEST(Url, PercentEscapesEncodeEveryByteButTheKeptOnesAndDecodeOnlyWellFormed) {
    EXPECT_EQ(Url::percentEncoded("a/b c~-._\xc3\xa9%"), "a%2Fb%20c~-._%C3%A9%25");
    EXPECT_EQ(Url::percentEncoded("a/b c", "/"), "a/b%20c");
    EXPECT_EQ(Url::percentEncoded(std::string("\0\xff", 2)), "%00%FF");

    EXPECT_EQ(Url::percentDecoded("a%2Fb%20c%c3%A9"), "a/b c\xc3\xa9");
    for (const char* bad : {"%", "%4", "a%zz", "%%41"}) {
        SCOPED_TRACE(bad);
        EXPECT_FALSE(Url::percentDecoded(bad));
    }
    // A path set by hand keeps a malformed escape as written.
    Url byHand;
    byHand.path = "/a%20b/%zz%4";
    EXPECT_EQ(byHand.decodedPath(), "/a b/%zz%4");
}

}  // namespace
}  // namespace quorvel
