#include "ftp/remote_names.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

using namespace quelt::logger;
using ::testing::ElementsAre;

namespace {

TEST(FtpServerText, HostWithOptionalPort) {
    struct Case {
        const char* text;
        std::optional<FtpEndpoint> expected;
    };
    const Case cases[] = {
        {"ftp.example.org", FtpEndpoint{"ftp.example.org", 21}},
        {"127.0.0.1:2121", FtpEndpoint{"127.0.0.1", 2121}},
        {"my_host-1:65535", FtpEndpoint{"my_host-1", 65535}},
        {"[::1]", FtpEndpoint{"[::1]", 21}},
        {"[::1]:990", FtpEndpoint{"[::1]", 990}},
        {"", std::nullopt},
        {":21", std::nullopt},
        {"host:", std::nullopt},
        {"host:0", std::nullopt},
        {"host:65536", std::nullopt},
        {"host:21x", std::nullopt},
        {"host:-1", std::nullopt},
        {"host:21:22", std::nullopt},
        {"user@host", std::nullopt},
        {"host/path", std::nullopt},
        {"host?x", std::nullopt},
        {"ho st", std::nullopt},
        {"host\r\n", std::nullopt},
        {"[::1", std::nullopt},
        {"[]", std::nullopt},
        {"[::1]x", std::nullopt},
        {"[fe80::1%eth0]", std::nullopt},
    };
    for (const Case& c : cases) EXPECT_EQ(parseFtpServer(c.text), c.expected) << c.text;
}

TEST(FtpServerText, CredentialsMayNotEndTheCommandEarly) {
    EXPECT_TRUE(isSafeCredential(""));
    EXPECT_TRUE(isSafeCredential("p@ss word:/%"));
    EXPECT_FALSE(isSafeCredential("a\r\nDELE x"));
    EXPECT_FALSE(isSafeCredential("a\n"));
    EXPECT_FALSE(isSafeCredential(std::string("a\0b", 3)));
}

TEST(FtpRemoteNames, DestinationDirectoryStaysBelowTheLoginFolder) {
    EXPECT_THAT(*splitDestinationDirectory("data"), ElementsAre("data"));
    EXPECT_THAT(*splitDestinationDirectory("pub/in coming"), ElementsAre("pub", "in coming"));
    EXPECT_THAT(*splitDestinationDirectory("pub\\logs"), ElementsAre("pub", "logs"));
    EXPECT_THAT(*splitDestinationDirectory("./data/"), ElementsAre("data"));
    EXPECT_THAT(*splitDestinationDirectory("a..b"), ElementsAre("a..b"));
    for (const char* refused : {"", "/data", "\\data", "..", "data/..", "a/../b", "a\\..\\..", "a//b", "/", ".",
                                "data\r\nDELE x", "data\x7f"})
        EXPECT_FALSE(splitDestinationDirectory(refused).has_value()) << refused;
    EXPECT_FALSE(splitDestinationDirectory(std::string(256, 'a')).has_value());
}

TEST(FtpRemoteNames, FolderAndFileNamesAreSingleNames) {
    for (const char* good : {"csv12", "csv", "2026_12_17", "card0 project.csv", "a..b", "データ.csv"})
        EXPECT_TRUE(isSafeRemoteName(good)) << good;
    for (const char* bad : {"", ".", "..", "csv../x", "a/b", "a\\b", "a\rb", "a\nb", "a\tb"})
        EXPECT_FALSE(isSafeRemoteName(bad)) << bad;
    EXPECT_TRUE(isSafeRemoteName(std::string(255, 'a')));
    EXPECT_FALSE(isSafeRemoteName(std::string(256, 'a')));
}

TEST(FtpRemoteNames, RemoteFolderIsCsvAndTheSubdirectory) {
    EXPECT_EQ(remoteFolderName("12"), "csv12");
    EXPECT_EQ(remoteFolderName(""), "csv");
    EXPECT_FALSE(isSafeRemoteName(remoteFolderName("../x")));
}

}  // namespace
